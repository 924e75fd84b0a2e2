// Looking through the log without a window: byte patterns as typed (hex, "??", quoted text),
// where they occur in a row's bytes, which rows each filter shows, and the rows of a log that
// hold a pattern.

#include "codec/framecodec.h"
#include "files/bytepattern.h"
#include "files/logsearch.h"
#include "files/messagelogmodel.h"

#include <QBuffer>
#include <QtTest>

// Checks the log's search and filters at three levels, from small to whole. Typed text is parsed
// into bytes plus a mask and those are matched against single rows; each filter is asked about
// single stored rows; then models are filled with takeRow(), a set call and publish(), and
// searched or viewed through a filter. View rows and log rows differ once a filter is set, so the
// model tests compare both numberings. Each test builds its own model, so none depends on another
// having run. The declaration here lets a RowFilter be a column of a test table.
Q_DECLARE_METATYPE(files::RowFilter)

namespace {

// fromHex() skips characters that are not hex digits, so a typing slip here gives shorter bytes
// and no error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TestLogSearch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data to fill the table, then runs the slot of the same name
    // once for each table row.
    void parsesPatterns_data();
    void parsesPatterns();
    void occursIn_data();
    void occursIn();
    void filtersShowTheirRows_data();
    void filtersShowTheirRows();
    void findsRowsOfALog();
    void filterShowsItsRowsAsTheyCome_data();
    void filterShowsItsRowsAsTheyCome();
    void failedCommandComesIntoItsFilter();
};

void TestLogSearch::parsesPatterns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QString>("error");
    // An FF in the mask means the byte must match. No pattern in this table is longer than five
    // bytes, so left(n) gives the mask of any n bytes without wildcards.
    const QByteArray all = "\xff\xff\xff\xff\xff";
    QTest::newRow("hex") << "5A A5 06 01 83" << hex("5AA5060183") << all << "";
    QTest::newRow("lower case, run together")
        << "5aa5 0601" << hex("5AA50601") << all.left(4) << "";
    // A wildcard is kept as byte 00 with mask 00; a typed 00 would have mask FF, so only the mask
    // tells the two apart.
    QTest::newRow("wildcard") << "5A A5 ?? 01" << hex("5AA50001") << hex("FFFF00FF") << "";
    QTest::newRow("text") << "\"OK\"" << QByteArray("OK") << all.left(2) << "";
    QTest::newRow("text and hex") << "\"AT\" 0D 0A" << QByteArray("AT\r\n") << all.left(4) << "";
    // Inside quotes a doubled quote stands for one: the six typed characters give the three bytes
    // a, quote, b.
    QTest::newRow("quote in text") << "\"a\"\"b\"" << QByteArray("a\"b") << all.left(3) << "";
    QTest::newRow("text keeps blanks") << "\" x \"" << QByteArray(" x ") << all.left(3) << "";
    QTest::newRow("text in UTF-8") << "\"é\"" << QByteArray("\xc3\xa9") << all.left(2) << "";
    // Blanks alone are no error: the pattern is empty and so is the message.
    QTest::newRow("empty") << "  " << QByteArray() << QByteArray() << "";
    // One bad part empties the whole pattern, the good 5A before it included, and the message
    // names just the part at fault.
    QTest::newRow("odd digits") << "5A A" << QByteArray() << QByteArray()
                                << "A is not a whole number of hex bytes";
    QTest::newRow("not hex") << "5A G1" << QByteArray() << QByteArray() << "G1 is not a hex byte";
    QTest::newRow("one ?") << "5A ?" << QByteArray() << QByteArray()
                           << "? is not a whole number of hex bytes";
    QTest::newRow("open quote") << "\"OK" << QByteArray() << QByteArray()
                                << "the text has no closing quote";
    // Unlike a blank input, quotes with nothing between them are refused.
    QTest::newRow("empty quotes") << "\"\"" << QByteArray() << QByteArray() << "\"\" holds no text";
}

void TestLogSearch::parsesPatterns()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, mask);
    QFETCH(QString, error);
    // Starts with a text of its own, so the rows without an error also prove that the parser
    // empties the message on success.
    QString why = "untouched";
    const files::BytePattern pattern = files::parseBytePattern(text, &why);
    QCOMPARE(pattern.bytes.toHex(' '), bytes.toHex(' '));
    QCOMPARE(pattern.mask.toHex(' '), mask.toHex(' '));
    QCOMPARE(why, error);
}

void TestLogSearch::occursIn_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("found");
    // Nine bytes at offsets 0 to 8: header 5A A5, length 06, then 01 02 03 04, and 84 AB as the
    // CRC.
    const QByteArray frame = hex("5AA5060102030484AB");
    QTest::newRow("whole frame") << "5A A5 06 01 02 03 04 84 AB" << frame << true;
    QTest::newRow("across Header and Length") << "A5 06" << frame << true;
    QTest::newRow("across Data and CRC") << "04 84" << frame << true;
    QTest::newRow("wildcards") << "5A ?? 06 ?? 02" << frame << true;
    QTest::newRow("wildcard first") << "?? 84 AB" << frame << true;
    QTest::newRow("only wildcards, long enough") << "?? ??" << hex("0102") << true;
    QTest::newRow("only wildcards, too long") << "?? ?? ??" << hex("0102") << false;
    QTest::newRow("at the very end") << "84 AB" << frame << true;
    QTest::newRow("past the end") << "AB 00" << frame << false;
    QTest::newRow("wildcard past the end") << "AB ??" << frame << false;
    // The match is at offset 1. The try at offset 0 fails on its third byte, and the search must
    // go on from the next offset, not from behind the bytes already compared.
    QTest::newRow("first byte repeats") << "5A 5A 01" << hex("5A5A5A01") << true;
    QTest::newRow("not there") << "5A A5 07" << frame << false;
    QTest::newRow("text") << "\"OK\"" << QByteArray("\r\nOK\r\n") << true;
    QTest::newRow("text, other case") << "\"ok\"" << QByteArray("OK") << false;
    QTest::newRow("empty row") << "5A" << QByteArray() << false;
}

void TestLogSearch::occursIn()
{
    QFETCH(QString, pattern);
    QFETCH(QByteArray, row);
    QFETCH(bool, found);
    const files::BytePattern p = files::parseBytePattern(pattern, nullptr);
    // A pattern that failed to parse would be empty, and the rows that expect no match could then
    // pass for the wrong reason.
    QVERIFY(!p.isEmpty());
    QCOMPARE(p.occursIn(row.constData(), row.size()), found);
}

void TestLogSearch::filtersShowTheirRows_data()
{
    using Kind = files::MessageLogModel::Kind;
    // Kind and reply mark travel as int and are cast back in the test, so neither enum needs a
    // metatype declaration.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("reply"); // files::ReplyMark
    // Which of All, Send, Receive, Unframed, BadCrc, FailedReply show the row.
    QTest::addColumn<QString>("shownBy");
    const QByteArray good = codec::frameOf(hex("0102"), 0x5AA5, true);
    QByteArray bad = good;
    // Flipping the lowest bit of the last byte always changes it and leaves header, length and
    // data alone, so just the CRC is wrong.
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 1);
    const int none = int(files::ReplyMark::None);
    QTest::newRow("empty") << int(Kind::Empty) << true << QByteArray() << none << "A";
    // The bad CRC filter is about received rows: the same bytes as a Send row stay out of it.
    QTest::newRow("send, bad CRC") << int(Kind::Send) << true << bad << none << "AS";
    QTest::newRow("receive, good CRC") << int(Kind::Receive) << true << good << none << "AR";
    QTest::newRow("receive, bad CRC") << int(Kind::Receive) << true << bad << none << "ARB";
    // With the row's CRC flag off its bytes are not held against it, so B is missing here.
    QTest::newRow("receive, bad CRC, CRC off")
        << int(Kind::Receive) << false << bad << none << "AR";
    QTest::newRow("unframed") << int(Kind::Unframed) << true << hex("112233") << none << "AU";
    QTest::newRow("send, answered")
        << int(Kind::Send) << true << good << int(files::ReplyMark::Answered) << "AS";
    QTest::newRow("send, wrong reply")
        << int(Kind::Send) << true << good << int(files::ReplyMark::Wrong) << "ASF";
    QTest::newRow("send, no reply")
        << int(Kind::Send) << true << good << int(files::ReplyMark::Missing) << "ASF";
    QTest::newRow("receive, an answer")
        << int(Kind::Receive) << true << good << int(files::ReplyMark::Answer) << "AR";
}

void TestLogSearch::filtersShowTheirRows()
{
    QFETCH(int, kind);
    QFETCH(bool, crc);
    QFETCH(QByteArray, bytes);
    QFETCH(int, reply);
    QFETCH(QString, shownBy);
    files::MessageLogModel::StoredRow row;
    row.reply = files::ReplyMark(reply);
    row.kind = files::MessageLogModel::Kind(kind);
    row.crc = crc;
    row.data = bytes.constData();
    row.size = bytes.size();
    // Letters are collected in this order, so shownBy must list them the same way: a received row
    // with a bad CRC gives "ARB", never "ABR".
    const struct
    {
        files::RowFilter filter;
        char letter;
    } filters[] = {{files::RowFilter::All, 'A'},     {files::RowFilter::Send, 'S'},
                   {files::RowFilter::Receive, 'R'}, {files::RowFilter::Unframed, 'U'},
                   {files::RowFilter::BadCrc, 'B'},  {files::RowFilter::FailedReply, 'F'}};
    QString shown;
    for (const auto &f : filters)
        if (files::rowPasses(f.filter, row))
            shown += f.letter;
    QCOMPARE(shown, shownBy);
}

void TestLogSearch::findsRowsOfALog()
{
    using Kind = files::MessageLogModel::Kind;
    files::MessageLogModel log;
    // Rows long enough to run across the store's chunks, among short ones, a text row and
    // a row logged again after a clear.
    QByteArray longRow(300000, '\x11');
    // Puts A5 06 at offsets 299991 and 299992, so a search that stops early in a long row misses
    // it.
    longRow.replace(299990, 3, hex("5AA506"));
    log.growTo(3);
    log.clearCells();
    QVector<int> expected;
    for (int i = 0; i < 20; ++i) {
        const int row = log.takeRow();
        // Rows 0, 5, 10 and 15 hold the pattern.
        if (i % 5 == 0) {
            log.setRow(row, Kind::Receive, longRow, true, 1000 + i);
            expected << row;
        } else if (i == 7) {
            log.setTextRow(row, Kind::Send, "say 5A\xA5", true, 1000 + i);
        } else {
            // A near miss: A5 is followed by 07 here, so "A5 06" must not match.
            log.setRow(row, Kind::Send, hex("5AA5070102"), true, 1000 + i);
        }
    }
    log.publish();
    QVector<int> found;
    files::findMatches(log, files::parseBytePattern("A5 06", nullptr), 0, log.rowCount(), &found);
    QCOMPARE(found, expected);
    found.clear();
    files::findMatches(log, files::parseBytePattern("\"say\"", nullptr), 0, log.rowCount(), &found);
    QCOMPARE(found, QVector<int>{7});
    // A part of the rows, as the find bar looks through a slice.
    found.clear();
    // Row 10 holds the pattern too but is left out, so the last argument is the end of the range,
    // itself excluded, and not a count. Row 0 lies before the start.
    files::findMatches(log, files::parseBytePattern("A5 06", nullptr), 1, 10, &found);
    QCOMPARE(found, (QVector<int>{5}));
}

void TestLogSearch::filterShowsItsRowsAsTheyCome_data()
{
    QTest::addColumn<files::RowFilter>("filter");
    // The log: "S" send, "R" receive with a good CRC, "B" with a bad one, "U" unframed, "." an
    // empty row; its rows before and after the filter is set, and again after a clear.
    QTest::addColumn<QString>("shownRows"); // of "SRBU.SRBU" + "BS" + (clear) "RUB"
    // By number the log is S0 R1 B2 U3 .4 S5 R6 B7 U8 B9 S10, and after the clear R0 U1 B2 with
    // rows 3 to 10 empty. The unfiltered view keeps showing those empty rows.
    QTest::newRow("all") << files::RowFilter::All
                         << "0 1 2 3 4 5 6 7 8 9 10 | 0 1 2 3 4 5 6 7 8 9 10";
    QTest::newRow("send") << files::RowFilter::Send << "0 5 10 | ";
    // Rows with a bad CRC are received rows as well, so 2, 7 and 9 appear under this filter and
    // under the bad CRC one.
    QTest::newRow("receive") << files::RowFilter::Receive << "1 2 6 7 9 | 0 2";
    QTest::newRow("unframed") << files::RowFilter::Unframed << "3 8 | 1";
    QTest::newRow("bad CRC") << files::RowFilter::BadCrc << "2 7 9 | 2";
}

void TestLogSearch::filterShowsItsRowsAsTheyCome()
{
    using Kind = files::MessageLogModel::Kind;
    QFETCH(files::RowFilter, filter);
    QFETCH(QString, shownRows);
    const QByteArray good = codec::frameOf(hex("0102"), 0x5AA5, true);
    QByteArray bad = good;
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 1);
    files::MessageLogModel log;
    const auto logRows = [&](const QString &rows) {
        for (const QChar c : rows) {
            // Taken for "." too, which then sets nothing: the row stays empty but uses up its
            // number.
            const int row = log.takeRow();
            if (c == 'S')
                log.setRow(row, Kind::Send, good, true, 5);
            else if (c == 'R' || c == 'B')
                log.setRow(row, Kind::Receive, c == 'R' ? good : bad, true, 5);
            else if (c == 'U')
                log.setRow(row, Kind::Unframed, hex("1122"), true, 5);
        }
    };
    const auto shown = [&] {
        QStringList rows;
        for (int v = 0; v < log.rowCount(); ++v) {
            rows << QString::number(log.logRowOf(v));
            // Both directions of the mapping must agree for each shown row. QCOMPARE cannot be
            // used in a lambda that returns a value, so a mismatch returns a text that fails the
            // comparison below.
            if (log.viewRowOf(log.logRowOf(v)) != v)
                return QString("row %1 maps back to %2").arg(v).arg(log.viewRowOf(v));
        }
        return rows.join(' ');
    };
    logRows("SRBU.SRBU");
    log.publish();
    log.setFilter(filter);
    QCOMPARE(log.filter(), filter);
    // Rows logged under the filter, some published together.
    logRows("B");
    // Row 9 is published alone and row 10 after it, so the filtered view has to grow in separate
    // steps: receive gains 9, send gains 10.
    log.publish();
    logRows("S");
    log.publish();
    // Must be read before the clear, which changes what each row holds.
    const QString before = shown();
    // A clear empties every row, and the rows are logged into again from the top.
    log.clearCells();
    // Empty rows pass no filter but All, so every other view drops to nothing while the log keeps
    // its eleven rows.
    QCOMPARE(log.rowCount(), filter == files::RowFilter::All ? 11 : 0);
    logRows("RUB");
    log.publish();
    const QString after = shown();
    QCOMPARE(before + " | " + after, shownRows);
    // The log itself keeps every row: the saved log has all eleven lines.
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    // rows() counts the log and rowCount() the view, so the export covers the three new rows and
    // the eight empty ones whatever the filter.
    QVERIFY(log.writeLog(&saved, log.rows()));
    QCOMPARE(saved.data().count('\n'), 11);
    // Back to every row.
    log.setFilter(files::RowFilter::All);
    QCOMPARE(log.rowCount(), 11);
}

// Supplies main(), which runs the slots. The .moc include is needed because a Q_OBJECT class is
// defined in this .cpp; a slot may still be defined further down, as the class has declared it.
QTEST_MAIN(TestLogSearch)
#include "tst_logsearch.moc"

void TestLogSearch::failedCommandComesIntoItsFilter()
{
    // A command's verdict comes after its Send row was shown: the filter of failed replies takes
    // the row in then, in its place among the others.
    using Kind = files::MessageLogModel::Kind;
    const QByteArray frame = codec::frameOf(hex("0102"), 0x5AA5, true);
    files::MessageLogModel log;
    for (int i = 0; i < 4; ++i)
        log.setRow(log.takeRow(), i % 2 ? Kind::Receive : Kind::Send, frame, true, 5);
    // Rows 0 and 2 are the Send rows. The later one gets its verdict first, so row 0 must
    // afterwards be inserted ahead of it and not appended.
    log.setReplyNote(2, files::ReplyMark::Wrong, "reply 01 02 does not match 01 03");
    log.publish();
    log.setFilter(files::RowFilter::FailedReply);
    QCOMPARE(log.rowCount(), 1);
    log.setReplyNote(0, files::ReplyMark::Missing, "no reply within 500 ms");
    log.publish();
    QCOMPARE(log.rowCount(), 2);
    QCOMPARE(log.logRowOf(0), 0);
    QCOMPARE(log.logRowOf(1), 2);
    // View row 0 is now log row 0. section() drops the tooltip's first line and compares
    // everything after it with the note.
    QCOMPARE(log.index(0, 0).data(Qt::ToolTipRole).toString().section('\n', 1),
             QString("no reply within 500 ms"));
    // A clear forgets every verdict.
    log.clearCells();
    QCOMPARE(log.replyMark(2), files::ReplyMark::None);
}
