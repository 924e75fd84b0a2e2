// How the user moves through and selects the rows of a UniformRowView: the cursor keys over
// rows that are never hidden, and the ranges of rows that range selection lets the user pick.
#include "table/uniformrowview.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>

namespace table {

// With range selection on, the rows go straight to the selection model, so the view's selection
// mode has no say in it. An empty table returns early: count - 1 would be no row, and the
// selection is left as it was.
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

// Range selection works on top of SingleSelection mode; in other modes, or with it off, the table
// view decides. Here a plain press or key selects one row alone, Shift extends a range and Ctrl
// toggles. The returned flags carry the selection behaviour, so that whole rows or columns are
// taken where the view is set so.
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
    // These events carry the modifiers that were held when they were made, which may differ from
    // the application's by the time they are handled.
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
            // A press on empty space drops the selection, but with Shift or Ctrl held the user is
            // still building one, so it stays.
            if (!index.isValid())
                return shift || control ? QItemSelectionModel::NoUpdate
                                        : QItemSelectionModel::Clear;
            break;
        }
        // The press has already done the selecting; with Ctrl, a second Toggle on release would
        // undo it.
        case QEvent::MouseButtonRelease:
            return QItemSelectionModel::NoUpdate;
        case QEvent::MouseMove:
            // A plain drag goes on to select just the row under the mouse. With Ctrl each move
            // would toggle rows again, and with Shift it would stretch the range, so both are
            // ignored.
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
    // Shift is tested before Ctrl, so both together extend the range. SelectCurrent replaces the
    // range being built: after rows 5 to 9, Shift on row 7 leaves 5 to 7.
    if (shift)
        return QItemSelectionModel::SelectCurrent | behaviour;
    if (control)
        return QItemSelectionModel::Toggle | behaviour;
    return QItemSelectionModel::ClearAndSelect | behaviour;
}

// Takes and returns visual positions, not logical columns, and gives -1 when no shown, enabled
// cell is left that way. The search begins one step past `visual`, so a caller may pass a place
// just outside the row to have the whole row searched. `step` is 1 or -1.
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
    // Trailing hidden columns are dropped, so `right` is the last shown visual column, or -1 when
    // all are hidden, which leaves the cursor nowhere to go.
    while (right >= 0 && columns->isSectionHidden(columns->logicalIndex(right)))
        --right;
    if (bottom < 0 || right < 0)
        return QModelIndex();
    const auto enabled = [this, columns](int row, int visual) {
        const QModelIndex index = model()->index(row, columns->logicalIndex(visual), rootIndex());
        return index.isValid() && (model()->flags(index) & Qt::ItemIsEnabled);
    };

    const QModelIndex current = currentIndex();
    // Without a current cell, any move key starts at the first shown column of row 0.
    if (!current.isValid()) {
        int visual = 0;
        while (visual < right && columns->isSectionHidden(columns->logicalIndex(visual)))
            ++visual;
        return model()->index(0, columns->logicalIndex(visual), rootIndex());
    }
    int row = qMin(current.row(), bottom);
    int visual = qMin(columns->visualIndex(current.column()), right);
    // Visual positions grow leftwards in a right-to-left layout, so the Left key must step up.
    // MovePrevious and MoveNext follow the reading order and are not swapped.
    if (isRightToLeft()) {
        if (cursorAction == MoveLeft)
            cursorAction = MoveRight;
        else if (cursorAction == MoveRight)
            cursorAction = MoveLeft;
    }

    switch (cursorAction) {
    case MoveUp:
        // Disabled cells in this column are passed over; if none above is enabled, `row` keeps its
        // value and the cursor stays.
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
        // Only MovePrevious wraps. It tries a single other row: from row 0 of 10 that is row 9,
        // searched from right + 1 so that the last shown column counts too. If nothing there is
        // enabled, the cell stays the same.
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
        // The mirror of the wrap above: from row 9 of 10 on to row 0, starting at -1 so that
        // visual column 0 is tested as well.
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
        // The column was chosen in the current row; Ctrl then looks down from row 0 for the first
        // row where that column is enabled.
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
        // One viewport height up from the cell's bottom edge: in a viewport 400 high, a bottom at
        // 399 gives y = -1, just above what is shown. No row there means the top was passed, hence
        // row 0. Both page moves return at once, without the enabled check below.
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
    // The moves that end here can still land on a disabled cell, as MoveEnd does not look for an
    // enabled one; the answer is then an invalid index.
    if (result.isValid() && !isColumnHidden(column) && (model()->flags(result) & Qt::ItemIsEnabled))
        return result;
    return QModelIndex();
}

} // namespace table
