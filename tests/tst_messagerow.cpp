// Cutting a logged frame into the cells of a message row, and the line of the saved log.

#include "codec/hextext.h"
#include "files/logfollow.h"
#include "files/messagerow.h"

#include <QtTest>

class TestMessageRow : public QObject
{
    Q_OBJECT

private slots:
    void followSpacing_data();
    void followSpacing();
    void cells_data();
    void cells();
    void bytesCutAsTextCut_data();
    void bytesCutAsTextCut();
    void pieces_data();
    void pieces();
    void lineFeedsRemoved();
    void logLine();
};

void TestMessageRow::cells_data()
{
    QTest::addColumn<QString>("hexText");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QStringList>("expected"); // header, length, order, data, crc

    QTest::newRow("9 bytes, CRC on") << "5A A5 06 01 02 03 04 AB CD " << true
                                     << QStringList{"5A A5", " 06", " 01", " 02 03 04 ", "AB CD "};
    QTest::newRow("9 bytes, CRC off")
        << "5A A5 06 01 02 03 04 AB CD " << false
        << QStringList{"5A A5", " 06", " 01", " 02 03 04 AB CD ", QString()};
    // One data byte with the CRC off: the fixed cut falls inside the order byte.
    QTest::newRow("short frame, CRC off")
        << "5A A5 02 01 02 " << false << QStringList{"5A A5", " 02", " 0", "1 02 ", QString()};
    QTest::newRow("11-byte frame, CRC on")
        << "5A A5 08 01 03 00 00 00 01 84 0A " << true
        << QStringList{"5A A5", " 08", " 01", " 03 00 00 00 01 ", "84 0A "};
    QTest::newRow("frame with no data, CRC on")
        << "5A A5 03 01 AB CD " << true << QStringList{"5A A5", " 03", " 01", " ", "AB CD "};
}

void TestMessageRow::cells()
{
    QFETCH(QString, hexText);
    QFETCH(bool, crc);
    QFETCH(QStringList, expected);

    const files::MessageCells c = files::messageCells(QByteArray::fromHex(hexText.toLatin1()), crc);
    QCOMPARE(c.hasCrc, crc);
    QCOMPARE((QStringList{c.header, c.length, c.order, c.data, c.crc}), expected);
}

void TestMessageRow::bytesCutAsTextCut_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("crc");
    for (const int size : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 258, 300}) {
        QTest::addRow("%d bytes, CRC on", size) << size << true;
        QTest::addRow("%d bytes, CRC off", size) << size << false;
    }
}

void TestMessageRow::bytesCutAsTextCut()
{
    // A frame's bytes give the cells that the fixed cut of its hex text gives, blanks and odd
    // cuts of short frames included.
    QFETCH(int, size);
    QFETCH(bool, crc);
    QByteArray frame;
    for (int i = 0; i < size; ++i)
        frame.append(char(0x10 + i * 7));
    const files::MessageCells bytes = files::messageCells(frame, crc);
    const files::MessageCells text = files::messageCellsOfText(codec::hexBytes(frame), crc);
    QCOMPARE((QStringList{bytes.header, bytes.length, bytes.order, bytes.data, bytes.crc}),
             (QStringList{text.header, text.length, text.order, text.data, text.crc}));
    QCOMPARE(bytes.hasCrc, crc);
}

void TestMessageRow::pieces_data()
{
    QTest::addColumn<QString>("hexText");
    QTest::addColumn<QStringList>("expected");

    // Too short for the fixed cuts: padded with blanks, always five pieces.
    QTest::newRow("empty") << QString() << QStringList{"     ", "  ", " ", "   ", ""};
    QTest::newRow("start bytes only") << "5A A5 " << QStringList{"5A A5", "  ", " ", "   ", ""};
    QTest::newRow("four bytes") << "5A A5 01 07 " << QStringList{"5A A5", " 01", "", " 07", " "};
    // A "/" in the text is text, not a cut.
    QTest::newRow("slash kept") << "5A/A5 06 01 02 03 04 AB CD "
                                << QStringList{"5A/A5", " 06", " 01", " 02 03 04 ", "AB CD "};
}

void TestMessageRow::pieces()
{
    QFETCH(QString, hexText);
    QFETCH(QStringList, expected);
    const QStringList parts = files::splitFrameText(hexText);
    QCOMPARE(parts, expected);
    // Nothing of the text is lost or added apart from the padding blanks.
    QVERIFY(parts.join(QString()).startsWith(hexText));
    QVERIFY(parts.join(QString()).mid(hexText.size()).trimmed().isEmpty());
}

void TestMessageRow::lineFeedsRemoved()
{
    QCOMPARE(files::withoutLineFeeds("5A A5 \n03 01\n 02 \n"), QString("5A A5 03 01 02 "));
    QCOMPARE(files::withoutLineFeeds("\r\n"), QString("\r"));
}

void TestMessageRow::logLine()
{
    QCOMPARE(files::messageLogLine({"Send", "5A A5", " 06", " 01", " 02 03 04 ", "AB CD "}),
             QString("Send 5A A5  06  01  02 03 04  AB CD "));
    // Cells without an item count as empty text.
    QCOMPARE(files::messageLogLine({"Receive", "", "", "", "41 42 "}),
             QString("Receive    41 42  "));
    QCOMPARE(files::messageLogLine({}), QString("     "));
}

void TestMessageRow::followSpacing_data()
{
    QTest::addColumn<qint64>("sinceLastMs"); // since the last follow; negative: never
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<qint64>("delayMs");
    // New rows are gathered for 10 ms; a stream is followed ten times a second, a streaming
    // device once a second, whatever the log's length.
    QTest::newRow("first follow") << qint64(-1) << false << qint64(10);
    QTest::newRow("first follow, streaming") << qint64(-1) << true << qint64(10);
    QTest::newRow("just followed") << qint64(0) << false << qint64(100);
    QTest::newRow("30 ms ago") << qint64(30) << false << qint64(70);
    QTest::newRow("95 ms ago: still gathered") << qint64(95) << false << qint64(10);
    QTest::newRow("long ago") << qint64(250000) << false << qint64(10);
    QTest::newRow("streaming, just followed") << qint64(0) << true << qint64(1000);
    QTest::newRow("streaming, 400 ms ago") << qint64(400) << true << qint64(600);
    QTest::newRow("streaming, 1.5 s ago") << qint64(1500) << true << qint64(10);
}

void TestMessageRow::followSpacing()
{
    QFETCH(qint64, sinceLastMs);
    QFETCH(bool, streaming);
    QFETCH(qint64, delayMs);
    QCOMPARE(files::followDelayMs(sinceLastMs, streaming), delayMs);
}

QTEST_APPLESS_MAIN(TestMessageRow)
#include "tst_messagerow.moc"
