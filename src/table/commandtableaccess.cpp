#include "table/commandtableaccess.h"

#include "table/commandcellcontrols.h"

#include <QAccessibleActionInterface>
#include <QAccessibleTableCellInterface>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QTableWidget>

namespace {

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

// ---- a part ----

bool CommandTablePart::position(int *row, int *column) const
{
    if (!m_table)
        return false;
    switch (m_kind) {
    case Kind::Cell:
        if (!m_index.isValid())
            return false;
        *row = m_index.row();
        *column = m_index.column();
        return true;
    case Kind::ColumnHeader:
        *row = -1;
        *column = m_section;
        return m_section < m_table->columnCount();
    case Kind::RowHeader:
        *row = m_section;
        *column = -1;
        return m_section < m_table->rowCount();
    case Kind::Corner:
        *row = -1;
        *column = -1;
        return true;
    }
    return false;
}

bool CommandTablePart::isValid() const
{
    int row = 0;
    int column = 0;
    return m_owner->controls() && position(&row, &column);
}

bool CommandTablePart::isSelectBox() const
{
    const CommandCellControls *controls = m_owner->controls();
    return m_kind == Kind::Cell && controls && m_index.column() == controls->selectColumn() &&
           controls->hasSelectBox(m_index.row());
}

bool CommandTablePart::isSendButton() const
{
    const CommandCellControls *controls = m_owner->controls();
    return m_kind == Kind::Cell && controls && m_index.column() == controls->sendColumn();
}

QString CommandTablePart::headerText(QAccessible::Text type) const
{
    if (m_kind == Kind::Corner || type != QAccessible::Name)
        return QString();
    const auto orientation = m_kind == Kind::ColumnHeader ? Qt::Horizontal : Qt::Vertical;
    const QAbstractItemModel *model = m_table->model();
    const QString name =
        model->headerData(m_section, orientation, Qt::AccessibleTextRole).toString();
    return name.isEmpty() ? model->headerData(m_section, orientation).toString() : name;
}

QString CommandTablePart::text(QAccessible::Text type) const
{
    if (!isValid())
        return QString();
    if (m_kind != Kind::Cell)
        return headerText(type);
    // The controls are named by what they do and the row as the user counts it.
    const QString row = QString::number(m_index.row() + 1);
    if (isSelectBox())
        return type == QAccessible::Name ? QStringLiteral("Select row %1").arg(row) : QString();
    if (isSendButton())
        return type == QAccessible::Name ? QStringLiteral("Send row %1").arg(row) : QString();
    if (type == QAccessible::Description)
        return m_index.data(Qt::AccessibleDescriptionRole).toString();
    if (type != QAccessible::Name)
        return QString();
    const QString name = m_index.data(Qt::AccessibleTextRole).toString();
    return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
}

void CommandTablePart::setText(QAccessible::Text type, const QString &text)
{
    // A tool may type into a text cell as the user would; a control's name is its own.
    if (type != QAccessible::Value && type != QAccessible::Name)
        return;
    if (isValid() && m_kind == Kind::Cell && !isSelectBox() && !isSendButton() &&
        (m_index.flags() & Qt::ItemIsEditable))
        m_table->model()->setData(m_index, text);
}

QRect CommandTablePart::rect() const
{
    if (!isValid())
        return QRect();
    QRect local;
    const QWidget *on = m_table->viewport();
    switch (m_kind) {
    case Kind::Cell:
        local = m_table->visualRect(m_index);
        break;
    case Kind::ColumnHeader: {
        const QHeaderView *header = m_table->horizontalHeader();
        on = header;
        local = QRect(header->sectionViewportPosition(m_section), 0, header->sectionSize(m_section),
                      header->height());
        break;
    }
    case Kind::RowHeader: {
        const QHeaderView *header = m_table->verticalHeader();
        on = header;
        local = QRect(0, header->sectionViewportPosition(m_section), header->width(),
                      header->sectionSize(m_section));
        break;
    }
    case Kind::Corner:
        return QRect();
    }
    return local.isValid() ? QRect(on->mapToGlobal(local.topLeft()), local.size()) : QRect();
}

QAccessible::Role headerRole(CommandTablePart::Kind kind)
{
    switch (kind) {
    case CommandTablePart::Kind::ColumnHeader:
        return QAccessible::ColumnHeader;
    case CommandTablePart::Kind::RowHeader:
        return QAccessible::RowHeader;
    case CommandTablePart::Kind::Corner:
        return QAccessible::Pane;
    case CommandTablePart::Kind::Cell:
        break;
    }
    return QAccessible::Cell;
}

QAccessible::Role CommandTablePart::role() const
{
    if (isSelectBox())
        return QAccessible::CheckBox;
    if (isSendButton())
        return QAccessible::Button;
    return headerRole(m_kind);
}

QAccessible::State CommandTablePart::state() const
{
    QAccessible::State state;
    if (!isValid())
        return state;
    if (m_kind != Kind::Cell) {
        const QHeaderView *header =
            m_kind == Kind::RowHeader ? m_table->verticalHeader() : m_table->horizontalHeader();
        state.invisible = m_kind == Kind::Corner || !header->isVisible();
        return state;
    }
    const QRect cell = m_table->visualRect(m_index);
    state.invisible = !m_table->isVisible() || !m_table->viewport()->rect().intersects(cell);
    state.selected = m_table->selectionModel()->isSelected(m_index);
    state.focused = m_table->currentIndex() == m_index;
    const Qt::ItemFlags flags = m_index.flags();
    state.disabled = !(flags & Qt::ItemIsEnabled) || !m_table->isEnabled();
    state.focusable = true; // the keyboard reaches every cell
    state.selectable = bool(flags & Qt::ItemIsSelectable);
    if (isSelectBox()) {
        state.checkable = true;
        state.checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    } else if (!isSendButton()) {
        state.editable = bool(flags & Qt::ItemIsEditable);
        state.readOnly = !state.editable;
    }
    return state;
}

void *CommandTablePart::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface && m_kind == Kind::Cell)
        return static_cast<QAccessibleTableCellInterface *>(this);
    if (type == QAccessible::ActionInterface && m_kind == Kind::Cell)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

bool CommandTablePart::isSelected() const
{
    return isValid() && m_kind == Kind::Cell && m_table->selectionModel()->isSelected(m_index);
}

QList<QAccessibleInterface *> CommandTablePart::columnHeaderCells() const
{
    if (!isValid() || m_kind != Kind::Cell)
        return {};
    return {m_owner->child(m_owner->childIndex(-1, m_index.column()))};
}

QList<QAccessibleInterface *> CommandTablePart::rowHeaderCells() const
{
    if (!isValid() || m_kind != Kind::Cell)
        return {};
    return {m_owner->child(m_owner->childIndex(m_index.row(), -1))};
}

int CommandTablePart::columnIndex() const
{
    return isValid() && m_kind == Kind::Cell ? m_index.column() : -1;
}

int CommandTablePart::rowIndex() const
{
    return isValid() && m_kind == Kind::Cell ? m_index.row() : -1;
}

QStringList CommandTablePart::actionNames() const
{
    if (!isValid() || m_kind != Kind::Cell)
        return {};
    if (isSelectBox())
        return {toggleAction()};
    if (isSendButton())
        return {pressAction()};
    // A text cell offers what a click on it does: it makes its row the selected one.
    return {toggleAction()};
}

void CommandTablePart::doAction(const QString &actionName)
{
    if (!actionNames().contains(actionName))
        return;
    CommandCellControls *controls = m_owner->controls();
    // The same paths as a click on the drawn control.
    if (isSelectBox())
        controls->toggleSelect(m_index.row());
    else if (isSendButton())
        controls->clickSend(m_index.row());
    else
        m_owner->selectRow(m_index.row());
}

QStringList CommandTablePart::keyBindingsForAction(const QString &actionName) const
{
    if (!actionNames().contains(actionName))
        return {};
    if (isSelectBox())
        return {QStringLiteral("Space")};
    if (isSendButton())
        return {QStringLiteral("Space"), QStringLiteral("Enter")};
    return {};
}

} // namespace

// ---- the table ----

CommandTableAccessible::CommandTableAccessible(QTableWidget *table, CommandCellControls *controls)
    : QAccessibleWidget(table, QAccessible::Table), m_controls(controls),
      m_modelWatch(std::make_unique<QObject>())
{
    const QAbstractItemModel *model = table->model();
    const auto moved = [this] { m_moved = true; };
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
    auto *controls = table->findChild<CommandCellControls *>(QString(), Qt::FindDirectChildrenOnly);
    return controls ? new CommandTableAccessible(table, controls) : nullptr;
}

} // namespace

void CommandTableAccessible::install(QTableWidget *table)
{
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(commandTableFactory);
        installed = true;
    }
    // A description made before the controls came (a tool that asked early) describes plain
    // cells; it is dropped, and the next question gets this one.
    QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(table);
    if (existing && !dynamic_cast<CommandTableAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

QTableWidget *CommandTableAccessible::table() const
{
    return static_cast<QTableWidget *>(widget());
}

int CommandTableAccessible::childIndex(int row, int column) const
{
    // As the table view counts: one header row and one header column, hidden or not.
    return (row + 1) * (table()->columnCount() + 1) + column + 1;
}

int CommandTableAccessible::childCount() const
{
    return (table()->rowCount() + 1) * (table()->columnCount() + 1);
}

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
    if (m_moved)
        refileChildren();
    const auto kept = m_children.constFind(index);
    if (kept != m_children.constEnd()) {
        QAccessibleInterface *iface = QAccessible::accessibleInterface(*kept);
        if (iface && iface->isValid() && indexOfChild(iface) == index)
            return iface;
        if (iface)
            QAccessible::deleteAccessibleInterface(*kept);
        m_children.remove(index);
    }
    QAccessibleInterface *iface = makeChild(index);
    if (!iface)
        return nullptr;
    m_children.insert(index, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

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
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface *CommandTableAccessible::cellAt(int row, int column) const
{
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
    table()->selectionModel()->select(table()->model()->index(row, 0),
                                      QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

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
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
        QAccessibleInterface *iface = QAccessible::accessibleInterface(it.value());
        const int index = iface && iface->isValid() ? indexOfChild(iface) : -1;
        if (index >= 0 && !kept.contains(index))
            kept.insert(index, it.value());
        else if (iface)
            QAccessible::deleteAccessibleInterface(it.value());
    }
    m_children = kept;
}
