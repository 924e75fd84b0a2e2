// portolan-run (PORTOLAN_RUN) end to end against the simulated device (PORTOLAN_SIM): the rows
// it prints and captures, its exit status and summary for a good run, a device that stays
// silent for a command, bad CRCs, a missing port, a file it cannot read and bad usage; a
// signal in the middle of a pass or of a run of billions of commands; a reader of stdout that
// never reads; a device that hangs up, with and without --verbose.

#include "serial/virtualports.h"
#include "support/simdevice.h"
#include "support/testfiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Three commands: a register read, an echo and a register write.
const QByteArray kThreeCommands = "Read,01 0300 02 00 01\n"
                                  "Echo,AA BB CC\n"
                                  "Write,01 0600 05 12 34\n";

/// What a run printed and how it ended.
struct Outcome
{
    int exitCode = -1;
    QStringList rows; ///< stdout, line by line
    QString errors;   ///< stderr
};

int countRows(const QStringList &rows, const QString &type)
{
    int count = 0;
    for (const QString &row : rows)
        count += row.section(' ', 1, 1) == type ? 1 : 0;
    return count;
}

/// Waits until `process` printed at least `lines` lines on stdout (within ten seconds); what it
/// printed so far.
QByteArray readLines(QProcess &process, int lines)
{
    QByteArray printed;
    QElapsedTimer clock;
    clock.start();
    while (printed.count('\n') < lines && clock.elapsed() < 10000) {
        process.waitForReadyRead(100);
        printed += process.readAllStandardOutput();
    }
    return printed;
}

/// Everything waiting in a pipe opened for reading without waiting.
QByteArray drain(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, int(n));
    }
}

} // namespace

class TestPortolanRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void rowsAsTheCaptureWritesThem();
    void signalMidRunKeepsTheCaptureWhole_data();
    void signalMidRunKeepsTheCaptureWhole();
    void stdoutNobodyReadsHoldsNothing();
    void linkNotesOnlyWhenVerbose_data();
    void linkNotesOnlyWhenVerbose();

private:
    bool startDevice(QProcess &sim, const QString &name, const QStringList &args);
    Outcome run(const QStringList &args, int timeoutMs = 30000);

    QTemporaryDir m_runtime;
    QString m_folder;
    QString m_simPath;
    QString m_runPath;
};

void TestPortolanRun::initTestCase()
{
    m_simPath = qEnvironmentVariable("PORTOLAN_SIM");
    m_runPath = qEnvironmentVariable("PORTOLAN_RUN");
    if (!QFileInfo(m_simPath).isExecutable() || !QFileInfo(m_runPath).isExecutable())
        QSKIP("PORTOLAN_SIM and PORTOLAN_RUN do not name the simulator and portolan-run");
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    m_folder = serial::virtualPortFolder();
}

bool TestPortolanRun::startDevice(QProcess &sim, const QString &name, const QStringList &args)
{
    return startSimDevice(sim, m_simPath, name, args);
}

Outcome TestPortolanRun::run(const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.start(m_runPath, args);
    Outcome outcome;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        outcome.errors = "did not finish";
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.rows =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    outcome.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

void TestPortolanRun::outcomes_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("runArgs");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<int>("sendRows");
    QTest::addColumn<int>("receiveRows");
    QTest::addColumn<int>("badCrcRows");

    // A reply's window is generous: the simulated device may answer late on a loaded machine.
    // Only a row with a silence waits it out.
    const QStringList expect{"--expect-reply", "2000"};
    QTest::newRow("good run") << QStringList{} << expect << kThreeCommands << 0 << QString() << 3
                              << 3 << 0;
    // Grouped: the commands between delays in one write; two passes with a circle delay.
    QTest::newRow("good run, grouped, two passes")
        << QStringList{}
        << expect + QStringList{"--interval", "0", "--passes", "2", "--circle", "50"}
        << QByteArray("A,01 0300 02 00 01\nB,AA BB CC\nDaley(ms),++  30\nC,01 0600 05 12 34\n") << 0
        << QString() << 6 << 6 << 0;
    // Replies that come in pieces 30 ms apart, each group's back to back: every reply is
    // framed as its last piece comes, while the next is still coming.
    QTest::newRow("replies in pieces, grouped, two passes")
        << QStringList{"--split"}
        << QStringList{"--expect-reply", "2000", "--interval", "0", "--passes", "2"}
        << QByteArray("A,01 0300 02 00 01\nB,01 0600 05 12 34\n") << 0 << QString() << 4 << 4 << 0;
    QTest::newRow("silent for one command")
        << QStringList{"--no-answer", "2"} << expect << kThreeCommands << 1
        << "portolan-run: 1 of 3 commands got no reply\n"
        << 3 << 2 << 0;
    // Grouped, the silence is the group's: two replies for a write of three commands.
    QTest::newRow("silent for one command of a group")
        << QStringList{"--no-answer", "2"} << expect + QStringList{"--interval", "0"}
        << kThreeCommands << 1 << "portolan-run: 1 of 3 commands got no reply\n"
        << 3 << 2 << 0;
    QTest::newRow("bad CRCs")
        << QStringList{"--bad-crc", "2"} << expect << kThreeCommands + "Echo,DD EE\n"
        << 1 << "portolan-run: 2 of 4 commands got no reply; 2 replies had a bad CRC\n"
        << 4 << 4 << 2;
    // Without a reply check, replies are only shown; a bad CRC is still marked.
    QTest::newRow("bad CRCs, replies not checked")
        << QStringList{"--bad-crc", "2"} << QStringList{} << kThreeCommands << 0 << QString() << 3
        << 3 << 1;
    // With the CRC off nothing is judged: the device's spoiled CRCs are data.
    QTest::newRow("the device's frames without CRC")
        << QStringList{"--no-crc"} << expect + QStringList{"--no-crc"} << kThreeCommands << 0
        << QString() << 3 << 3 << 0;
    QTest::newRow("missing port") << QStringList{} << QStringList{"--port", "/dev/portolan-none"}
                                  << kThreeCommands << 3
                                  << "portolan-run: cannot open /dev/portolan-none: The device "
                                     "/dev/portolan-none does not exist (unplugged, or its link "
                                     "removed).\n"
                                  << 0 << 0 << 0;
    QTest::newRow("no command in the file")
        << QStringList{} << QStringList{} << QByteArray("Empty,\nOne,01\n") << 2
        << "portolan-run: %file: no command to send\n"
        << 0 << 0 << 0;
    QTest::newRow("a command that gives no frame")
        << QStringList{} << expect << QByteArray("Bad,010\n") + kThreeCommands << 1
        << "portolan-run: command \"010\": Error3 command!\n"
           "portolan-run: 1 command gave no frame\n"
        << 3 << 3 << 0;
    QTest::newRow("bad usage") << QStringList{} << QStringList{"--passes", "0"} << kThreeCommands
                               << 2
                               << "portolan-run: --passes needs a whole number from 1 to "
                                  "2147483647\nUsage:"
                               << 0 << 0 << 0;
}

void TestPortolanRun::outcomes()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, runArgs);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, errors);
    QFETCH(int, sendRows);
    QFETCH(int, receiveRows);
    QFETCH(int, badCrcRows);

    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, file));
    QProcess sim;
    QVERIFY(startDevice(sim, "run", simArgs));
    QStringList args{"--port", m_folder + "/run"};
    args << runArgs << commands;
    const Outcome outcome = run(args);
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    errors.replace("%file", commands);
    if (errors.endsWith("Usage:"))
        QVERIFY2(outcome.errors.startsWith(errors), qPrintable(outcome.errors));
    else
        QCOMPARE(outcome.errors, errors);
    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(countRows(outcome.rows, "Send"), sendRows);
    QCOMPARE(countRows(outcome.rows, "Receive"), receiveRows);
    QCOMPARE(outcome.rows.filter(QRegularExpression(" !crc$")).size(), badCrcRows);
}

void TestPortolanRun::rowsAsTheCaptureWritesThem()
{
    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, kThreeCommands));
    const QString capture = dir.filePath("capture.txt");
    QVERIFY(writeFile(capture, "earlier run\n"));
    QProcess sim;
    QVERIFY(startDevice(sim, "rows", {"--bad-crc", "3"}));
    const Outcome outcome = run({"--port", m_folder + "/rows", "--capture", capture, commands});
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(outcome.exitCode, 0);

    // A time stamp, then the line "Save Message" writes, the mark after a bad CRC; each command
    // followed by its answer; the capture appended with the same lines.
    const QStringList expected{
        "Send 5A A5  08  01  03 00 02 00 01  25 CA ",
        "Receive 5A A5  07  01  03 02 00 02  39 85 ",
        "Send 5A A5  05  AA  BB CC  23 45 ",
        "Receive 5A A5  05  AA  BB CC  23 45 ",
        "Send 5A A5  08  01  06 00 05 12 34  94 BC ",
        "Receive 5A A5  08  01  06 00 05 12 34  6B 43  !crc",
    };
    const QRegularExpression stamp(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}[+-]\\d\\d:\\d\\d ");
    QStringList lines;
    for (const QString &row : outcome.rows) {
        QVERIFY2(stamp.match(row).hasMatch(), qPrintable(row));
        lines << row.section(' ', 1);
    }
    QCOMPARE(lines, expected);
    QCOMPARE(readFile(capture), "earlier run\n" + (outcome.rows.join('\n') + '\n').toUtf8());
}

void TestPortolanRun::signalMidRunKeepsTheCaptureWhole_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("runArgs");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("planned");

    // A pass of 40 s: the signal comes long before its end, however slowly the machine runs.
    QTest::newRow("SIGTERM in the middle of a pass")
        << QByteArray("Echo,AA BB CC\n").repeated(400) << QStringList{"--expect-reply", "300"}
        << SIGTERM << "SIGTERM" << qint64(400);
    // Passes times commands go far past what an int holds.
    QTest::newRow("SIGINT in a billion passes")
        << QByteArray("Echo,AA BB CC\n").repeated(4) << QStringList{"--passes", "1000000000"}
        << SIGINT << "SIGINT" << qint64(4000000000);
}

void TestPortolanRun::signalMidRunKeepsTheCaptureWhole()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, runArgs);
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(qint64, planned);

    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, file));
    const QString capture = dir.filePath("capture.txt");
    QProcess sim;
    QVERIFY(startDevice(sim, "stop", {}));
    QProcess process;
    process.start(m_runPath, QStringList{"--port", m_folder + "/stop", "--interval", "100",
                                         "--capture", capture, commands} +
                                 runArgs);
    QVERIFY(process.waitForStarted(5000));
    // Wait for a few commands and their answers, then stop it in the middle of the run.
    QByteArray printed = readLines(process, 8);
    QVERIFY2(printed.count('\n') >= 8, printed.constData());
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(5000));
    printed += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);

    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QRegularExpression summary(
        QStringLiteral("^portolan-run: stopped by %1; (\\d+) of %2 commands were not sent\n$")
            .arg(name)
            .arg(planned));
    const QRegularExpressionMatch match = summary.match(errors);
    QVERIFY2(match.hasMatch(), qPrintable(errors));
    const qint64 notSent = match.captured(1).toLongLong();
    QVERIFY2(notSent > 0 && notSent <= planned - 4, qPrintable(errors));
    // Every row printed is in the capture, whole, up to the last one.
    QCOMPARE(readFile(capture), printed);
    QVERIFY(printed.endsWith('\n'));
    QCOMPARE(qint64(printed.count("Send ")), planned - notSent);
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

void TestPortolanRun::stdoutNobodyReadsHoldsNothing()
{
    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, kThreeCommands));
    const QString capture = dir.filePath("capture.txt");
    // stdout is a FIFO whose reader never reads: it holds 4 KB, some 70 rows.
    const QString fifo = dir.filePath("stdout");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QVERIFY(::fcntl(reader, F_SETPIPE_SZ, 4096) >= 4096);
    QProcess sim;
    QVERIFY(startDevice(sim, "stall", {}));
    QProcess process;
    process.setStandardOutputFile(fifo);
    process.start(m_runPath, {"--port", m_folder + "/stall", "--interval", "5", "--passes",
                              "100000", "--capture", capture, commands});
    QVERIFY(process.waitForStarted(5000));
    // The run goes on well past what the FIFO holds: the capture keeps growing.
    QElapsedTimer clock;
    clock.start();
    int captured = 0;
    while (captured < 800 && clock.elapsed() < 30000 && process.state() == QProcess::Running) {
        QTest::qWait(100);
        captured = readFile(capture).count('\n');
    }
    QVERIFY2(captured >= 800, qPrintable(QString::number(captured)));
    process.terminate();
    QVERIFY2(process.waitForFinished(5000), "SIGTERM did not stop the run");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);

    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QRegularExpression summary(
        "^portolan-run: (\\d+) rows could not be printed: stdout was not read\n"
        "portolan-run: stopped by SIGTERM; \\d+ of 300000 commands were not sent\n$");
    const QRegularExpressionMatch match = summary.match(errors);
    QVERIFY2(match.hasMatch(), qPrintable(errors));
    // What the FIFO got is the capture's first rows, in order; the rows it never got whole are
    // the ones counted.
    const QByteArray rows = readFile(capture);
    const QByteArray printed = drain(reader);
    ::close(reader);
    const QByteArray whole = printed.left(printed.lastIndexOf('\n') + 1);
    QVERIFY(whole.count('\n') > 0);
    QVERIFY(rows.startsWith(printed));
    QCOMPARE(whole.count('\n') + match.captured(1).toInt(), rows.count('\n'));
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

void TestPortolanRun::linkNotesOnlyWhenVerbose_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("notes");

    QTest::newRow("quiet") << QStringList{} << false;
    QTest::newRow("--verbose") << QStringList{"--verbose"} << true;
}

void TestPortolanRun::linkNotesOnlyWhenVerbose()
{
    QFETCH(QStringList, options);
    QFETCH(bool, notes);

    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, kThreeCommands));
    QProcess sim;
    QVERIFY(startDevice(sim, "hangup", {}));
    QProcess process;
    process.start(m_runPath, QStringList{"--port", m_folder + "/hangup", "--interval", "20",
                                         "--passes", "1000", commands} +
                                 options);
    QVERIFY(process.waitForStarted(5000));
    const QByteArray printed = readLines(process, 6);
    QVERIFY2(printed.count('\n') >= 6, printed.constData());
    // The device goes away in the middle of the run: a hang-up.
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);

    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QRegularExpression summary(
        "(^|\n)portolan-run: the port was lost: [^\n]+; \\d+ of 3000 commands were not sent\n$");
    QVERIFY2(summary.match(errors).hasMatch(), qPrintable(errors));
    QCOMPARE(errors.contains(QRegularExpression("^portolan\\.link: port .* is gone",
                                                QRegularExpression::MultilineOption)),
             notes);
    if (!notes)
        QVERIFY2(errors.count('\n') == 1, qPrintable(errors)); // the summary alone
}

QTEST_GUILESS_MAIN(TestPortolanRun)
#include "tst_portolanrun.moc"
