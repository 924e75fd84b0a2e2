// Sending one row and all checked rows: the Dialog glue around the frame codec and the serial
// link. A frame is logged as a Send row once its bytes have left the port; a slow line is not a
// failure, only a line that takes nothing or a port that is gone is.
#include "app/dialog.h"
#include "codec/hextext.h"
#include "forms/ui_dialog.h"
#include "send/sendplan.h"
#include "serial/seriallink.h"
#include "table/commandrow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QScopedValueRollback>

void Dialog::SendOne()
{
    const QScopedValueRollback<bool> action(m_userAction, true);
    m_startBytesToldInAction = false;
    crcEnabled = ui->checkBox_CRC_EN->isChecked() ? 1 : 0;
    if (!serialPort->isOpen()) {
        showMessage(QStringLiteral("Please open the Com Port!"));
        return;
    }
    // A row's own Send button sends its row, wherever the table's current cell is. A call that
    // does not come from a button (a shortcut, a test) falls back to the current row.
    int row = -1;
    if (isSendButton(sender()))
        row = sendButtonRow(sender());
    else
        row = ui->tableWidget_Register->currentRow();
    if (row < 0 || row >= ui->tableWidget_Register->rowCount())
        return; // the button's row is gone, or there is no current row: nothing to send
    sendCommand(rowCommandText(row));
}

void Dialog::sendCommand(const QString &text)
{
    const codec::EncodeResult result = encodeCommand(text);
    if (!result.ok()) {
        reportError(codec::errorMessage(result.error));
        return;
    }
    writeToPort(result.frame, {int(result.frame.size())});
}

void Dialog::on_pushButton_SendAll_clicked()
{
    // Gathering lets the event loop run after each frame; a Send All clicked from there would
    // interleave with this one, so it is refused until this one has written and logged.
    if (m_sendAllRunning) {
        qDebug() << "Send All refused: the previous Send All is still running";
        return;
    }
    const QScopedValueRollback<bool> action(m_userAction, true);
    m_startBytesToldInAction = false;
    const int rowCount = ui->tableWidget_Register->rowCount();
    crcEnabled = ui->checkBox_CRC_EN->isChecked() ? 1 : 0;
    if (!serialPort->isOpen()) {
        showMessage(QStringLiteral("Please open the Com Port!"));
        return;
    }
    const QScopedValueRollback<bool> running(m_sendAllRunning, true);
    QByteArray frames;
    QVector<int> frameSizes;
    for (int row = 0; row < rowCount; ++row) {
        if (!isCellChecked(ui->tableWidget_Register, row, commandrow::SelectColumn))
            continue;
        QByteArray frame;
        const int size = buildFrame(rowCommandText(row), frame);
        if (size == 0)
            continue; // a row without a frame is left out silently
        frames += frame;
        frameSizes << size;
        QCoreApplication::processEvents();
    }
    if (frames.isEmpty()) {
        showMessage(QStringLiteral("Not thing to send!"));
        return;
    }
    sendFrames(frames, frameSizes);
}

void Dialog::sendFrames(const QByteArray &frames, const QVector<int> &frameSizes)
{
    // Each frame is logged whole by the length it was built with: start bytes that happen to
    // stand in a payload or a CRC do not cut it.
    if (frames.isEmpty())
        return;
    writeToPort(frames, sending::rowSizesOfRun(int(frames.size()), frameSizes));
}

bool Dialog::writeToPort(const QByteArray &bytes, const QVector<int> &rowSizes)
{
    const serial::WriteResult result = m_link->write(bytes, rowSizes);
    switch (result.status) {
    case serial::WriteStatus::Sent:
    case serial::WriteStatus::Queued:
        // A slow line: the rest leaves as the line takes it, and its rows are logged then.
        return true;
    case serial::WriteStatus::Stalled:
        reportStalled();
        return false;
    case serial::WriteStatus::PortGone:
        // The port's loss is reported once, with what never left, when it is closed.
        if (m_loop.running())
            endLoop();
        return false;
    case serial::WriteStatus::NotOpen:
        // The port went away while the run was being made.
        if (m_loop.running())
            endLoop();
        else
            showMessage(QStringLiteral("Please open the Com Port!"));
        return false;
    }
    return false;
}

void Dialog::reportStalled()
{
    // A loop would pile up frames the device never reads, and stack a box per pass.
    if (m_loop.running())
        endLoop();
    showMessage(QStringLiteral("Send failed: the device is not reading; %1 bytes wait to be "
                               "sent. They go out when it reads, and are logged as they leave.")
                    .arg(m_link->bytesWaiting()));
}

void Dialog::reportError(const QString &text)
{
    // The user's own action tells its errors whatever the loop is doing; only a pass's own
    // errors go to the loop's box.
    if (!m_userAction && m_loop.passActive())
        showLoopMessage(text);
    else
        showMessage(text);
}

void Dialog::showLoopMessage(const QString &text)
{
    // A pass that fails every time must not stack boxes, nor hide an error it has not shown.
    for (QPair<QString, int> &message : m_loopMessages) {
        if (message.first == text) {
            ++message.second;
            if (&message == &m_loopMessages.first() && m_loopMessageBox)
                m_loopMessageBox->setInformativeText(
                    QStringLiteral("Seen %1 times.").arg(message.second));
            return;
        }
    }
    m_loopMessages.append({text, 1});
    if (!m_loopMessageBox)
        openLoopMessageBox();
}

void Dialog::openLoopMessageBox()
{
    if (m_loopMessages.isEmpty())
        return;
    const QPair<QString, int> &message = m_loopMessages.first();
    auto *box = new QMessageBox(QMessageBox::Information, tr("Message"), message.first,
                                QMessageBox::Ok, this);
    if (message.second > 1)
        box->setInformativeText(QStringLiteral("Seen %1 times.").arg(message.second));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    connect(box, &QMessageBox::finished, this, &Dialog::onLoopMessageClosed);
    m_loopMessageBox = box;
    box->show();
}

void Dialog::onLoopMessageClosed()
{
    // The box is deleted once it has closed; the next error waiting gets a box of its own.
    m_loopMessageBox = nullptr;
    if (!m_loopMessages.isEmpty())
        m_loopMessages.removeFirst();
    openLoopMessageBox();
}
