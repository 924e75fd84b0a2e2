// Loop sending: the checked rows again and again, one pass per timeout of timer2, until the user
// stops it. Pauses wait for events with a precise deadline, so the window stays usable, received
// data is logged and the stop click is handled inside a pause without burning a core.
#include "app/dialog.h"
#include "forms/ui_dialog.h"
#include "send/sendplan.h"
#include "serial/seriallink.h"
#include "table/commandrow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

void Dialog::on_pushButton_Start_Loop_clicked()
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
        loopList.clear();
        endLoop();
        return;
    case sending::LoopState::Idle:
        break;
    }
    loopList.clear();
    const QScopedValueRollback<bool> action(m_userAction, true);
    m_startBytesToldInAction = false;
    m_loop.beginStart();
    // Every way out before the loop starts leaves it idle.
    const auto cancelStart = qScopeGuard([this] { m_loop.cancelStart(); });
    crcEnabled = ui->checkBox_CRC_EN->isChecked() ? 1 : 0;
    if (!serialPort->isOpen()) {
        showMessage(QStringLiteral("Please open the Com Port!"));
        return;
    }

    collectLoopCommands();
    const int interval = ui->lineEdit_StepValue->text().toInt();
    if (interval == 0)
        buildGroupedLoopPlan();

    if (loopCommandCount() == 0) {
        showMessage(QStringLiteral("Not a Command was selected to send!"));
        return;
    }
    // The passes read the start bytes too, but tell a malformed text they were told before only
    // once: the click that starts them tells it again, whatever the mode.
    readStartBytes();
    loopCycleDelay = ui->lineEdit_CycleTime->text().toInt();

    setLoopControlsEnabled(false);
    ui->pushButton_Start_Loop->setText(QStringLiteral("Stop Loop"));
    loopInterval = interval;
    m_loop.start(loopCycleDelay);
    // A coarse timer may fire 5% late; the cycle delay should hold to the millisecond.
    timer2->setTimerType(Qt::PreciseTimer);
    timer2->start(m_loop.passTimerMs());
}

void Dialog::collectLoopCommands()
{
    for (int row = 0; row < ui->tableWidget_Register->rowCount(); ++row) {
        if (!isCellChecked(ui->tableWidget_Register, row, commandrow::SelectColumn))
            continue;
        const QString text = rowCommandText(row);
        if (sending::isLoopCommand(text))
            loopList << text;
    }
}

void Dialog::buildGroupedLoopPlan()
{
    // Grouped mode builds every frame once, so a pass only hands prepared bytes to the port.
    m_loopPlan = sending::buildLoopPlan(loopList, [this](const QString &text) {
        QByteArray frame;
        const int length = buildFrame(text, frame);
        qDebug() << text;
        qDebug() << text.size();
        qDebug() << length;
        return frame;
    });
}

void Dialog::endLoop()
{
    timer2->stop();
    m_loop.stop();
    setLoopControlsEnabled(true);
    ui->pushButton_Start_Loop->setText(QStringLiteral("Start Loop"));
    // A pass inside a pause stops waiting and returns without sending anything more.
    if (m_pauseLoop)
        m_pauseLoop->quit();
}

void Dialog::Timer2_Out_Event()
{
    // The pass's errors are the loop's, even when it runs inside a box of the user's action.
    const QScopedValueRollback<bool> pass(m_userAction, false);
    timer2->stop();
    // Not running, or a pass is already running: that one restarts the timer at its end.
    if (!m_loop.beginPass())
        return;
    if (loopList.isEmpty()) {
        endLoop();
        showMessage(QStringLiteral("No thing to loop"));
        m_loop.endPass(loopCycleDelay);
        return;
    }
    // The timer was started a little early; the rest of the cycle delay is slept.
    sleepUntil(m_loop.passDueNs());
    if (loopInterval == 0)
        runGroupedPass();
    else
        runCommandPass();
    m_loop.endPass(loopCycleDelay);
    QCoreApplication::processEvents();
    if (m_loop.running())
        timer2->start(m_loop.passTimerMs());
}

void Dialog::runGroupedPass()
{
    // A copy (shared, not duplicated): a new plan built meanwhile cannot change this pass.
    const sending::LoopPlan plan = m_loopPlan;
    for (const sending::LoopEntry &entry : plan) {
        if (!m_loop.running())
            return;
        if (entry.kind == sending::LoopEntry::Kind::Delay) {
            loopPause(entry.delayMs);
        } else if (!entry.frames.isEmpty()) {
            // The group's frames and their sizes were made with the plan, so the write starts
            // on time.
            runLoopStep([this, &entry] { writeToPort(entry.frames, entry.frameSizes); });
        }
    }
}

void Dialog::runCommandPass()
{
    // The list is read again at every step: a stop click empties it.
    for (int i = 0; i < loopList.size(); ++i) {
        if (!m_loop.running())
            return;
        const QString text = loopList.at(i);
        if (commandrow::isDelayRow(text)) {
            if (commandrow::isDelayWithPause(text))
                loopPause(commandrow::delayMilliseconds(text));
            continue;
        }
        runLoopStep([this, &text] { sendCommand(text); });
        loopPause(loopInterval);
    }
}

void Dialog::runLoopStep(const std::function<void()> &send)
{
    m_loop.beginStep();
    const qint64 before = m_link->bytesHanded();
    send();
    const qint64 end = m_link->bytesHanded();
    // The step's time ends when its bytes have left the port, the moment its last rows were
    // reported for logging; a step that wrote nothing ends now.
    qint64 sentNs = 0;
    if (end > before && awaitSentRows(end, sentNs))
        m_loop.noteSent(sentNs);
    m_loop.endStep();
}

bool Dialog::awaitSentRows(qint64 end, qint64 &sentNs)
{
    sentNs = m_link->lastRowsSentNs();
    if (m_link->rowsReportedUpTo(end))
        return true;
    if (!m_loop.running())
        return false;
    // A line slower than the write's own wait: the rest leaves from the event loop and its
    // rows are logged then. The pause after the step counts from there, so the loop keeps to
    // what the line takes instead of piling up frames.
    QEventLoop wait;
    bool reached = false;
    connect(m_link.get(), &serial::SerialLink::rowsSent, &wait,
            [this, end, &reached, &sentNs, &wait] {
                // Rows of a later write may be reported before the wait returns: the step's
                // time is when its own last rows were.
                if (reached || !m_link->rowsReportedUpTo(end))
                    return;
                reached = true;
                sentNs = m_link->lastRowsSentNs();
                wait.quit();
            });
    // A line that takes nothing for as long as a write would wait has a device that does not
    // read; it is told as a write would tell it.
    bool stalled = false;
    qint64 waitingBefore = m_link->bytesWaiting();
    QTimer watch;
    connect(&watch, &QTimer::timeout, &wait, [this, end, &stalled, &waitingBefore, &wait] {
        const qint64 waiting = m_link->bytesWaiting();
        stalled = waiting > 0 && waiting == waitingBefore;
        waitingBefore = waiting;
        if (stalled || m_link->rowsReportedUpTo(end))
            wait.quit();
    });
    watch.start(serial::SerialLink::kStallMs);
    QEventLoop *const outer = m_pauseLoop;
    m_pauseLoop = &wait;
    wait.exec();
    m_pauseLoop = outer;
    if (m_loop.running() && m_link->rowsReportedUpTo(end))
        return true;
    if (stalled)
        reportStalled();
    else if (m_loop.running())
        endLoop(); // ended by nothing we know of: the application is quitting
    return false;
}

void Dialog::loopPause(int ms)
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
        QEventLoop *const outer = m_pauseLoop;
        m_pauseLoop = &wait;
        timer.start(waitMs);
        wait.exec();
        m_pauseLoop = outer;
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

void Dialog::sleepUntil(qint64 deadlineNs)
{
    const qint64 left = m_loop.sleepNs(deadlineNs);
    if (left > 0)
        QThread::usleep(static_cast<unsigned long>(left / 1000));
}

void Dialog::setLoopControlsEnabled(bool enabled)
{
    for (QWidget *control : {static_cast<QWidget *>(ui->pushButton_LoadCommand),
                             static_cast<QWidget *>(ui->pushButton_SaveCommand),
                             static_cast<QWidget *>(ui->pushButton_OpenCom),
                             static_cast<QWidget *>(ui->pushButton_SaveMessage),
                             static_cast<QWidget *>(ui->checkBox_CRC_EN),
                             static_cast<QWidget *>(ui->pushButton_SendAll),
                             static_cast<QWidget *>(ui->lineEdit_StepValue),
                             static_cast<QWidget *>(ui->lineEdit_CycleTime),
                             static_cast<QWidget *>(ui->lineEdit_SBytes)})
        control->setEnabled(enabled);
}
