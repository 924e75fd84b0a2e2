#pragma once

// Loop sending from the window: "Start Loop" reads the checked rows, the interval and the cycle
// delay into values and hands them to the sending engine, which sends pass after pass until
// "Stop Loop". With an interval above 0 each command is its own write followed by that pause;
// with 0 the commands between delay rows go out as one write. While a loop runs, the nine
// controls that would disturb it are locked.

#include <QObject>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QWidget;

namespace sending {
class Engine;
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
    LoopRunner(QWidget *window, sending::Engine &engine, CommandTable &table, FrameSettings &frame,
               Sender &sender, Reporter &reporter);

    /// A loop runs (between passes or inside one).
    bool isRunning() const;
    /// A loop pass is under way (its steps and pauses; not the cycle delay between passes).
    bool passActive() const;
    /// The command texts the running loop sends (delay rows included).
    const QStringList &commands() const { return m_commands; }

    /// "Start Loop" / "Stop Loop".
    void toggle();
    /// Ends a running loop: nothing more is sent.
    void stop();

signals:
    void runningChanged(bool running);

private:
    void start();
    void onRunningChanged(bool running);
    /// Enables or disables the nine controls that would disturb a running loop.
    void setControlsEnabled(bool enabled);

    sending::Engine &m_engine;
    CommandTable &m_table;
    FrameSettings &m_frame;
    Sender &m_sender;
    Reporter &m_reporter;
    QPushButton *m_button;
    QLineEdit *m_interval;
    QLineEdit *m_cycleTime;
    QList<QWidget *> m_lockedControls;
    QStringList m_commands;
    /// A start is asking its questions (its boxes run the event loop): a click there is ignored.
    bool m_starting = false;
};

} // namespace ui
