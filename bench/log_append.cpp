// The message log at scale. For each size (1,000,000 and 10,000,000 rows unless sizes are
// given), a shown window (offscreen) logs Send and Receive rows in bursts of 50 with an
// event-loop turn between bursts, as fast as it takes them; then, with the log full, a device
// streams received frames at 1382400 bit/s for a few seconds, read in holds of 24 ms, and stops.
// Then the log is scrolled to the top and to the bottom and saved. Prints rows per second,
// memory per row beyond the frames' own bytes, how late the newest row shows while rows come,
// the longest time one follow of the view held the event loop, how long the window took to
// answer after each scroll and the save's speed, and exits non-zero when a goal is missed:
//   at least 200,000 rows/s; at most 12 bytes a row beyond the frame, time stamp included,
//   counted as the process's resident memory (the view's own share too); the newest row shown
//   within 1.1 s of its arrival while rows come, and within 100 ms once they stop; no follow
//   holding the event loop for more than 16 ms; every scroll answered within 100 ms; the save at
//   least 100 MB/s (a plain disk's speed; the speed of writing the same bytes straight to the
//   same folder is printed beside it).
//
//   log_append [rows...]

#include "app/dialog.h"
#include "support/testwindow.h"
#include "ui/messagelogview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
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
constexpr double kMaxLagMs = 1100;
constexpr double kMaxLastRowMs = 100;
constexpr double kMaxFollowMs = 16;
constexpr double kMaxAnswerMs = 100;
constexpr double kMinSaveMBps = 100;
/// The streaming device: frames of 10 bytes at 1382400 bit/s (10 bits a byte), read in holds.
constexpr double kStreamRowsPerSecond = 1382400.0 / 10 / 10;
constexpr int kHoldMs = 24;
constexpr int kStreamMs = 3500;

/// Watches every event the window's thread handles: how long each took, and which of them
/// were follows of the log's view (the view learned of new rows or moved to the newest one).
/// A row waits from when it is logged until a follow shows it.
class WatchedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    QTableView *view = nullptr;
    qint64 waitingSinceNs = -1; ///< when the oldest row not shown yet was logged, or -1
    double longestLagMs = 0;
    double longestFollowMs = 0;
    double longestOtherMs = 0; ///< the longest handling of any other event (paints)
    int follows = 0;

    /// Notes rows just logged.
    void logged()
    {
        if (waitingSinceNs < 0)
            waitingSinceNs = clock.nsecsElapsed();
    }
    /// Notes that the view may have followed now, after `startNs`.
    void checkFollow(qint64 startNs, int rowsBefore, int currentBefore)
    {
        const qint64 endNs = clock.nsecsElapsed();
        const double ms = double(endNs - startNs) / 1e6;
        if (view->model()->rowCount() != rowsBefore ||
            view->currentIndex().row() != currentBefore) {
            ++follows;
            longestFollowMs = qMax(longestFollowMs, ms);
            if (waitingSinceNs >= 0)
                longestLagMs = qMax(longestLagMs, double(endNs - waitingSinceNs) / 1e6);
            waitingSinceNs = -1;
        } else {
            longestOtherMs = qMax(longestOtherMs, ms);
        }
    }
    /// Runs `call` as a follow may be run: timed and checked.
    void timed(const std::function<void()> &call)
    {
        const int rows = view->model()->rowCount();
        const int current = view->currentIndex().row();
        const qint64 start = clock.nsecsElapsed();
        call();
        checkFollow(start, rows, current);
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!view || depth > 0)
            return QApplication::notify(receiver, event);
        ++depth;
        bool done = false;
        timed([&] { done = QApplication::notify(receiver, event); });
        --depth;
        return done;
    }

    QElapsedTimer clock;

private:
    int depth = 0;
};

WatchedApplication *watch()
{
    return static_cast<WatchedApplication *>(QCoreApplication::instance());
}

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

/// A device that streams `rows` received frames at the line rate, read in holds: the log is
/// told the line streams while it does, and that it stopped after the last hold.
void stream(ui::MessageLogView &log, qint64 rows)
{
    const QByteArray frame = QByteArray::fromHex("5AA5070103020001798A");
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer hold;
    hold.setTimerType(Qt::PreciseTimer);
    qint64 done = 0;
    QObject::connect(&hold, &QTimer::timeout, [&] {
        const qint64 due =
            qMin(rows, qint64(double(clock.nsecsElapsed()) / 1e9 * kStreamRowsPerSecond) + 1);
        serial::ReceivedRows batch;
        for (; done < due; ++done)
            batch.append(frame.constData(), frame.size(), true);
        log.setStreaming(true);
        log.addReceived(batch);
        watch()->logged();
        if (done == rows) {
            hold.stop();
            loop.quit();
        }
    });
    hold.start(kHoldMs);
    loop.exec();
}

bool run(qint64 totalRows, const QString &folder)
{
    const QString sent = "5A A5 08 01 03 00 00 00 01 84 0A ";    // 11 bytes
    const QString received = "5A A5 07 01 03 02 00 01 79 84 \n"; // 10 bytes
    const double frameBytes = 10.5;
    const qint64 streamRows = qMin(totalRows / 2, qint64(kStreamRowsPerSecond * kStreamMs / 1000));

    bool ok = true;
    {
        TestDialog dialog;
        dialog.show();
        ui::MessageLogView &log = dialog.part<ui::MessageLogView>();
        log.setCrcEnabled(true);
        QApplication::processEvents();
        QTableView *view = dialog.ui->tableWidget_Message;
        WatchedApplication &app = *watch();
        app.view = view;
        app.longestLagMs = app.longestFollowMs = app.longestOtherMs = 0;
        app.follows = 0;

        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        const qint64 fillRows = totalRows - streamRows;
        for (qint64 done = 0; done < fillRows;) {
            for (int i = 0; i < kBurst && done < fillRows; ++i, ++done) {
                if (done % 2 == 0)
                    log.addSendRow(sent);
                else
                    log.addReceiveRow(received);
            }
            app.logged();
            QApplication::processEvents(); // one turn: the view follows and repaints
        }
        // The rate counts the appends with the view following meanwhile.
        const double seconds = qMax(1e-9, double(clock.nsecsElapsed()) / 1e9);
        const double fillFollowMs = app.longestFollowMs;

        // The device streams into the full log; the newest row must keep showing.
        clock.restart();
        stream(log, streamRows);
        const double streamSeconds = double(clock.nsecsElapsed()) / 1e9;
        // The stream stops: the last row shows at once.
        QElapsedTimer followClock;
        followClock.start();
        app.timed([&] { log.setStreaming(false); });
        while (view->currentIndex().row() != totalRows - 1 && followClock.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double lastFollowMs = double(followClock.nsecsElapsed()) / 1e6;
        const double lagMs = app.longestLagMs;
        const double followMs = app.longestFollowMs;
        const double otherMs = app.longestOtherMs;
        const int follows = app.follows;
        app.view = nullptr;

        const qint64 after = residentBytes();
        const double rowsPerSecond = double(fillRows) / seconds;
        const double perRow = double(after - before) / double(totalRows) - frameBytes;
        const int currentRow = view->currentIndex().row();
        const bool held = view->model()->rowCount() == totalRows && currentRow == totalRows - 1;

        const double top = answerMs(view, [view] { view->scrollToTop(); });
        const double bottom = answerMs(view, [view] { view->scrollToBottom(); });
        const double select =
            answerMs(view, [view] { view->setCurrentIndex(view->model()->index(0, 0)); });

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
        std::printf("  append:   %.0f rows/s (goal >= %.0f), %lld rows in %.2f s; then a device "
                    "streams %lld rows in %.2f s\n",
                    rowsPerSecond, kMinRowsPerSecond, static_cast<long long>(fillRows), seconds,
                    static_cast<long long>(streamRows), streamSeconds);
        std::printf("  memory:   %.1f bytes/row beyond the frame's %.1f (goal <= %.0f); RSS %lld "
                    "-> %lld MiB\n",
                    perRow, frameBytes, kMaxBytesPerRow, static_cast<long long>(before >> 20),
                    static_cast<long long>(after >> 20));
        std::printf("  follow:   the newest row shown at most %.0f ms after it came while rows "
                    "came (goal <= %.0f); the longest follow held the window %.1f ms (goal <= "
                    "%.0f; %.1f ms while the log filled), over %d follows; the longest other "
                    "event %.1f ms\n",
                    lagMs, kMaxLagMs, followMs, kMaxFollowMs, fillFollowMs, follows, otherMs);
        std::printf("  held:     %d rows, current row %d%s; the last row shown %.0f ms after "
                    "the stream stopped (goal <= %.0f)\n",
                    view->model()->rowCount(), currentRow,
                    held ? "" : " (NOT all held and followed)", lastFollowMs, kMaxLastRowMs);
        std::printf("  answers:  scroll to top %.1f ms, to bottom %.1f ms, select the first row "
                    "%.1f ms (goal <= %.0f)\n",
                    top, bottom, select, kMaxAnswerMs);
        std::printf("  save:     %.0f MB in %.2f s = %.0f MB/s (goal >= %.0f); the same bytes "
                    "written straight: %.0f MB/s\n",
                    saveBytes / 1e6, saveSeconds, saveMBps, kMinSaveMBps,
                    saveBytes / 1e6 / rawSeconds);
        ok = rowsPerSecond >= kMinRowsPerSecond && perRow <= kMaxBytesPerRow && held &&
             lagMs <= kMaxLagMs && followMs <= kMaxFollowMs && lastFollowMs <= kMaxLastRowMs &&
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
    WatchedApplication app(argc, argv);
    app.clock.start();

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
