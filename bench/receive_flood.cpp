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
// With --shown S it runs one paced flood of S seconds with the window shown at its normal size
// on an X server of its own (Xvfb, the xcb platform), so painting counts, and prints the X
// server's CPU beside the program's. It fails when the program used more than 1% of a core,
// a frame was lost or mis-cut, or the last row came more than 50 ms after the last byte.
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
};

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
};

Result runFlood(const QString &simPath, qint64 frames, qint64 rate, const QString &name,
                FloodMode mode = {})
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
        args << QStringLiteral("--rate") << QString::number(rate);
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
        lastCount = w.part<ui::MessageLogView>().loggedRows() - firstRow;
        lastAt = double(clock.nsecsElapsed()) / 1e9;
        lastAtUs = bench::monotonicUs();
    };
    QObject::connect(shownRows, &QAbstractItemModel::rowsInserted, noteShown);
    QObject::connect(shownRows, &QAbstractItemModel::dataChanged, noteShown);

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
    result.cpu = bench::cpuSeconds() - cpuBefore;
    if (xCpuBefore >= 0)
        result.xCpu = bench::processCpuSeconds(mode.xServerPid) - xCpuBefore;
    result.seconds = lastAt;
    QByteArray simErr = readReport();
    const qint64 simDoneAt = simDoneUs(simErr);
    result.lagMs = simDoneAt >= 0 ? double(lastAtUs - simDoneAt) / 1000 : 0;
    result.lagKnown = simDoneAt >= 0;
    result.peakKb = bench::statusKb("VmHWM");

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
    }
    result.lost = frames - result.correct;

    w.ui->pushButton_OpenCom->click();
    ::kill(simPid, SIGTERM);
    ::waitpid(simPid, nullptr, 0);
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
    std::printf("  peak memory:                %.1f MB\n", r.peakKb / 1024.0);
    std::printf("  program CPU:                %.2f s (%.2f%% of a core over the run)\n", r.cpu,
                r.seconds > 0 ? 100.0 * r.cpu / r.seconds : 0.0);
    if (r.xCpu >= 0)
        std::printf("  X server CPU:               %.2f s (%.2f%% of a core over the run)\n",
                    r.xCpu, r.seconds > 0 ? 100.0 * r.xCpu / r.seconds : 0.0);
    std::fflush(stdout);
}

/// --shown S: one paced flood of S seconds with the window shown on an X server of its own.
int runShown(const QString &simPath, double seconds, qint64 xServerPid)
{
    const qint64 frames = qint64(seconds * kLineRateBytesPerSecond / kFrameSize);
    std::printf("receive_flood: %.0f s at 1382400 bit/s with the window shown on Xvfb (xcb): "
                "%lld frames of %d bytes\n",
                seconds, static_cast<long long>(frames), kFrameSize);
    std::fflush(stdout);
    FloodMode mode;
    mode.shown = true;
    mode.xServerPid = xServerPid;
    const Result run =
        runFlood(simPath, frames, kLineRateBytesPerSecond, QStringLiteral("flood-shown"), mode);
    print("paced at 1382400 bit/s, window shown:", frames, run);
    const double share = run.seconds > 0 ? 100.0 * run.cpu / run.seconds : 100.0;
    const bool lossMet = run.lost == 0 && run.miscut == 0;
    const bool lagMet = run.lagKnown && run.lagMs <= kMaxLagMs;
    const bool cpuMet = share <= kMaxShownCpuPercent;
    const bool rateMet = run.simBytesPerSecond >= kRateTolerance * kLineRateBytesPerSecond;
    std::printf("goals: no frame lost or mis-cut: %s; last row <= %.0f ms after the last byte: "
                "%s; program CPU %.2f%% <= %.0f%%: %s; device at the line rate (%.0f bytes/s): "
                "%s\n",
                lossMet ? "met" : "NOT met", kMaxLagMs, lagMet ? "met" : "NOT met", share,
                kMaxShownCpuPercent, cpuMet ? "met" : "NOT met", run.simBytesPerSecond,
                rateMet ? "met" : "NOT met");
    return lossMet && lagMet && cpuMet && rateMet ? 0 : 1;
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
        const Result run = runFlood(simPath, frames, kLineRateBytesPerSecond,
                                    QStringLiteral("flood-sustained"), FloodMode{true});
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
    const Result fast = runFlood(simPath, frames, 0, QStringLiteral("flood-fast"));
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
    std::printf("goal as fast as the pty takes them: no frame lost or mis-cut: %s; at least %.0f "
                "times the line rate (%.0f bytes/s): %s\n",
                fastLossMet ? "met" : "NOT met", kFastTimesLineRate, fast.simBytesPerSecond,
                fastRateMet ? "met" : "NOT met");
    return lossMet && rateMet && fastLossMet && fastRateMet ? 0 : 1;
}
