#pragma once

// The command table's row menu: insert, clone, delete, move up or down, insert a delay row, and
// "edit", which opens the command editor for the row and writes its result back to that row,
// wherever the row has moved since.

#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>

class DirectEditor;
class QAction;
class QMenu;
class QTableWidgetItem;
class QWidget;

namespace ui {

class CommandTable;
class Reporter;

class RowMenu : public QObject
{
    Q_OBJECT

public:
    /// The entries, in the menu's order.
    enum Action { Insert, Clone, Delete, Up, Down, Delay, Edit, ActionCount };

    RowMenu(QWidget *window, CommandTable &table, Reporter &reporter);
    ~RowMenu() override;

    QMenu *menu() const { return m_menu; }
    QAction *action(Action which) const { return m_actions[which]; }
    /// The command editor, hidden until "edit" opens it.
    DirectEditor *editor() const { return m_editor.get(); }

    /// Runs one entry on `row`; the menu passes the row it was opened on.
    void run(Action which, int row);
    /// Opens the editor for `row` and marks the row, so that "ok" finds it wherever it moved.
    void editRow(int row);
    /// The row the open editor belongs to, or -1 when it was removed (or no editor is open).
    int editedRow() const;

signals:
    /// The editor wrote a command to its row.
    void rowEdited();

private:
    void openAt(QPoint pos);
    void onTriggered(QAction *act);
    void moveRow(int row, int to);
    /// A moved row is a copy: the editor's mark goes with it.
    void carryEditMark(int from, int to);
    void writeEditedRow(const QString &order, const QString &addr, const QString &data,
                        const QString &remarks);

    CommandTable &m_table;
    Reporter &m_reporter;
    QMenu *m_menu;
    QAction *m_actions[ActionCount] = {};
    std::unique_ptr<DirectEditor> m_editor;
    /// The item the menu was opened on while it shows; forgotten when its row may be gone.
    QTableWidgetItem *m_menuItem = nullptr;
    quint64 m_editMark = 0;     ///< the mark of the row being edited; 0 when none is
    quint64 m_lastEditMark = 0; ///< marks are never reused, so a stale one matches nothing
};

} // namespace ui
