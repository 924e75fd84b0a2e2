/*
 * Describes a command table to assistive tools as a grid of accessible children, made on demand
 * and kept until their place is gone. A factory hands out this description for a table whose
 * direct children include the cell controls. Questions about cells go through cellAt() to child(),
 * which looks in a hash from child index to accessible id and builds a part on a miss. Row, column
 * and layout changes in the model make those indexes stale, so the hash is filed anew before its
 * next use, or at once when modelChange() reports the change.
 */
#include "table/commandtableaccess.h"

#include "table/commandcellcontrols.h"
#include "table/commandtablepart.h"

#include <QAccessibleActionInterface>
#include <QAccessibleTableCellInterface>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QTableWidget>

namespace table {

// ---- the table ----

CommandTableAccessible::CommandTableAccessible(QTableWidget *table, CommandCellControls *controls)
    : QAccessibleWidget(table, QAccessible::Table), m_controls(controls),
      m_modelWatch(std::make_unique<QObject>())
{
    const QAbstractItemModel *model = table->model();
    // Only a flag is set here; the refiling waits for the next child() call, so a run of many
    // inserts costs one pass, not one per row.
    const auto moved = [this] { m_moved = true; };
    // The lambda captures a description that is no QObject, so the connections hang on this helper
    // object and end when it is destroyed with the description.
    QObject *context = m_modelWatch.get();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, context, moved);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, moved);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, context, moved);
    QObject::connect(model, &QAbstractItemModel::columnsInserted, context, moved);
    QObject::connect(model, &QAbstractItemModel::columnsRemoved, context, moved);
    QObject::connect(model, &QAbstractItemModel::columnsMoved, context, moved);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, context, moved);
    QObject::connect(model, &QAbstractItemModel::modelReset, context, moved);
}

CommandTableAccessible::~CommandTableAccessible()
{
    // The hash holds ids only. The interfaces belong to QAccessible's cache, so they are deleted
    // through it.
    for (const QAccessible::Id id : qAsConst(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

namespace {

QAccessibleInterface *commandTableFactory(const QString &className, QObject *object)
{
    // Asked once per class of the object's ancestry; the table is a QTableWidget.
    if (className != QLatin1String("QTableWidget"))
        return nullptr;
    auto *table = qobject_cast<QTableWidget *>(object);
    if (!table)
        return nullptr;
    // The controls are found as a direct child because the delegate is constructed with the table
    // as its parent. For a table without them null is returned, and Qt goes on to its other
    // factories.
    auto *controls = table->findChild<CommandCellControls *>(QString(), Qt::FindDirectChildrenOnly);
    return controls ? new CommandTableAccessible(table, controls) : nullptr;
}

} // namespace

void CommandTableAccessible::install(QTableWidget *table)
{
    // One factory serves the whole process, so only the first table installs it.
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(commandTableFactory);
        installed = true;
    }
    // A description made before the controls came (a tool that asked early) describes plain
    // cells; it is dropped, and the next question gets this one.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(table);
    // The query builds a description if the table has none yet, so the cast tells one made by the
    // factory above from an earlier plain one.
    if (existing && !dynamic_cast<CommandTableAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

QTableWidget *CommandTableAccessible::table() const
{
    return static_cast<QTableWidget *>(widget());
}

// With 3 columns a line of the grid has 4 places: the corner is 0, the column headers are 1 to 3,
// row 0's header is 4 and its first cell 5.
int CommandTableAccessible::childIndex(int row, int column) const
{
    // As the table view counts: one header row and one header column, hidden or not.
    return (row + 1) * (table()->columnCount() + 1) + column + 1;
}

int CommandTableAccessible::childCount() const
{
    return (table()->rowCount() + 1) * (table()->columnCount() + 1);
}

// The inverse of childIndex(): with 3 columns, index 6 gives row 6 / 4 - 1 = 0 and column 6 % 4 -
// 1 = 1. A result of -1 stands for the header line in that direction.
QAccessibleInterface *CommandTableAccessible::makeChild(int index) const
{
    const int stride = table()->columnCount() + 1;
    if (index < 0 || index >= childCount())
        return nullptr;
    const int row = index / stride - 1;
    const int column = index % stride - 1;
    auto *self = const_cast<CommandTableAccessible *>(this);
    if (row < 0 && column < 0)
        return new CommandTablePart(self, CommandTablePart::Kind::Corner, 0);
    if (row < 0)
        return new CommandTablePart(self, CommandTablePart::Kind::ColumnHeader, column);
    if (column < 0)
        return new CommandTablePart(self, CommandTablePart::Kind::RowHeader, row);
    return new CommandTablePart(self, table()->model()->index(row, column));
}

QAccessibleInterface *CommandTableAccessible::child(int index) const
{
    // This must come before the lookup, since after a move the hash keys still name the old
    // places.
    if (m_moved)
        refileChildren();
    const auto kept = m_children.constFind(index);
    if (kept != m_children.constEnd()) {
        QAccessibleInterface *iface = QAccessible::accessibleInterface(*kept);
        // A kept part is handed out only if it still exists, is valid and reports this very index;
        // otherwise its entry is dropped and a new part is made below.
        if (iface && iface->isValid() && indexOfChild(iface) == index)
            return iface;
        if (iface)
            QAccessible::deleteAccessibleInterface(*kept);
        m_children.remove(index);
    }
    QAccessibleInterface *iface = makeChild(index);
    if (!iface)
        return nullptr;
    // Registering gives the interface to QAccessible's cache, which owns it from here on.
    m_children.insert(index, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

// The index is worked out from the part's own current position, not from the hash, which is what
// lets refileChildren() find a part's new place. Parts of another table, or without a position,
// give -1.
int CommandTableAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *part = dynamic_cast<const CommandTablePart *>(child);
    int row = 0;
    int column = 0;
    if (!part || part->owner() != this || !part->position(&row, &column))
        return -1;
    return childIndex(row, column);
}

QAccessibleInterface *CommandTableAccessible::childAt(int x, int y) const
{
    const QModelIndex index = table()->indexAt(table()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface *CommandTableAccessible::focusChild() const
{
    const QModelIndex current = table()->currentIndex();
    if (!table()->hasFocus() || !current.isValid())
        return nullptr;
    return cellAt(current.row(), current.column());
}

void *CommandTableAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the table base comes first because a void pointer can't be adjusted to the right
    // base class later.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface *CommandTableAccessible::cellAt(int row, int column) const
{
    // Without the column check a wrong column would land on another child: with 3 columns, row 0
    // and column 3 give index 8, the header of row 1.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return child(childIndex(row, column));
}

int CommandTableAccessible::selectedCellCount() const
{
    return table()->selectionModel()->selectedIndexes().size();
}

QList<QAccessibleInterface *> CommandTableAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    for (const QModelIndex &index : table()->selectionModel()->selectedIndexes())
        cells.append(cellAt(index.row(), index.column()));
    return cells;
}

QString CommandTableAccessible::columnDescription(int column) const
{
    return table()->model()->headerData(column, Qt::Horizontal).toString();
}

QString CommandTableAccessible::rowDescription(int row) const
{
    return table()->model()->headerData(row, Qt::Vertical).toString();
}

int CommandTableAccessible::columnCount() const
{
    return table()->columnCount();
}

int CommandTableAccessible::rowCount() const
{
    return table()->rowCount();
}

int CommandTableAccessible::selectedRowCount() const
{
    return table()->selectionModel()->selectedRows().size();
}

QList<int> CommandTableAccessible::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : table()->selectionModel()->selectedRows())
        rows.append(index.row());
    return rows;
}

bool CommandTableAccessible::isRowSelected(int row) const
{
    return table()->selectionModel()->isRowSelected(row, QModelIndex());
}

bool CommandTableAccessible::selectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    table()->selectRow(row);
    return true;
}

bool CommandTableAccessible::unselectRow(int row)
{
    if (!isRowSelected(row))
        return false;
    // The index names column 0 only; the Rows flag widens the deselection to the whole row.
    table()->selectionModel()->select(table()->model()->index(row, 0),
                                      QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

// A pure data change moves no cell, so the kept children stay filed as they are.
void CommandTableAccessible::modelChange(QAccessibleTableModelChangeEvent *event)
{
    // Deleted now rather than at the next question, so that a tool is told at once.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
        refileChildren();
}

void CommandTableAccessible::refileChildren() const
{
    m_moved = false;
    // Cells follow their rows; what now stands at another place is kept under its new index,
    // what is gone is deleted.
    QHash<int, QAccessible::Id> kept;
    // A new hash is filled because old and new indexes can overlap. With 3 columns, a cell that
    // moves from row 0 to row 1 goes from index 5 to 9, a key that may still belong to another
    // part.
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
        QAccessibleInterface *iface = QAccessible::accessibleInterface(it.value());
        const int index = iface && iface->isValid() ? indexOfChild(iface) : -1;
        // If two parts claim one index, the first one met stays and the other is deleted, so no
        // interface is left registered without an entry here.
        if (index >= 0 && !kept.contains(index))
            kept.insert(index, it.value());
        else if (iface)
            QAccessible::deleteAccessibleInterface(it.value());
    }
    m_children = kept;
}

} // namespace table
