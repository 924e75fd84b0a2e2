#include "app/firstpaint.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <utility>

FirstPaintWatch::FirstPaintWatch(QWidget *window, std::function<void()> done)
    : QObject(window), m_window(window), m_done(std::move(done))
{
    window->installEventFilter(this);
}

bool FirstPaintWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
        m_seen = true;
        m_window->removeEventFilter(this);
        // The window is painted before its children, and the picture goes to the window system
        // after all of them: the paint is whole once the events of this turn are done.
        QMetaObject::invokeMethod(this, &FirstPaintWatch::finish, Qt::QueuedConnection);
    }
    return false;
}

void FirstPaintWatch::finish()
{
    // Waits until the window system has taken what was sent to it, the picture included.
    QGuiApplication::sync();
    if (m_done)
        m_done();
}

void reportFirstPaintWhenAsked(QWidget *window)
{
    const QByteArray asked = qgetenv("PORTOLAN_REPORT_FIRST_PAINT");
    if (asked.isEmpty())
        return;
    const bool stop = asked == "stop";
    new FirstPaintWatch(window, [window, stop] {
        std::fprintf(stderr, "portolan: first paint 0x%llx\n",
                     static_cast<unsigned long long>(window->winId()));
        std::fflush(stderr);
#ifdef SIGSTOP
        if (stop)
            std::raise(SIGSTOP);
#else
        Q_UNUSED(stop)
#endif
    });
}
