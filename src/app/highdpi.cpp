#include "app/highdpi.h"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

namespace {

// What the toolkit's dialog placement allows for a frame it does not know yet.
constexpr int kFrameWidth = 10;
constexpr int kFrameHeight = 40;

/// The application's style, with the edges of a styled frame filled rather than stroked.
class WholeFrameEdges : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_Frame || !qobject_cast<const QFrame *>(widget)) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The colour the Fusion style strokes a frame's edge in: its outline, a little lighter.
        const QColor edge = option->palette.window().color().darker(140).lighter(108);
        const QRect r = option->rect;
        painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), edge);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), edge);
        painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), edge);
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), edge);
    }
};

} // namespace

void enableHighDpiScaling()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    // Rounded, as the toolkit does by default, 1.5 would become 2 and the window would no longer
    // fit a 1920x1080 screen at 150%.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

QSize roomForNewWindow()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QSize available = screen->availableGeometry().size();
    return {available.width() - kFrameWidth, available.height() - kFrameHeight};
}

void keepFrameEdgesWhole(const QList<QFrame *> &frames, QObject *owner)
{
    // Only a fractional scale loses edges; elsewhere the frames keep the application's style
    // as they are.
    const QList<QScreen *> screens = QGuiApplication::screens();
    const bool fractional = std::any_of(screens.cbegin(), screens.cend(), [](QScreen *screen) {
        const qreal ratio = screen->devicePixelRatio();
        return !qFuzzyCompare(ratio, std::round(ratio));
    });
    if (!fractional)
        return;
    auto *style = new WholeFrameEdges;
    style->setParent(owner);
    for (QFrame *frame : frames)
        frame->setStyle(style);
}
