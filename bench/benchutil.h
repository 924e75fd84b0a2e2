#pragma once

// What the benchmarks share: the process's CPU time and memory, and a wait that keeps the event
// loop running.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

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

} // namespace bench
