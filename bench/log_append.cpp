// The message log at scale. For each size (1,000,000 and 10,000,000 rows unless sizes are
// given), a shown window (offscreen) logs Send and Receive rows in bursts of 50 with an
// event-loop turn between bursts, as frames arrive from a busy device, then scrolls the log to
// the top and to the bottom and saves it. Prints rows per second, memory per row beyond the
// frames' own bytes, how long the window took to answer after each scroll and the save's
// speed, and exits non-zero when a goal is missed:
//   at least 200,000 rows/s; at most 12 bytes a row beyond the frame, time stamp included,
//   counted as the process's resident memory (the view's own share too); every scroll answered
//   within 100 ms; the save at least 100 MB/s (a plain disk's speed; the speed of writing the
//   same bytes straight to the same folder is printed beside it).
//
//   log_append [rows...]

#include "app/dialog.h"
#include "support/testwindow.h"
#include "ui/messagelogview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

constexpr int kBurst = 50;
constexpr double kMinRowsPerSecond = 200000;
constexpr double kMaxBytesPerRow = 12;
constexpr double kMaxAnswerMs = 100;
constexpr double kMinSaveMBps = 100;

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

/// How long until the window's event loop answers a posted call, after `action`, including
/// the repaint it caused.
double answerMs(QTableView *view, const std::function<void()> &action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    view->viewport()->repaint();
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    while (!answered)
        QApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

bool run(qint64 totalRows, const QString &folder)
{
    const QString sent = "5A A5 08 01 03 00 00 00 01 84 0A ";    // 11 bytes
    const QString received = "5A A5 07 01 03 02 00 01 79 84 \n"; // 10 bytes
    const double frameBytes = 10.5;

    bool ok = true;
    {
        TestDialog dialog;
        dialog.show();
        ui::MessageLogView &log = dialog.part<ui::MessageLogView>();
        log.setCrcEnabled(true);
        QApplication::processEvents();
        QTableView *view = dialog.ui->tableWidget_Message;

        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        for (qint64 done = 0; done < totalRows;) {
            for (int i = 0; i < kBurst && done < totalRows; ++i, ++done) {
                if (done % 2 == 0)
                    log.addSendRow(sent);
                else
                    log.addReceiveRow(received);
            }
            QApplication::processEvents(); // one turn: the view follows and repaints
        }
        // The rate counts the appends with the view following meanwhile. When the view next
        // follows is paced by what following costs (seconds apart in a log of millions of
        // rows), so the wait for the last follow is printed apart: counted in, it made the
        // rate a matter of where the run ended between two follows.
        const double seconds = qMax(1e-9, double(clock.nsecsElapsed()) / 1e9);
        // The last follow-up gets its own deadline, counted from the last append: on a busy
        // machine the appends alone may take longer than any deadline for the whole run.
        QElapsedTimer followClock;
        followClock.start();
        while (view->currentIndex().row() != totalRows - 1 && followClock.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents); // the last follow-up
        const double lastFollowMs = double(followClock.nsecsElapsed()) / 1e6;
        const qint64 after = residentBytes();
        const double rowsPerSecond = double(totalRows) / seconds;
        const double perRow = double(after - before) / double(totalRows) - frameBytes;
        const int currentRow = view->currentIndex().row();
        const bool held = view->model()->rowCount() == totalRows && currentRow == totalRows - 1;

        const double top = answerMs(view, [view] { view->scrollToTop(); });
        const double bottom = answerMs(view, [view] { view->scrollToBottom(); });
        const double select = answerMs(view, [view] { view->selectRow(0); });

        // Save, and write the same number of bytes straight to the same folder.
        QString savePath = folder + "/log.txt";
        dialog.setSaveFileChooser(
            [&](const QString &, const QString &, const QString &) { return savePath; });
        clock.restart();
        dialog.ui->pushButton_SaveMessage->click();
        const double saveSeconds = qMax(1e-9, double(clock.nsecsElapsed()) / 1e9);
        const qint64 saveBytes = QFileInfo(savePath).size();
        QFile::remove(savePath);
        clock.restart();
        {
            QFile raw(folder + "/raw.bin");
            raw.open(QIODevice::WriteOnly);
            const QByteArray block(1 << 20, 'x');
            for (qint64 left = saveBytes; left > 0; left -= block.size())
                raw.write(block.constData(), qMin<qint64>(left, block.size()));
            raw.close();
        }
        const double rawSeconds = qMax(1e-9, double(clock.nsecsElapsed()) / 1e9);
        QFile::remove(folder + "/raw.bin");
        const double saveMBps = saveBytes / 1e6 / saveSeconds;

        std::printf("log_append: %lld rows\n", static_cast<long long>(totalRows));
        std::printf("  append:   %.0f rows/s (goal >= %.0f), %.2f s\n", rowsPerSecond,
                    kMinRowsPerSecond, seconds);
        std::printf("  memory:   %.1f bytes/row beyond the frame's %.1f (goal <= %.0f); RSS %lld "
                    "-> %lld MiB\n",
                    perRow, frameBytes, kMaxBytesPerRow, static_cast<long long>(before >> 20),
                    static_cast<long long>(after >> 20));
        std::printf("  held:     %d rows, current row %d%s; the last row shown %.0f ms after "
                    "the last append\n",
                    view->model()->rowCount(), currentRow,
                    held ? "" : " (NOT all held and followed)", lastFollowMs);
        std::printf("  answers:  scroll to top %.1f ms, to bottom %.1f ms, select the first row "
                    "%.1f ms (goal <= %.0f)\n",
                    top, bottom, select, kMaxAnswerMs);
        std::printf("  save:     %.0f MB in %.2f s = %.0f MB/s (goal >= %.0f); the same bytes "
                    "written straight: %.0f MB/s\n",
                    saveBytes / 1e6, saveSeconds, saveMBps, kMinSaveMBps,
                    saveBytes / 1e6 / rawSeconds);
        ok = rowsPerSecond >= kMinRowsPerSecond && perRow <= kMaxBytesPerRow && held &&
             top <= kMaxAnswerMs && bottom <= kMaxAnswerMs && select <= kMaxAnswerMs &&
             saveMBps >= kMinSaveMBps && saveBytes > 0;
        std::printf("  %s\n", ok ? "goals met" : "GOALS MISSED");
        std::fflush(stdout);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toLongLong();
    if (sizes.isEmpty())
        sizes = {1000000, 10000000};

    // Saved beside the build rather than in /tmp, which may be memory.
    QTemporaryDir folder(QDir::currentPath() + "/log_append-XXXXXX");
    bool ok = folder.isValid();
    for (const qint64 rows : sizes)
        ok = run(rows, folder.path()) && ok;
    std::printf("log_append: %s\n", ok ? "all goals met" : "goals missed");
    return ok ? 0 : 1;
}
