#include "table/cachedtextdelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTableWidget>
#include <QTextLayout>
#include <QWidget>

namespace table {

namespace {

/// A log shows a few dozen cells; a few screens' worth of texts is plenty.
constexpr int kMaxLayouts = 2000;

/// Lays out one line as the style's item text does (the width is the line's, no wrapping).
void layOutLine(QTextLayout &layout, int width)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

bool isMultiLine(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

} // namespace

bool CachedTextDelegate::Key::operator==(const Key &other) const
{
    return width == other.width && height == other.height && alignment == other.alignment &&
           elideMode == other.elideMode && direction == other.direction && text == other.text;
}

uint qHash(const CachedTextDelegate::Key &key, uint seed)
{
    return qHash(key.text, seed) ^ uint(key.width * 31 + key.height) ^
           uint(key.alignment << 8 | key.elideMode << 4 | key.direction);
}

CachedTextDelegate::CachedTextDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

CachedTextDelegate::~CachedTextDelegate() = default;

void CachedTextDelegate::setItemLook(const ItemLook &look, const QString &styleSheet)
{
    m_look = std::make_unique<ItemLook>(look);
    // A table like the one the style sheet was written for. The cells it draws keep the font
    // and palette of the view they are painted for, which come with each cell's option.
    m_lookTemplate = std::make_unique<QTableWidget>();
    m_lookTemplate->setStyleSheet(styleSheet);
}

void CachedTextDelegate::setWarning(int role, int value, const ItemLook &look)
{
    m_warningRole = role;
    m_warningValue = value;
    m_warningLook = std::make_unique<ItemLook>(look);
}

bool CachedTextDelegate::canPaintCached(const QStyleOptionViewItem &option) const
{
    // The cached path repeats the Fusion style's drawing of an item; a style sheet over it
    // that sets no item rules leaves that drawing as it is. An item style sheet draws the same
    // text over any style, and the look stands for that sheet.
    static const bool fusion = QApplication::style()->inherits("QFusionStyle");
    const QWidget *widget = option.widget;
    if (!widget)
        return false;
    if (!m_look && (!fusion || (widget->style() != QApplication::style() &&
                                !widget->style()->inherits("QStyleSheetStyle"))))
        return false;
    const auto plain = QStyleOptionViewItem::HasCheckIndicator |
                       QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText;
    return !(option.features & plain) && option.showDecorationSelected &&
           option.backgroundBrush.style() == Qt::NoBrush &&
           !(option.state & (QStyle::State_HasFocus | QStyle::State_Editing)) &&
           option.decorationPosition == QStyleOptionViewItem::Left && !isMultiLine(option.text);
}

const CachedTextDelegate::Layout &CachedTextDelegate::layoutFor(const QStyleOptionViewItem &option,
                                                                const QRect &textRect) const
{
    if (!(option.font == m_font)) {
        m_layouts.clear();
        m_font = option.font;
    }
    const Key key{option.text,
                  textRect.width(),
                  textRect.height(),
                  int(option.displayAlignment),
                  int(option.textElideMode),
                  int(option.direction)};
    auto found = m_layouts.constFind(key);
    if (found != m_layouts.constEnd())
        return *found;
    if (m_layouts.size() >= kMaxLayouts)
        m_layouts.clear();

    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));

    // The whole text first: its height places the line, its width tells whether to elide. A
    // text that fits is drawn from this same layout.
    Layout layout;
    layout.text = std::make_shared<QTextLayout>(option.text, option.font);
    layout.text->setTextOption(textOption);
    layout.text->setCacheEnabled(true); // keeps the shaped glyphs, not only the line
    layOutLine(*layout.text, textRect.width());
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, option.displayAlignment,
                                             layout.text->boundingRect().size().toSize(), textRect);
    if (layout.text->lineCount() > 0 &&
        layout.text->lineAt(0).naturalTextWidth() > textRect.width()) {
        const QString shown = QFontMetrics(option.font)
                                  .elidedText(option.text, option.textElideMode, textRect.width());
        layout.text = std::make_shared<QTextLayout>(shown, option.font);
        layout.text->setTextOption(textOption);
        layout.text->setCacheEnabled(true);
        layOutLine(*layout.text, textRect.width());
    }
    layout.offset = QPointF(0, placed.top() - textRect.top());
    return *m_layouts.insert(key, layout);
}

void CachedTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    m_lastCached = canPaintCached(opt);
    if (!m_lastCached) {
        QStyleOptionViewItem styled = option;
        if (m_lookTemplate)
            styled.widget = m_lookTemplate.get(); // drawn by the sheet the look stands for
        QStyledItemDelegate::paint(painter, styled, index);
        return;
    }

    const QWidget *widget = opt.widget;
    const bool warn = m_warningLook && index.data(m_warningRole).toInt() == m_warningValue;
    painter->save();
    painter->setClipRect(opt.rect);
    paintBackground(painter, opt);
    if (warn)
        painter->fillRect(opt.rect.adjusted(0, 0, 0, m_look ? -1 : 0), m_warningLook->background);
    if (!opt.text.isEmpty()) {
        painter->setPen(warn ? m_warningLook->text : textColor(opt));
        const int margin =
            widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // The text is centred above the line under the cell, as the style sheet's border
        // takes that line from the item's contents.
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, m_look ? -1 : 0);
        const Layout &layout = layoutFor(opt, textRect);
        layout.text->draw(painter, QPointF(textRect.topLeft()) + layout.offset);
    }
    painter->restore();
}

void CachedTextDelegate::paintBackground(QPainter *painter,
                                         const QStyleOptionViewItem &option) const
{
    if (m_look) {
        const QRect &rect = option.rect;
        // A selected or alternate row was filled by the style with its own colour first.
        const bool filled = m_viewFillsBackground && !(option.state & QStyle::State_Selected) &&
                            !(option.features & QStyleOptionViewItem::Alternate);
        if (!filled)
            painter->fillRect(rect.adjusted(0, 0, 0, -1), m_look->background);
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), m_look->line);
        return;
    }
    if (option.state & QStyle::State_Selected) {
        QPalette::ColorGroup group =
            option.widget->isEnabled() ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
}

QColor CachedTextDelegate::textColor(const QStyleOptionViewItem &option) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The style sheet gives its colours to every state, enabled or not, active or not.
    if (m_look)
        return selected ? m_look->selectedText : m_look->text;
    QPalette::ColorGroup group =
        (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    return option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
}

} // namespace table
