// portolan-run (PORTOLAN_RUN) end to end against the simulated device (PORTOLAN_SIM): the rows
// it prints and captures, its exit status and summary for a good run, a device that stays
// silent for a command (its Send row marked), bad CRCs, a missing port, a file it cannot read
// and bad usage; each row's own expected reply: wrong answers, silence and slow answers, the
// rule of --expect-reply for rows without one, and the JUnit report read back with xmllint; a
// signal in the middle of a pass or of a run of billions of commands; a reader of stdout that
// never reads; a device that hangs up, with and without --verbose.

#include "serial/virtualports.h"
#include "support/simdevice.h"
#include "support/testfiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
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

/// The same rows, each expecting its own reply.
const QByteArray kThreeExpecting =
    "Read,01 0300 02 00 01 (expect 01 03 02 ?? ?? within 2000)\n"
    "Echo,AA BB CC (expect AA BB CC within 2000)\n"
    "Write,01 0600 05 12 34 (expect 01 06 00 05 12 34 within 2000)\n";

/// What a run printed and how it ended.
struct Outcome
{
    int exitCode = -1;
    QStringList rows; ///< stdout, line by line
    QString errors;   ///< stderr
};

/// The reply figures' latencies, which vary from run to run.
const QString kLatencies = QStringLiteral("%latency");

/// The pattern of stderr: `expected` word for word, "%file" the command file, "%latency" the
/// latencies of the reply figures; with `prefix`, what stderr begins with.
QRegularExpression errorsPattern(QString expected, const QString &file, bool prefix)
{
    expected = QRegularExpression::escape(expected);
    expected.replace(QRegularExpression::escape(kLatencies),
                     ", latency p50 [0-9.]+ ms, p95 [0-9.]+ ms, max [0-9.]+ ms");
    expected.replace(QRegularExpression::escape("%any"), "[^\n]*");
    expected.replace(QRegularExpression::escape("%file"), QRegularExpression::escape(file));
    return QRegularExpression("^" + expected + (prefix ? "" : "$"));
}

/// Which Send rows (counted from 1) end with the mark of a failed command: "3 6".
QString failedSendRows(const QStringList &rows)
{
    QStringList failed;
    int send = 0;
    for (const QString &row : rows) {
        if (row.section(' ', 1, 1) != "Send")
            continue;
        ++send;
        if (row.endsWith(" !reply"))
            failed << QString::number(send);
    }
    return failed.join(' ');
}

/// What `expression` gives on the XML file `path`, by xmllint; "xmllint failed" when it fails.
QString xpath(const QString &path, const QString &expression)
{
    QProcess xmllint;
    xmllint.start("xmllint", {"--xpath", expression, path});
    if (!xmllint.waitForFinished(10000) || xmllint.exitStatus() != QProcess::NormalExit ||
        xmllint.exitCode() != 0)
        return QStringLiteral("xmllint failed");
    return QString::fromUtf8(xmllint.readAllStandardOutput()).trimmed();
}

/// Whether `path` is well-formed XML, by xmllint; why not on stderr of the test.
bool wellFormed(const QString &path)
{
    QProcess xmllint;
    xmllint.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xmllint.start("xmllint", {"--noout", path});
    return xmllint.waitForFinished(10000) && xmllint.exitStatus() == QProcess::NormalExit &&
           xmllint.exitCode() == 0;
}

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
    void expectedReplies_data();
    void expectedReplies();
    void junitReport();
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
    if (QStandardPaths::findExecutable("xmllint").isEmpty())
        QFAIL("xmllint is missing: scripts/setup installs it (libxml2-utils)");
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
    QTest::addColumn<int>("failedSendRows");

    // A reply's window is generous: the simulated device may answer late on a loaded machine.
    // Only a row with a silence waits it out. A run that checks replies ends with their figures.
    const QStringList expect{"--expect-reply", "2000"};
    QTest::newRow("good run") << QStringList{} << expect << kThreeCommands << 0
                              << "portolan-run: answered 3, wrong 0, missing 0%latency\n"
                              << 3 << 3 << 0 << 0;
    // Grouped: the commands between delays in one write; two passes with a circle delay.
    QTest::newRow("good run, grouped, two passes")
        << QStringList{}
        << expect + QStringList{"--interval", "0", "--passes", "2", "--circle", "50"}
        << QByteArray("A,01 0300 02 00 01\nB,AA BB CC\nDaley(ms),++  30\nC,01 0600 05 12 34\n") << 0
        << "portolan-run: answered 6, wrong 0, missing 0%latency\n"
        << 6 << 6 << 0 << 0;
    // Replies that come in pieces 30 ms apart, each group's back to back: every reply is
    // framed as its last piece comes, while the next is still coming.
    QTest::newRow("replies in pieces, grouped, two passes")
        << QStringList{"--split"}
        << QStringList{"--expect-reply", "2000", "--interval", "0", "--passes", "2"}
        << QByteArray("A,01 0300 02 00 01\nB,01 0600 05 12 34\n") << 0
        << "portolan-run: answered 4, wrong 0, missing 0%latency\n"
        << 4 << 4 << 0 << 0;
    // Any reply answers the oldest command still waiting: the device's silence for the second
    // shows as the third's.
    QTest::newRow("silent for one command")
        << QStringList{"--no-answer", "2"} << expect << kThreeCommands << 1
        << "portolan-run: 1 of 3 commands got no reply; answered 2, wrong 0, missing 1%latency; "
           "first failures: Write: no reply within 2000 ms\n"
        << 3 << 2 << 0 << 1;
    // Grouped, the silence is the group's: two replies for a write of three commands.
    QTest::newRow("silent for one command of a group")
        << QStringList{"--no-answer", "2"} << expect + QStringList{"--interval", "0"}
        << kThreeCommands << 1
        << "portolan-run: 1 of 3 commands got no reply; answered 2, wrong 0, missing 1%latency; "
           "first failures: Write: no reply within 2000 ms\n"
        << 3 << 2 << 0 << 1;
    // A reply with a bad CRC answers nothing; the commands that got only such a reply fail.
    QTest::newRow("bad CRCs")
        << QStringList{"--bad-crc", "2"} << expect << kThreeCommands + "Echo,DD EE\n"
        << 1
        << "portolan-run: 2 of 4 commands got a wrong reply; 2 replies had a bad CRC; answered 2, "
           "wrong 2, missing 0%latency; first failures: Write: reply DD EE has a bad CRC; Echo: "
           "reply DD EE has a bad CRC\n"
        << 4 << 4 << 2 << 2;
    // Without a reply check, replies are only shown; a bad CRC is still marked.
    QTest::newRow("bad CRCs, replies not checked")
        << QStringList{"--bad-crc", "2"} << QStringList{} << kThreeCommands << 0 << QString() << 3
        << 3 << 1 << 0;
    // With the CRC off nothing is judged: the device's spoiled CRCs are data.
    QTest::newRow("the device's frames without CRC")
        << QStringList{"--no-crc"} << expect + QStringList{"--no-crc"} << kThreeCommands << 0
        << "portolan-run: answered 3, wrong 0, missing 0%latency\n"
        << 3 << 3 << 0 << 0;
    QTest::newRow("missing port") << QStringList{} << QStringList{"--port", "/dev/portolan-none"}
                                  << kThreeCommands << 3
                                  << "portolan-run: cannot open /dev/portolan-none: The device "
                                     "/dev/portolan-none does not exist (unplugged, or its link "
                                     "removed).\n"
                                  << 0 << 0 << 0 << 0;
    QTest::newRow("no command in the file")
        << QStringList{} << QStringList{} << QByteArray("Empty,\nOne,01\n") << 2
        << "portolan-run: %file: no command to send\n"
        << 0 << 0 << 0 << 0;
    QTest::newRow("a command that gives no frame")
        << QStringList{} << expect << QByteArray("Bad,010\n") + kThreeCommands << 1
        << "portolan-run: command \"010\": Error3 command!\n"
           "portolan-run: 1 command gave no frame; answered 3, wrong 0, missing 0%latency\n"
        << 3 << 3 << 0 << 0;
    QTest::newRow("a report that cannot be written")
        << QStringList{} << QStringList{"--junit", "/portolan-none/report.xml"} << kThreeCommands
        << 2
        << "portolan-run: cannot write the JUnit report to /portolan-none/report.xml: its "
           "folder does not exist\n"
        << 0 << 0 << 0 << 0;
    QTest::newRow("an expected reply that does not read")
        << QStringList{} << QStringList{} << QByteArray("Read,01 0300 02 00 01 (expect 0G)\n") << 2
        << "portolan-run: %file: expected reply on line 1: \"0G\" is not a pair of hex digits or "
           "\"??\"\n"
        << 0 << 0 << 0 << 0;
    QTest::newRow("bad usage") << QStringList{} << QStringList{"--passes", "0"} << kThreeCommands
                               << 2
                               << "portolan-run: --passes needs a whole number from 1 to "
                                  "2147483647\nUsage:"
                               << 0 << 0 << 0 << 0;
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
    QFETCH(int, failedSendRows);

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

    QVERIFY2(
        errorsPattern(errors, commands, errors.endsWith("Usage:")).match(outcome.errors).hasMatch(),
        qPrintable(outcome.errors));
    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(countRows(outcome.rows, "Send"), sendRows);
    QCOMPARE(countRows(outcome.rows, "Receive"), receiveRows);
    QCOMPARE(outcome.rows.filter(QRegularExpression(" !crc$")).size(), badCrcRows);
    QCOMPARE(outcome.rows.filter(QRegularExpression("^\\S+ Send .* !reply$")).size(),
             failedSendRows);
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

void TestPortolanRun::expectedReplies_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("runArgs");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<QString>("failedSends");

    const QStringList twoPasses{"--passes", "2"};
    QTest::newRow("all answered") << QStringList{} << twoPasses << kThreeExpecting << 0
                                  << "portolan-run: answered 6, wrong 0, missing 0%latency\n"
                                  << QString();
    // Every third answer is the device's error reply: the writes' answers are wrong.
    const QString thirdWrong =
        "portolan-run: 2 of 6 commands got a wrong reply; answered 4, wrong 2, missing 0%latency; "
        "first failures: Write (pass 1): reply 01 86 02 does not match 01 06 00 05 12 34%any; "
        "Write (pass 2): reply 01 86 02 does not match 01 06 00 05 12 34%any\n";
    QTest::newRow("every third answer wrong")
        << QStringList{"--wrong", "3"} << twoPasses << kThreeExpecting << 1 << thirdWrong << "3 6";
    // Grouped, the three commands leave in one write and each takes the reply it matches.
    QTest::newRow("every third answer wrong, grouped")
        << QStringList{"--wrong", "3"} << twoPasses + QStringList{"--interval", "0"}
        << kThreeExpecting << 1 << thirdWrong << "3 6";
    QTest::newRow("a command the device does not answer")
        << QStringList{"--no-answer", "1"} << QStringList{}
        << QByteArray("Read,01 0300 02 00 01 (expect 01 03 02 ?? ?? within 300)\n") << 1
        << "portolan-run: 1 of 1 command got no reply; answered 0, wrong 0, missing 1; first "
           "failures: Read: no reply within 300 ms\n"
        << "1";
    QTest::newRow("an answer slower than its time")
        << QStringList{"--latency", "500"} << QStringList{}
        << QByteArray("Read,01 0300 02 00 01 (expect 01 03 02 ?? ?? within 150)\n") << 1
        << "portolan-run: 1 of 1 command got no reply; answered 0, wrong 0, missing 1; first "
           "failures: Read: no reply within 150 ms\n"
        << "1";
    // A row without an expected reply of its own is held to --expect-reply's.
    QTest::newRow("rows without their own under --expect-reply")
        << QStringList{"--no-answer", "3"} << QStringList{"--expect-reply", "2000"}
        << QByteArray("Read,01 0300 02 00 01 (expect 01 03 02 ?? ?\?)\nEcho,AA BB CC\n"
                      "Write,01 0600 05 12 34\n")
        << 1
        << "portolan-run: 1 of 3 commands got no reply; answered 2, wrong 0, missing 1%latency; "
           "first failures: Write: no reply within 2000 ms\n"
        << "3";
    // Without it, such rows are only shown.
    QTest::newRow("rows without their own, unchecked")
        << QStringList{"--no-answer", "2"} << QStringList{}
        << QByteArray("Read,01 0300 02 00 01 (expect 01 03 02 ?? ?\?)\nEcho,AA BB CC\n") << 0
        << "portolan-run: answered 1, wrong 0, missing 0%latency\n"
        << QString();
}

void TestPortolanRun::expectedReplies()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, runArgs);
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(QString, errors);
    QFETCH(QString, failedSends);

    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, file));
    const QString capture = dir.filePath("capture.txt");
    QProcess sim;
    QVERIFY(startDevice(sim, "expect", simArgs));
    const Outcome outcome =
        run(QStringList{"--port", m_folder + "/expect", "--capture", capture, commands} + runArgs);
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    QVERIFY2(errorsPattern(errors, commands, false).match(outcome.errors).hasMatch(),
             qPrintable(outcome.errors));
    QCOMPARE(outcome.exitCode, exitCode);
    // Exactly the failed commands' Send rows are marked, on stdout and in the capture alike.
    QCOMPARE(failedSendRows(outcome.rows), failedSends);
    QCOMPARE(readFile(capture), (outcome.rows.join('\n') + '\n').toUtf8());
}

void TestPortolanRun::junitReport()
{
    // Names that XML must escape; a row without a name goes by its command; a delay and a row
    // that expects nothing are no test cases. Every fourth answer is wrong: the writes'.
    QTemporaryDir dir;
    const QString commands = dir.filePath("bench-1.txt");
    QVERIFY(writeFile(commands, "R<e>a&d \"x\",01 0300 02 00 01 (expect 01 03 02 ?? ?\?)\n"
                                ",AA BB CC (expect AA BB CC)\n"
                                "Daley(ms),++ 10\n"
                                "Shown,DD EE\n"
                                "Write,01 0600 05 12 34 (expect 01 06 00 05 12 34 within 2000)\n"));
    const QString report = dir.filePath("report.xml");
    QVERIFY(writeFile(report, "an older report"));
    QProcess sim;
    QVERIFY(startDevice(sim, "junit", {"--wrong", "4"}));
    const Outcome outcome =
        run({"--port", m_folder + "/junit", "--passes", "2", "--junit", report, commands});
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(outcome.exitCode, 1);

    QVERIFY(wellFormed(report));
    QCOMPARE(xpath(report, "count(/testsuite[@name='portolan-run'])"), QString("1"));
    QCOMPARE(xpath(report, "string(/testsuite/@tests)"), QString("3"));
    QCOMPARE(xpath(report, "string(/testsuite/@failures)"), QString("1"));
    QCOMPARE(xpath(report, "string(/testsuite/@errors)"), QString("0"));
    QCOMPARE(xpath(report, "count(/testsuite/testcase)"), QString("3"));
    QCOMPARE(xpath(report, "string(/testsuite/testcase[1]/@name)"), QString("R<e>a&d \"x\""));
    QCOMPARE(xpath(report, "string(/testsuite/testcase[2]/@name)"), QString("AABBCC"));
    QCOMPARE(xpath(report, "string(/testsuite/testcase[3]/@name)"), QString("Write"));
    QCOMPARE(xpath(report, "count(/testsuite/testcase[@classname='bench-1'])"), QString("3"));
    QCOMPARE(xpath(report, "count(//testcase[failure])"), QString("1"));
    QCOMPARE(xpath(report, "string(//testcase[failure]/@name)"), QString("Write"));
    QCOMPARE(xpath(report, "string(//testcase[@name='Write']/failure/@message)"),
             QString("2 of 2 failed: 2 wrong"));
    QVERIFY(xpath(report, "string(//testcase[@name='Write']/failure)")
                .startsWith("pass 1: reply 01 86 02 does not match 01 06 00 05 12 34"));
    // The figures as properties: of each row and of the run.
    const QString firstRow = "/testsuite/testcase[1]/properties/property";
    QCOMPARE(xpath(report, "string(" + firstRow + "[@name='answered']/@value)"), QString("2"));
    QCOMPARE(xpath(report, "string(" + firstRow + "[@name='expected_reply']/@value)"),
             QString("01 03 02 ?? ?? within 500 ms"));
    for (const char *name : {"latency_p50_ms", "latency_p95_ms", "latency_max_ms"}) {
        const double ms =
            xpath(report, "string(" + firstRow + "[@name='" + name + "']/@value)").toDouble();
        QVERIFY2(ms > 0 && ms < 500, name);
    }
    const QString run = "/testsuite/properties/property";
    QCOMPARE(xpath(report, "string(" + run + "[@name='answered']/@value)"), QString("4"));
    QCOMPARE(xpath(report, "string(" + run + "[@name='wrong']/@value)"), QString("2"));
    QCOMPARE(xpath(report, "string(" + run + "[@name='missing']/@value)"), QString("0"));
    QVERIFY(xpath(report, "string(" + run + "[@name='latency_max_ms']/@value)").toDouble() > 0);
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
    const QString report = dir.filePath("report.xml");
    QProcess sim;
    QVERIFY(startDevice(sim, "stop", {}));
    QProcess process;
    process.start(m_runPath, QStringList{"--port", m_folder + "/stop", "--interval", "100",
                                         "--capture", capture, "--junit", report, commands} +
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
    // The replies checked so far are counted; a command still waiting for one is not.
    const QRegularExpression summary(
        QStringLiteral("^portolan-run: stopped by %1; (\\d+) of %2 commands were not sent"
                       "(; answered \\d+, wrong 0, missing 0, latency [^\n]+)?\n$")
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
    // The report is written too, the stop in it as an error.
    QVERIFY(wellFormed(report));
    QCOMPARE(xpath(report, "count(//testcase[error])"), QString("1"));
    QVERIFY(xpath(report, "string(//testcase/error/@message)")
                .startsWith(QStringLiteral("stopped by %1; ").arg(name)));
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
