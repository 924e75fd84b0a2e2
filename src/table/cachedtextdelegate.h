#pragma once

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QStyledItemDelegate>

#include <memory>

class QTextLayout;

/// Paints plain one-line text cells exactly as QStyledItemDelegate does under the Fusion style,
/// but keeps each cell's laid-out text for the next paint. A log that follows its newest row
/// repaints the same few dozen texts at every new row; laying them out again (shaping, eliding)
/// was most of the cost of a repaint.
///
/// Cells with a check box, an icon, a background, wrapped or multi-line text, the focus frame or
/// an open editor, and every cell under another style, are painted by QStyledItemDelegate.
class CachedTextDelegate : public QStyledItemDelegate
{
public:
    explicit CachedTextDelegate(QObject *parent = nullptr);
    ~CachedTextDelegate() override;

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
    const Layout &layoutFor(const QStyleOptionViewItem &option, const QRect &textRect) const;

    mutable QHash<Key, Layout> m_layouts;
    mutable QFont m_font; ///< the font of every kept layout
    mutable bool m_lastCached = false;
};
