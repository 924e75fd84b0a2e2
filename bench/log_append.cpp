// Appends 100,000 Send and Receive rows to the message log, in bursts of 50 rows with an
// event-loop turn between bursts (as frames arrive from a busy device), and prints the rows
// per second and the memory that each row costs.

#include "app/dialog.h"
#include "forms/ui_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <cstdio>

namespace {

/// Resident memory of this process in bytes, from /proc/self/status.
qint64 residentBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const int totalRows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int burst = 50;
    const QString sent = "5A A5 08 01 03 00 00 00 01 84 0A ";
    const QString received = "5A A5 07 01 03 02 00 01 79 84 \n";

    Dialog dialog;
    dialog.show();
    dialog.crcEnabled = 1;
    QApplication::processEvents();

    const qint64 before = residentBytes();
    QElapsedTimer clock;
    clock.start();
    for (int done = 0; done < totalRows;) {
        for (int i = 0; i < burst && done < totalRows; ++i, ++done) {
            if (done % 2 == 0)
                dialog.addSendMessage(sent);
            else
                dialog.addReceiveMessage(received);
        }
        QApplication::processEvents(); // one turn: the view follows and repaints
    }
    QApplication::processEvents();
    const qint64 elapsedMs = qMax<qint64>(1, clock.elapsed());
    const qint64 after = residentBytes();

    QTableWidget *table = dialog.ui->tableWidget_Message;
    std::printf("log_append: %d rows in %lld ms: %.0f rows/s\n", totalRows,
                static_cast<long long>(elapsedMs), totalRows * 1000.0 / elapsedMs);
    std::printf("log_append: memory %.0f bytes/row (RSS %lld -> %lld KiB)\n",
                double(after - before) / totalRows, static_cast<long long>(before / 1024),
                static_cast<long long>(after / 1024));
    std::printf("log_append: table has %d rows, current row %d\n", table->rowCount(),
                table->currentRow());
    return table->currentRow() == totalRows - 1 ? 0 : 1;
}
