// Where the rows of a UniformRowView lie: placed by arithmetic from one row height, with the
// rows' scroll bar, the scroll to a cell and the region of a selection worked out the same way.
#include "table/uniformrowview.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>

#include <climits>

namespace table {

namespace {

/// The vertical header's model: a header keeps a record for each row of its model.
class NoRows : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex & /*parent*/ = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex & /*parent*/ = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex & /*index*/, int /*role*/) const override { return {}; }
};

} // namespace

// The model of no rows is a child of the view, which deletes it.
UniformRowView::UniformRowView(QWidget *parent) : QTableView(parent), m_noRows(new NoRows(this))
{
    verticalHeader()->setModel(m_noRows);
}

void UniformRowView::setModel(QAbstractItemModel *model)
{
    // Only the connections made below are dropped, before the new model is set; without this,
    // setting the same model twice would lay the rows out twice for each change.
    for (const QMetaObject::Connection &connection : qAsConst(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    // The hovered cell belonged to the model that is being replaced.
    m_hover = QPersistentModelIndex();
    QTableView::setModel(model);
    // The table view hands its model to both headers; the vertical one gets no rows instead.
    verticalHeader()->setModel(m_noRows);
    if (model) {
        const auto relayout = [this] {
            updateGeometries();
            viewport()->update();
        };
        // The vertical header watches its own empty model and hears nothing of these changes, so
        // the view recomputes the bar's range itself. Rows that are added come through
        // rowsInserted() instead.
        m_modelConnections << connect(model, &QAbstractItemModel::rowsRemoved, this, relayout)
                           << connect(model, &QAbstractItemModel::layoutChanged, this, relayout);
    }
}

void UniformRowView::reset()
{
    m_hover = QPersistentModelIndex();
    QTableView::reset();
}

int UniformRowView::rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int UniformRowView::uniformRowHeight() const
{
    // At least 1, as rowAtY(), rowsInViewport() and scrollTo() divide by it.
    return qMax(1, verticalHeader()->defaultSectionSize());
}

int UniformRowView::verticalOffset() const
{
    // The stored offset, not one worked out from the bar: it changes in scrollContentsBy()
    // together with the pixels on screen, while the bar passes through other values during
    // updateGeometries().
    return m_offset;
}

int UniformRowView::offsetOfBar() const
{
    const QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    if (verticalScrollMode() == ScrollPerPixel)
        return value;
    const int height = uniformRowHeight();
    // At the bar's end the last row stands whole at the bottom, even if the top row is cut. With
    // 100 rows of 20 pixels in a viewport of 210, the maximum is 90 and gives 2000 - 210 = 1790,
    // where 89 gives 1780. A bar with no range is at its top, not its end: otherwise a single
    // 50-pixel row in a 30-pixel viewport would begin 20 pixels down.
    const qint64 offset = bar->maximum() > 0 && value == bar->maximum()
                              ? qint64(rows()) * height - viewport()->height()
                              : qint64(value) * height;
    return int(qBound<qint64>(0, offset, INT_MAX));
}

int UniformRowView::rowY(int row) const
{
    // Worked out in 64 bits, as millions of rows times their height can pass the range of int.
    const qint64 y = qint64(row) * uniformRowHeight() - verticalOffset();
    return int(qBound<qint64>(INT_MIN, y, INT_MAX));
}

int UniformRowView::rowAtY(int y) const
{
    const qint64 contentsY = qint64(y) + verticalOffset();
    // Tested before dividing: -5 / 20 is 0 in C++, which would take a point above the rows for row
    // 0.
    if (contentsY < 0)
        return -1;
    const qint64 row = contentsY / uniformRowHeight();
    return row < rows() ? int(row) : -1;
}

int UniformRowView::rowsInViewport(int viewportHeight) const
{
    // The number of whole rows that fit, such as 210 / 20 = 10. It is 1 even for an empty table or
    // a viewport lower than a row, so a page step taken from it is not zero.
    return qMax(1, qMin(rows(), viewportHeight / uniformRowHeight()));
}

QModelIndex UniformRowView::indexAt(const QPoint &pos) const
{
    const int row = rowAtY(pos.y());
    const int column = columnAt(pos.x());
    // Without a model rows() is 0 and the row is -1, so model() is not null below this test.
    if (row < 0 || column < 0)
        return QModelIndex();
    return model()->index(row, column, rootIndex());
}

QRect UniformRowView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        isColumnHidden(index.column()))
        return QRect();
    // The grid line takes the last pixel of a cell's width and height: a row of 20 pixels leaves
    // 19 for the cell.
    const int grid = showGrid() ? 1 : 0;
    return QRect(columnViewportPosition(index.column()), rowY(index.row()),
                 columnWidth(index.column()) - grid, uniformRowHeight() - grid);
}

QRegion UniformRowView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect viewportRect = viewport()->rect();
    const int grid = showGrid() ? 1 : 0;
    const int height = uniformRowHeight();
    // Once columns have been moved, neighbours in the model may stand apart on screen, so each
    // column of a range gets its own rectangle; otherwise one rectangle spans the range.
    const bool columnsMoved = horizontalHeader()->sectionsMoved();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex() || !range.isValid())
            continue;
        const int top = rowY(range.top());
        const int bottom = rowY(range.bottom()) + height;
        if (columnsMoved) {
            for (int column = range.left(); column <= range.right(); ++column) {
                const QRect rect(columnViewportPosition(column), top, columnWidth(column),
                                 bottom - top);
                // Parts outside the viewport are left out, which keeps the region small for a
                // large selection.
                if (viewportRect.intersects(rect))
                    region += rect;
            }
            continue;
        }
        // In a right-to-left layout the range's last column is the leftmost on screen.
        const int first = isLeftToRight() ? range.left() : range.right();
        const int last = isLeftToRight() ? range.right() : range.left();
        const int left = columnViewportPosition(first);
        const int right = columnViewportPosition(last) + columnWidth(last);
        // This QRect constructor takes the bottom right corner as part of the rectangle, hence the
        // - 1: edges at 0 and 100 with a grid give a width of 99.
        const QRect rect(QPoint(left, top), QPoint(right - 1 - grid, bottom - 1 - grid));
        if (viewportRect.intersects(rect))
            region += rect;
    }
    return region;
}

void UniformRowView::updateGeometries()
{
    // Laying out can resize the viewport or move the bar, which may lead back here.
    if (m_inGeometries)
        return;
    m_inGeometries = true;
    QScrollBar *bar = verticalScrollBar();
    // Kept because the base class sets the bar for a header without rows, which would lose the
    // scroll position.
    const int value = bar->value();
    const int count = rows();
    const int height = uniformRowHeight();
    int maximum = 0;
    {
        // The table view lays out the headers and the columns' bar, and sets the rows' bar for
        // a header with no rows; that setting is put right before anyone sees it.
        const QSignalBlocker quiet(bar);
        QTableView::updateGeometries();
        // When all columns and rows fit the viewport as it would be without scroll bars, that size
        // is used. Otherwise a bar on screen would take the very space whose lack keeps it there.
        QSize shown = viewport()->size();
        const QSize most = maximumViewportSize();
        if (most.width() >= horizontalHeader()->length() &&
            qint64(most.height()) >= qint64(count) * height)
            shown = most;
        const int fit = rowsInViewport(shown.height());
        if (verticalScrollMode() == ScrollPerItem) {
            // The bar counts rows here: 100 rows with 10 that fit end at 90. An empty table gives
            // -1, which is raised to 0 below.
            maximum = count - fit;
            bar->setPageStep(fit);
            bar->setSingleStep(1);
            if (fit >= count)
                m_offset = 0;
        } else {
            // The bar counts pixels here: 100 rows of 20 pixels in 210 end at 1790, the same
            // offset that offsetOfBar() gives at the end when the bar counts rows.
            maximum = int(qMin<qint64>(qint64(count) * height - shown.height(), INT_MAX));
            bar->setPageStep(shown.height());
            bar->setSingleStep(qMax(shown.height() / (fit + 1), 2));
        }
        maximum = qMax(0, maximum);
        // The range takes in the old value for now, so that it is restored unclipped while signals
        // are blocked. If the maximum falls from 90 to 40, the bar is put back at 90 here, and
        // setMaximum() below moves it to 40 with its signal, which brings scrollContentsBy() to
        // update the offset.
        bar->setRange(0, qMax(maximum, value));
        bar->setValue(value);
    }
    // A range that shrank below the value moves the rows, as the bar tells.
    bar->setMaximum(maximum);
    m_inGeometries = false;
    // Editors were placed while the bar stood at the top.
    updateEditorGeometries();
}

void UniformRowView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, 0); // the columns: the horizontal header's offset
    if (dy == 0)
        return;
    // `dy` is in the bar's units, which may be rows, so it only tells that the bar moved; the
    // distance in pixels is the difference of the two offsets.
    const int old = m_offset;
    m_offset = offsetOfBar();
    const qint64 pixels = qint64(old) - m_offset;
    // A jump longer than the viewport leaves none of the old pixels in view, so the distance is
    // cut to just over its height, which also fits an int.
    const int most = viewport()->height() + 1;
    viewport()->scroll(0, int(qBound<qint64>(-most, pixels, most)));
}

void UniformRowView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTableView::rowsInserted(parent, start, end);
    // The scroll range reaches the new rows; nothing else moves.
    if (parent == rootIndex())
        updateGeometries();
}

void UniformRowView::scrollColumnTo(const QModelIndex &index, ScrollHint hint)
{
    // As a table view scrolls its columns.
    const QHeaderView *columns = horizontalHeader();
    const int viewportWidth = viewport()->width();
    const int offset = columns->offset();
    const int position = columns->sectionPosition(index.column());
    int visual = columns->visualIndex(index.column());
    const int width = columns->sectionSize(index.column());
    if (horizontalScrollMode() == ScrollPerPixel) {
        if (hint == PositionAtCenter)
            horizontalScrollBar()->setValue(position - ((viewportWidth - width) / 2));
        else if (position - offset < 0 || width > viewportWidth)
            horizontalScrollBar()->setValue(position);
        else if (position - offset + width > viewportWidth)
            horizontalScrollBar()->setValue(position - viewportWidth + width);
        return;
    }
    const bool atLeft = position - offset < 0;
    const bool atRight = position - offset + width > viewportWidth;
    // Where the bar counts columns, this walks left from the target while the widths still fit, to
    // find the column to put first. With columns of 100 pixels in a viewport of 250, target 5
    // takes in column 4 (200) but not 3 (300), so 4 comes first.
    if (hint == PositionAtCenter || atRight) {
        const int room = hint == PositionAtCenter ? viewportWidth / 2 : viewportWidth;
        int x = width;
        while (visual > 0) {
            x += columnWidth(columns->logicalIndex(visual - 1));
            if (x > room)
                break;
            --visual;
        }
    }
    if (atRight || hint == PositionAtCenter || atLeft) {
        // The bar's steps leave out hidden columns, so those before the first one shown are taken
        // off.
        int hidden = 0;
        if (columns->sectionsHidden()) {
            for (int s = visual - 1; s >= 0; --s) {
                if (columns->isSectionHidden(columns->logicalIndex(s)))
                    ++hidden;
            }
        }
        horizontalScrollBar()->setValue(visual - hidden);
    }
}

void UniformRowView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        isColumnHidden(index.column()))
        return;
    scrollColumnTo(index, hint);

    const int viewportHeight = viewport()->height();
    const int height = uniformRowHeight();
    const qint64 position = qint64(index.row()) * height;
    const qint64 shownAt = position - verticalOffset();
    // EnsureVisible becomes the nearer edge for a row out of view, and the top for a row taller
    // than the viewport. For a row wholly in view it stays as it is, and the rows' bar is left
    // alone.
    if (shownAt < 0 || height > viewportHeight) {
        if (hint == EnsureVisible)
            hint = PositionAtTop;
    } else if (shownAt + height > viewportHeight) {
        if (hint == EnsureVisible)
            hint = PositionAtBottom;
    }
    if (verticalScrollMode() == ScrollPerItem) {
        int first = index.row();
        if (hint == PositionAtBottom || hint == PositionAtCenter) {
            // The rows above that fit with it.
            const int room = hint == PositionAtCenter ? viewportHeight / 2 : viewportHeight;
            // For row 50 at the bottom of 210 pixels with rows of 20, (210 - 20) / 20 = 9 rows fit
            // above, so row 41 comes first. The bounds stop at row 0 and allow for a room lower
            // than a row.
            first -= qMin(first, qMax(0, (room - height) / height));
        }
        if (hint != EnsureVisible)
            verticalScrollBar()->setValue(first);
    } else {
        // Positions are 64-bit and can be negative near the top, while the bar takes an int.
        const auto bounded = [](qint64 value) { return int(qBound<qint64>(0, value, INT_MAX)); };
        if (hint == PositionAtTop)
            verticalScrollBar()->setValue(bounded(position));
        else if (hint == PositionAtBottom)
            verticalScrollBar()->setValue(bounded(position - viewportHeight + height));
        else if (hint == PositionAtCenter)
            verticalScrollBar()->setValue(bounded(position - (viewportHeight - height) / 2));
    }
    update(index);
}

} // namespace table
