// The command-file format as plain code: the saved line of a row, decoding a file's bytes,
// cutting it into lines, the fields and remarks of the row that each line gives back, and the
// loader that "Load Command" and portolan-run share: the rows, expected replies, errors and
// notices a file gives, and the kinds of path it reads.

#include "codec/framecodec.h"
#include "files/commandfile.h"
#include "support/encodingtable.h"
#include "support/testfiles.h"
#ifndef Q_OS_WIN
#include "support/pathnode.h"
#endif

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

using files::CommandEntry;

// Follows a command file through the plain functions and then through the loaders. A line is cut
// at its comma into name and command, the command into order, addr and data cells, and commandLine
// joins cells back into a line. loadCommandFile goes from raw bytes to rows, and readCommandFile
// does so from a path, with error and notice texts for the user. A slot with a _data partner runs
// once per row of it, and no slot depends on another.
class TestCommandFile : public QObject
{
    Q_OBJECT

private slots:
    void lineOfRow();
    void parseLine_data();
    void parseLine();
    void rowFields_data();
    void rowFields();
    void remarks_data();
    void remarks();
    void remarksWritten_data();
    void remarksWritten();
    void dataSpacing_data();
    void dataSpacing();
    void splitLines_data();
    void splitLines();
    void decode_data();
    void decode();
    void nameEncodings_data();
    void nameEncodings();
    void mixedFile();
    void wholeFile();
    void roundTripKeepsFrame_data();
    void roundTripKeepsFrame();
    void readFile_data();
    void readFile();
    void expectations_data();
    void expectations();
    void readFailures_data();
    void readFailures();
    void readPathKinds_data();
    void readPathKinds();
};

// The line is the name, a comma and the three cells with one blank between them, empty cells
// included; an empty addr therefore shows as two blanks in the delay line.
void TestCommandFile::lineOfRow()
{
    QCOMPARE(files::commandLine("Read", "01", "0300", "00 01"), QString("Read,01 0300 00 01"));
    QCOMPARE(files::commandLine("Wait", "++", "", "500"), QString("Wait,++  500"));
    // Four empty cells still give a comma and blanks, so emptiness cannot be told from the length
    // of the line. A single blank in the name or a 0 in the data already makes the row count as
    // filled.
    QVERIFY(files::isEmptyCommandLine(files::commandLine("", "", "", "")));
    QVERIFY(!files::isEmptyCommandLine(files::commandLine(" ", "", "", "")));
    QVERIFY(!files::isEmptyCommandLine(files::commandLine("", "", "", "0")));
}

// A line is valid when it has exactly one comma; neither side needs to hold text, so a comma alone
// is valid. The name is kept as it stands, blanks included. The command is reduced by the rules
// shown for stripCommandText: blanks and controls go, and an opening parenthesis or non-ASCII
// character ends it.
void TestCommandFile::parseLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");

    QTest::newRow("saved row") << "Read,01 0300 00 01" << true << "Read"
                               << "0103000001";
    QTest::newRow("CR LF end") << "Read,01 0300 00 01\r" << true << "Read"
                               << "0103000001";
    QTest::newRow("name keeps blanks") << "  my cmd ,01" << true << "  my cmd "
                                       << "01";
    QTest::newRow("remark cut") << "x,01 03 00 (read)" << true << "x"
                                << "010300";
    QTest::newRow("non-ASCII cut") << QString::fromUtf8("x,01 02\xE4\xB8\xAD"
                                                        "03")
                                   << true << "x"
                                   << "0102";
    QTest::newRow("delay") << "Wait,++  500" << true << "Wait"
                           << "++500";
    QTest::newRow("empty name and command") << "," << true << ""
                                            << "";
    QTest::newRow("no comma") << "0103" << false << ""
                              << "";
    QTest::newRow("two commas") << "a,b,01" << false << ""
                                << "";
    QTest::newRow("empty line") << "" << false << ""
                                << "";
    QTest::newRow("CR only") << "\r" << false << ""
                             << "";
}

void TestCommandFile::parseLine()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QString, command);

    CommandEntry entry;
    QCOMPARE(files::parseCommandLine(line, &entry), valid);
    if (valid) {
        QCOMPARE(entry.name, name);
        QCOMPARE(entry.command, command);
    }
}

// A stripped command is cut by position: two characters for order, four for addr, the rest for
// data, which is then spaced in pairs.
void TestCommandFile::rowFields_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("fields"); // without the name

    QTest::newRow("worked example") << "0103000A0001" << QStringList{"01", "0300", "0A 00 01"};
    // After 01 and 0300 the rest is 10203. Pairs are formed from the right, so the odd digit
    // stands alone in front: 1 02 03.
    QTest::newRow("odd data") << "01030010203" << QStringList{"01", "0300", "1 02 03"};
    QTest::newRow("exactly six") << "010300" << QStringList{"01", "0300", ""};
    QTest::newRow("delay") << "++500" << QStringList{"++", "500", ""};
    // A delay is cut like any command: 10000 fills addr with 1000 and leaves 0 for data. Joined
    // again the cells give ++10000, so the pause is unchanged.
    QTest::newRow("delay, long pause") << "++10000" << QStringList{"++", "1000", "0"};
    QTest::newRow("bare delay") << "++" << QStringList{"++", "", ""};
    // A short command gives short cells, with no blanks that a save would write.
    QTest::newRow("short addr") << "0103" << QStringList{"01", "03", ""};
    QTest::newRow("empty") << "" << QStringList{"", "", ""};
    QTest::newRow("one char") << "1" << QStringList{"1", "", ""};
    // A "/" that the command held cuts the fields too; further parts follow unchanged.
    QTest::newRow("slash in data") << "01030001/0203" << QStringList{"01", "0300", "01", "0203"};
    // The result is as if the cut parts were joined with slashes and split at each slash. 0/12345
    // is cut to 0/, 1234 and 5; joined, 0//1234/5 splits into 0, an empty part, 1234 and 5. The
    // third part is data and gets its pair spacing.
    QTest::newRow("slash in order") << "0/12345" << QStringList{"0", "", "12 34", "5"};
}

void TestCommandFile::rowFields()
{
    QFETCH(QString, command);
    QFETCH(QStringList, fields);
    fields.prepend("name");
    QCOMPARE(files::commandRowFields(CommandEntry{"name", command, QString()}), fields);
}

// The columns follow a line through load and save. Remarks start at the first opening parenthesis
// or non-ASCII character and run to the end of the line without trailing blanks, tabs or carriage
// return; their inner blanks stay as written. The saved line puts one blank after the data cell,
// so an empty data cell shows as two blanks before the remarks.
void TestCommandFile::remarks_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("remarks");
    QTest::addColumn<QString>("saved"); // the line the loaded row is saved as

    QTest::newRow("none") << "Read,01 0300 00 01"
                          << "0103000001" << QString() << "Read,01 0300 00 01";
    QTest::newRow("blanks only") << "Read,01 0300 00 01  \t\r"
                                 << "0103000001" << QString() << "Read,01 0300 00 01";
    QTest::newRow("expected reply") << "Read,01 0300 00 01 (expect 01 03 02 ?? ?? within 200)"
                                    << "0103000001"
                                    << "(expect 01 03 02 ?? ?? within 200)"
                                    << "Read,01 0300 00 01 (expect 01 03 02 ?? ?? within 200)";
    QTest::newRow("free remark, CR LF") << "Write,01 0600 0A 00 01 (set  it)\t \r"
                                        << "0106000A0001"
                                        << "(set  it)"
                                        << "Write,01 0600 0A 00 01 (set  it)";
    QTest::newRow("remark and expected reply") << "R,01 0300 (read) (expect 01 *)"
                                               << "010300"
                                               << "(read) (expect 01 *)"
                                               << "R,01 0300  (read) (expect 01 *)";
    // The digits after the parenthesis belong to the remarks, not to the command. The command 0103
    // therefore gives the cells 01 and 03 with no data, and 00 01 survives as text.
    QTest::newRow("remark amid the command") << "x,01 03 (x) 00 01"
                                             << "0103"
                                             << "(x) 00 01"
                                             << "x,01 03  (x) 00 01";
    QTest::newRow("non-ASCII remark")
        << QString("x,01 0300 00 01 温度传感器") << "0103000001" << QString("温度传感器")
        << QString("x,01 0300 00 01 温度传感器");
    // Here the remarks start one character earlier, at the quote that opens the non-ASCII text, so
    // the pair of quotes stays together; the command is 0110.
    QTest::newRow("quoted non-ASCII") << QString("x,01 10 \"温度\"") << "0110"
                                      << QString("\"温度\"") << QString("x,01 10  \"温度\"");
    QTest::newRow("non-ASCII amid the command")
        << QString("x,01 02中03") << "0102" << QString("中03") << QString("x,01 02  中03");
}

// A line's remarks are kept with its row, by the plain reader and the file loader alike, and
// written back after the command; the saved line loads as the same row again.
void TestCommandFile::remarks()
{
    QFETCH(QString, line);
    QFETCH(QString, command);
    QFETCH(QString, remarks);
    QFETCH(QString, saved);

    CommandEntry entry;
    QVERIFY(files::parseCommandLine(line, &entry));
    QCOMPARE(entry.command, command);
    QCOMPARE(entry.remarks, remarks);

    const files::LoadedCommands loaded = files::loadCommandFile(line.toUtf8() + "\n");
    QCOMPARE(loaded.rows.size(), 1);
    const QStringList fields = loaded.rows.first();
    QCOMPARE(fields, files::commandRowFields(entry));
    // A file without remarks holds none, not a text per row.
    QCOMPARE(loaded.remarks, remarks.isEmpty() ? QVector<QString>() : QVector<QString>{remarks});
    QVERIFY(loaded.badExpectations.isEmpty());

    const QString written =
        files::commandLine(fields[0], fields[1], fields[2], fields[3], loaded.remarks.value(0));
    QCOMPARE(written, saved);
    const files::LoadedCommands again = files::loadCommandFile(written.toUtf8());
    QCOMPARE(again.rows, loaded.rows);
    QCOMPARE(again.remarks, loaded.remarks);
}

void TestCommandFile::remarksWritten_data()
{
    QTest::addColumn<QString>("remarks");
    QTest::addColumn<QString>("written"); // after "n,01 02 " and a blank
    QTest::newRow("in parentheses") << "(note)"
                                    << "(note)";
    QTest::newRow("non-ASCII") << QString("温度") << QString("温度");
    QTest::newRow("quoted non-ASCII") << QString("\"温度\"") << QString("\"温度\"");
    // Remarks that would read as more command are put in parentheses.
    QTest::newRow("plain words") << "my note"
                                 << "(my note)";
    // Bare, 0A 0B would come back as two more bytes of the command; the two marks of the next row
    // are characters that reading drops, so they would be lost.
    QTest::newRow("hex digits") << "0A 0B"
                                << "(0A 0B)";
    QTest::newRow("marks only") << "!!"
                                << "(!!)";
}

// The line read back must give the command without the remarks mixed in, and the remarks in their
// written form. Since (my note) then starts with a parenthesis, like (note) in the first row,
// another save leaves it alone instead of wrapping it twice.
void TestCommandFile::remarksWritten()
{
    QFETCH(QString, remarks);
    QFETCH(QString, written);
    const QString line = files::commandLine("n", "01", "02", "", remarks);
    QCOMPARE(line, "n,01 02  " + written);
    CommandEntry entry;
    QVERIFY(files::parseCommandLine(line, &entry));
    QCOMPARE(entry.command, QString("0102"));
    QCOMPARE(entry.remarks, written);
}

// Blanks are set counting from the right end, so an odd digit is left alone at the front: 102
// becomes 1 02. No blank is added at either end.
void TestCommandFile::dataSpacing_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("spaced");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one") << "1"
                         << "1";
    QTest::newRow("two") << "01"
                         << "01";
    QTest::newRow("three") << "102"
                           << "1 02";
    QTest::newRow("six") << "010203"
                         << "01 02 03";
    QTest::newRow("five") << "10203"
                          << "1 02 03";
}

void TestCommandFile::dataSpacing()
{
    QFETCH(QString, data);
    QFETCH(QString, spaced);
    QCOMPARE(files::spaceDataPairs(data), spaced);
}

// A line feed ends a line, it does not start one: what follows the last line feed is a line only
// if there is some text. An empty file thus has no lines, a single line feed gives one empty line,
// and a,01 with two line feeds gives two lines. Carriage returns are not removed at this step.
void TestCommandFile::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty file") << "" << QStringList{};
    QTest::newRow("last line without end") << "a,01\nb,02" << QStringList{"a,01", "b,02"};
    QTest::newRow("blank last line is not a line") << "a,01\nb,02\n" << QStringList{"a,01", "b,02"};
    QTest::newRow("blank line between") << "a,01\n\nb,02\n" << QStringList{"a,01", "", "b,02"};
    QTest::newRow("two line ends at the end") << "a,01\n\n" << QStringList{"a,01", ""};
    QTest::newRow("CR LF kept as read") << "a,01\r\nb,02\r\n" << QStringList{"a,01\r", "b,02\r"};
    QTest::newRow("only a line end") << "\n" << QStringList{""};
}

void TestCommandFile::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(files::splitCommandFileLines(text), lines);
}

// The expected text must come out whole: no byte-order mark at the front, line ends as they were,
// and a replacement character for a byte that cannot be decoded.
void TestCommandFile::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    QVERIFY(gbk);
    const QString chinese = QString::fromUtf8("\xE8\xAF\xBB\xE5\x8F\x96"); // "read" in Chinese

    QTest::newRow("ASCII") << QByteArray("Read,01 02\n") << "Read,01 02\n";
    QTest::newRow("UTF-8") << (chinese + ",01\n").toUtf8() << chinese + ",01\n";
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF") + (chinese + ",01").toUtf8() << chinese + ",01";
    QTest::newRow("GBK") << gbk->fromUnicode(chinese + ",01\r\n") << chinese + ",01\r\n";
    // A GBK character whose second byte is an ASCII letter ("\x81\x40") must not be split.
    QTest::newRow("GBK, ASCII trail byte")
        << gbk->fromUnicode(QString(QChar(0x4E02)) + ",01") << QString(QChar(0x4E02)) + ",01";
    // A cut-off UTF-8 sequence at the end is not valid UTF-8; as GBK it is a lead byte without
    // its trail byte, which shows as a replacement character rather than vanish.
    QTest::newRow("truncated UTF-8 falls back to GBK")
        << QByteArray("a,01\xE8") << QString("a,01\uFFFD");
    QTest::newRow("truncated GBK") << QByteArray("\xCE") << QString("\uFFFD");
    // The lone lead byte must not take the line feed as its trail byte, or the two lines would
    // merge into one.
    QTest::newRow("truncated GBK, two lines")
        << QByteArray("a\xCE\nb,01") << QString("a\uFFFD\nb,01");
    // Valid UTF-8 that is not GBK (a comma cannot end a GBK pair) reads as UTF-8.
    QTest::newRow("UTF-8, not GBK") << QByteArray("\xE5\x86\x99,01") << QString("写,01");
    // An octal escape takes at most three digits, so the NUL ends before the 1, which is a
    // character of its own. That makes five characters; the length six takes in the literal's
    // closing NUL too. Without a length the text would end at the first NUL.
    QTest::newRow("NUL bytes") << QByteArray("a,0\0001", 6) << QString::fromLatin1("a,0\0001", 6);
}

void TestCommandFile::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(files::decodeCommandFile(bytes), text);
}

// The rows come from encodingTable, so a new case goes there. knownWrong marks names whose bytes
// read as the other encoding.
void TestCommandFile::nameEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("knownWrong");
    for (const EncodedName &entry : encodingTable())
        QTest::newRow(entry.label.toUtf8().constData())
            << entry.bytes << entry.text << entry.knownWrong;
}

// Each name reads as its writer meant it, alone on its line and in a command line.
void TestCommandFile::nameEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(bool, knownWrong);
    // QEXPECT_FAIL applies to the next check alone, so it stands directly before the comparison
    // and is set again for the second one, after the size check, which has to pass in either case.
    // Continue lets the test go on after the expected failure. If a marked name starts to read
    // right, Qt Test reports that as a failure, and the mark in the table has to go.
    if (knownWrong)
        QEXPECT_FAIL("", "reads as the other encoding (docs/command-files.md)", Continue);
    QCOMPARE(files::decodeCommandLine(bytes), name);
    const files::LoadedCommands loaded = files::loadCommandFile(bytes + ",01 0300\r\n");
    QCOMPARE(loaded.rows.size(), 1);
    if (knownWrong)
        QEXPECT_FAIL("", "reads as the other encoding", Continue);
    QCOMPARE(loaded.rows.first().first(), name);
}

// Lines of both encodings in one file (a file an older version wrote, appended to by this one):
// each line reads in its own encoding.
void TestCommandFile::mixedFile()
{
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    // The encodings alternate from line to line, so a reader that settled on one for the whole
    // file would get some names wrong. The names go beyond Chinese: accented Latin as UTF-8 and
    // Cyrillic as GBK.
    const QByteArray file = QString("读取,01 0300\n").toUtf8() + gbk->fromUnicode("模式,02\r\n") +
                            QString("Température,03\n").toUtf8() + gbk->fromUnicode("写,04\n") +
                            QString("温度,05\n").toUtf8() + gbk->fromUnicode("Привет,06\n");
    const files::LoadedCommands loaded = files::loadCommandFile(file);
    QVERIFY(!loaded.hasInvalidLine);
    QStringList names;
    for (const QStringList &row : loaded.rows)
        names << row.first();
    QCOMPARE(names, (QStringList{"读取", "模式", "Température", "写", "温度", "Привет"}));

    // A byte-order mark says the file is UTF-8: a line that would read as GBK alone ("模式" in
    // GBK is valid UTF-8) reads as UTF-8; a line that is not UTF-8 still reads as GBK.
    const QByteArray marked =
        QByteArray("\xEF\xBB\xBF") + gbk->fromUnicode("模式,01\n") + gbk->fromUnicode("温度,02\n");
    const files::LoadedCommands fromMarked = files::loadCommandFile(marked);
    QCOMPARE(fromMarked.rows.size(), 2);
    // 模式 is C4 A3 CA BD in GBK. Read as UTF-8 these are the two characters U+0123 and U+02BD, and
    // the mark at the front makes that the expected reading. The same bytes without a mark read as
    // 模式 in the file above.
    QCOMPARE(fromMarked.rows.at(0).first(), QString::fromUtf8("\xC4\xA3\xCA\xBD"));
    QCOMPARE(fromMarked.rows.at(1).first(), QString("温度"));
}

// Three lines here are invalid for different reasons: no text, two commas, no comma. They set the
// flag but do not stop the loading, and the valid rows move together without gaps. The delay's 500
// lands in addr, and the unspaced Write command is cut into cells by position.
void TestCommandFile::wholeFile()
{
    const QByteArray file = "Read,01 0300 00 01\r\n"
                            "\r\n"
                            "Wait,++  500\r\n"
                            "bad,line,here\r\n"
                            "no comma\r\n"
                            "Write,0106000A0001 (set)\r\n";
    const files::LoadedCommands loaded = files::loadCommandFile(file);
    QVERIFY(loaded.hasInvalidLine);
    const QVector<QStringList> expected{
        {"Read", "01", "0300", "00 01"},
        {"Wait", "++", "500", ""},
        {"Write", "01", "0600", "0A 00 01"},
    };
    QCOMPARE(loaded.rows, expected);

    QVERIFY(!files::loadCommandFile("a,01\nb,02\n").hasInvalidLine);
    QCOMPARE(files::loadCommandFile("a,01\nb,02\n").rows.size(), 2);
    const files::LoadedCommands empty = files::loadCommandFile(QByteArray());
    QVERIFY(empty.rows.isEmpty());
    QVERIFY(!empty.hasInvalidLine);
}

// The cells are typed in ways that loading may cut differently. 010, 3 and 00 are saved as 010 3
// 00 and stripped to 010300, which loads as 01 and 0300 with no data. The last row gives 301
// payload bytes, more than the length byte can count.
void TestCommandFile::roundTripKeepsFrame_data()
{
    QTest::addColumn<QStringList>("cells"); // order, addr, data as typed
    QTest::newRow("as typed") << QStringList{"01", "03", "00 00 00 01"};
    QTest::newRow("compact") << QStringList{"01", "0300", "0001"};
    QTest::newRow("all in order") << QStringList{"0103000A0001", "", ""};
    QTest::newRow("lower case") << QStringList{"0a", "0b0c", "0d"};
    QTest::newRow("cut elsewhere") << QStringList{"010", "3", "00"};
    QTest::newRow("long") << QStringList{"01", "", QString("AB").repeated(300)};
}

// A saved row comes back with the same command text apart from blanks, and so the same frame.
void TestCommandFile::roundTripKeepsFrame()
{
    QFETCH(QStringList, cells);
    const QString line = files::commandLine("n", cells[0], cells[1], cells[2]);
    CommandEntry entry;
    QVERIFY(files::parseCommandLine(line, &entry));
    const QStringList fields = files::commandRowFields(entry);
    QCOMPARE(fields.size(), 4);
    // The cells are joined without blanks: 010 and 3 have odd digit counts of their own, and a
    // blank between them would make the encoder refuse the command.
    const QString typed = cells.join(QString());
    const QString loaded = fields[1] + fields[2] + fields[3];
    QCOMPARE(QString(loaded).remove(' '), QString(typed).remove(' '));
    const codec::EncodeResult before = codec::encodeCommand(typed.toLatin1(), 0xA55A, true);
    const codec::EncodeResult after = codec::encodeCommand(loaded.toLatin1(), 0xA55A, true);
    QCOMPARE(after.ok(), before.ok());
    QCOMPARE(after.frame, before.frame);
}

// The texts column holds the three cells joined without a blank, with the blanks inside data kept.
// 01, 0300 and 00 01 give 01030000 01, so the first blank stands before the last pair.
void TestCommandFile::readFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("names"); // of the rows loaded, in order
    QTest::addColumn<QStringList>("texts"); // their command texts, as sending reads them

    const QString invalid = QStringLiteral("Input Register:Invalid format!");
    QTest::newRow("empty file") << QByteArray() << QString() << QStringList() << QStringList();
    QTest::newRow("commands and a delay")
        << QByteArray("Read,01 0300 00 01\r\nWait,++  500\r\nWrite,0106000A0001 (set)\r\n")
        << QString() << QStringList{"Read", "Wait", "Write"}
        << QStringList{"01030000 01", "++500", "0106000A 00 01"};
    QTest::newRow("line with two commas") << QByteArray("ok,0102\nbad,01,02\n") << invalid
                                          << QStringList{"ok"} << QStringList{"0102"};
    QTest::newRow("line without comma")
        << QByteArray("0102\nok,0102\r\n") << invalid << QStringList{"ok"} << QStringList{"0102"};
    QTest::newRow("blank last line is not a line")
        << QByteArray("a,01\r\nb,02\r\n") << QString() << QStringList{"a", "b"}
        << QStringList{"01", "02"};
    QTest::newRow("last line without line end") << QByteArray("a,01\nb,02") << QString()
                                                << QStringList{"a", "b"} << QStringList{"01", "02"};
    // A blank line in the middle has no comma and so counts as invalid, unlike the end of a file
    // after its last line feed, which is not a line.
    QTest::newRow("blank line between") << QByteArray("a,01\n\nb,02\n") << invalid
                                        << QStringList{"a", "b"} << QStringList{"01", "02"};
    QTest::newRow("blank CR LF line between") << QByteArray("a,01\r\n\r\nb,02\r\n") << invalid
                                              << QStringList{"a", "b"} << QStringList{"01", "02"};
    // The length is given because of the NUL. There is one comma, so the line is valid: the four
    // bytes before it read as GBK for the name, and the non-ASCII bytes after it leave an empty
    // command text.
    QTest::newRow("garbage bytes") << QByteArray("\xFF\xFE\x00\x01,\x80\x81\n", 8) << QString()
                                   << QStringList{QTextCodec::codecForName("GBK")->toUnicode(
                                          QByteArray("\xFF\xFE\x00\x01", 4))}
                                   << QStringList{""};
    QStringList manyNames;
    QStringList manyTexts;
    for (int i = 0; i < files::kMaxCommandRows; ++i) {
        manyNames << QString::number(i);
        manyTexts << QStringLiteral("01");
    }
    QByteArray manyLines;
    for (const QString &name : manyNames)
        manyLines += name.toLatin1() + ",01\n";
    QTest::newRow("100000 commands, the most a file may hold")
        << manyLines << QString() << manyNames << manyTexts;
}

// A file read by its name: its rows in order, each as the table holds it (never selected), and
// what to tell of it.
void TestCommandFile::readFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, notice);
    QFETCH(QStringList, names);
    QFETCH(QStringList, texts);
    QTemporaryDir dir;
    const QString path = dir.filePath("commands.txt");
    QVERIFY(writeFile(path, file));
    const files::CommandFileLoad load = files::readCommandFile(path);
    QCOMPARE(load.error, QString());
    QCOMPARE(load.notice, notice);
    QCOMPARE(load.rows.size(), names.size());
    QStringList loadedNames;
    QStringList loadedTexts;
    for (int i = 0; i < load.rows.size(); ++i) {
        const commandrow::RowCells cells = load.rowCells(i);
        QVERIFY(!cells.checked);
        loadedNames << cells.name;
        loadedTexts << load.commandText(i);
    }
    QCOMPARE(loadedNames, names);
    QCOMPARE(loadedTexts, texts);
}

// A reply is recognised by the word expect after a parenthesis, in small or capital letters, also
// when a free remark stands before it. The time is 500 ms when within is left out, as in row d. A
// remark such as (note) or (expectation) is no expected reply and no problem.
void TestCommandFile::expectations_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected"); // each row's expected reply, or empty
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("firstProblem"); // the first bad line's text, or empty

    QTest::newRow("expected replies and free remarks")
        << QByteArray("a,01 0300 (expect 01 03 ?? * within 200)\r\nb,02 (note)\nc,03\n"
                      "d,04 (note) (EXPECT 01 83 02)\n")
        << QStringList{"01 03 ?? * within 200 ms", "", "", "01 83 02 within 500 ms"} << QString()
        << QString();
    const QString one = QStringLiteral("Expected reply on line 3 does not read: \"0G\" is not a "
                                       "pair of hex digits or \"??\". The row is loaded without "
                                       "it.");
    QTest::newRow("one that does not read")
        << QByteArray("a,01 (expect 01 within 20)\n\nb,02 (expect 01 0G)\nc,03 (expectation)\n")
        << QStringList{"01 within 20 ms", "", ""} << one
        << "line 3: \"0G\" is not a pair of hex digits or \"??\"";
    QByteArray twelve;
    for (int i = 0; i < 12; ++i)
        twelve += "r,01 (expect)\n";
    QStringList none;
    for (int i = 0; i < 12; ++i)
        none << QString();
    // Several bad lines share one notice: the total, the first ten with their reasons, then the
    // number left out, 12 - 10 = 2.
    QString many = "Expected replies on 12 lines do not read; their rows are loaded without them.";
    for (int line = 1; line <= 10; ++line)
        many += QString("\nline %1: the pattern is empty").arg(line);
    many += "\nand 2 more";
    QTest::newRow("twelve that do not read")
        << twelve << none << many << "line 1: the pattern is empty";
    QTest::newRow("time out of range") << QByteArray("a,01 (expect 01 within 0)") << QStringList{""}
                                       << "Expected reply on line 1 does not read: \"0\" is no "
                                          "time in ms from 1 to 3600000. The row is loaded "
                                          "without it."
                                       << "line 1: \"0\" is no time in ms from 1 to 3600000";
    QTest::newRow("never closed") << QByteArray("a,01 (expect 01 03\n") << QStringList{""}
                                  << "Expected reply on line 1 does not read: the expected reply "
                                     "has no closing \")\". The row is loaded without it."
                                  << "line 1: the expected reply has no closing \")\"";
}

// A file's expected replies come with their rows; one that does not read is told with its line
// and why, and its row loads all the same, its remarks as written.
void TestCommandFile::expectations()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    QFETCH(QString, notice);
    QFETCH(QString, firstProblem);
    QTemporaryDir dir;
    const QString path = dir.filePath("commands.txt");
    QVERIFY(writeFile(path, file));
    const files::CommandFileLoad load = files::readCommandFile(path);
    QCOMPARE(load.error, QString());
    // Problems with expected replies have a notice of their own, apart from load.notice, which
    // tells of invalid lines and is not compared here.
    QCOMPARE(load.expectationNotice, notice);
    QCOMPARE(load.rows.size(), expected.size());
    QStringList read;
    for (int i = 0; i < load.rows.size(); ++i) {
        const std::optional<commandrow::Expectation> expectation = load.expectation(i);
        read << (expectation ? expectation->description() : QString());
    }
    QCOMPARE(read, expected);
    QCOMPARE(load.badExpectations.isEmpty() ? QString() : load.badExpectations.first().text(),
             firstProblem);
    const QList<QByteArray> lines = file.split('\n');
    for (const files::ExpectationProblem &problem : load.badExpectations) {
        const int row = int(std::count_if(lines.begin(), lines.begin() + problem.line - 1,
                                          [](const QByteArray &l) { return l.contains(','); }));
        QCOMPARE(load.remarksOf(row).toUtf8(),
                 lines.at(problem.line - 1).mid(lines.at(problem.line - 1).indexOf('(')).trimmed());
    }
}

void TestCommandFile::readFailures_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file at all
    QTest::addColumn<QString>("error");
    // The two limits are tried apart. 100001 lines of five bytes are 500005 bytes, far below 8 MB;
    // the other file is a single line of 2 + 8388607 bytes, one more than 8388608.
    const QString tooLarge =
        QStringLiteral("Command file too large! At most 100000 commands and 8 MB.");
    QTest::newRow("missing file") << QByteArray() << "Read fail,please check the path!";
    // Valid lines, just past the row limit, well under the byte limit.
    QTest::newRow("100001 commands") << QByteArray("a,01\n").repeated(100001) << tooLarge;
    // One byte past the byte limit, in a single valid-looking line.
    QTest::newRow("8 MB + 1") << QByteArray("a,") + QByteArray(8 * 1024 * 1024 - 1, '0')
                              << tooLarge;
}

// A file that cannot be read, or is past either limit, gives no rows and says why.
void TestCommandFile::readFailures()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath("commands.txt");
    // An empty array means that no file is made. A file that exists and is empty loads without
    // error, as readFile shows.
    if (!file.isEmpty())
        QVERIFY(writeFile(path, file));
    const files::CommandFileLoad load = files::readCommandFile(path);
    QCOMPARE(load.error, error);
    QCOMPARE(load.notice, QString());
    QCOMPARE(load.rows.size(), 0);
}

// Links are judged by what they point to. /dev/null has to be refused by its kind, because it
// reads as empty and an empty regular file is accepted; /dev/zero would never come to an end.
void TestCommandFile::readPathKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("loads");
    QTest::newRow("regular file") << "regular" << true;
    QTest::newRow("link to a regular file") << "link to regular" << true;
    QTest::newRow("FIFO") << "FIFO" << false;
    QTest::newRow("FIFO with a writer") << "FIFO with writer" << false;
    QTest::newRow("link to a FIFO") << "link to FIFO" << false;
    QTest::newRow("terminal (pty slave)") << "pty slave" << false;
    QTest::newRow("/dev/null") << "/dev/null" << false;
    QTest::newRow("/dev/zero, endless") << "/dev/zero" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("dangling link") << "dangling link" << false;
}

// Only a regular file is read. Anything else is refused at once (a FIFO or a terminal would
// block its reader for good) and the node is not touched: not replaced, and a FIFO's waiting
// bytes are not taken.
void TestCommandFile::readPathKinds()
{
#ifdef Q_OS_WIN
    // pathnode.h is not included on Windows, so the rest of the body is compiled out there and not
    // just skipped at run time.
    QSKIP("FIFOs, terminals and device files are POSIX's");
#else
    QFETCH(QString, kind);
    QFETCH(bool, loads);
    const QByteArray content = "a,01 0300\n";
    QTemporaryDir dir;
    const PathNode node(kind, dir, content);
    // This is checked before the load, since a node that could not be made might be refused as a
    // missing path, and the refusing rows would then pass for the wrong reason.
    QVERIFY(node.ok());
    const files::CommandFileLoad load = files::readCommandFile(node.path());
    if (loads) {
        QCOMPARE(load.error, QString());
        QCOMPARE(load.rows, (QVector<QStringList>{{"a", "01", "0300", ""}}));
    } else {
        QCOMPARE(load.error, QString("Read fail,please check the path!"));
        QCOMPARE(load.rows.size(), 0);
    }
    QCOMPARE(load.notice, QString());
    QVERIFY(node.untouched());
    // The writer's bytes must still be waiting; a loader that read from the FIFO before refusing
    // it would have taken them.
    if (kind == "FIFO with writer")
        QCOMPARE(node.pending(), content);
#endif
}

QTEST_APPLESS_MAIN(TestCommandFile)
#include "tst_commandfile.moc"
