// Loop sending: the checked rows again and again, one pass per timeout of timer2, until the user
// stops it. Pauses wait for events with a precise deadline, so the window stays usable, received
// data is logged and the stop click is handled inside a pause without burning a core.
#include "app/dialog.h"
#include "forms/ui_dialog.h"
#include "send/sendplan.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

namespace {
constexpr qint64 kNsPerMs = 1000000;
// The last stretch of every pause is slept rather than waited for with events: a timer fires
// only to the millisecond and may also wait behind a paint, and this keeps pauses to about a
// tenth of a millisecond. Short enough that the window does not notice.
constexpr qint64 kSleptNs = 2 * kNsPerMs;
// How far back a pause may count from its mark. Small delays (logging a frame, a late wake-up)
// are caught up so frames keep their spacing; after a long hold-up (a modal box inside a pause)
// the pause counts from this far back only, so it does not vanish. Either way the gap between
// two frames is never shorter than asked.
constexpr qint64 kMaxCatchUpNs = 50 * kNsPerMs;
} // namespace

void Dialog::on_pushButton_Start_Loop_clicked()
{
    // A start made from inside a start's own message boxes is ignored.
    if (m_loopStarting)
        return;
    // A stopped pass that has not yet returned would run on with the new commands: refuse the
    // start until it has. Stopping ends its pause at once, so this window is short.
    if (loopRunning == 0 && m_passRunning) {
        qDebug() << "Loop start refused: the stopped pass has not finished yet";
        return;
    }
    loopList.clear();
    if (loopRunning != 0) {
        endLoop();
        return;
    }
    const QScopedValueRollback<bool> starting(m_loopStarting, true);
    crcEnabled = ui->checkBox_CRC_EN->isChecked() ? 1 : 0;
    if (!serialPort->isOpen()) {
        showMessage(QStringLiteral("Please open the Com Port!"));
        return;
    }

    loopCommandCount = 0;
    for (int row = 0; row < ui->tableWidget_Register->rowCount(); ++row) {
        if (!isCellChecked(ui->tableWidget_Register, row, 1))
            continue;
        const QString text = rowCommandText(row);
        if (sending::isLoopCommand(text, delayPrefix)) {
            loopList << text;
            ++loopCommandCount;
        }
    }

    const int interval = ui->lineEdit_StepValue->text().toInt();
    if (interval == 0) {
        // Grouped mode builds every frame once, so a pass only hands prepared bytes to the port.
        m_loopPlan = sending::buildLoopPlan(loopList, delayPrefix, [this](const QString &text) {
            QByteArray frame;
            const int length = buildFrame(text, frame);
            qDebug() << text;
            qDebug() << text.size();
            qDebug() << length;
            return frame;
        });
    }

    if (loopCommandCount == 0) {
        showMessage(QStringLiteral("Not a Command was selected to send!"));
        return;
    }
    loopCycleDelay = ui->lineEdit_CycleTime->text().toInt();

    setLoopControlsEnabled(false);
    ui->pushButton_Start_Loop->setText(QStringLiteral("Stop Loop"));
    loopInterval = interval;
    loopRunning = 1;
    // A coarse timer may fire 5% late; the cycle delay should hold to the millisecond.
    timer2->setTimerType(Qt::PreciseTimer);
    m_loopAnchorNs = loopClockNs();
    schedulePass(qint64(loopCycleDelay) * kNsPerMs);
}

void Dialog::endLoop()
{
    timer2->stop();
    loopRunning = 0;
    setLoopControlsEnabled(true);
    ui->pushButton_Start_Loop->setText(QStringLiteral("Start Loop"));
    // A pass inside a pause stops waiting and returns without sending anything more.
    if (m_pauseLoop)
        m_pauseLoop->quit();
}

void Dialog::Timer2_Out_Event()
{
    timer2->stop();
    if (m_passRunning)
        return; // never two passes at once; the running one restarts the timer at its end
    {
        const QScopedValueRollback<bool> passRunning(m_passRunning, true);
        if (loopRunning != 0) {
            if (loopList.isEmpty()) {
                endLoop();
                showMessage(QStringLiteral("No thing to loop"));
                return;
            }
            // The timer was started a little early; the rest of the cycle delay is slept.
            sleepUntil(m_passDueNs);
            m_loopAnchorNs = qMax(m_passDueNs, loopClockNs() - kMaxCatchUpNs);
            if (loopInterval == 0)
                runGroupedPass();
            else
                runCommandPass();
        }
    }
    QCoreApplication::processEvents();
    if (loopRunning == 1)
        schedulePass(qint64(loopCycleDelay) * kNsPerMs);
}

void Dialog::schedulePass(qint64 delayNs)
{
    // The cycle delay counts from the end of the pass: its last pause's end or its last write.
    m_passDueNs = m_loopAnchorNs + delayNs;
    const qint64 early = m_passDueNs - kSleptNs - loopClockNs();
    timer2->start(int(qMax<qint64>(0, early / kNsPerMs)));
}

void Dialog::runGroupedPass()
{
    // A copy (shared, not duplicated): a new plan built meanwhile cannot change this pass.
    const sending::LoopPlan plan = m_loopPlan;
    for (const sending::LoopEntry &entry : plan) {
        if (loopRunning == 0)
            return;
        if (entry.kind == sending::LoopEntry::Kind::Delay) {
            loopPause(entry.delayMs);
        } else if (!entry.frames.isEmpty()) {
            const qint64 stepStart = loopClockNs();
            sendFrames(entry.frames);
            anchorAfterStep(stepStart);
        }
    }
}

void Dialog::runCommandPass()
{
    // The list is read again at every step: a stop click empties it.
    for (int i = 0; i < loopList.size(); ++i) {
        if (loopRunning == 0)
            return;
        const QString text = loopList.at(i);
        if (sending::hasDelayPrefix(text.left(delayPrefix.size()).toUpper(), delayPrefix)) {
            if (text.size() > delayPrefix.size())
                loopPause(sending::delayMilliseconds(text, delayPrefix));
            continue;
        }
        const qint64 stepStart = loopClockNs();
        sendCommand(text);
        anchorAfterStep(stepStart);
        loopPause(loopInterval);
    }
}

void Dialog::anchorAfterStep(qint64 stepStartNs)
{
    // A pause after a write counts from the write, so the time spent logging the frame does
    // not stretch the gap between frames. A step that wrote nothing (an error box) counts
    // from its end.
    m_loopAnchorNs = m_lastWriteNs >= stepStartNs ? m_lastWriteNs : loopClockNs();
}

void Dialog::loopPause(int ms)
{
    if (ms <= 0 || loopRunning == 0)
        return;
    // Pauses follow each other on a schedule: each ends `ms` after the previous step's mark,
    // so wake-up delays do not add up over a pass.
    const qint64 deadline = qMax(m_loopAnchorNs, loopClockNs() - kMaxCatchUpNs) + ms * kNsPerMs;
    const qint64 coarse = deadline - kSleptNs - loopClockNs();
    if (coarse >= kNsPerMs) {
        QEventLoop wait;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
        QEventLoop *const outer = m_pauseLoop;
        m_pauseLoop = &wait;
        timer.start(int(coarse / kNsPerMs));
        wait.exec();
        m_pauseLoop = outer;
        // The wait ended before its time without a stop: the application is quitting, and
        // every further wait would return at once. End the loop rather than send without
        // pauses.
        if (timer.isActive() && loopRunning != 0)
            endLoop();
        if (loopRunning == 0)
            return;
    }
    sleepUntil(deadline);
    m_loopAnchorNs = deadline;
}

void Dialog::sleepUntil(qint64 deadlineNs)
{
    const qint64 left = qMin(deadlineNs - loopClockNs(), kSleptNs + kNsPerMs);
    if (left > 0)
        QThread::usleep(static_cast<unsigned long>(left / 1000));
}

qint64 Dialog::loopClockNs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed();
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
