// How long the window takes to open: starts the real program 20 times (after one run that warms
// the page cache) on a virtual X screen of its own and takes, for each run, the time from just
// before the process starts until the window's first paint is on the screen. The program tells
// that moment on stderr (PORTOLAN_REPORT_FIRST_PAINT) and then stops itself; the bench takes a
// picture of the window as that paint left it and another one 300 ms later. A first paint that
// showed an unfinished window (the two pictures differ) is a miss, whatever its time.
// Goal: a median of at most 200 ms.
//
//   window_start [--runs N] [--before PROGRAM] [PROGRAM]
//
// PROGRAM is the portolan to measure ($PORTOLAN_EXE, else the build tree's). With --before, the
// runs of an earlier build are taken in turn with them, and both figures are printed.

#include "benchutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kGoalMs = 200.0;
constexpr int kDefaultRuns = 20;
/// The second picture, which shows the window as it stays.
constexpr int kSettleMs = 300;
constexpr int kRunTimeoutMs = 15000;
const QByteArray kFirstPaint = "portolan: first paint 0x";

struct Options
{
    int runs = kDefaultRuns;
    QString program;
    QString before;
};

/// One start of the program: the time to its first paint, or why it has none.
struct Start
{
    double ms = -1;
    /// The processor time the program used until then, which a busy machine barely changes.
    double cpuMs = -1;
    QString problem;
};

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

/// The fields of /proc/PID/stat after the program's name: [0] is the state, [11] and [12] the
/// user and system time in clock ticks.
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>() : text.mid(end + 2).split(' ');
}

/// Whether the process is stopped (state T).
bool isStopped(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.first() == "T";
}

/// The processor time the process has used, in milliseconds.
double cpuMs(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

/// Where two pictures of the window differ, or an empty text when they are the same.
QString difference(const QImage &first, const QImage &later)
{
    if (first.isNull() || later.isNull())
        return QStringLiteral("no picture of the window");
    if (first.size() != later.size())
        return QStringLiteral("the window was %1x%2 at its first paint and %3x%4 later")
            .arg(first.width())
            .arg(first.height())
            .arg(later.width())
            .arg(later.height());
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = later.convertToFormat(QImage::Format_RGB32);
    QRect changed;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] != rb[x]) {
                ++count;
                changed |= QRect(x, y, 1, 1);
            }
        }
    }
    if (count == 0)
        return {};
    return QStringLiteral("the first paint showed an unfinished window: %1 pixels changed "
                          "after it, within %2x%3 at %4,%5")
        .arg(count)
        .arg(changed.width())
        .arg(changed.height())
        .arg(changed.x())
        .arg(changed.y());
}

/// The window's picture now, from the X server.
QImage grab(WId window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(window).toImage() : QImage();
}

/// Waits for the program's line about its first paint; returns the window id, or 0.
WId awaitFirstPaint(QProcess &program, const QElapsedTimer &clock, Start &start)
{
    QByteArray said;
    WId window = 0;
    QEventLoop loop;
    QObject::connect(&program, &QProcess::readyReadStandardError, &loop, [&] {
        said += program.readAllStandardError();
        const int at = said.indexOf(kFirstPaint);
        const int end = said.indexOf('\n', at);
        if (at < 0 || end < 0)
            return;
        start.ms = double(clock.nsecsElapsed()) / 1e6;
        const int idAt = at + kFirstPaint.size();
        window = WId(said.mid(idAt, end - idAt).toULongLong(nullptr, 16));
        loop.quit();
    });
    QObject::connect(&program, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QTimer::singleShot(kRunTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (window == 0)
        start.problem = program.state() == QProcess::NotRunning
                            ? QStringLiteral("the program ended before its window was painted: ") +
                                  QString::fromLocal8Bit(said.trimmed())
                            : QStringLiteral("no first paint within %1 ms").arg(kRunTimeoutMs);
    return window;
}

Start startOnce(const QString &path, const QString &display)
{
    QTemporaryDir runtime; // no virtual ports from other runs or programs
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("PORTOLAN_REPORT_FIRST_PAINT", "stop");
    program.setProcessEnvironment(env);
    program.setProgram(path);
    program.setStandardOutputFile(QProcess::nullDevice());

    Start start;
    QElapsedTimer clock;
    clock.start();
    program.start();
    const WId window = awaitFirstPaint(program, clock, start);
    if (window != 0) {
        const qint64 pid = program.processId();
        for (int i = 0; i < 2000 && !isStopped(pid); ++i)
            usleep(1000);
        start.cpuMs = cpuMs(pid);
        const QImage first = grab(window);
        kill(pid_t(pid), SIGCONT);
        waitMs(kSettleMs);
        const QString changed = difference(first, grab(window));
        if (!changed.isEmpty())
            start.problem = changed;
    }
    program.kill();
    program.waitForFinished();
    return start;
}

struct Figures
{
    double median = 0;
    double min = 0;
    double max = 0;
};

Figures figuresOf(QVector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const int n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {median, ms.first(), ms.last()};
}

bool parse(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--runs" && i + 1 < argc) {
            options.runs = QString::fromLocal8Bit(argv[++i]).toInt();
        } else if (arg == "--before" && i + 1 < argc) {
            options.before = QString::fromLocal8Bit(argv[++i]);
        } else if (!arg.startsWith('-') && options.program.isEmpty()) {
            options.program = arg;
        } else {
            return false;
        }
    }
    return options.runs > 0;
}

/// The runs of `programs`, taken in turn so that both meet the same machine.
bool measure(const QStringList &programs, int runs, const QString &display,
             QVector<QVector<double>> &times, QVector<QVector<double>> &cpu)
{
    times.resize(programs.size());
    cpu.resize(programs.size());
    for (int run = 0; run <= runs; ++run) {
        for (int p = 0; p < programs.size(); ++p) {
            const Start start = startOnce(programs.at(p), display);
            if (!start.problem.isEmpty()) {
                std::fprintf(stderr, "window_start: %s: %s\n", qPrintable(programs.at(p)),
                             qPrintable(start.problem));
                return false;
            }
            if (run > 0) { // the first run only warms the page cache
                times[p].append(start.ms);
                cpu[p].append(start.cpuMs);
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: window_start [--runs N] [--before PROGRAM] [PROGRAM]\n");
        return 2;
    }
    bench::XServer screen;
    if (!screen.start()) {
        std::fprintf(stderr, "window_start: cannot start Xvfb\n");
        return 1;
    }
    // The bench takes its pictures from the same screen (start() pointed DISPLAY at it).
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    if (!screen.setDpiResource())
        std::fprintf(stderr, "window_start: cannot set Xft.dpi; the screen's own 96 dpi holds\n");
    if (options.program.isEmpty())
        options.program = qEnvironmentVariable("PORTOLAN_EXE");
    if (options.program.isEmpty())
        options.program = QCoreApplication::applicationDirPath() + "/../src/portolan";
    QStringList programs{options.program};
    if (!options.before.isEmpty())
        programs << options.before;
    for (const QString &program : programs) {
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "window_start: no program at %s\n", qPrintable(program));
            return 1;
        }
    }

    QVector<QVector<double>> times;
    QVector<QVector<double>> cpu;
    if (!measure(programs, options.runs, screen.display(), times, cpu))
        return 1;
    const Figures now = figuresOf(times.first());
    std::printf("window_start: first paint over %d runs: median %.1f ms (min %.1f, max %.1f), "
                "processor time median %.0f ms; goal <= %.0f ms\n",
                options.runs, now.median, now.min, now.max, figuresOf(cpu.first()).median, kGoalMs);
    if (!options.before.isEmpty()) {
        const Figures was = figuresOf(times.last());
        std::printf("window_start: before (%s): median %.1f ms (min %.1f, max %.1f), "
                    "processor time median %.0f ms\n",
                    qPrintable(options.before), was.median, was.min, was.max,
                    figuresOf(cpu.last()).median);
    }
    if (now.median > kGoalMs) {
        std::printf("window_start: MISSED the goal\n");
        return 1;
    }
    return 0;
}
