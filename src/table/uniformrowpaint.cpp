// How a UniformRowView paints: a table view's cells and grid, for the rows in the region to
// paint only, with the cell under the mouse drawn as hovered.
#include "table/uniformrowview.h"

#include <QBitArray>
#include <QHeaderView>
#include <QHoverEvent>
#include <QPaintEvent>
#include <QPainter>

#include <climits>

namespace table {

// The states are set on a copy because paintEvent passes one option object for cell after cell: a
// selected, hovered or disabled state set on the original would carry over to the cells drawn
// later.
void UniformRowView::drawCell(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    // As a table view draws a cell.
    QStyleOptionViewItem opt = option;
    if (selectionModel() && selectionModel()->isSelected(index))
        opt.state |= QStyle::State_Selected;
    if (index == m_hover)
        opt.state |= QStyle::State_MouseOver;
    // The state tested is the view's own, from viewOptions. A disabled view keeps the colours it
    // came with; in an enabled view a single disabled item is still drawn with the Disabled colour
    // group.
    if (option.state & QStyle::State_Enabled) {
        QPalette::ColorGroup group = QPalette::Normal;
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
            opt.state &= ~QStyle::State_Enabled;
            group = QPalette::Disabled;
        }
        opt.palette.setCurrentColorGroup(group);
    }
    // The keyboard focus may rest on the view or on its viewport, so either one counts.
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        opt.state |= QStyle::State_HasFocus;
    // The row panel goes first, as the delegate then paints the cell's content on top of it.
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
    itemDelegate(index)->paint(painter, opt, index);
}

// Works out the rows and columns the viewport shows, then takes the region's rectangles one by
// one: each is cut to the table's content, turned into a span of rows and visual columns, filled
// by drawCell and then ruled with grid lines.
void UniformRowView::paintEvent(QPaintEvent *event)
{
    // A table view's paint, with rows placed by arithmetic: only the rows in the event's
    // region are looked at.
    QStyleOptionViewItem option = viewOptions();
    const bool grid = showGrid();
    // The grid takes one pixel from each row and column: with a row height of 20 a cell is 19
    // pixels high and the line lies on the twentieth.
    const int gridSize = grid ? 1 : 0;
    const int gridHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
    const QPen gridPen(QColor::fromRgba(static_cast<QRgb>(gridHint)), 0, gridStyle());
    const QHeaderView *columns = horizontalHeader();
    const bool alternate = alternatingRowColors();
    const bool rightToLeft = isRightToLeft();
    const int count = rows();

    QPainter painter(viewport());
    if (columns->count() == 0 || count == 0 || !itemDelegate())
        return;

    const int height = uniformRowHeight();
    // The content's far edge in viewport pixels: columns 300 wide in all, scrolled by 50, end at x
    // = 249. From right to left x is a width instead, taken off the viewport's width to get the
    // left edge.
    const int x = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    // Multiplied in 64 bits, as rows times height can pass an int: 200,000,000 rows of 20 pixels
    // make 4,000,000,000. The cap at INT_MAX does no harm, since y only limits a rectangle's
    // bottom.
    const int y = int(qMin<qint64>(qint64(count) * height - verticalOffset() - 1, INT_MAX));

    const int firstRow = qMax(rowAtY(0), 0);
    int lastRow = rowAtY(viewport()->height());
    if (lastRow == -1)
        lastRow = count - 1;
    int firstColumn = columns->visualIndexAt(0);
    int lastColumn = columns->visualIndexAt(columns->viewport()->width());
    // From right to left, pixel 0 shows the highest visual column. The swap must precede the -1
    // checks, so that empty space beyond the last column becomes the last column and not the
    // first.
    if (rightToLeft)
        qSwap(firstColumn, lastColumn);
    if (firstColumn == -1)
        firstColumn = 0;
    if (lastColumn == -1)
        lastColumn = columns->count() - 1;
    const int columnsShown = lastColumn - firstColumn + 1;
    // Cells that two of the region's rectangles share are drawn once: text drawn twice on
    // itself comes out bolder.
    QBitArray drawn((lastRow - firstRow + 1) * columnsShown);

    for (const QRect &rect : event->region()) {
        QRect dirty = rect;
        dirty.setBottom(qMin(dirty.bottom(), y));
        if (rightToLeft)
            dirty.setLeft(qMax(dirty.left(), viewport()->width() - x));
        else
            dirty.setRight(qMin(dirty.right(), x));

        int left = columns->visualIndexAt(dirty.left());
        int right = columns->visualIndexAt(dirty.right());
        if (rightToLeft)
            qSwap(left, right);
        if (left == -1)
            left = 0;
        if (right == -1)
            right = columns->count() - 1;

        // No row at the top edge means the rectangle lies below the last row, and it is skipped.
        // No row at the bottom edge means that it runs past the end, so the last shown row is
        // used.
        const int top = rowAtY(dirty.top());
        int bottom = rowAtY(dirty.bottom());
        if (bottom == -1 || bottom > lastRow)
            bottom = lastRow;
        if (top == -1 || top > bottom)
            continue;
        // The shade follows the row's number, not its place in the rectangle, so row 7 is shaded
        // alike however the view is scrolled or the region is split.
        bool alternateBase = (top & 1) && alternate;

        for (int row = top; row <= bottom; ++row) {
            const int rowTop = rowY(row);
            const int rowHeight = height - gridSize;
            for (int visual = left; visual <= right; ++visual) {
                // A cell's bit counts from the first shown cell: with firstRow 10, firstColumn 2
                // and 4 columns shown, row 11 at visual 3 has bit 4 + 3 - 2 = 5. The bounds are
                // tested before testBit, which needs an index inside the array.
                const int bit = (row - firstRow) * columnsShown + visual - firstColumn;
                if (bit < 0 || bit >= drawn.size() || drawn.testBit(bit))
                    continue;
                drawn.setBit(bit);
                const int column = columns->logicalIndex(visual);
                if (columns->isSectionHidden(column))
                    continue;
                const QModelIndex index = model()->index(row, column, rootIndex());
                if (!index.isValid())
                    continue;
                // The spare grid pixel is at the cell's right, or at its left from right to left.
                // A column at 100, 80 wide, has its cell on 100 to 178 and its line on 179, or its
                // cell on 101 to 179 and its line on 100.
                option.rect = QRect(columnViewportPosition(column) + (grid && rightToLeft ? 1 : 0),
                                    rowTop, columnWidth(column) - gridSize, rowHeight);
                if (alternate) {
                    if (alternateBase)
                        option.features |= QStyleOptionViewItem::Alternate;
                    else
                        option.features &= ~QStyleOptionViewItem::Alternate;
                }
                drawCell(&painter, option, index);
            }
            alternateBase = !alternateBase && alternate;
        }

        if (grid) {
            const QPen old = painter.pen();
            painter.setPen(gridPen);
            for (int row = top; row <= bottom; ++row) {
                const int line = rowY(row) + height - gridSize;
                painter.drawLine(dirty.left(), line, dirty.right(), line);
            }
            for (int visual = left; visual <= right; ++visual) {
                const int column = columns->logicalIndex(visual);
                if (columns->isSectionHidden(column))
                    continue;
                int line = columnViewportPosition(column);
                if (!rightToLeft)
                    line += columnWidth(column) - gridSize;
                painter.drawLine(line, dirty.top(), line, dirty.bottom());
            }
            // The line above the first row and left of the first column, when no header
            // draws it.
            if (columns->isHidden() && top == 0) {
                const int line = rowY(0) - 1;
                painter.drawLine(dirty.left(), line, dirty.right(), line);
            }
            if (verticalHeader()->isHidden() && left == 0) {
                const int line = columnViewportPosition(columns->logicalIndex(0)) - 1;
                painter.drawLine(line, dirty.top(), line, dirty.bottom());
            }
            // The next rectangle's cells are drawn with the same painter and must not start with
            // the grid pen.
            painter.setPen(old);
        }
    }
}

// The hovered index is stored before the base class handles the event, so a repaint it causes
// finds the new cell in drawCell. Over empty space indexAt gives an invalid index, which equals no
// painted cell.
bool UniformRowView::viewportEvent(QEvent *event)
{
    // The table view keeps the row under the mouse to itself; it is kept here too, for the
    // cells' paint.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        m_hover = indexAt(static_cast<QHoverEvent *>(event)->pos());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_hover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

} // namespace table
