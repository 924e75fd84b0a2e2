// Sending one row and all checked rows: the Dialog glue around the frame codec and the port.
// Every write is confirmed: a frame is logged as sent only once the port has taken it.
#include "app/dialog.h"
#include "codec/hextext.h"
#include "forms/ui_dialog.h"
#include "send/sendplan.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QTableWidget>

namespace {
// How long a write may take to leave the port before it counts as failed.
constexpr int kWriteTimeoutMs = 2000;
// TEMP until the table's sendButtonRow lands.
int sendButtonRowTemp(QTableWidget *t, QObject *b)
{
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->cellWidget(r, 6) == b)
            return r;
    return -1;
}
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
    if (qobject_cast<QAbstractButton *>(sender()))
        row = sendButtonRowTemp(ui->tableWidget_Register, sender());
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
    const int written = writeToPort(result.frame);
    if (written > 0)
        addSendMessage(hexBytes(result.frame.left(written)));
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
    const int written = writeToPort(frames);
    if (written <= 0)
        return;
    for (const QString &frameText : sending::splitFrameRun(hexBytes(frames.left(written)), pattern))
        addSendMessage(frameText);
}

int Dialog::writeToPort(const QByteArray &bytes)
{
    // A stale error from an earlier read or write must not be taken for this write's outcome.
    serialPort->clearError();
    // write() only buffers; the bytes leave during the waits below, where a dead line shows as
    // errorOccurred. waitForBytesWritten returns after each chunk the driver takes, so wait
    // until nothing is pending, the port fails, or the time is up.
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
    const qint64 pending = open ? serialPort->bytesToWrite() : 0;
    const bool gone = !open || error == QSerialPort::ResourceError;
    if (!gone && accepted == bytes.size() && pending == 0 && error == QSerialPort::NoError)
        return bytes.size();

    // The port did not take the bytes. What is still pending must not leave later unlogged.
    const QString reason = serialPort->errorString();
    int written = 0;
    if (!gone && accepted == bytes.size())
        written = int(qBound<qint64>(0, bytes.size() - pending, bytes.size()));
    if (open)
        serialPort->clear(QSerialPort::Output);
    // A loop that cannot write would stack one box per pass; a vanished port is handled as its
    // removal: the loop ends and the port closes.
    if (loopRunning != 0)
        endLoop();
    if (gone)
        closePort();

    QString text;
    if (gone)
        text = QStringLiteral("Send failed: the Com Port is gone (%1).").arg(reason);
    else if (error != QSerialPort::NoError)
        text = QStringLiteral("Send failed: %1").arg(reason);
    else
        text = QStringLiteral("Send failed: the Com Port did not take %1 of %2 bytes in %3 ms.")
                   .arg(bytes.size() - written)
                   .arg(bytes.size())
                   .arg(kWriteTimeoutMs);
    showMessage(text);
    return written;
}
