#pragma once

// What screen readers and UI-automation tools see of the command table. The toolkit's own
// description of a table knows nothing of the Select boxes and Send buttons that the table's
// cell controls draw: it would offer an unnamed cell with no state where the user sees a box,
// and nothing to press where the user sees a button. This one describes every cell as the
// toolkit does (text, selection, focus), and each drawn control as what it is: "Select row 3",
// a check box with its state and a toggle action, and "Send row 3", a button with a press
// action. Rows are named from 1, as the user counts them.
//
// The toolkit builds the description of a widget through factories; the cell controls install
// this one for the table they draw on.

#include <QAccessibleTableInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include <memory>
class QTableWidget;

namespace table {

class CommandCellControls;

class CommandTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    CommandTableAccessible(QTableWidget *table, CommandCellControls *controls);
    ~CommandTableAccessible() override;
    CommandTableAccessible(const CommandTableAccessible &) = delete;
    CommandTableAccessible &operator=(const CommandTableAccessible &) = delete;

    /// Makes `table`, whose Select boxes and Send buttons `controls` draws, described by this
    /// class from now on, even if a plain description of it was made before.
    static void install(QTableWidget *table);

    QTableWidget *table() const;
    CommandCellControls *controls() const { return m_controls; }

    /// Children follow the order the table view numbers them in its notices to assistive
    /// tools: the corner, the column headers, then per row its row header and its cells.
    int childIndex(int row, int column) const;

    // ---- QAccessibleInterface ----
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // ---- QAccessibleTableInterface ----
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int columnCount() const override;
    int rowCount() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; } // the table selects whole rows
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

private:
    /// A new description of child `index`, or null when there is none.
    QAccessibleInterface *makeChild(int index) const;
    /// Files the descriptions handed out under the places they now stand at, and deletes those
    /// of cells that are gone.
    void refileChildren() const;

    QPointer<CommandCellControls> m_controls;
    /// The descriptions handed out, by child index: a tool keeps asking for the same cells.
    mutable QHash<int, QAccessible::Id> m_children;
    /// Rows or columns moved since the descriptions were filed (the table's notices of it
    /// reach modelChange() only while a tool listens).
    mutable bool m_moved = false;
    std::unique_ptr<QObject> m_modelWatch; ///< the context of the model's connections
};

} // namespace table
