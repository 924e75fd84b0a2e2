#pragma once

// Loop sending: the checked rows again and again, one pass per timeout of the pass timer, until
// the user stops it. With an interval above 0 each command is its own write followed by that
// pause; with 0 the commands between delay rows go out as one write of frames built when the
// loop starts. The cycle delay is the pause between the end of one pass and the start of the
// next. A command's time ends when its bytes have left the port. Pauses wait for events with a
// precise deadline, so the window stays usable, received data is logged and the stop click is
// handled inside a pause without burning a core.

#include "send/loopschedule.h"
#include "send/sendplan.h"

#include <QObject>
#include <QStringList>
#include <functional>

class QEventLoop;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace serial {
class SerialLink;
}

namespace ui {

class CommandTable;
class FrameSettings;
class Reporter;
class Sender;

class LoopRunner : public QObject
{
    Q_OBJECT

public:
    LoopRunner(QWidget *window, serial::SerialLink &link, CommandTable &table, FrameSettings &frame,
               Sender &sender, Reporter &reporter);

    /// A loop runs (between passes or inside one).
    bool isRunning() const { return m_loop.running(); }
    /// The command texts the running loop sends (delay rows included).
    const QStringList &commands() const { return m_commands; }
    /// The timer of the next pass.
    QTimer *passTimer() const { return m_passTimer; }

    /// "Start Loop" / "Stop Loop".
    void toggle();
    /// Ends a running loop: a pass inside a pause stops waiting and sends nothing more.
    void stop();

signals:
    void runningChanged(bool running);

private:
    void start();
    void endLoop();
    void runPass();
    void runGroupedPass();
    void runCommandPass();
    /// Runs one step of a pass (a command or a frame group): `send` writes it; the step's time
    /// ends when its bytes have left the port and its Send rows are logged.
    void runLoopStep(const std::function<void()> &send);
    /// Waits while the loop runs until the rows of every byte handed to the port up to `end`
    /// are reported, and gives when they were (`sentNs`, on the loop's clock). False when the
    /// loop stopped (or the line stalled) first.
    bool awaitSentRows(qint64 end, qint64 &sentNs);
    /// Waits `ms` inside a pass, up to the deadline the schedule gives, while the event loop
    /// runs; ends early when the loop stops.
    void pause(int ms);
    /// Sleeps the short rest (a few ms at most) up to a deadline while the loop runs.
    void sleepUntil(qint64 deadlineNs);
    /// Runs the event loop in `wait` as the pause in progress, which a stop quits.
    void waitIn(QEventLoop &wait);
    void onStateChanged();
    /// Enables or disables the nine controls that would disturb a running loop.
    void setControlsEnabled(bool enabled);

    serial::SerialLink &m_link;
    CommandTable &m_table;
    FrameSettings &m_frame;
    Sender &m_sender;
    Reporter &m_reporter;
    QPushButton *m_button;
    QLineEdit *m_interval;
    QLineEdit *m_cycleTime;
    QList<QWidget *> m_lockedControls;
    QTimer *m_passTimer;

    QStringList m_commands;
    int m_intervalMs = 0;
    int m_cycleDelayMs = 0;
    bool m_wasRunning = false;
    /// The grouped loop's entries, built when the loop starts (interval 0).
    sending::LoopPlan m_plan;
    /// The wait of the pause in progress, quit by a stop.
    QEventLoop *m_pauseLoop = nullptr;
    /// The loop's state and the deadlines of its pauses and passes.
    sending::LoopSchedule m_loop{sending::LoopSchedule::steadyClock(),
                                 [this](sending::LoopState) { onStateChanged(); }};
};

} // namespace ui
