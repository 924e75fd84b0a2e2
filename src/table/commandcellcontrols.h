#pragma once

// The Select boxes and Send buttons of the command table, drawn rather than built: one widget
// per cell costs a style-sheet polish and a place in the view's list of cell widgets, which
// made a table of many thousand rows slow to fill and to repaint. This delegate paints each
// Select box and Send button the way a real check box and push button with the table's style
// sheets would look (by asking the style of one hidden template of each), and its viewport
// filter gives them the mouse behaviour of those widgets: hover, press, click, toggle.
//
// A row's Select state lives in the check state of a Select item (type `kSelectItemType`) in its
// Select cell, so it moves with the row when rows are inserted, removed or copied. The Send cell
// holds no item; a click on it emits sendClicked() while clickedSendRow() names its row.
//
// The keyboard reaches them through the table's current cell (Space toggles a box, Space or
// Enter sends a row), and assistive tools through the table's description in
// table/commandtableaccess.h.

#include <QPersistentModelIndex>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTableWidgetItem>

class QKeyEvent;
class QMouseEvent;

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace table {

class CommandCellControls : public QStyledItemDelegate
{
    Q_OBJECT
public:
    /// The item type of a Select cell.
    static constexpr int kSelectItemType = QTableWidgetItem::UserType + 1;

    /// Draws and drives the Select boxes of `selectColumn` and the Send buttons of `sendColumn`
    /// of `table`. The templates take the given style sheets and Send icon.
    CommandCellControls(QTableWidget *table, int selectColumn, int sendColumn,
                        const QString &checkBoxStyle, const QString &sendButtonStyle,
                        const QIcon &sendIcon);

    /// A new Select item, checked or not: what a Select cell holds.
    static QTableWidgetItem *newSelectItem(bool checked);
    /// Whether `item` is a checked Select item.
    static bool isSelectChecked(const QTableWidgetItem *item);

    /// The row whose Send button is being clicked while sendClicked() is emitted, else -1.
    int clickedSendRow() const { return m_clickedSendRow; }

    int selectColumn() const { return m_selectColumn; }
    int sendColumn() const { return m_sendColumn; }
    /// Whether the Select cell of `row` holds a Select box.
    bool hasSelectBox(int row) const;
    /// Toggles the Select box of `row`, as a click on it does; a row without one is left alone.
    void toggleSelect(int row);
    /// Clicks the Send button of `row`: emits sendClicked() while clickedSendRow() is `row`.
    void clickSend(int row);

    /// The rectangle in the viewport that a click must hit to toggle the Select box of `row`,
    /// or to click the Send button of `row`: what a test or the mouse aims at.
    QRect selectBoxRect(int row) const;
    QRect sendButtonRect(int row) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    /// The controls take their clicks through the viewport and their keys through the table;
    /// the item view's own check handling would toggle a box on a click beside it.
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                     const QModelIndex &) override
    {
        return false;
    }
    /// A control cell has no text to edit.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        return nullptr;
    }

signals:
    /// A row's Send button was clicked; clickedSendRow() tells which.
    void sendClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// The view's option for a cell, outside a paint.
    QStyleOptionViewItem cellOption(const QModelIndex &index) const;
    /// Where the cell widget stood: the Send button fills its cell, the check box is centred.
    QRect widgetRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    /// The option the widget would draw itself with, in its state (checked, down, hovered).
    QStyleOptionButton buttonOption(const QModelIndex &index, const QRect &rect,
                                    bool checked) const;
    /// The part of a control that takes a click (the check box's indicator and text).
    QRect hitRect(const QModelIndex &index) const;
    /// The control cell under `pos`, when `pos` is on its widget (`hit`: on its click area).
    QModelIndex controlAt(const QPoint &pos, bool hit) const;
    bool isSelectItem(const QModelIndex &index) const;
    void setHover(const QModelIndex &index);
    /// A key on the table's current cell: Space toggles a Select box, Space or Enter clicks a
    /// Send button. Returns whether the table must not see the key.
    bool keyPressed(const QKeyEvent &key);
    /// The viewport's mouse events; each returns whether the table must not see the event.
    bool mouseMoved(const QPoint &pos);
    bool mousePressed(const QMouseEvent &mouse);
    bool mouseReleased(const QMouseEvent &mouse);
    void updateCell(const QPersistentModelIndex &index) const;

    QTableWidget *m_table;
    /// The table's viewport, whose events are watched; cleared when it is destroyed, which
    /// happens while the table itself is half destroyed and must not be called.
    QWidget *m_viewport = nullptr;
    int m_selectColumn;
    int m_sendColumn;
    QCheckBox *m_checkBox = nullptr; ///< hidden template, owned by the viewport
    QPushButton *m_button = nullptr; ///< hidden template, owned by the viewport

    // Mouse state, kept as persistent indexes so that it follows rows that move meanwhile.
    QPersistentModelIndex m_hover;
    QPersistentModelIndex m_pressed;
    bool m_pressInside = false; ///< the pointer is still over the pressed control
    int m_clickedSendRow = -1;
};

} // namespace table
