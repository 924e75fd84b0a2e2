// Sending one row and all checked rows: the Dialog glue around the frame codec and the port.
// Every write is confirmed: a frame is logged as sent only once the port has taken it.
#include "app/dialog.h"
#include "codec/hextext.h"
#include "forms/ui_dialog.h"
#include "send/sendplan.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QScopedValueRollback>

namespace {
// How long a write may take to leave the port before it counts as failed.
constexpr int kWriteTimeoutMs = 2000;
} // namespace

void Dialog::SendOne()
{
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
        showMessage(codec::errorMessage(result.error));
        return;
    }
    if (writeToPort(result.frame))
        addSendMessage(hexBytes(result.frame));
}

void Dialog::on_pushButton_SendAll_clicked()
{
    // Gathering lets the event loop run after each frame; a Send All clicked from there would
    // interleave with this one, so it is refused until this one has written and logged.
    if (m_sendAllRunning) {
        qDebug() << "Send All refused: the previous Send All is still running";
        return;
    }
    const int rowCount = ui->tableWidget_Register->rowCount();
    crcEnabled = ui->checkBox_CRC_EN->isChecked() ? 1 : 0;
    if (!serialPort->isOpen()) {
        showMessage(QStringLiteral("Please open the Com Port!"));
        return;
    }
    const QScopedValueRollback<bool> running(m_sendAllRunning, true);
    QByteArray frames;
    for (int row = 0; row < rowCount; ++row) {
        if (!isCellChecked(ui->tableWidget_Register, row, 1))
            continue;
        QByteArray frame;
        if (buildFrame(rowCommandText(row), frame) == 0)
            continue; // a row without a frame is left out silently
        frames += frame;
        QCoreApplication::processEvents();
    }
    if (frames.isEmpty()) {
        showMessage(QStringLiteral("Not thing to send!"));
        return;
    }
    sendFrames(frames);
}

void Dialog::sendFrames(const QByteArray &frames)
{
    const QString pattern = codec::startPattern(readStartBytes());
    if (frames.isEmpty())
        return;
    if (!writeToPort(frames))
        return;
    for (const QString &frameText : sending::splitFrameRun(hexBytes(frames), pattern))
        addSendMessage(frameText);
}

bool Dialog::writeToPort(const QByteArray &bytes)
{
    // A stale error from an earlier read or write must not be taken for this write's outcome.
    serialPort->clearError();
    // write() only buffers; the bytes leave during the waits below, where a dead line shows as
    // errorOccurred. waitForBytesWritten returns after each chunk the driver takes, so wait
    // until nothing is pending, the port fails, or the time is up.
    m_lastWriteNs = loopClockNs();
    const qint64 accepted = serialPort->isOpen() ? serialPort->write(bytes) : -1;
    if (accepted == bytes.size()) {
        QElapsedTimer clock;
        clock.start();
        while (serialPort->isOpen() && serialPort->bytesToWrite() > 0 &&
               serialPort->error() == QSerialPort::NoError) {
            const qint64 left = kWriteTimeoutMs - clock.elapsed();
            if (left <= 0 || !serialPort->waitForBytesWritten(int(left)))
                break;
        }
    }

    const bool open = serialPort->isOpen();
    const QSerialPort::SerialPortError error = serialPort->error();
    if (open && accepted == bytes.size() && serialPort->bytesToWrite() == 0 &&
        error == QSerialPort::NoError)
        return true;

    // The port did not take all the bytes. Dropping the rest also flushes what the driver
    // still held, so no part of the run is known to have left: nothing is logged as sent, and
    // nothing of it can leave later unlogged.
    // Any error of the port here (a hang-up shows as a read or resource error during the wait)
    // means the line is dead: it is handled as the removal of the port in use.
    const bool portFailed =
        !open || (error != QSerialPort::NoError && error != QSerialPort::TimeoutError);
    QString reason = serialPort->errorString();
    if (error == QSerialPort::NoError || reason == QLatin1String("Unknown error"))
        reason.clear();
    if (open)
        serialPort->clear(QSerialPort::Output);
    // A loop that cannot write would stack one box per pass.
    if (loopRunning != 0)
        endLoop();
    if (portFailed)
        closePort();

    if (portFailed)
        showMessage(QStringLiteral("Send failed: the Com Port stopped working and was closed%1.")
                        .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
    else
        showMessage(QStringLiteral("Send failed: the Com Port did not take the %1 bytes in %2 ms; "
                                   "the unsent part was dropped.")
                        .arg(bytes.size())
                        .arg(kWriteTimeoutMs));
    return false;
}
