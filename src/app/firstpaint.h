#pragma once

// Tells when the window's first paint has reached the screen, so that the time the program takes
// to open its window can be measured from outside (bench/window_start) as a user sees it: not
// when the window is shown, but when it is drawn. The first paint counts as finished once every
// widget of the window has been drawn and the window system has the picture.

#include <QObject>
#include <functional>

class QWidget;

class FirstPaintWatch : public QObject
{
    Q_OBJECT

public:
    /// Calls `done` once, after the first paint of `window` has been drawn whole and handed to
    /// the window system. The watch is a child of the window.
    FirstPaintWatch(QWidget *window, std::function<void()> done);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish();

    QWidget *m_window;
    std::function<void()> m_done;
    bool m_seen = false;
};

/// With PORTOLAN_REPORT_FIRST_PAINT set, writes "portolan: first paint 0x<window id>" on stderr
/// once the window's first paint is on the screen; with the value "stop" the program then stops
/// itself (SIGSTOP, Unix only) until it is continued, so that whoever measures can take a picture
/// of exactly what that paint showed. Without the variable it does nothing.
void reportFirstPaintWhenAsked(QWidget *window);
