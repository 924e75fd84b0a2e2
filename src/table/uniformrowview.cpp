#include "table/uniformrowview.h"

#include <QAbstractTableModel>
#include <QBitArray>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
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

UniformRowView::UniformRowView(QWidget *parent) : QTableView(parent), m_noRows(new NoRows(this))
{
    verticalHeader()->setModel(m_noRows);
}

void UniformRowView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : qAsConst(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    m_hover = QPersistentModelIndex();
    QTableView::setModel(model);
    // The table view hands its model to both headers; the vertical one gets no rows instead.
    verticalHeader()->setModel(m_noRows);
    if (model) {
        const auto relayout = [this] {
            updateGeometries();
            viewport()->update();
        };
        m_modelConnections << connect(model, &QAbstractItemModel::rowsRemoved, this, relayout)
                           << connect(model, &QAbstractItemModel::layoutChanged, this, relayout);
    }
}

void UniformRowView::reset()
{
    m_hover = QPersistentModelIndex();
    QTableView::reset();
}

void UniformRowView::selectAll()
{
    if (!m_rangeSelection || !model() || !selectionModel()) {
        QTableView::selectAll();
        return;
    }
    const int count = rows();
    const int columns = model()->columnCount(rootIndex());
    if (count == 0 || columns == 0)
        return;
    // One range, however many rows: the selection holds nothing per row.
    const QItemSelection all(model()->index(0, 0, rootIndex()),
                             model()->index(count - 1, columns - 1, rootIndex()));
    selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

QItemSelectionModel::SelectionFlags UniformRowView::selectionCommand(const QModelIndex &index,
                                                                     const QEvent *event) const
{
    if (!m_rangeSelection || selectionMode() != SingleSelection)
        return QTableView::selectionCommand(index, event);
    // As an extended selection answers, less the drags that select as they go.
    const QItemSelectionModel::SelectionFlags behaviour =
        selectionBehavior() == SelectRows      ? QItemSelectionModel::Rows
        : selectionBehavior() == SelectColumns ? QItemSelectionModel::Columns
                                               : QItemSelectionModel::NoUpdate;
    // A row made current by the program (setCurrentIndex) is selected alone, whatever keys
    // the user holds.
    if (!event)
        return QItemSelectionModel::ClearAndSelect | behaviour;
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress ||
        event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove)
        modifiers = static_cast<const QInputEvent *>(event)->modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const bool right = static_cast<const QMouseEvent *>(event)->button() == Qt::RightButton;
            // A right click on a selected row keeps the selection its menu works on.
            if (right && (shift || control || selectionModel()->isSelected(index)))
                return QItemSelectionModel::NoUpdate;
            if (!index.isValid())
                return shift || control ? QItemSelectionModel::NoUpdate
                                        : QItemSelectionModel::Clear;
            break;
        }
        case QEvent::MouseButtonRelease:
            return QItemSelectionModel::NoUpdate;
        case QEvent::MouseMove:
            if (shift || control)
                return QItemSelectionModel::NoUpdate;
            break;
        case QEvent::KeyPress:
            // Ctrl with a move key moves the current row alone.
            if (control && !shift)
                return QItemSelectionModel::NoUpdate;
            break;
        default:
            break;
        }
    }
    if (shift)
        return QItemSelectionModel::SelectCurrent | behaviour;
    if (control)
        return QItemSelectionModel::Toggle | behaviour;
    return QItemSelectionModel::ClearAndSelect | behaviour;
}

int UniformRowView::rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int UniformRowView::uniformRowHeight() const
{
    return qMax(1, verticalHeader()->defaultSectionSize());
}

int UniformRowView::verticalOffset() const
{
    return m_offset;
}

int UniformRowView::offsetOfBar() const
{
    const QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    if (verticalScrollMode() == ScrollPerPixel)
        return value;
    const int height = uniformRowHeight();
    const qint64 offset = bar->maximum() > 0 && value == bar->maximum()
                              ? qint64(rows()) * height - viewport()->height()
                              : qint64(value) * height;
    return int(qBound<qint64>(0, offset, INT_MAX));
}

int UniformRowView::rowY(int row) const
{
    const qint64 y = qint64(row) * uniformRowHeight() - verticalOffset();
    return int(qBound<qint64>(INT_MIN, y, INT_MAX));
}

int UniformRowView::rowAtY(int y) const
{
    const qint64 contentsY = qint64(y) + verticalOffset();
    if (contentsY < 0)
        return -1;
    const qint64 row = contentsY / uniformRowHeight();
    return row < rows() ? int(row) : -1;
}

int UniformRowView::rowsInViewport(int viewportHeight) const
{
    return qMax(1, qMin(rows(), viewportHeight / uniformRowHeight()));
}

QModelIndex UniformRowView::indexAt(const QPoint &pos) const
{
    const int row = rowAtY(pos.y());
    const int column = columnAt(pos.x());
    if (row < 0 || column < 0)
        return QModelIndex();
    return model()->index(row, column, rootIndex());
}

QRect UniformRowView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        isColumnHidden(index.column()))
        return QRect();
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
                if (viewportRect.intersects(rect))
                    region += rect;
            }
            continue;
        }
        const int first = isLeftToRight() ? range.left() : range.right();
        const int last = isLeftToRight() ? range.right() : range.left();
        const int left = columnViewportPosition(first);
        const int right = columnViewportPosition(last) + columnWidth(last);
        const QRect rect(QPoint(left, top), QPoint(right - 1 - grid, bottom - 1 - grid));
        if (viewportRect.intersects(rect))
            region += rect;
    }
    return region;
}

void UniformRowView::drawCell(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    // As a table view draws a cell.
    QStyleOptionViewItem opt = option;
    if (selectionModel() && selectionModel()->isSelected(index))
        opt.state |= QStyle::State_Selected;
    if (index == m_hover)
        opt.state |= QStyle::State_MouseOver;
    if (option.state & QStyle::State_Enabled) {
        QPalette::ColorGroup group = QPalette::Normal;
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
            opt.state &= ~QStyle::State_Enabled;
            group = QPalette::Disabled;
        }
        opt.palette.setCurrentColorGroup(group);
    }
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        opt.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
    itemDelegate(index)->paint(painter, opt, index);
}

void UniformRowView::paintEvent(QPaintEvent *event)
{
    // A table view's paint, with rows placed by arithmetic: only the rows in the event's
    // region are looked at.
    QStyleOptionViewItem option = viewOptions();
    const bool grid = showGrid();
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
    const int x = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    const int y = int(qMin<qint64>(qint64(count) * height - verticalOffset() - 1, INT_MAX));

    const int firstRow = qMax(rowAtY(0), 0);
    int lastRow = rowAtY(viewport()->height());
    if (lastRow == -1)
        lastRow = count - 1;
    int firstColumn = columns->visualIndexAt(0);
    int lastColumn = columns->visualIndexAt(columns->viewport()->width());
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

        const int top = rowAtY(dirty.top());
        int bottom = rowAtY(dirty.bottom());
        if (bottom == -1 || bottom > lastRow)
            bottom = lastRow;
        if (top == -1 || top > bottom)
            continue;
        bool alternateBase = (top & 1) && alternate;

        for (int row = top; row <= bottom; ++row) {
            const int rowTop = rowY(row);
            const int rowHeight = height - gridSize;
            for (int visual = left; visual <= right; ++visual) {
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
            painter.setPen(old);
        }
    }
}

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

void UniformRowView::updateGeometries()
{
    if (m_inGeometries)
        return;
    m_inGeometries = true;
    QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    const int count = rows();
    const int height = uniformRowHeight();
    int maximum = 0;
    {
        // The table view lays out the headers and the columns' bar, and sets the rows' bar for
        // a header with no rows; that setting is put right before anyone sees it.
        const QSignalBlocker quiet(bar);
        QTableView::updateGeometries();
        QSize shown = viewport()->size();
        const QSize most = maximumViewportSize();
        if (most.width() >= horizontalHeader()->length() &&
            qint64(most.height()) >= qint64(count) * height)
            shown = most;
        const int fit = rowsInViewport(shown.height());
        if (verticalScrollMode() == ScrollPerItem) {
            maximum = count - fit;
            bar->setPageStep(fit);
            bar->setSingleStep(1);
            if (fit >= count)
                m_offset = 0;
        } else {
            maximum = int(qMin<qint64>(qint64(count) * height - shown.height(), INT_MAX));
            bar->setPageStep(shown.height());
            bar->setSingleStep(qMax(shown.height() / (fit + 1), 2));
        }
        maximum = qMax(0, maximum);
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
    const int old = m_offset;
    m_offset = offsetOfBar();
    const qint64 pixels = qint64(old) - m_offset;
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
            first -= qMin(first, qMax(0, (room - height) / height));
        }
        if (hint != EnsureVisible)
            verticalScrollBar()->setValue(first);
    } else {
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

int UniformRowView::nextColumn(int row, int visual, int step) const
{
    const QHeaderView *columns = horizontalHeader();
    for (int v = visual + step; v >= 0 && v < columns->count(); v += step) {
        const int column = columns->logicalIndex(v);
        if (columns->isSectionHidden(column))
            continue;
        if (model()->flags(model()->index(row, column, rootIndex())) & Qt::ItemIsEnabled)
            return v;
    }
    return -1;
}

QModelIndex UniformRowView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // As a table view moves its cursor, for rows that are never hidden.
    const QHeaderView *columns = horizontalHeader();
    const int bottom = rows() - 1;
    int right = columns->count() - 1;
    while (right >= 0 && columns->isSectionHidden(columns->logicalIndex(right)))
        --right;
    if (bottom < 0 || right < 0)
        return QModelIndex();
    const auto enabled = [this, columns](int row, int visual) {
        const QModelIndex index = model()->index(row, columns->logicalIndex(visual), rootIndex());
        return index.isValid() && (model()->flags(index) & Qt::ItemIsEnabled);
    };

    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        int visual = 0;
        while (visual < right && columns->isSectionHidden(columns->logicalIndex(visual)))
            ++visual;
        return model()->index(0, columns->logicalIndex(visual), rootIndex());
    }
    int row = qMin(current.row(), bottom);
    int visual = qMin(columns->visualIndex(current.column()), right);
    if (isRightToLeft()) {
        if (cursorAction == MoveLeft)
            cursorAction = MoveRight;
        else if (cursorAction == MoveRight)
            cursorAction = MoveLeft;
    }

    switch (cursorAction) {
    case MoveUp:
        for (int r = row - 1; r >= 0; --r) {
            if (enabled(r, visual)) {
                row = r;
                break;
            }
        }
        break;
    case MoveDown:
        for (int r = row + 1; r <= bottom; ++r) {
            if (enabled(r, visual)) {
                row = r;
                break;
            }
        }
        break;
    case MovePrevious:
    case MoveLeft: {
        int column = nextColumn(row, visual, -1);
        if (column < 0 && cursorAction == MovePrevious) {
            // On to the end of the row above, and from the first row to the last.
            const int above = row > 0 ? row - 1 : bottom;
            column = nextColumn(above, right + 1, -1);
            if (column >= 0)
                row = above;
        }
        if (column >= 0)
            visual = column;
        break;
    }
    case MoveNext:
    case MoveRight: {
        int column = nextColumn(row, visual, 1);
        if (column < 0 && cursorAction == MoveNext) {
            const int below = row < bottom ? row + 1 : 0;
            column = nextColumn(below, -1, 1);
            if (column >= 0)
                row = below;
        }
        if (column >= 0)
            visual = column;
        break;
    }
    case MoveHome:
        visual = 0;
        while (visual < right &&
               (columns->isSectionHidden(columns->logicalIndex(visual)) || !enabled(row, visual)))
            ++visual;
        if (modifiers & Qt::ControlModifier) {
            row = 0;
            while (row < bottom && !enabled(row, visual))
                ++row;
        }
        break;
    case MoveEnd:
        visual = right;
        if (modifiers & Qt::ControlModifier)
            row = bottom;
        break;
    case MovePageUp: {
        int newRow = rowAtY(visualRect(current).bottom() - viewport()->height());
        if (newRow == -1)
            newRow = 0;
        return model()->index(newRow, current.column(), rootIndex());
    }
    case MovePageDown: {
        int newRow = rowAtY(visualRect(current).top() + viewport()->height());
        if (newRow == -1)
            newRow = bottom;
        return model()->index(newRow, current.column(), rootIndex());
    }
    }

    const int column = columns->logicalIndex(visual);
    const QModelIndex result = model()->index(row, column, rootIndex());
    if (result.isValid() && !isColumnHidden(column) && (model()->flags(result) & Qt::ItemIsEnabled))
        return result;
    return QModelIndex();
}

} // namespace table
