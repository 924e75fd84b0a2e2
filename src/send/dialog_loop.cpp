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
#include <QTimer>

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
        if (sending::isLoopCommand(text)) {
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
    timer2->start(loopCycleDelay);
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
            if (loopInterval == 0)
                runGroupedPass();
            else
                runCommandPass();
        }
    }
    QCoreApplication::processEvents();
    if (loopRunning == 1)
        timer2->start(loopCycleDelay);
}

void Dialog::runGroupedPass()
{
    // A copy (shared, not duplicated): a new plan built meanwhile cannot change this pass.
    const sending::LoopPlan plan = m_loopPlan;
    for (const sending::LoopEntry &entry : plan) {
        if (loopRunning == 0)
            return;
        if (entry.kind == sending::LoopEntry::Kind::Delay)
            loopPause(entry.delayMs);
        else if (!entry.frames.isEmpty())
            sendFrames(entry.frames);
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
        sendCommand(text);
        loopPause(loopInterval);
    }
}

void Dialog::loopPause(int ms)
{
    if (ms <= 0 || loopRunning == 0)
        return;
    QEventLoop wait;
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    QEventLoop *const outer = m_pauseLoop;
    m_pauseLoop = &wait;
    deadline.start(ms);
    wait.exec();
    m_pauseLoop = outer;
    // The wait ended before its deadline without a stop: the application is quitting, and
    // every further wait would return at once. End the loop rather than send without pauses.
    if (deadline.isActive() && loopRunning != 0)
        endLoop();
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
