#include "table/commandcellcontrols.h"

#include "table/commandtableaccess.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableWidget>

namespace table {

namespace {

// The templates whose style draws every Select box and Send button. initStyleOption is
// protected; these open it.
class CheckBoxTemplate : public QCheckBox
{
public:
    using QCheckBox::initStyleOption;
};

class ButtonTemplate : public QPushButton
{
public:
    using QPushButton::initStyleOption;
};

} // namespace

CommandCellControls::CommandCellControls(QTableWidget *table, int selectColumn, int sendColumn,
                                         const QString &checkBoxStyle,
                                         const QString &sendButtonStyle, const QIcon &sendIcon)
    : QStyledItemDelegate(table), m_table(table), m_selectColumn(selectColumn),
      m_sendColumn(sendColumn)
{
    // The templates sit where the cell widgets used to sit, hidden, so that they take the same
    // style sheets, font and palette from the window and the table.
    auto *box = new CheckBoxTemplate;
    box->setStyleSheet(checkBoxStyle);
    auto *button = new ButtonTemplate;
    button->setText(QString());
    button->setFlat(true);
    button->setStyleSheet(sendButtonStyle);
    button->setIcon(sendIcon);
    for (QWidget *widget : {static_cast<QWidget *>(box), static_cast<QWidget *>(button)}) {
        widget->setParent(table->viewport());
        widget->hide();
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_checkBox = box;
    m_button = button;

    table->setItemDelegateForColumn(selectColumn, this);
    table->setItemDelegateForColumn(sendColumn, this);
    // Hover is followed without a button held.
    table->viewport()->setMouseTracking(true);
    m_viewport = table->viewport();
    m_viewport->installEventFilter(this);
    // Keys come to the table itself, for its current cell.
    table->installEventFilter(this);
    CommandTableAccessible::install(table);
}

QTableWidgetItem *CommandCellControls::newSelectItem(bool checked)
{
    auto *item = new QTableWidgetItem(kSelectItemType);
    // Selectable like the rest of the row, so the row's highlight runs through the cell; never
    // edited as text.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

bool CommandCellControls::isSelectChecked(const QTableWidgetItem *item)
{
    return item && item->type() == kSelectItemType && item->checkState() == Qt::Checked;
}

// ---- where the controls are ----

QStyleOptionViewItem CommandCellControls::cellOption(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    option.initFrom(m_table->viewport());
    option.rect = m_table->visualRect(index);
    option.widget = m_table;
    option.font = m_table->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.displayAlignment = Qt::AlignCenter;
    option.decorationSize = m_table->iconSize().isValid()
                                ? m_table->iconSize()
                                : QSize(m_table->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                        m_table->style()->pixelMetric(QStyle::PM_SmallIconSize));
    return option;
}

QRect CommandCellControls::widgetRect(const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    // Where the view put a cell widget: the text area of an empty cell, as the item delegate
    // places an editor.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    opt.text.clear();
    opt.showDecorationSelected = true;
    QStyle *style = m_table->style();
    const QRect cell = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, m_table);
    if (index.column() != m_selectColumn)
        return cell;
    // The check box sits centred in its cell at its own size, as a centring layout puts it.
    const QSize hint = m_checkBox->sizeHint().boundedTo(cell.size());
    return QRect(cell.x() + (cell.width() - hint.width()) / 2,
                 cell.y() + (cell.height() - hint.height()) / 2, hint.width(), hint.height());
}

QStyleOptionButton CommandCellControls::buttonOption(const QModelIndex &index, const QRect &rect,
                                                     bool checked) const
{
    QStyleOptionButton opt;
    const bool isSelect = index.column() == m_selectColumn;
    if (isSelect)
        static_cast<CheckBoxTemplate *>(m_checkBox)->initStyleOption(&opt);
    else
        static_cast<ButtonTemplate *>(m_button)->initStyleOption(&opt);
    opt.rect = rect;
    opt.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange |
                   QStyle::State_Sunken | QStyle::State_MouseOver | QStyle::State_HasFocus);
    if (isSelect)
        opt.state |= checked ? QStyle::State_On : QStyle::State_Off;
    const bool pressed = m_pressInside && m_pressed.isValid() && m_pressed == index;
    if (pressed)
        opt.state |= QStyle::State_Sunken;
    else if (!isSelect)
        opt.state |= QStyle::State_Raised;
    if (m_hover.isValid() && m_hover == index)
        opt.state |= QStyle::State_MouseOver;
    return opt;
}

QRect CommandCellControls::hitRect(const QModelIndex &index) const
{
    const QRect rect = widgetRect(cellOption(index), index);
    const QStyleOptionButton opt = buttonOption(index, rect, false);
    if (index.column() == m_selectColumn)
        return m_checkBox->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &opt, m_checkBox);
    return m_button->style()->subElementRect(QStyle::SE_PushButtonBevel, &opt, m_button);
}

QRect CommandCellControls::selectBoxRect(int row) const
{
    const QModelIndex index = m_table->model()->index(row, m_selectColumn);
    return index.isValid() ? hitRect(index) : QRect();
}

QRect CommandCellControls::sendButtonRect(int row) const
{
    const QModelIndex index = m_table->model()->index(row, m_sendColumn);
    return index.isValid() ? hitRect(index) : QRect();
}

QModelIndex CommandCellControls::controlAt(const QPoint &pos, bool hit) const
{
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid())
        return QModelIndex();
    if (index.column() == m_selectColumn) {
        if (!isSelectItem(index))
            return QModelIndex(); // a cell without a Select box
    } else if (index.column() != m_sendColumn) {
        return QModelIndex();
    }
    const QRect rect = hit ? hitRect(index) : widgetRect(cellOption(index), index);
    return rect.contains(pos) ? index : QModelIndex();
}

bool CommandCellControls::isSelectItem(const QModelIndex &index) const
{
    const QTableWidgetItem *item = m_table->item(index.row(), index.column());
    return item && item->type() == kSelectItemType;
}

bool CommandCellControls::hasSelectBox(int row) const
{
    return isSelectItem(m_table->model()->index(row, m_selectColumn));
}

// ---- look ----

void CommandCellControls::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const bool isSelect = index.column() == m_selectColumn;
    if (isSelect && !isSelectItem(index)) {
        QStyledItemDelegate::paint(painter, option, index); // some other item: as usual
        return;
    }
    // The cell itself, as an empty cell is drawn (background, the row's highlight).
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    cell.text.clear();
    m_table->style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, m_table);

    // Then the control on top, drawn by the template's style as the widget draws itself.
    const QRect rect = widgetRect(option, index);
    const bool checked = isSelect && index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QStyleOptionButton opt = buttonOption(index, rect, checked);
    QWidget *widget = isSelect ? static_cast<QWidget *>(m_checkBox) : m_button;
    painter->save();
    painter->setFont(widget->font());
    painter->setPen(widget->palette().color(QPalette::WindowText));
    widget->style()->drawControl(isSelect ? QStyle::CE_CheckBox : QStyle::CE_PushButton, &opt,
                                 painter, widget);
    painter->restore();
}

// ---- behaviour ----

void CommandCellControls::updateCell(const QPersistentModelIndex &index) const
{
    if (index.isValid())
        m_table->viewport()->update(m_table->visualRect(index));
}

void CommandCellControls::setHover(const QModelIndex &index)
{
    if (QPersistentModelIndex(index) == m_hover)
        return;
    updateCell(m_hover);
    m_hover = index;
    updateCell(m_hover);
}

bool CommandCellControls::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && m_viewport && event->type() == QEvent::KeyPress)
        return keyPressed(*static_cast<QKeyEvent *>(event));
    if (watched != m_viewport || !m_viewport)
        return QStyledItemDelegate::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Destroy:
        // The table is being destroyed (its viewport goes last): nothing more to follow.
        m_viewport = nullptr;
        m_hover = QPersistentModelIndex();
        m_pressed = QPersistentModelIndex();
        return false;
    case QEvent::MouseMove:
        return mouseMoved(static_cast<QMouseEvent *>(event)->pos());
    case QEvent::Leave:
        setHover(QModelIndex());
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return mousePressed(*static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return mouseReleased(*static_cast<QMouseEvent *>(event));
    default:
        return false;
    }
}

bool CommandCellControls::keyPressed(const QKeyEvent &key)
{
    const QModelIndex current = m_table->currentIndex();
    const bool space = key.key() == Qt::Key_Space;
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    // With a modifier the keys keep the table's meaning (Ctrl+Space selects).
    if (!current.isValid() || !(space || enter) ||
        (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const bool onBox = current.column() == m_selectColumn && isSelectItem(current) && space;
    const bool onButton = current.column() == m_sendColumn;
    if (!onBox && !onButton)
        return false;
    // A held key acts once, as on a check box or push button: a held Enter must not send the
    // row again and again.
    if (key.isAutoRepeat())
        return true;
    if (onBox)
        toggleSelect(current.row());
    else
        clickSend(current.row());
    return true;
}

bool CommandCellControls::mouseMoved(const QPoint &pos)
{
    if (!m_pressed.isValid()) {
        setHover(controlAt(pos, false));
        return false;
    }
    // Pressed: the control shows down only while the pointer stays on it.
    const bool inside = controlAt(pos, true) == QModelIndex(m_pressed);
    if (inside != m_pressInside) {
        m_pressInside = inside;
        updateCell(m_pressed);
    }
    setHover(inside ? QModelIndex(m_pressed) : QModelIndex());
    return true;
}

bool CommandCellControls::mousePressed(const QMouseEvent &mouse)
{
    if (mouse.button() != Qt::LeftButton)
        return m_pressed.isValid();
    const QModelIndex index = controlAt(mouse.pos(), true);
    if (!index.isValid())
        return false; // beside the control: the table's own click
    m_pressed = index;
    m_pressInside = true;
    updateCell(m_pressed);
    return true;
}

bool CommandCellControls::mouseReleased(const QMouseEvent &mouse)
{
    if (!m_pressed.isValid() || mouse.button() != Qt::LeftButton)
        return m_pressed.isValid();
    const QPersistentModelIndex pressed = m_pressed;
    const bool clicked = controlAt(mouse.pos(), true) == QModelIndex(pressed);
    m_pressed = QPersistentModelIndex();
    m_pressInside = false;
    updateCell(pressed);
    if (clicked && pressed.isValid()) {
        if (pressed.column() == m_selectColumn)
            toggleSelect(pressed.row());
        else
            clickSend(pressed.row());
    }
    return true;
}

void CommandCellControls::toggleSelect(int row)
{
    QTableWidgetItem *item = m_table->item(row, m_selectColumn);
    if (!item || item->type() != kSelectItemType)
        return;
    // A toggled box is no edit of the row: it raises no cell change, as a check box widget did.
    const QSignalBlocker blocker(m_table);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void CommandCellControls::clickSend(int row)
{
    const QScopedValueRollback<int> clicked(m_clickedSendRow, row);
    emit sendClicked();
}

} // namespace table
