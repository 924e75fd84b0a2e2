#pragma once

// Starts the simulated device (portolan-sim) for a test and waits until its port is published.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

/// Starts `simPath` as the device `name` with `args`; true once it says its port is published
/// (within five seconds). The device ends with the test.
inline bool startSimDevice(QProcess &sim, const QString &simPath, const QString &name,
                           const QStringList &args)
{
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simPath, QStringList{"--exit-with-parent", "--name", name} + args);
    if (!sim.waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        if (sim.canReadLine() || sim.waitForReadyRead(100))
            return sim.readLine().startsWith("portolan-sim: port");
    }
    return false;
}
