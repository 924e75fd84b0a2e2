#include "app/highdpi.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

// What the toolkit's dialog placement allows for a frame it does not know yet.
constexpr int kFrameWidth = 10;
constexpr int kFrameHeight = 40;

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
