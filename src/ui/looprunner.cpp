#include "ui/looprunner.h"

#include "commandrow/commandrow.h"
#include "serial/seriallink.h"
#include "ui/commandtable.h"
#include "ui/framesettings.h"
#include "ui/reporter.h"
#include "ui/sender.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace ui {

LoopRunner::LoopRunner(QWidget *window, serial::SerialLink &link, CommandTable &table,
                       FrameSettings &frame, Sender &sender, Reporter &reporter)
    : QObject(window), m_link(link), m_table(table), m_frame(frame), m_sender(sender),
      m_reporter(reporter), m_button(widget<QPushButton>(window, "pushButton_Start_Loop")),
      m_interval(widget<QLineEdit>(window, "lineEdit_StepValue")),
      m_cycleTime(widget<QLineEdit>(window, "lineEdit_CycleTime")), m_passTimer(new QTimer(this))
{
    // One validator shared by the two timing fields.
    auto *validator = new QIntValidator(0, 10000, this);
    m_interval->setValidator(validator);
    m_cycleTime->setValidator(validator);
    for (const char *name : {"pushButton_LoadCommand", "pushButton_SaveCommand",
                             "pushButton_OpenCom", "pushButton_SaveMessage"})
        m_lockedControls << widget<QPushButton>(window, name);
    m_lockedControls << widget<QCheckBox>(window, "checkBox_CRC_EN")
                     << widget<QPushButton>(window, "pushButton_SendAll") << m_interval
                     << m_cycleTime << widget<QLineEdit>(window, "lineEdit_SBytes");

    // A coarse timer may fire 5% late; the cycle delay should hold to the millisecond.
    m_passTimer->setTimerType(Qt::PreciseTimer);
    connect(m_passTimer, &QTimer::timeout, this, &LoopRunner::runPass);
    connect(m_button, &QPushButton::clicked, this, &LoopRunner::toggle);
}

void LoopRunner::onStateChanged()
{
    m_reporter.setPassActive(m_loop.passActive());
    const bool running = m_loop.running();
    if (running != m_wasRunning) {
        m_wasRunning = running;
        emit runningChanged(running);
    }
}

void LoopRunner::toggle()
{
    switch (m_loop.state()) {
    case sending::LoopState::Starting:
        // A start made from inside a start's own message boxes is ignored.
        return;
    case sending::LoopState::Finishing:
        // A stopped pass that has not yet returned would run on with the new commands: refuse
        // the start until it has. Stopping ends its pause at once, so this window is short.
        qDebug() << "Loop start refused: the stopped pass has not finished yet";
        return;
    case sending::LoopState::BetweenPasses:
    case sending::LoopState::InPass:
        m_commands.clear();
        endLoop();
        return;
    case sending::LoopState::Idle:
        break;
    }
    start();
}

void LoopRunner::start()
{
    m_commands.clear();
    const Reporter::Origin action(m_reporter, true);
    m_loop.beginStart();
    // Every way out before the loop starts leaves it idle.
    const auto cancelStart = qScopeGuard([this] { m_loop.cancelStart(); });
    m_frame.beginAction();
    if (!m_link.isOpen()) {
        m_reporter.showMessage(QStringLiteral("Please open the Com Port!"));
        return;
    }
    for (const QString &text : m_table.checkedCommands()) {
        if (sending::isLoopCommand(text))
            m_commands << text;
    }
    const int interval = m_interval->text().toInt();
    // Grouped mode builds every frame once, so a pass only hands prepared bytes to the port.
    if (interval == 0)
        m_plan = sending::buildLoopPlan(m_commands, [this](const QString &text) {
            QByteArray frame = m_sender.buildFrame(text);
            qDebug() << text;
            qDebug() << text.size();
            qDebug() << frame.size();
            return frame;
        });
    if (m_commands.isEmpty()) {
        m_reporter.showMessage(QStringLiteral("Not a Command was selected to send!"));
        return;
    }
    // The passes read the start bytes too, but tell a malformed text they were told before only
    // once: the click that starts them tells it again, whatever the mode.
    m_frame.startBytes();
    m_cycleDelayMs = m_cycleTime->text().toInt();
    setControlsEnabled(false);
    m_button->setText(QStringLiteral("Stop Loop"));
    m_intervalMs = interval;
    m_loop.start(m_cycleDelayMs);
    m_passTimer->start(m_loop.passTimerMs());
}

void LoopRunner::stop()
{
    if (m_loop.running())
        endLoop();
}

void LoopRunner::endLoop()
{
    m_passTimer->stop();
    m_loop.stop();
    setControlsEnabled(true);
    m_button->setText(QStringLiteral("Start Loop"));
    // A pass inside a pause stops waiting and returns without sending anything more.
    if (m_pauseLoop)
        m_pauseLoop->quit();
}

void LoopRunner::runPass()
{
    // The pass's errors are the loop's, even when it runs inside a box of the user's action.
    const Reporter::Origin pass(m_reporter, false);
    m_passTimer->stop();
    // Not running, or a pass is already running: that one restarts the timer at its end.
    if (!m_loop.beginPass())
        return;
    if (m_commands.isEmpty()) {
        endLoop();
        m_reporter.showMessage(QStringLiteral("No thing to loop"));
        m_loop.endPass(m_cycleDelayMs);
        return;
    }
    // The timer was started a little early; the rest of the cycle delay is slept.
    sleepUntil(m_loop.passDueNs());
    if (m_intervalMs == 0)
        runGroupedPass();
    else
        runCommandPass();
    m_loop.endPass(m_cycleDelayMs);
    QCoreApplication::processEvents();
    if (m_loop.running())
        m_passTimer->start(m_loop.passTimerMs());
}

void LoopRunner::runGroupedPass()
{
    // A copy (shared, not duplicated): a new plan built meanwhile cannot change this pass.
    const sending::LoopPlan plan = m_plan;
    for (const sending::LoopEntry &entry : plan) {
        if (!m_loop.running())
            return;
        if (entry.kind == sending::LoopEntry::Kind::Delay) {
            pause(entry.delayMs);
        } else if (!entry.frames.isEmpty()) {
            // The group's frames and their sizes were made with the plan, so the write starts
            // on time.
            runLoopStep([this, &entry] { m_sender.writeRun(entry.frames, entry.frameSizes); });
        }
    }
}

void LoopRunner::runCommandPass()
{
    // The list is read again at every step: a stop click empties it.
    for (int i = 0; i < m_commands.size(); ++i) {
        if (!m_loop.running())
            return;
        const QString text = m_commands.at(i);
        if (commandrow::isDelayRow(text)) {
            if (commandrow::isDelayWithPause(text))
                pause(commandrow::delayMilliseconds(text));
            continue;
        }
        runLoopStep([this, &text] { m_sender.sendCommand(text); });
        pause(m_intervalMs);
    }
}

void LoopRunner::runLoopStep(const std::function<void()> &send)
{
    m_loop.beginStep();
    const qint64 before = m_link.bytesHanded();
    send();
    const qint64 end = m_link.bytesHanded();
    // The step's time ends when its bytes have left the port, the moment its last rows were
    // reported for logging; a step that wrote nothing ends now.
    qint64 sentNs = 0;
    if (end > before && awaitSentRows(end, sentNs))
        m_loop.noteSent(sentNs);
    m_loop.endStep();
}

bool LoopRunner::awaitSentRows(qint64 end, qint64 &sentNs)
{
    sentNs = m_link.lastRowsSentNs();
    if (m_link.rowsReportedUpTo(end))
        return true;
    if (!m_loop.running())
        return false;
    // A line slower than the write's own wait: the rest leaves from the event loop and its
    // rows are logged then. The pause after the step counts from there, so the loop keeps to
    // what the line takes instead of piling up frames.
    QEventLoop wait;
    bool reached = false;
    connect(&m_link, &serial::SerialLink::rowsSent, &wait, [this, end, &reached, &sentNs, &wait] {
        // Rows of a later write may be reported before the wait returns: the step's
        // time is when its own last rows were.
        if (reached || !m_link.rowsReportedUpTo(end))
            return;
        reached = true;
        sentNs = m_link.lastRowsSentNs();
        wait.quit();
    });
    // A line that takes nothing for as long as a write would wait has a device that does not
    // read; it is told as a write would tell it.
    bool stalled = false;
    qint64 waitingBefore = m_link.bytesWaiting();
    QTimer watch;
    connect(&watch, &QTimer::timeout, &wait, [this, end, &stalled, &waitingBefore, &wait] {
        const qint64 waiting = m_link.bytesWaiting();
        stalled = waiting > 0 && waiting == waitingBefore;
        waitingBefore = waiting;
        if (stalled || m_link.rowsReportedUpTo(end))
            wait.quit();
    });
    watch.start(serial::SerialLink::kStallMs);
    waitIn(wait);
    if (m_loop.running() && m_link.rowsReportedUpTo(end))
        return true;
    if (stalled)
        m_sender.reportStalled();
    else if (m_loop.running())
        endLoop(); // ended by nothing we know of: the application is quitting
    return false;
}

void LoopRunner::pause(int ms)
{
    const qint64 deadline = m_loop.pauseDeadline(ms);
    if (deadline == 0)
        return;
    if (const int waitMs = m_loop.waitMs(deadline)) {
        QEventLoop wait;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
        timer.start(waitMs);
        waitIn(wait);
        // The wait ended before its time without a stop: the application is quitting, and
        // every further wait would return at once. End the loop rather than send without
        // pauses.
        if (timer.isActive() && m_loop.running())
            endLoop();
        if (!m_loop.running())
            return;
    }
    sleepUntil(deadline);
    m_loop.endPause(deadline);
}

void LoopRunner::waitIn(QEventLoop &wait)
{
    QEventLoop *const outer = m_pauseLoop;
    m_pauseLoop = &wait;
    wait.exec();
    m_pauseLoop = outer;
}

void LoopRunner::sleepUntil(qint64 deadlineNs)
{
    const qint64 left = m_loop.sleepNs(deadlineNs);
    if (left > 0)
        QThread::usleep(static_cast<unsigned long>(left / 1000));
}

void LoopRunner::setControlsEnabled(bool enabled)
{
    for (QWidget *control : qAsConst(m_lockedControls))
        control->setEnabled(enabled);
}

} // namespace ui
