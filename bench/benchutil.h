#pragma once

// What the benchmarks share: the process's CPU time and memory, and a wait that keeps the event
// loop running.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

/// Now on the machine's monotonic clock, in microseconds (what other processes read too).
inline qint64 monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

/// Starts `program` with `arguments` as a plain child, its standard error into the file
/// `errorPath` and its output discarded, and returns its process id (or -1). Nothing watches
/// it: the caller ends it and waits for it with waitpid.
inline pid_t spawn(const QString &program, const QStringList &arguments, const QString &errorPath)
{
    QList<QByteArray> args{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        args << argument.toLocal8Bit();
    QVector<char *> argv;
    for (QByteArray &argument : args)
        argv << argument.data();
    argv << nullptr;
    const QByteArray errorFile = QFile::encodeName(errorPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv.first(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

/// CPU seconds (user and system) the process has used so far.
inline double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

/// A field of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
inline long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLong();
    return -1;
}

/// Lets the event loop run for `ms` milliseconds.
inline void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Starts the simulated device as `name` with `options` and waits until its port is
/// published. `given` is the simulator's path from the command line (or empty: $PORTOLAN_SIM,
/// then the build tree's). Returns the port's link, or an empty string with the reason on stderr.
inline QString startSimulator(QProcess &sim, QString given, const QString &runtimeFolder,
                              const QString &name, const QStringList &options)
{
    if (given.isEmpty())
        given = qEnvironmentVariable("PORTOLAN_SIM");
    if (given.isEmpty())
        given = QCoreApplication::applicationDirPath() + "/../tools/sim/portolan-sim";
    if (!QFileInfo::exists(given)) {
        std::fprintf(stderr, "no simulator at %s\n", qPrintable(given));
        return {};
    }
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(given, QStringList{"--name", name, "--exit-with-parent"} + options);
    QString link = runtimeFolder + "/portolan/ports/" + name;
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        waitMs(50);
    return link;
}

/// CPU seconds (user and system) another process has used so far, from /proc/PID/stat; -1
/// when it cannot be read.
inline double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name (which may hold blanks) begin past its ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks; // utime, stime
}

/// A virtual X screen (Xvfb) of its own for a benchmark that paints on a real X server, on a
/// display number that is free. Start it before the application object, then run the
/// application with the xcb platform.
class XServer
{
public:
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    ~XServer()
    {
        if (m_pid > 0) {
            ::kill(pid_t(m_pid), SIGTERM);
            ::waitpid(pid_t(m_pid), nullptr, 0);
        }
    }

    /// Starts Xvfb at `size` ("1920x1080") and 96 dpi and points DISPLAY and QT_QPA_PLATFORM
    /// at it. False, with the reason on stderr, when it did not start.
    bool start(const char *size = "1920x1080")
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const QByteArray screen = QByteArray(size) + "x24";
        const QByteArray fd = QByteArray::number(fds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            // Its notes on display numbers already taken are no part of the figures.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                ::dup2(quiet, STDOUT_FILENO);
                ::dup2(quiet, STDERR_FILENO);
            }
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0",
                     screen.constData(), "-dpi", "96", "-nolisten", "tcp", "-noreset",
                     static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (m_pid <= 0 || number.isEmpty()) {
            std::fprintf(stderr, "cannot start Xvfb (scripts/setup installs it)\n");
            return false;
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(number);
        qputenv("DISPLAY", m_display.toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    /// Tells programs the screen's dpi as a desktop session does (Xft.dpi).
    bool setDpiResource() const
    {
        return QProcess::execute(QStringLiteral("xprop"),
                                 {QStringLiteral("-display"), m_display, QStringLiteral("-root"),
                                  QStringLiteral("-f"), QStringLiteral("RESOURCE_MANAGER"),
                                  QStringLiteral("8s"), QStringLiteral("-set"),
                                  QStringLiteral("RESOURCE_MANAGER"),
                                  QStringLiteral("Xft.dpi:\t96\n")}) == 0;
    }

    qint64 pid() const { return m_pid; }
    QString display() const { return m_display; }

private:
    qint64 m_pid = -1;
    QString m_display;
};

} // namespace bench
