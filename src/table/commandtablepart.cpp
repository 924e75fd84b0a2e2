/*
 * Answers for one cell, header section or corner of the command table when an assistive tool asks
 * for its text, place, role, state or actions. Nothing is cached: position() works out where the
 * part stands now, isValid() builds on it, and most answers start from isValid(), since a tool may
 * hold a part after its row or the table has gone. isSelectBox() and isSendButton() then split
 * cells into check boxes, buttons and plain text. Header cells and row selection go back through
 * the owning table description, while toggles and presses go to the cell controls.
 */
#include "table/commandtablepart.h"

#include "table/commandcellcontrols.h"
#include "table/commandtableaccess.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>

namespace table {

// ---- a part ----

bool CommandTablePart::position(int *row, int *column) const
{
    if (!m_table)
        return false;
    switch (m_kind) {
    case Kind::Cell:
        // The persistent index follows its item: a cell at row 3 reports row 4 once a row is
        // inserted above it, and turns invalid when its row is removed.
        if (!m_index.isValid())
            return false;
        *row = m_index.row();
        *column = m_index.column();
        return true;
    case Kind::ColumnHeader:
        *row = -1;
        *column = m_section;
        // A header keeps its section number, so it is gone only when the table shrinks past it:
        // row section 14 exists with 15 rows but not with 14.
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
    // The owner's pointer to the controls clears itself when they are destroyed, so a valid part
    // has both a table and controls to work with.
    return m_owner->controls() && position(&row, &column);
}

bool CommandTablePart::isSelectBox() const
{
    const CommandCellControls *controls = m_owner->controls();
    // The column alone is not enough here: the controls must also confirm a box in this row,
    // otherwise the cell is treated as text.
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
    // The accessible text wins when the model has one; otherwise the header's displayed label is
    // the name.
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
    // The Send test matters although flags are checked too: a cell without an item has default
    // flags that include editable, and writing to it would create an item where the drawn button
    // needs none.
    if (isValid() && m_kind == Kind::Cell && !isSelectBox() && !isSendButton() &&
        (m_index.flags() & Qt::ItemIsEditable))
        m_table->model()->setData(m_index, text);
}

QRect CommandTablePart::rect() const
{
    if (!isValid())
        return QRect();
    QRect local;
    // The widget whose coordinates the local rectangle is in; each header case replaces it,
    // because sections are measured from the header and not from the viewport.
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
    // A hidden row or section has no size and yields an empty rectangle. Otherwise only the corner
    // point is mapped: a cell at (10, 36) in a viewport at screen (100, 200) is reported at (110,
    // 236), its size unchanged.
    return local.isValid() ? QRect(on->mapToGlobal(local.topLeft()), local.size()) : QRect();
}

static QAccessible::Role headerRole(CommandTablePart::Kind kind)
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
        // The corner is settled before the header is looked at, so the horizontal header picked
        // for it above has no effect.
        state.invisible = m_kind == Kind::Corner || !header->isVisible();
        return state;
    }
    const QRect cell = m_table->visualRect(m_index);
    // The cell rectangle is in viewport coordinates, so a row scrolled out of view does not
    // intersect the viewport and counts as invisible.
    state.invisible = !m_table->isVisible() || !m_table->viewport()->rect().intersects(cell);
    state.selected = m_table->selectionModel()->isSelected(m_index);
    state.focused = m_table->currentIndex() == m_index;
    const Qt::ItemFlags flags = m_index.flags();
    state.disabled = !(flags & Qt::ItemIsEnabled) || !m_table->isEnabled();
    state.focusable = true; // the keyboard reaches every cell
    state.selectable = bool(flags & Qt::ItemIsSelectable);
    if (isSelectBox()) {
        state.checkable = true;
        // A missing check state converts to 0, which is unchecked.
        state.checked = m_index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    } else if (!isSendButton()) {
        // Send cells are left out because, holding no item, they would show the model's default
        // editable flag.
        state.editable = bool(flags & Qt::ItemIsEditable);
        state.readOnly = !state.editable;
    }
    return state;
}

void *CommandTablePart::interface_cast(QAccessible::InterfaceType type)
{
    // Each cast picks the matching base of this object. With several bases their addresses differ,
    // so returning plain "this" through the void pointer would hand the caller the wrong one.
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
    // As in position(), -1 stands for the header's other axis. The returned part belongs to the
    // owner, which deletes it.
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
    // An empty list also disables doAction() and keyBindingsForAction(), which both check the
    // requested name against this one.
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
    // Not null here: a name was found above, so the part is valid, and that includes having
    // controls.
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

} // namespace table
