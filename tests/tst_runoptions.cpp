// portolan-run's command line (defaults, every option, the errors that end it with status 2)
// and the commands it takes from a command file, read as "Load Command" reads it.

#include "run/commandsource.h"
#include "run/runoptions.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs each private slot as a test of its own, except errors_data(), which only feeds
// errors(). The slots share no members, so each one builds its own arguments or temporary folder.
// What they check is returned by value: an error text that is empty on success, with the parsed
// options or the commands beside it.
class TestRunOptions : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAreTheWindows();
    void options();
    void errors_data();
    void errors();
    void helpAnswersAlone();
    void commandsOfAFile();
    void fileThatCannotBeRead();
};

void TestRunOptions::defaultsAreTheWindows()
{
    // Only the port and the command file are given, so every other value compared below is what
    // the parser fills in by itself.
    const run::ParsedRun parsed = run::parseRunArguments({"--port", "/dev/ttyUSB0", "cmds.txt"});
    // Compared first, so that a refused command line shows its message here rather than as a
    // puzzling mismatch in one of the values below.
    QCOMPARE(parsed.error, QString());
    const run::RunOptions &o = parsed.options;
    QCOMPARE(o.port.location, QString("/dev/ttyUSB0"));
    QCOMPARE(o.port.baudRate, 115200);
    QCOMPARE(o.port.parity, QSerialPort::NoParity);
    QVERIFY(o.crc);
    QCOMPARE(o.startBytes, quint16(0xA55A)); // frames begin 5A A5
    QCOMPARE(o.intervalMs, 100);
    QCOMPARE(o.circleMs, 0);
    QCOMPARE(o.passes, 1);
    QCOMPARE(o.expectReplyMs, 0);
    QCOMPARE(o.capture, QString());
    QCOMPARE(o.junit, QString());
    QVERIFY(!o.verbose);
    QCOMPARE(o.commandFile, QString("cmds.txt"));
}

// Both ways of giving a value are mixed on purpose: joined with "=" as in --baud=9600, and as the
// next argument as in --parity odd.
void TestRunOptions::options()
{
    // The second list holds the same arguments as raw bytes, position by position. Only the
    // capture name differs, "out.log" against "out\xff.log", so the checks below can tell which
    // list each of the two capture fields was taken from.
    const run::ParsedRun parsed = run::parseRunArguments(
        {"--baud=9600", "--parity",       "odd",  "--no-crc",     "--start-bytes",
         "0xAA,0x55",   "--interval",     "0",    "--circle=250", "--passes",
         "3",           "--expect-reply", "40",   "--capture",    "out.log",
         "--verbose",   "--port",         "COM3", "--junit",      "report.xml",
         "--",          "-cmds.txt"},
        {"--baud=9600", "--parity",       "odd",  "--no-crc",     "--start-bytes",
         "0xAA,0x55",   "--interval",     "0",    "--circle=250", "--passes",
         "3",           "--expect-reply", "40",   "--capture",    "out\xff.log",
         "--verbose",   "--port",         "COM3", "--junit",      "report.xml",
         "--",          "-cmds.txt"});
    QCOMPARE(parsed.error, QString());
    const run::RunOptions &o = parsed.options;
    QCOMPARE(o.port.location, QString("COM3"));
    QCOMPARE(o.port.baudRate, 9600);
    QCOMPARE(o.port.parity, QSerialPort::OddParity);
    QVERIFY(!o.crc);
    // The byte written first is the low one of the number: 0xAA,0x55 gives 0x55AA.
    QCOMPARE(o.startBytes, quint16(0x55AA)); // frames begin AA 55
    QCOMPARE(o.intervalMs, 0);
    QCOMPARE(o.circleMs, 250);
    QCOMPARE(o.passes, 3);
    QCOMPARE(o.expectReplyMs, 40);
    QCOMPARE(o.capture, QString("out.log"));
    QCOMPARE(o.captureLocal, QByteArray("out\xff.log")); // the name's bytes as given
    QVERIFY(o.verbose);
    QCOMPARE(o.junit, QString("report.xml"));
    QCOMPARE(o.commandFile, QString("-cmds.txt")); // after "--", a name
}

// Fills the table for errors(), which Qt Test runs once per row. Messages are compared whole, so a
// change of wording or of a range in the parser has to be made here too. Apart from the rows about
// a missing port, file or value, each row is complete but for the one fault it names.
void TestRunOptions::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");

    QTest::newRow("no port") << QStringList{"cmds.txt"} << "--port is missing";
    QTest::newRow("no file") << QStringList{"--port", "p"} << "the command file is missing";
    QTest::newRow("two files") << QStringList{"--port", "p", "a.txt", "b.txt"}
                               << "one command file at a time: b.txt is one too many";
    QTest::newRow("unknown option")
        << QStringList{"--port", "p", "--loop", "a.txt"} << "unknown option: --loop";
    // The option stands last, so nothing is left to be its value; the command file comes before it
    // to keep that from being the error.
    QTest::newRow("value missing") << QStringList{"a.txt", "--port"} << "--port needs a value";
    QTest::newRow("parity") << QStringList{"--port", "p", "--parity", "mark", "a.txt"}
                            << "--parity is none, even or odd";
    QTest::newRow("start bytes") << QStringList{"--port", "p", "--start-bytes", "5AA5", "a.txt"}
                                 << "--start-bytes: write them like 0x5A,0xA5";
    // "-1" is taken as the option's value in spite of its dash, and then fails the range. Zero is
    // allowed here, unlike for --passes below.
    QTest::newRow("negative interval") << QStringList{"--port", "p", "--interval", "-1", "a.txt"}
                                       << "--interval needs a whole number from 0 to 86400000";
    QTest::newRow("no passes") << QStringList{"--port", "p", "--passes", "0", "a.txt"}
                               << "--passes needs a whole number from 1 to 2147483647";
    QTest::newRow("reply time not a number")
        << QStringList{"--port", "p", "--expect-reply=soon", "a.txt"}
        << "--expect-reply needs a whole number from 1 to 86400000";
    // 99999999999 does not fit an int, so it must be refused rather than wrapped into some other
    // rate.
    QTest::newRow("baud beyond int") << QStringList{"--port", "p", "--baud", "99999999999", "a.txt"}
                                     << "--baud needs a whole number from 1 to 2147483647";
    // "--capture=" does give a value, an empty one, hence a different message from the option that
    // ends the line without any.
    QTest::newRow("empty capture")
        << QStringList{"--port", "p", "--capture=", "a.txt"} << "--capture needs a file name";
    QTest::newRow("empty report name")
        << QStringList{"--port", "p", "--junit=", "a.txt"} << "--junit needs a file name";
    QTest::newRow("report name missing")
        << QStringList{"--port", "p", "a.txt", "--junit"} << "--junit needs a value";
}

void TestRunOptions::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QCOMPARE(run::parseRunArguments(args).error, error);
}

void TestRunOptions::helpAnswersAlone()
{
    // Help anywhere answers, whatever else is wrong; after "--" it is a file name.
    QCOMPARE(run::parseRunArguments({"--bogus", "-h"}).options.action,
             run::RunOptions::Action::ShowHelp);
    QCOMPARE(run::parseRunArguments({"--version"}).options.action,
             run::RunOptions::Action::ShowVersion);
    // The port is given as well, so this is a complete command line with "--help" as its command
    // file.
    const run::ParsedRun named = run::parseRunArguments({"--port", "p", "--", "--help"});
    QCOMPARE(named.options.action, run::RunOptions::Action::Run);
    QCOMPARE(named.options.commandFile, QString("--help"));
}

void TestRunOptions::commandsOfAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cmds.txt");
    // Rows as the table would hold them: Order, Addr and Data joined; rows the loop would not
    // take (empty, one byte, a delay without a pause, as in the window) are left out; a line
    // without a comma is skipped and told. Each row keeps its name and the reply it expects.
    QVERIFY(writeFile(path, "Read,01 0300 00 01 (expect 01 03 02 ?? ?? within 200)\n"
                            "Daley(ms),++  500\n"
                            "One,01\n"
                            "Bare,++\n"
                            "Empty,\n"
                            "no comma here\n"
                            "Write,0106 0005 1234(a remark)\n"
                            ",AA BB (note) (expect AA *)\n"
                            "Typo,01 02 (expect 0G)\n"));
    // Of the nine lines, the first, second, seventh, eighth and ninth become rows. The texts,
    // names and expectations are parallel lists, so a row left out must be missing from all three.
    const run::CommandSource source = run::readCommandSource(path);
    QCOMPARE(source.error, QString());
    QCOMPARE(source.notice, QString("Input Register:Invalid format!"));
    // Spaces stay only between bytes from the fourth on: 0106 0005 1234 becomes 01, 0600 and "05
    // 12 34", joined as "01060005 12 34". Remarks and expectations in parentheses are not part of
    // the text.
    QCOMPARE(source.texts, (QStringList{"01030000 01", "++500", "01060005 12 34", "AABB", "0102"}));
    QCOMPARE(source.names, (QStringList{"Read", "Daley(ms)", "Write", "", "Typo"}));
    // A row without an expectation becomes "-", which keeps the positions in step with the rows
    // and lets one comparison show the whole list.
    QStringList expected;
    for (const auto &expectation : source.expectations)
        expected << (expectation ? expectation->description() : QString("-"));
    // "AA *" names no time and gets 500 ms. The last row's expectation does not read, yet its
    // command is kept, just without one.
    QCOMPARE(expected,
             (QStringList{"01 03 02 ?? ?? within 200 ms", "-", "-", "AA * within 500 ms", "-"}));
    // An expected reply that does not read is told with its line.
    QCOMPARE(source.badExpectations.size(), 1);
    QVERIFY2(source.badExpectations.first().startsWith("line 9: "),
             qPrintable(source.badExpectations.first()));
}

void TestRunOptions::fileThatCannotBeRead()
{
    QTemporaryDir dir;
    QCOMPARE(run::readCommandSource(dir.filePath("missing.txt")).error,
             QString("Read fail,please check the path!"));
    QCOMPARE(run::readCommandSource(dir.path()).error, // a folder
             QString("Read fail,please check the path!"));
    const QString big = dir.filePath("big.txt");
    // One line of 9 MB without a newline, so it is the limit on size that is passed and not the
    // one on the number of commands.
    QVERIFY(writeFile(big, QByteArray(9 * 1024 * 1024, 'a')));
    QCOMPARE(run::readCommandSource(big).error,
             QString("Command file too large! At most 100000 commands and 8 MB."));
}

QTEST_GUILESS_MAIN(TestRunOptions)
#include "tst_runoptions.moc"
