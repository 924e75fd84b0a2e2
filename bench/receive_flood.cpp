// How the receive path copes with a flood. The simulated device (portolan-sim, from the path
// given as the first argument or in PORTOLAN_SIM) floods 200,000 frames of 11 bytes into the
// open port, once as fast as the pty takes them and once paced at the 1382400 bit/s line rate
// (138,240 bytes/s). They go through the real receive slot and the real message table of a
// window (offscreen). Prints, for each run: frames per second, frames logged correctly, frames
// lost or mis-cut, how long after the device's last byte the last frame was logged, peak
// memory and CPU seconds of the program. It fails when a frame was lost or mis-cut, or the fast
// device was read at less than four times the line rate.
//
// With --minutes N it instead runs one sustained flood at the line rate for N minutes (10
// minutes is about 7.5 million frames), printing the resident memory each minute, and fails
// when a frame is lost or mis-cut, memory grows by more than 400 MB, or the device did not
// reach the line rate. Both modes fail when the paced device fell short of the line rate.
//
// The default run also floods at the line rate as a USB serial adapter delivers (62-byte
// packets as soon as they are due, or what 16 ms brought, ending wherever they end) and prints
// each frame's lag from its last byte to its row in the log's model (p50, p99, max); it fails
// above 50 ms at p99, on a lost or mis-cut frame, or when the view learnt of no new row for more
// than 1.1 s while rows came. The fast run watches a 10 ms timer on the window's thread and
// fails when it fires more than 50 ms late at p99 or 200 ms at worst.
//
// With --shown S it runs paced floods of S seconds with the window shown at its normal size on
// an X server of its own (Xvfb, the xcb platform), so painting counts, and prints the X server's
// CPU beside the program's: as the simulator paces by itself, as a USB adapter delivers, and what
// is due every 5 ms. Each fails when the program used more than 1% of a core, a frame was lost
// or mis-cut, or the last row came more than 50 ms after the last byte.
//
//   receive_flood [path/to/portolan-sim] [frames]
//   receive_flood --minutes N [path/to/portolan-sim]
//   receive_flood --shown S [path/to/portolan-sim]

#include "app/dialog.h"
#include "benchutil.h"
#include "codec/framecodec.h"
#include "files/messagelogmodel.h"
#include "serial/virtualports.h"
#include "support/testwindow.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"
#include "ui/sender.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr qint64 kLineRateBytesPerSecond = 1382400 / 10; // 8N1: 10 bits per byte
constexpr int kFrameSize = 11;
// Below the asked rate by more than this, the device did not give the test it was asked for.
constexpr double kRateTolerance = 0.97;
// The last row is shown at most this long after the device's last byte.
constexpr double kMaxLagMs = 50;
// A device that sends as fast as the pty takes is read at least this many times faster than
// the line rate.
constexpr double kFastTimesLineRate = 4;
// With the window shown, the program's share of one core at the line rate.
constexpr double kMaxShownCpuPercent = 1.0;
// While a device streams as a USB adapter delivers, each frame's row comes this soon after its
// last byte (p99), and the view learns of new rows at least this often.
constexpr double kMaxFrameLagP99Ms = 50;
constexpr double kMaxViewGapMs = 1100;
// However fast a device sends, the window's event loop is never held long: a 10 ms timer is
// this late at most (p99, and at worst).
constexpr double kMaxLatenessP99Ms = 50;
constexpr double kMaxLatenessMs = 200;

/// Starts the peak memory figure afresh (Linux: writing 5 to clear_refs resets VmHWM).
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

/// The flood frame's sequence number when `frame` is a whole, sound flood frame; else -1.
qint64 floodSequence(const QByteArray &frame)
{
    if (frame.size() != kFrameSize || quint8(frame.at(0)) != 0x5A || quint8(frame.at(1)) != 0xA5 ||
        quint8(frame.at(2)) != 8 || quint8(frame.at(3)) != 0xF1)
        return -1;
    const QByteArray payload = frame.mid(3, 6);
    const quint16 crc = codec::crc16(payload);
    if (quint8(frame.at(9)) != (crc & 0xFF) || quint8(frame.at(10)) != (crc >> 8))
        return -1;
    qint64 sequence = 0;
    for (int i = 4; i < 8; ++i)
        sequence = (sequence << 7) | (quint8(frame.at(i)) & 0x7F);
    return sequence;
}

struct Result
{
    qint64 logged = 0;  // Receive rows
    qint64 correct = 0; // rows that are exactly the next flood frame
    qint64 miscut = 0;  // rows that are not one whole flood frame
    qint64 lost = 0;    // frames never logged correctly
    double seconds = 0; // from the request to the last frame logged
    double lagMs = 0;   // from the device's last byte to the last frame logged
    bool lagKnown = false;
    double cpu = 0;    // program CPU seconds over the run
    double xCpu = -1;  // the X server's CPU seconds over the run, when the window is shown
    long peakKb = 0;   // peak resident memory over the run
    QString simReport; // the device's own account of its sending
    double simBytesPerSecond = 0;
    long startKb = 0;  // resident memory when the flood was asked for
    long growthKb = 0; // the most it grew over the run
    // Each frame's lag from its last byte's write to its row in the log's model (ms), when the
    // device logged its writes.
    double lagP50Ms = -1, lagP99Ms = -1, lagMaxMs = -1;
    double viewGapMs = 0; // the longest time the view learnt of no row while rows came
    // The lateness of a 10 ms timer on the window's thread over the flood (ms), when watched.
    double latenessP99Ms = -1, latenessMaxMs = -1;
};

/// The value below which `share` of `values` lie (sorted in place).
double percentile(QVector<double> &values, double share)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const int at = qBound(0, int(std::lround(share * (values.size() - 1))), values.size() - 1);
    return values.at(at);
}

/// Resident memory now, in kB.
long residentKb()
{
    return bench::statusKb("VmRSS");
}

/// How a flood is watched.
struct FloodMode
{
    bool everyMinute = false; ///< print memory and CPU each minute
    bool shown = false;       ///< the window shown on the X server at its normal size
    qint64 xServerPid = -1;   ///< the X server whose CPU is counted beside the program's
    /// How the device delivers, beyond its rate: "--packet 62 --flush-ms 16" writes as a USB
    /// adapter delivers, ending wherever the packets end.
    QStringList delivery;
    bool frameLags = false;     ///< measure each frame's lag from its last byte to its row
    bool watchLateness = false; ///< measure a 10 ms timer's lateness on the window's thread
};

/// Writes as a USB serial adapter delivers them: a 62-byte packet as soon as one is due, and
/// what is due when its 16 ms latency timer runs out.
const QStringList kUsbDelivery{QStringLiteral("--packet"), QStringLiteral("62"),
                               QStringLiteral("--flush-ms"), QStringLiteral("16")};
/// Writes what is due every 5 ms (about 690 bytes at the line rate), ending mid-frame.
const QStringList kEvery5MsDelivery{QStringLiteral("--flush-ms"), QStringLiteral("5")};

Result runFlood(const QString &simPath, qint64 frames, qint64 rate, const QString &name,
                const FloodMode &mode = {})
{
    Result result;
    resetPeakMemory();

    // Started on its own, its report written to a file: a child process watched through pipes
    // and a process descriptor would add their notifiers to every wake-up of the program
    // measured.
    QTemporaryDir reportDir;
    const QString reportPath = reportDir.filePath(QStringLiteral("sim.txt"));
    QStringList args{QStringLiteral("--exit-with-parent"), QStringLiteral("--name"), name,
                     QStringLiteral("--flood"), QString::number(frames)};
    if (rate > 0)
        args << QStringLiteral("--rate") << QString::number(rate) << mode.delivery;
    const QString writeLogPath = reportDir.filePath(QStringLiteral("writes.txt"));
    if (mode.frameLags)
        args << QStringLiteral("--write-log") << writeLogPath;
    const pid_t simPid = bench::spawn(simPath, args, reportPath);
    if (simPid <= 0) {
        std::fprintf(stderr, "receive_flood: cannot start %s\n", qPrintable(simPath));
        std::exit(2);
    }
    const QString link = serial::virtualPortFolder() + QLatin1Char('/') + name;
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(link) && wait.elapsed() < 5000)
        bench::waitMs(10);

    QElapsedTimer clock;
    // The device's report: "flood done ... last byte at T us" (the monotonic clock).
    QFile report(reportPath);
    const auto readReport = [&] {
        if (!report.isOpen())
            report.open(QIODevice::ReadOnly);
        return report.isOpen() ? (report.seek(0), report.readAll()) : QByteArray();
    };
    const auto simDoneUs = [](const QByteArray &text) -> qint64 {
        const int at = text.indexOf("last byte at ");
        return at < 0 ? -1 : text.mid(at + 13).split(' ').first().toLongLong();
    };

    auto dialog = makeTestWindow();
    TestDialog &w = *dialog;
    w.part<ui::PortPanel>().scanTimer()->stop();
    w.ui->comboBox_Baudrate->setCurrentIndex(9); // 1382400
    w.ui->comboBox_Comm->setEditText(name);
    w.ui->pushButton_OpenCom->click();
    if (!w.part<ui::PortPanel>().isOpen()) {
        std::fprintf(stderr, "receive_flood: cannot open %s\n", qPrintable(link));
        std::exit(2);
    }

    if (mode.shown) {
        w.show();
        QElapsedTimer exposed;
        exposed.start();
        while (!w.windowHandle()->isExposed() && exposed.elapsed() < 5000)
            bench::waitMs(10);
        bench::waitMs(500); // the first paints are not the flood's
    }

    const double cpuBefore = bench::cpuSeconds();
    const double xCpuBefore = bench::processCpuSeconds(mode.xServerPid);
    result.startKb = residentKb();
    int minutesShown = 0;
    clock.start();
    w.part<ui::Sender>().sendCommand(
        QStringLiteral("01")); // any frame asks the device for the flood
    const int firstRow = w.part<ui::MessageLogView>().loggedRows();

    // When rows were last shown: taken as the view learns of them, so the watch itself costs
    // no polling.
    double lastAt = 0;
    qint64 lastAtUs = 0; // the same on the monotonic clock
    int lastCount = 0;
    QAbstractItemModel *shownRows = w.ui->tableWidget_Message->model();
    const auto noteShown = [&] {
        const double at = double(clock.nsecsElapsed()) / 1e9;
        if (lastCount > 0 && lastCount < frames)
            result.viewGapMs = qMax(result.viewGapMs, (at - lastAt) * 1000);
        lastCount = w.part<ui::MessageLogView>().loggedRows() - firstRow;
        lastAt = at;
        lastAtUs = bench::monotonicUs();
    };
    QObject::connect(shownRows, &QAbstractItemModel::rowsInserted, noteShown);
    QObject::connect(shownRows, &QAbstractItemModel::dataChanged, noteShown);

    // A 10 ms timer on the window's thread: how late it fires tells how long the event loop was
    // held.
    QVector<double> lateness;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    if (mode.watchLateness) {
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (lastCount < frames)
                lateness.append(qMax(0.0, double(sinceTick.nsecsElapsed()) / 1e6 - 10));
            sinceTick.start();
        });
        sinceTick.start();
        tick.start(10);
    }

    // Until every frame is logged, or nothing new came for five seconds.
    int seenCount = -1;
    qint64 memoryCheckedAt = -1;
    QElapsedTimer stall;
    stall.start();
    while (stall.elapsed() < 5000) {
        bench::waitMs(250);
        const int count = lastCount;
        if (count != seenCount) {
            seenCount = count;
            stall.restart();
        }
        if (count >= frames && simDoneUs(readReport()) >= 0)
            break;
        // Memory once a second: reading it costs the program's CPU too.
        if (clock.elapsed() / 1000 != memoryCheckedAt) {
            memoryCheckedAt = clock.elapsed() / 1000;
            result.growthKb = qMax(result.growthKb, residentKb() - result.startKb);
        }
        if (mode.everyMinute && clock.elapsed() >= (minutesShown + 1) * 60000LL) {
            ++minutesShown;
            std::printf("  minute %d: %d rows logged, resident memory %.1f MB (%+.1f MB), CPU "
                        "%.0f%%\n",
                        minutesShown, count, residentKb() / 1024.0,
                        (residentKb() - result.startKb) / 1024.0,
                        100.0 * (bench::cpuSeconds() - cpuBefore) / (clock.elapsed() / 1000.0));
            std::fflush(stdout);
        }
    }
    tick.stop();
    result.latenessP99Ms = percentile(lateness, 0.99);
    result.latenessMaxMs = percentile(lateness, 1.0);
    result.cpu = bench::cpuSeconds() - cpuBefore;
    if (xCpuBefore >= 0)
        result.xCpu = bench::processCpuSeconds(mode.xServerPid) - xCpuBefore;
    result.seconds = lastAt;
    QByteArray simErr = readReport();
    const qint64 simDoneAt = simDoneUs(simErr);
    result.lagMs = simDoneAt >= 0 ? double(lastAtUs - simDoneAt) / 1000 : 0;
    result.lagKnown = simDoneAt >= 0;
    result.peakKb = bench::statusKb("VmHWM");

    // The device ends before its log of writes is read: its last lines are written then.
    w.ui->pushButton_OpenCom->click();
    ::kill(simPid, SIGTERM);
    ::waitpid(simPid, nullptr, 0);

    // When the device wrote each byte: the writes in order, bytes written so far and the wall
    // clock (the clock the log stamps its rows with).
    QVector<qint64> writtenBytes;
    QVector<qint64> writtenUs;
    if (mode.frameLags) {
        QFile writes(writeLogPath);
        if (writes.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : writes.readAll().split('\n')) {
                const QList<QByteArray> fields = line.split(' ');
                if (fields.size() == 2) {
                    writtenBytes.append(fields.at(0).toLongLong());
                    writtenUs.append(fields.at(1).toLongLong());
                }
            }
        }
    }
    QVector<double> lags;
    int write = 0;

    // Check every Receive row against the frames the device sent, in order.
    const auto *log = qobject_cast<files::MessageLogModel *>(w.ui->tableWidget_Message->model());
    qint64 next = 0;
    const int logged = w.part<ui::MessageLogView>().loggedRows();
    for (int row = 0; row < logged; ++row) {
        if (log->kind(row) != files::MessageLogModel::Kind::Receive &&
            log->kind(row) != files::MessageLogModel::Kind::Unframed)
            continue;
        ++result.logged;
        const QString text = log->rowTexts(row).mid(1).join(QString());
        const qint64 sequence = floodSequence(QByteArray::fromHex(text.toLatin1()));
        if (sequence < 0) {
            ++result.miscut;
            continue;
        }
        if (sequence == next)
            ++result.correct;
        next = sequence + 1;
        // The write that carried the frame's last byte.
        const qint64 frameEnd = (sequence + 1) * kFrameSize;
        while (write < writtenBytes.size() && writtenBytes.at(write) < frameEnd)
            ++write;
        if (write < writtenBytes.size())
            lags.append(double(log->timeUs(row) - writtenUs.at(write)) / 1000);
    }
    result.lagP50Ms = percentile(lags, 0.5);
    result.lagP99Ms = percentile(lags, 0.99);
    result.lagMaxMs = percentile(lags, 1.0);
    result.lost = frames - result.correct;

    simErr = readReport();
    for (const QByteArray &line : simErr.split('\n')) {
        if (line.contains("flood done")) {
            result.simReport = QString::fromLocal8Bit(line).section(QStringLiteral(": "), 2);
            // "... frames in S s (B bytes/s)"
            result.simBytesPerSecond = result.simReport.section(QLatin1Char('('), -1)
                                           .section(QLatin1Char(' '), 0, 0)
                                           .toDouble();
        }
    }
    dialog.reset();
    return result;
}

void print(const char *title, qint64 frames, const Result &r)
{
    std::printf("%s\n", title);
    std::printf("  device sent:                %s\n", qPrintable(r.simReport));
    std::printf("  frames per second logged:   %.0f\n", r.seconds > 0 ? r.correct / r.seconds : 0);
    std::printf("  frames logged correctly:    %lld of %lld\n", static_cast<long long>(r.correct),
                static_cast<long long>(frames));
    std::printf("  frames lost:                %lld\n", static_cast<long long>(r.lost));
    std::printf("  rows mis-cut:               %lld (Receive rows: %lld)\n",
                static_cast<long long>(r.miscut), static_cast<long long>(r.logged));
    std::printf("  time to the last row:       %.2f s\n", r.seconds);
    // Negative: logged before the device's report of its last byte reached us (a pipe away).
    if (r.lagKnown)
        std::printf("  last row after last byte:   %+.0f ms\n", r.lagMs);
    if (r.lagP50Ms >= 0)
        std::printf("  each frame's row after its last byte: p50 %.1f ms, p99 %.1f ms, max %.1f "
                    "ms\n",
                    r.lagP50Ms, r.lagP99Ms, r.lagMaxMs);
    std::printf("  longest the view learnt of no new row while rows came: %.0f ms\n", r.viewGapMs);
    if (r.latenessP99Ms >= 0)
        std::printf(
            "  lateness of a 10 ms timer on the window's thread: p99 %.1f ms, max %.1f ms\n",
            r.latenessP99Ms, r.latenessMaxMs);
    std::printf("  peak memory:                %.1f MB\n", r.peakKb / 1024.0);
    std::printf("  program CPU:                %.2f s (%.2f%% of a core over the run)\n", r.cpu,
                r.seconds > 0 ? 100.0 * r.cpu / r.seconds : 0.0);
    if (r.xCpu >= 0)
        std::printf("  X server CPU:               %.2f s (%.2f%% of a core over the run)\n",
                    r.xCpu, r.seconds > 0 ? 100.0 * r.xCpu / r.seconds : 0.0);
    std::fflush(stdout);
}

/// --shown S: paced floods of S seconds with the window shown on an X server of its own: as the
/// simulator paces by itself, as a USB adapter delivers, and what is due every 5 ms.
int runShown(const QString &simPath, double seconds, qint64 xServerPid)
{
    const qint64 frames = qint64(seconds * kLineRateBytesPerSecond / kFrameSize);
    std::printf("receive_flood: %.0f s at 1382400 bit/s with the window shown on Xvfb (xcb): "
                "%lld frames of %d bytes, three ways of delivering them\n",
                seconds, static_cast<long long>(frames), kFrameSize);
    std::fflush(stdout);
    struct Delivery
    {
        const char *title;
        QStringList args;
    };
    const Delivery deliveries[] = {
        {"paced at 1382400 bit/s, window shown:", {}},
        {"as a USB adapter delivers (62-byte packets, 16 ms flushes), window shown:", kUsbDelivery},
        {"what is due every 5 ms (about 690 bytes, ending mid-frame), window shown:",
         kEvery5MsDelivery},
    };
    bool allMet = true;
    for (const Delivery &delivery : deliveries) {
        FloodMode mode;
        mode.shown = true;
        mode.xServerPid = xServerPid;
        mode.delivery = delivery.args;
        mode.frameLags = true;
        const Result run =
            runFlood(simPath, frames, kLineRateBytesPerSecond, QStringLiteral("flood-shown"), mode);
        print(delivery.title, frames, run);
        const double share = run.seconds > 0 ? 100.0 * run.cpu / run.seconds : 100.0;
        const bool lossMet = run.lost == 0 && run.miscut == 0;
        const bool lagMet = run.lagKnown && run.lagMs <= kMaxLagMs;
        const bool cpuMet = share <= kMaxShownCpuPercent;
        const bool rateMet = run.simBytesPerSecond >= kRateTolerance * kLineRateBytesPerSecond;
        std::printf("goals: no frame lost or mis-cut: %s; last row <= %.0f ms after the last "
                    "byte: %s; program CPU %.2f%% <= %.0f%%: %s; device at the line rate (%.0f "
                    "bytes/s): %s\n",
                    lossMet ? "met" : "NOT met", kMaxLagMs, lagMet ? "met" : "NOT met", share,
                    kMaxShownCpuPercent, cpuMet ? "met" : "NOT met", run.simBytesPerSecond,
                    rateMet ? "met" : "NOT met");
        std::fflush(stdout);
        allMet = allMet && lossMet && lagMet && cpuMet && rateMet;
    }
    return allMet ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // --shown S: the window on a real X server of its own, started before the application.
    double shownSeconds = 0;
    bench::XServer xServer;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--shown") == 0) {
            shownSeconds = i + 1 < argc ? QByteArray(argv[i + 1]).toDouble() : 0;
            if (shownSeconds <= 0) {
                std::fprintf(stderr, "receive_flood: --shown needs a number of seconds\n");
                return 2;
            }
            if (!xServer.start())
                return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private virtual-port folder, shared with the device through the environment.
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    // The program's debug lines ("open comn", "No ok" per unframed row) would drown the figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    // --minutes N: one sustained run at the line rate for N minutes instead.
    QStringList args = app.arguments();
    double minutes = 0;
    const int minutesAt = args.indexOf(QStringLiteral("--minutes"));
    if (minutesAt > 0) {
        minutes = args.value(minutesAt + 1).toDouble();
        args.erase(args.begin() + minutesAt, args.begin() + qMin(minutesAt + 2, args.size()));
        if (minutes <= 0) {
            std::fprintf(stderr, "receive_flood: --minutes needs a positive number\n");
            return 2;
        }
    }
    const int shownAt = args.indexOf(QStringLiteral("--shown"));
    if (shownAt > 0)
        args.erase(args.begin() + shownAt, args.begin() + qMin(shownAt + 2, args.size()));
    QString simPath = args.value(1);
    if (simPath.isEmpty())
        simPath = qEnvironmentVariable("PORTOLAN_SIM");
    if (simPath.isEmpty())
        simPath =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/sim/portolan-sim");
    if (!QFileInfo(simPath).isExecutable()) {
        std::fprintf(stderr,
                     "receive_flood: no simulator at %s (give its path or set PORTOLAN_SIM)\n",
                     qPrintable(simPath));
        return 2;
    }

    if (minutes > 0) {
        const qint64 frames = qint64(minutes * 60 * kLineRateBytesPerSecond / kFrameSize);
        std::printf("receive_flood: sustained, %.1f minutes at 1382400 bit/s: %lld frames of %d "
                    "bytes\n",
                    minutes, static_cast<long long>(frames), kFrameSize);
        std::fflush(stdout);
        FloodMode sustained;
        sustained.everyMinute = true;
        const Result run = runFlood(simPath, frames, kLineRateBytesPerSecond,
                                    QStringLiteral("flood-sustained"), sustained);
        print("sustained at 1382400 bit/s (138240 bytes/s):", frames, run);
        const double growthMb = run.growthKb / 1024.0;
        const bool rateMet = run.simBytesPerSecond >= kRateTolerance * kLineRateBytesPerSecond;
        const bool lossMet = run.lost == 0 && run.miscut == 0;
        const bool memoryMet = growthMb <= 400;
        std::printf("  memory growth over the run: %.1f MB (goal <= 400)\n", growthMb);
        std::printf("goals: frames lost and mis-cut 0: %s; memory: %s; device at the line rate "
                    "(%.0f of %lld bytes/s): %s\n",
                    lossMet ? "met" : "NOT met", memoryMet ? "met" : "NOT met",
                    run.simBytesPerSecond, static_cast<long long>(kLineRateBytesPerSecond),
                    rateMet ? "met" : "NOT met");
        return lossMet && memoryMet && rateMet ? 0 : 1;
    }

    if (shownSeconds > 0)
        return runShown(simPath, shownSeconds, xServer.pid());
    const qint64 frames = args.value(2, QStringLiteral("200000")).toLongLong();

    std::printf("receive_flood: %lld frames of %d bytes into the open port\n",
                static_cast<long long>(frames), kFrameSize);
    FloodMode fastMode;
    fastMode.watchLateness = true;
    const Result fast = runFlood(simPath, frames, 0, QStringLiteral("flood-fast"), fastMode);
    print("as fast as the pty takes them:", frames, fast);
    const Result paced =
        runFlood(simPath, frames, kLineRateBytesPerSecond, QStringLiteral("flood-paced"));
    print("paced at 1382400 bit/s (138240 bytes/s):", frames, paced);
    const double ideal = double(frames) * kFrameSize / kLineRateBytesPerSecond;
    std::printf("  line time of the flood:     %.2f s\n", ideal);
    const bool lossMet = paced.lost == 0 && paced.miscut == 0;
    const bool rateMet = paced.simBytesPerSecond >= kRateTolerance * kLineRateBytesPerSecond;
    std::printf("goal at the line rate: no frame lost or mis-cut: %s; device at the line rate "
                "(%.0f bytes/s): %s\n",
                lossMet ? "met" : "NOT met", paced.simBytesPerSecond, rateMet ? "met" : "NOT met");
    // A device faster than any line (a pty, a USB port that ignores the baud rate) is read as
    // fast as it sends, not at the pace of the reads that suit a streaming line.
    const bool fastLossMet = fast.lost == 0 && fast.miscut == 0;
    const bool fastRateMet = fast.simBytesPerSecond >= kFastTimesLineRate * kLineRateBytesPerSecond;
    const bool answersMet =
        fast.latenessP99Ms <= kMaxLatenessP99Ms && fast.latenessMaxMs <= kMaxLatenessMs;
    std::printf("goal as fast as the pty takes them: no frame lost or mis-cut: %s; at least %.0f "
                "times the line rate (%.0f bytes/s): %s; a 10 ms timer late by p99 %.1f <= %.0f "
                "ms and at most %.1f <= %.0f ms: %s\n",
                fastLossMet ? "met" : "NOT met", kFastTimesLineRate, fast.simBytesPerSecond,
                fastRateMet ? "met" : "NOT met", fast.latenessP99Ms, kMaxLatenessP99Ms,
                fast.latenessMaxMs, kMaxLatenessMs, answersMet ? "met" : "NOT met");

    // A device that streams as a USB adapter delivers: reads end wherever its packets end, and
    // every frame must show while the stream goes on.
    FloodMode usbMode;
    usbMode.delivery = kUsbDelivery;
    usbMode.frameLags = true;
    const Result usb =
        runFlood(simPath, frames, kLineRateBytesPerSecond, QStringLiteral("flood-usb"), usbMode);
    print("as a USB adapter delivers at 1382400 bit/s (62-byte packets, 16 ms flushes):", frames,
          usb);
    const bool usbLossMet = usb.lost == 0 && usb.miscut == 0;
    const bool usbLagMet = usb.lagP99Ms >= 0 && usb.lagP99Ms <= kMaxFrameLagP99Ms;
    const bool usbViewMet = usb.viewGapMs <= kMaxViewGapMs;
    std::printf("goal as a USB adapter delivers: no frame lost or mis-cut: %s; each frame's row "
                "p99 %.1f <= %.0f ms after its last byte: %s; the view learns of rows at least "
                "every %.0f ms (longest gap %.0f ms): %s\n",
                usbLossMet ? "met" : "NOT met", usb.lagP99Ms, kMaxFrameLagP99Ms,
                usbLagMet ? "met" : "NOT met", kMaxViewGapMs, usb.viewGapMs,
                usbViewMet ? "met" : "NOT met");
    return lossMet && rateMet && fastLossMet && fastRateMet && answersMet && usbLossMet &&
                   usbLagMet && usbViewMet
               ? 0
               : 1;
}
