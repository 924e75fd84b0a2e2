#pragma once

// The parts of the command table as assistive tools see them: each cell, header section and the
// corner is one of these, made by CommandTableAccessible. A Select box is a check box, a Send
// button a button, with the actions a mouse click has.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleTableCellInterface>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableWidget>

#include "table/commandtableaccess.h"

namespace table {

/// One child of the command table: a cell, a header section or the corner.
class CommandTablePart : public QAccessibleInterface,
                         public QAccessibleTableCellInterface,
                         public QAccessibleActionInterface
{
public:
    enum class Kind { Corner, ColumnHeader, RowHeader, Cell };

    /// A cell, which follows its row when rows move.
    CommandTablePart(CommandTableAccessible *table, const QModelIndex &index)
        : m_owner(table), m_table(table->table()), m_kind(Kind::Cell), m_index(index)
    {}
    /// A header section or the corner, which stay where they are.
    CommandTablePart(CommandTableAccessible *table, Kind kind, int section)
        : m_owner(table), m_table(table->table()), m_kind(kind), m_section(section)
    {}

    const CommandTableAccessible *owner() const { return m_owner; }
    /// The row and column it stands at in the table's numbering (-1 for a header's other axis),
    /// or false when it is gone.
    bool position(int *row, int *column) const;

    // ---- QAccessibleInterface ----
    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_table);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString &text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // ---- QAccessibleTableCellInterface ----
    bool isSelected() const override;
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    // ---- QAccessibleActionInterface ----
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    bool isSelectBox() const;
    bool isSendButton() const;
    QString headerText(QAccessible::Text type) const;

    CommandTableAccessible *m_owner; ///< deletes its parts before it goes
    QPointer<QTableWidget> m_table;
    Kind m_kind;
    QPersistentModelIndex m_index; ///< a cell's item place
    int m_section = -1;            ///< a header's section
};

} // namespace table
