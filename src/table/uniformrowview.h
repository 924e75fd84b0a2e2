#pragma once

#include <QPersistentModelIndex>
#include <QTableView>

namespace table {

/// A table view whose rows all have one height (its vertical header's default section size),
/// placed by arithmetic. A plain table view's vertical header keeps a record for every row and
/// places every row again after rows are added, which costs more the longer the table grows;
/// this view keeps nothing per row, so a view over millions of rows takes new rows, scrolls
/// and paints in the time the rows on screen take. Its vertical header holds no sections: rows
/// cannot be hidden, moved or sized one by one, spans are not drawn, and QTableView's own row
/// members (selectRow(), rowAt(), rowViewportPosition(), rowHeight()) are not used with it;
/// setCurrentIndex() selects a row, and rowAtY(), rowY() and uniformRowHeight() place rows.
///
/// With range selection on, the user selects several rows as in an extended selection (Shift
/// and Ctrl with the mouse and the keys, Ctrl+A) while the view's selection mode stays as it was
/// set, so a form that asks for single selection keeps it as far as anyone reading it can see.
///
/// It has no meta-object of its own and shows as the QTableView it is. Its rows' placing is in
/// uniformrowview.cpp, its paint in uniformrowpaint.cpp, its cursor keys and selection in
/// uniformrowselection.cpp.
class UniformRowView : public QTableView
{
public:
    explicit UniformRowView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    QModelIndex indexAt(const QPoint &pos) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void reset() override;
    void selectAll() override;

    /// Lets the user select ranges of rows, whatever the selection mode says.
    void setRangeSelection(bool on) { m_rangeSelection = on; }
    bool rangeSelection() const { return m_rangeSelection; }

    /// The height of every row.
    int uniformRowHeight() const;
    /// The row at `y` in the viewport, or -1.
    int rowAtY(int y) const;
    /// Where `row` begins in the viewport.
    int rowY(int row) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;

private:
    int rows() const;
    /// The least row that fits the viewport's height above the bottom of the rows.
    int rowsInViewport(int viewportHeight) const;
    void drawCell(QPainter *painter, const QStyleOptionViewItem &option,
                  const QModelIndex &index) const;
    void scrollColumnTo(const QModelIndex &index, ScrollHint hint);
    /// The column `visual` steps from the current one, past hidden and disabled cells, or -1.
    int nextColumn(int row, int visual, int step) const;

    /// Where the rows' bar puts the top of the viewport, as a table view's vertical header
    /// does: a whole row at the top, or the last row whole at the bottom at the bar's end.
    int offsetOfBar() const;

    QAbstractItemModel *m_noRows; ///< the vertical header's model: no rows, so no records
    int m_offset = 0;             ///< the rows' offset: contents y at the viewport's top
    QPersistentModelIndex m_hover;
    bool m_inGeometries = false;
    bool m_rangeSelection = false;
    QList<QMetaObject::Connection> m_modelConnections;
};

} // namespace table
