// portolan-run's grouped passes (--interval 0) against the simulated device: thousands of passes
// with every reply counted, replies printed as they come rather than after the last pass, the
// capture written while the run goes on, and a signal in a long run acted on at once.

#include "serial/virtualports.h"
#include "support/simdevice.h"
#include "support/testfiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

/// Two commands the device answers at once.
const QByteArray kTwoCommands = "Read,01 0300 02 00 01\n"
                                "Echo,AA BB CC\n";

int countType(const QStringList &rows, const QString &type)
{
    int count = 0;
    for (const QString &row : rows)
        count += row.section(' ', 1, 1) == type ? 1 : 0;
    return count;
}

} // namespace

class TestRunGrouped : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void thousandsOfPassesEveryReplyCounted();
    void signalInALongGroupedRun_data();
    void signalInALongGroupedRun();

private:
    QTemporaryDir m_runtime;
    QString m_simPath;
    QString m_runPath;
};

void TestRunGrouped::initTestCase()
{
    m_simPath = qEnvironmentVariable("PORTOLAN_SIM");
    m_runPath = qEnvironmentVariable("PORTOLAN_RUN");
    if (!QFileInfo(m_simPath).isExecutable() || !QFileInfo(m_runPath).isExecutable())
        QSKIP("PORTOLAN_SIM and PORTOLAN_RUN do not name the simulator and portolan-run");
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestRunGrouped::thousandsOfPassesEveryReplyCounted()
{
    // Every frame is answered at once, so every command gets its reply within its time; and
    // the replies are read while the passes go on, not after the last one.
    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, kTwoCommands));
    QProcess sim;
    QVERIFY(startSimDevice(sim, m_simPath, "grouped", {}));
    QProcess process;
    process.start(m_runPath, {"--port", serial::virtualPortFolder() + "/grouped", "--interval", "0",
                              "--passes", "3000", "--expect-reply", "500", commands});
    QVERIFY(process.waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(errors));
    // Each command answered, every one counted.
    const QRegularExpression figures("^portolan-run: answered 6000, wrong 0, missing 0, latency "
                                     "p50 [0-9.]+ ms, p95 [0-9.]+ ms, max [0-9.]+ ms\n$");
    QVERIFY2(figures.match(errors).hasMatch(), qPrintable(errors));
    const QStringList rows =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(countType(rows, "Send"), 6000);
    QCOMPARE(countType(rows, "Receive"), 6000);
    // A run that kept the event loop to itself would print every Send row before the first
    // Receive row; this one reads replies while it sends, so they show long before the end.
    int firstReceive = -1;
    for (int i = 0; i < rows.size() && firstReceive < 0; ++i) {
        if (rows.at(i).section(' ', 1, 1) == "Receive")
            firstReceive = i;
    }
    QVERIFY2(firstReceive >= 0 && firstReceive < 1000, qPrintable(QString::number(firstReceive)));
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

void TestRunGrouped::signalInALongGroupedRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGINT") << SIGINT << "SIGINT";
    QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
}

void TestRunGrouped::signalInALongGroupedRun()
{
    // 100,000 grouped passes take minutes; the capture is written while they go, and a signal
    // ends the run at once with what was not sent counted.
    QFETCH(int, signal);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, kTwoCommands));
    const QString capture = dir.filePath("capture.txt");
    QProcess sim;
    QVERIFY(startSimDevice(sim, m_simPath, "long", {}));
    QProcess process;
    process.start(m_runPath, {"--port", serial::virtualPortFolder() + "/long", "--interval", "0",
                              "--passes", "100000", "--capture", capture, commands});
    QVERIFY(process.waitForStarted(5000));
    // The capture fills while the passes go on.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(capture).size() > 0, 20000);
    QVERIFY(process.state() == QProcess::Running);
    ::kill(pid_t(process.processId()), signal);
    // A run that looked at its event loop only after its last pass would go on for minutes.
    QVERIFY2(process.waitForFinished(15000), "the signal was not acted on");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QRegularExpression summary(
        QStringLiteral("^portolan-run: stopped by %1; (\\d+) of 200000 commands were not sent\n$")
            .arg(name));
    const QRegularExpressionMatch match = summary.match(errors);
    QVERIFY2(match.hasMatch(), qPrintable(errors));
    const qint64 notSent = match.captured(1).toLongLong();
    QVERIFY2(notSent > 0 && notSent < 200000, qPrintable(errors));
    // Every row printed is in the capture, whole.
    const QByteArray printed = process.readAllStandardOutput();
    QCOMPARE(readFile(capture), printed);
    QCOMPARE(qint64(printed.count("Send ")), 200000 - notSent);
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

QTEST_GUILESS_MAIN(TestRunGrouped)
#include "tst_rungrouped.moc"
