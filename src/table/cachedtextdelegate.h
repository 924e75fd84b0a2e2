#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointF>
#include <QStyledItemDelegate>

#include <memory>

class QTextLayout;

namespace table {

/// Paints plain one-line text cells exactly as QStyledItemDelegate does under the Fusion style,
/// but keeps each cell's laid-out text for the next paint. A log that follows its newest row
/// repaints the same few dozen texts at every new row; laying them out again (shaping, eliding)
/// was most of the cost of a repaint.
///
/// Cells with a check box, an icon, a background, wrapped or multi-line text, the focus frame or
/// an open editor, and every cell under another style, are painted by QStyledItemDelegate.
///
/// Given an item look (setItemLook), it paints its cells as an item style sheet with those
/// colours paints a table's items, without the cost of consulting a style sheet for every cell
/// at every repaint; the few cells it leaves to QStyledItemDelegate are then drawn by that style
/// sheet itself, on a hidden table that carries it.
class CachedTextDelegate : public QStyledItemDelegate
{
public:
    /// What an item style sheet of the form "background; color; border-bottom: 1px solid" draws.
    struct ItemLook
    {
        QColor background; ///< every cell's, selected or not
        QColor text;
        QColor selectedText;
        QColor line; ///< the one-pixel line along the bottom of each cell
    };

    explicit CachedTextDelegate(QObject *parent = nullptr);
    ~CachedTextDelegate() override;

    /// Paints its cells with `look`; `styleSheet` is the item style sheet the look stands for
    /// (rules for QTableWidget), which draws the cells the cached path does not.
    void setItemLook(const ItemLook &look, const QString &styleSheet);

    /// Tells that the view fills each cell with the look's background before the cell is painted
    /// (its viewport's colour is that background): the cached path then draws only the line
    /// under a cell that is neither selected nor alternate, not its background again.
    void setViewFillsBackground(bool fills) { m_viewFillsBackground = fills; }

    /// Paints the cells whose data for `role` is `value` with the background and text colours
    /// of `look` instead (its line stays the item look's): a cell that warns of something.
    void setWarning(int role, int value, const ItemLook &look);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    /// Whether the last paint() call took the cached path (for tests).
    bool lastPaintWasCached() const { return m_lastCached; }
    int cachedLayouts() const { return m_layouts.size(); }

private:
    struct Key
    {
        QString text;
        int width;
        int height;
        int alignment;
        int elideMode;
        int direction;
        bool operator==(const Key &other) const;
    };
    friend uint qHash(const Key &key, uint seed);
    struct Layout
    {
        std::shared_ptr<QTextLayout> text; ///< laid out, elided as it will be drawn
        QPointF offset;                    ///< from the text rectangle's top left
    };

    bool canPaintCached(const QStyleOptionViewItem &option) const;
    /// The cell's background (and the line under it) as the look or the style draws it.
    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option) const;
    QColor textColor(const QStyleOptionViewItem &option) const;
    const Layout &layoutFor(const QStyleOptionViewItem &option, const QRect &textRect) const;

    mutable QHash<Key, Layout> m_layouts;
    std::unique_ptr<ItemLook> m_look;
    /// Cells whose data for m_warningRole is m_warningValue are drawn with m_warningLook.
    std::unique_ptr<ItemLook> m_warningLook;
    int m_warningRole = -1;
    int m_warningValue = 0;
    /// A table that is never shown and carries the style sheet: the style draws for it. It has
    /// no parent, so that it is not one of the window's widgets.
    std::unique_ptr<QWidget> m_lookTemplate;
    mutable QFont m_font; ///< the font of every kept layout
    mutable bool m_lastCached = false;
    bool m_viewFillsBackground = false;
};

} // namespace table
