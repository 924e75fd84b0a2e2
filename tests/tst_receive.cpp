// The receive framing on its own: bytes in, rows to log out, buffer bounded, nothing lost.

#include "codec/framecodec.h"
#include "codec/hextext.h"
#include "serial/receiveframer.h"
#include "support/hextextmodel.h"
#include "support/referencecut.h"

#include <QRandomGenerator>
#include <QtTest>

using serial::ReceivedRow;
using serial::ReceiveFramer;

namespace {

constexpr quint16 kDefaultStart = 0xA55A; // frames begin 5A A5

QByteArray bytesOf(const QString &spacedHex)
{
    return QByteArray::fromHex(spacedHex.toLatin1());
}

/// "F <hex>" for a frame row, "U <hex>" for an unframed one; hex without the trailing blank.
QString describe(const ReceivedRow &row)
{
    return (row.framed ? QStringLiteral("F ") : QStringLiteral("U ")) +
           codec::hexBytes(row.bytes).trimmed();
}

QString describe(const QVector<ReceivedRow> &rows)
{
    QStringList parts;
    for (const ReceivedRow &row : rows)
        parts << describe(row);
    return parts.join(QStringLiteral(" | "));
}

/// Every byte fed comes out in a row or is still held, in order, exactly once.
QByteArray bytesOfRows(const QVector<ReceivedRow> &rows)
{
    QByteArray out;
    for (const ReceivedRow &row : rows)
        out += row.bytes;
    return out;
}

QByteArray frame(const QByteArray &payload, quint16 start = kDefaultStart)
{
    return codec::encodeCommand(payload.toHex(' '), start, false).frame;
}

} // namespace

class TestReceive : public QObject
{
    Q_OBJECT

private slots:
    void arrivals_data();
    void arrivals();
    void quiet_data();
    void quiet();
    void longFrames_data();
    void longFrames();
    void splitHexText_data();
    void splitHexText();
    void matchesHexTextModel();
    void cutReadOn_data();
    void cutReadOn();
    void overflow_data();
    void overflow();
    void overflowKeepsSplitStartBytes();
    void overflowAfterStartBytesChange();
};

void TestReceive::arrivals_data()
{
    QTest::addColumn<quint16>("start");
    QTest::addColumn<QStringList>("chunks");
    // The rows logged after each chunk, "" when none.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("held");

    const quint16 s = kDefaultStart;
    QTest::newRow("one burst") << s << QStringList{"5A A5 03 01 02 03"}
                               << QStringList{"F 5A A5 03 01 02 03"} << "";
    QTest::newRow("three pieces") << s << QStringList{"5A A5", "03 01", "02 03"}
                                  << QStringList{"", "", "F 5A A5 03 01 02 03"} << "";
    QTest::newRow("a lone first byte waits")
        << s << QStringList{"5A", "A5 01 00"} << QStringList{"", "F 5A A5 01 00"} << "";
    QTest::newRow("two frames in one burst")
        << s << QStringList{"5A A5 01 00 5A A5 02 01 02"}
        << QStringList{"F 5A A5 01 00 | F 5A A5 02 01 02"} << "";
    QTest::newRow("frame and the next's start bytes")
        << s << QStringList{"5A A5 01 00 5A A5", "02 01 02"}
        << QStringList{"F 5A A5 01 00", "F 5A A5 02 01 02"} << "";
    // A stream whose reads end mid-frame, as a USB adapter's do: each frame shows with the read
    // that completes it, never held for the next.
    const QString f1 = "5A A5 07 01 03 02 00 01 B8 44";
    const QString f2 = "5A A5 07 01 03 02 00 02 F8 45";
    const QString f3 = "5A A5 07 01 03 02 00 03 39 85";
    QTest::newRow("reads that end mid-frame")
        << s
        << QStringList{f1.left(14), f1.mid(15) + " " + f2.left(14), f2.mid(15) + " " + f3.left(14)}
        << QStringList{"", "F " + f1, "F " + f2} << f3.left(14);
    QTest::newRow("a read that ends with the next frame's first byte")
        << s << QStringList{f1 + " 5A", "A5 07 01 03 02 00 02 F8 45"}
        << QStringList{"F " + f1, "F " + f2} << "";
    QTest::newRow("a read that ends with the next frame's start bytes")
        << s << QStringList{f1 + " 5A A5", "07 01 03 02 00 02 F8 45"}
        << QStringList{"F " + f1, "F " + f2} << "";
    QTest::newRow("frames, then a frame that has begun")
        << s << QStringList{"5A A5 00 5A A5 01 00 FF 5A A5 03 01", "02 03"}
        << QStringList{"F 5A A5 00 | F 5A A5 01 00 FF", "F 5A A5 03 01 02 03"} << "";
    QTest::newRow("frame and a stray byte")
        << s << QStringList{"5A A5 01 00 FF", "5A A5 00"}
        << QStringList{"", "F 5A A5 01 00 FF | F 5A A5 00"} << "";
    QTest::newRow("unframed data")
        << s << QStringList{"11 22 33"} << QStringList{"U 11 22 33"} << "";
    QTest::newRow("unframed, then a frame")
        << s << QStringList{"11 22", "5A A5 00"} << QStringList{"U 11 22", "F 5A A5 00"} << "";
    QTest::newRow("a frame that never completes keeps everything")
        << s << QStringList{"5A A5 05 01", "02 03 04 05 06", "07"} << QStringList{"", "", ""}
        << "5A A5 05 01 02 03 04 05 06 07";
    QTest::newRow("exact size wins over start bytes inside")
        << s << QStringList{"5A A5 04 5A A5 00 01"} << QStringList{"F 5A A5 04 5A A5 00 01"} << "";
    // Start bytes inside a frame that its length byte says is not finished are its payload.
    const QString read = "5A A5 08 01 06 00 01 00 07 99 C8";
    const QString readValue = "5A A5 07 01 03 02 5A A5 42 9F";    // a register value 0x5AA5
    const QString crcLikeStart = "5A A5 07 01 03 02 7A FD 5A A5"; // a CRC of 5A A5
    QTest::newRow("start bytes in a frame's payload")
        << s << QStringList{read + " " + readValue}
        << QStringList{"F " + read + " | F " + readValue} << "";
    QTest::newRow("start bytes as a frame's CRC")
        << s << QStringList{read + " " + crcLikeStart}
        << QStringList{"F " + read + " | F " + crcLikeStart} << "";
    QTest::newRow("start bytes in a payload, in pieces")
        << s << QStringList{read + " 5A A5 07 01 03 02 5A A5", "42", "9F"}
        << QStringList{"F " + read, "", "F " + readValue} << "";
    QTest::newRow("start bytes in the first frame's payload")
        << s << QStringList{"5A A5 04 01 5A A5 00", "5A A5 05 01 5A A5 00", "02 5A A5 00"}
        << QStringList{"F 5A A5 04 01 5A A5 00", "", "F 5A A5 05 01 5A A5 00 02 | F 5A A5 00"}
        << "";
    // Start bytes where a length byte should be begin a frame of that length: nothing is lost,
    // the frame waits for its rest.
    QTest::newRow("start bytes within three bytes of the next")
        << s << QStringList{"5A A5 00 5A A5 5A A5 01 00"} << QStringList{"F 5A A5 00"}
        << "5A A5 5A A5 01 00";
    QTest::newRow("equal start bytes overlapping a frame")
        << quint16(0x0000) << QStringList{"00 00 00 06 00 06 00 9E 2C 00"} << QStringList{""}
        << "00 00 00 06 00 06 00 9E 2C 00";
    QTest::newRow("equal start bytes, then a frame")
        << quint16(0x0000) << QStringList{"00 00 00 06 00 06 00 9E 2C 00 00 00"}
        << QStringList{"F 00 00 00 06 00 06 00 9E 2C | F 00 00 00"} << "";
    QTest::newRow("fallback start bytes A5 5A")
        << quint16(codec::kFallbackStartBytes) << QStringList{"A5 5A 00", "5A A5 00"}
        << QStringList{"F A5 5A 00", "U 5A A5 00"} << "";
    QTest::newRow("other start bytes") << quint16(0x3412) << QStringList{"12 34 01 AA 12 34 00"}
                                       << QStringList{"F 12 34 01 AA | F 12 34 00"} << "";
}

void TestReceive::arrivals()
{
    QFETCH(quint16, start);
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, rows);
    QFETCH(QString, held);

    ReceiveFramer framer;
    QByteArray fed;
    QVector<ReceivedRow> all;
    for (int i = 0; i < chunks.size(); ++i) {
        const QByteArray bytes = bytesOf(chunks.at(i));
        fed += bytes;
        const QVector<ReceivedRow> got = framer.feed(bytes, start).toVector();
        all += got;
        QCOMPARE(describe(got), rows.at(i));
    }
    QCOMPARE(codec::hexBytes(framer.buffer()).trimmed(), held);
    QCOMPARE(bytesOfRows(all) + framer.buffer(), fed);
}

void TestReceive::quiet_data()
{
    QTest::addColumn<quint16>("start");
    // Reads, "quiet" where the line falls quiet, "stale" where it stays silent long enough to
    // cut a frame that stopped short, "close" where the port closes.
    QTest::addColumn<QStringList>("events");
    // The rows logged after each event, "" when none.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("held");

    const quint16 s = kDefaultStart;
    QTest::newRow("a lone byte") << s << QStringList{"06", "quiet"} << QStringList{"", "U 06"}
                                 << "";
    QTest::newRow("a lone byte before a frame") << s << QStringList{"06", "quiet", "5A A5 01 00"}
                                                << QStringList{"", "U 06", "F 5A A5 01 00"} << "";
    QTest::newRow("a lone byte with a frame in the same gather")
        << s << QStringList{"06", "5A A5 01 00", "quiet"} << QStringList{"", "U 06 5A A5 01 00", ""}
        << "";
    QTest::newRow("a lone first start byte waits one period more")
        << s << QStringList{"5A", "quiet", "quiet"} << QStringList{"", "", "U 5A"} << "";
    QTest::newRow("a lone first start byte, then the rest of its frame")
        << s << QStringList{"5A", "quiet", "A5 01 00"} << QStringList{"", "", "F 5A A5 01 00"}
        << "";
    QTest::newRow("a frame and a stray byte")
        << s << QStringList{"5A A5 01 00 FF", "quiet"} << QStringList{"", "F 5A A5 01 00 FF"} << "";
    QTest::newRow("a frame ending CR LF") << s << QStringList{"5A A5 02 01 02 0D 0A", "quiet"}
                                          << QStringList{"", "F 5A A5 02 01 02 0D 0A"} << "";
    QTest::newRow("a frame and a first start byte")
        << s << QStringList{"5A A5 01 00 5A", "quiet", "A5 00"}
        << QStringList{"F 5A A5 01 00", "", "F 5A A5 00"} << "";
    QTest::newRow("a frame and a first start byte that stays alone")
        << s << QStringList{"5A A5 01 00 5A", "quiet", "quiet"}
        << QStringList{"F 5A A5 01 00", "", "U 5A"} << "";
    QTest::newRow("a frame, a stray byte and a first start byte")
        << s << QStringList{"5A A5 01 00 FF 5A", "quiet", "quiet"}
        << QStringList{"", "", "F 5A A5 01 00 FF 5A"} << "";
    QTest::newRow("an unfinished frame waits") << s << QStringList{"5A A5 05 01", "quiet", "quiet"}
                                               << QStringList{"", "", ""} << "5A A5 05 01";
    QTest::newRow("start bytes alone wait")
        << s << QStringList{"5A A5", "quiet"} << QStringList{"", ""} << "5A A5";
    QTest::newRow("frames before an unfinished one are logged")
        << s << QStringList{"5A A5 00 5A A5 01 00 FF 5A A5 03 01", "quiet", "02 03"}
        << QStringList{"F 5A A5 00 | F 5A A5 01 00 FF", "", "F 5A A5 03 01 02 03"} << "";
    QTest::newRow("start bytes where a length byte should be begin a frame")
        << s << QStringList{"5A A5 00 5A A5 5A A5 01 00", "quiet"} << QStringList{"F 5A A5 00", ""}
        << "5A A5 5A A5 01 00";
    QTest::newRow("equal start bytes overlapping a frame")
        << quint16(0x0000) << QStringList{"00 00 00 06 00 06 00 9E 2C 00", "quiet", "quiet"}
        << QStringList{"", "", "F 00 00 00 06 00 06 00 9E 2C 00"} << "";
    QTest::newRow("a quiet line with nothing held")
        << s << QStringList{"quiet"} << QStringList{""} << "";

    // A long silence ("stale") logs everything: a frame that stopped short is cut before the
    // start bytes inside it, and what follows is read anew.
    const QString reply = "5A A5 07 01 03 02 00 2A 39 85";
    QTest::newRow("a length byte that lies hides no replies")
        << s << QStringList{"5A A5 C8 01 " + reply + " " + reply, "quiet", "stale"}
        << QStringList{"", "", "F 5A A5 C8 01 | F " + reply + " | F " + reply} << "";
    QTest::newRow("a lying length byte before a reply that has begun")
        << s << QStringList{"5A A5 C8 01 " + reply + " 5A A5 07 01", "stale"}
        << QStringList{"", "F 5A A5 C8 01 | F " + reply + " | F 5A A5 07 01"} << "";
    QTest::newRow("two lying length bytes")
        << s << QStringList{"5A A5 C8 01 5A A5 30 02 " + reply, "stale"}
        << QStringList{"", "F 5A A5 C8 01 | F 5A A5 30 02 | F " + reply} << "";
    QTest::newRow("a frame cut off, with no start bytes inside")
        << s << QStringList{"5A A5 05 01 02", "stale"} << QStringList{"", "F 5A A5 05 01 02"} << "";
    QTest::newRow("start bytes alone, after a long silence")
        << s << QStringList{"5A A5", "stale"} << QStringList{"", "F 5A A5"} << "";
    QTest::newRow("a long silence logs what trails a frame and a lone byte")
        << s << QStringList{"5A A5 01 00 FF 5A", "stale", "06", "stale"}
        << QStringList{"", "F 5A A5 01 00 FF 5A", "", "U 06"} << "";
    QTest::newRow("start bytes where a length byte should be, after a long silence")
        << s << QStringList{"5A A5 5A A5 01 00", "stale"}
        << QStringList{"", "F 5A A5 | F 5A A5 01 00"} << "";
    QTest::newRow("a long silence with nothing held")
        << s << QStringList{"stale"} << QStringList{""} << "";

    // The port's close logs everything, an unfinished frame as it stands: nothing of one
    // opening is joined to the next.
    QTest::newRow("a frame begun before a close")
        << s << QStringList{"5A A5 09 01", "close", "5A A5 03 01 02 03", "5A A5 03 04 05 06"}
        << QStringList{"", "F 5A A5 09 01", "F 5A A5 03 01 02 03", "F 5A A5 03 04 05 06"} << "";
    QTest::newRow("a close keeps the start bytes inside an unfinished frame")
        << s << QStringList{"5A A5 C8 01 " + reply, "close"}
        << QStringList{"", "F 5A A5 C8 01 " + reply} << "";
    QTest::newRow("a close logs a frame, its trailing bytes and a lone byte")
        << s << QStringList{"5A A5 01 00 0D 0A", "close", "06", "close"}
        << QStringList{"", "F 5A A5 01 00 0D 0A", "", "U 06"} << "";
    QTest::newRow("a close logs a lone first start byte")
        << s << QStringList{"5A A5 00 5A", "close", "A5 00"}
        << QStringList{"F 5A A5 00", "U 5A", "U A5 00"} << "";
}

void TestReceive::quiet()
{
    QFETCH(quint16, start);
    QFETCH(QStringList, events);
    QFETCH(QStringList, rows);
    QFETCH(QString, held);

    ReceiveFramer framer;
    QByteArray fed;
    QVector<ReceivedRow> all;
    for (int i = 0; i < events.size(); ++i) {
        QVector<ReceivedRow> got;
        if (events.at(i) == QLatin1String("quiet")) {
            got = framer.flushQuiet(start).toVector();
        } else if (events.at(i) == QLatin1String("stale")) {
            got = framer.flushStale(start).toVector();
            QVERIFY(framer.buffer().isEmpty() && !framer.heldForQuiet());
        } else if (events.at(i) == QLatin1String("close")) {
            got = framer.flushAll(start).toVector();
            QVERIFY(framer.buffer().isEmpty() && !framer.heldForQuiet());
        } else {
            fed += bytesOf(events.at(i));
            got = framer.feed(bytesOf(events.at(i)), start).toVector();
        }
        all += got;
        QVERIFY2(describe(got) == rows.at(i),
                 qPrintable(QStringLiteral("after %1: %2").arg(events.at(i), describe(got))));
    }
    QCOMPARE(codec::hexBytes(framer.buffer()).trimmed(), held);
    QCOMPARE(bytesOfRows(all) + framer.buffer(), fed);
}

void TestReceive::longFrames_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("readSize");
    // The sizes of the rows, in order, once the line has fallen quiet.
    QTest::addColumn<QVector<int>>("rowSizes");

    // Payloads over 255 bytes: the length byte counts modulo 256, so the frame is read as
    // shorter than it is and the rest trails it until the next start bytes.
    const QByteArray next = bytesOf("5A A5 01 07");
    const QByteArray f300 = frame(QByteArray(300, char(0x11)));
    QTest::newRow("300 bytes alone") << f300 << f300.size() << QVector<int>{303};
    QTest::newRow("300 bytes, then a frame") << f300 + next << 1000 << QVector<int>{303, 4};
    QTest::newRow("300 bytes in pieces, then a frame") << f300 + next << 7 << QVector<int>{303, 4};
    QByteArray f4093 = frame(QByteArray(4092, char(0x11)) + char(0x5A));
    QTest::newRow("4093 bytes alone") << f4093 << 1000 << QVector<int>{4096};
    QTest::newRow("4093 bytes, then a frame, in one read")
        << f4093 + next << f4093.size() + 4 << QVector<int>{4096, 4};
    QTest::newRow("4093 bytes ending in a start byte, then a frame, in pieces")
        << f4093 + next << 1024 << QVector<int>{4096, 4};
    // Start bytes past where the length byte says a long frame ends cut it there.
    QByteArray cutLong =
        frame(QByteArray(100, char(0x11)) + bytesOf("5A A5 02") + QByteArray(200, char(0x22)));
    QTest::newRow("start bytes past a long frame's length")
        << cutLong + next << 64 << QVector<int>{103, 203, 4};
}

void TestReceive::longFrames()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, readSize);
    QFETCH(QVector<int>, rowSizes);

    ReceiveFramer framer;
    QVector<ReceivedRow> rows;
    for (int at = 0; at < stream.size(); at += readSize)
        rows += framer.feed(stream.mid(at, readSize), kDefaultStart).toVector();
    // Long enough quiet for a last byte that may begin start bytes to be logged too.
    rows += framer.flushQuiet(kDefaultStart).toVector();
    rows += framer.flushQuiet(kDefaultStart).toVector();
    QCOMPARE(bytesOfRows(rows) + framer.buffer(), stream);
    QVector<int> sizes;
    for (const ReceivedRow &row : qAsConst(rows)) {
        QVERIFY2(row.framed, qPrintable(describe(row)));
        sizes << row.bytes.size();
    }
    QCOMPARE(sizes, rowSizes);
    QVERIFY(framer.buffer().isEmpty());
}

void TestReceive::splitHexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("two frames") << "5A A5 01 00 5A A5 02 01 02 " << true
                                << QStringList{"5A A5 01 00 ", "5A A5 02 01 02 "};
    QTest::newRow("last length byte missing") << "5A A5 01 00 5A A5 " << false << QStringList{};
    QTest::newRow("last frame short") << "5A A5 01 00 5A A5 02 01 " << false << QStringList{};
    QTest::newRow("last frame long") << "5A A5 01 00 5A A5 00 01 " << false << QStringList{};
    QTest::newRow("stray byte stays with its frame")
        << "5A A5 01 00 FF 5A A5 00 " << true << QStringList{"5A A5 01 00 FF ", "5A A5 00 "};
    QTest::newRow("no start bytes") << "11 22 33 " << false << QStringList{};
}

void TestReceive::splitHexText()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    QFETCH(QStringList, pieces);

    const auto got = reference::splitHexFrames(text, QStringLiteral("5A A5"));
    QCOMPARE(got.has_value(), cut);
    if (cut)
        QCOMPARE(*got, pieces);

    // The byte-wise cut gives the same pieces.
    const auto bytePieces = serial::splitFrames(bytesOf(text), bytesOf("5A A5"));
    QCOMPARE(bytePieces.has_value(), cut);
    if (cut) {
        QStringList asText;
        for (const QByteArray &piece : *bytePieces)
            asText << codec::hexBytes(piece);
        QCOMPARE(asText, pieces);
    }
}

void TestReceive::cutReadOn_data()
{
    QTest::addColumn<quint16>("start");
    QTest::addColumn<QString>("bytes");

    const quint16 s = kDefaultStart;
    QTest::newRow("frames back to back") << s << "5A A5 01 00 5A A5 02 01 02 5A A5 00";
    QTest::newRow("stray bytes and a split start") << s << "5A A5 01 00 FF 5A 5A A5 00 A5 5A A5";
    QTest::newRow("start bytes inside a payload") << s << "5A A5 04 5A A5 5A A5 5A A5 01 00";
    QTest::newRow("unfinished last frame") << s << "5A A5 00 5A A5 09 01 02";
    QTest::newRow("equal start bytes") << quint16(0x0000) << "00 00 00 06 00 06 00 9E 2C 00 00 00";
}

void TestReceive::cutReadOn()
{
    // The framer cuts its buffer on from where the last cut stopped as bytes come: however the
    // bytes arrive, that ends as the cut of all of them at once.
    QFETCH(quint16, start);
    QFETCH(QString, bytes);
    const QByteArray all = bytesOf(bytes);
    const QByteArray startBytes = codec::startBytesOnWire(start);
    const serial::FrameCut whole = serial::cutFrames(all, startBytes);
    for (int first = 1; first < all.size(); ++first) {
        for (int second = first; second <= all.size(); ++second) {
            serial::FrameCut cut = serial::cutFrames(all.left(first), startBytes);
            serial::cutFramesOn(all.left(second), startBytes, cut);
            serial::cutFramesOn(all, startBytes, cut);
            const QString at = QStringLiteral("after %1 and %2 bytes").arg(first).arg(second);
            QVERIFY2(cut.starts == whole.starts, qPrintable(at));
            QVERIFY2(cut.size == whole.size && cut.lastComplete == whole.lastComplete &&
                         cut.endsWithFrame == whole.endsWithFrame,
                     qPrintable(at));
        }
    }
}

void TestReceive::matchesHexTextModel()
{
    // Random streams of frames, start bytes, stray bytes and noise, cut into random reads of at
    // least two bytes (the window reads no fewer), fed to both.
    QRandomGenerator random(20240611);
    const QString pattern = codec::startPattern(kDefaultStart);
    for (int round = 0; round < 3000; ++round) {
        QByteArray stream;
        const int parts = random.bounded(1, 8);
        for (int p = 0; p < parts; ++p) {
            switch (random.bounded(6)) {
            case 0:
            case 1: {
                QByteArray payload;
                const int n = random.bounded(0, 12);
                for (int i = 0; i < n; ++i)
                    payload.append(char(random.bounded(256)));
                QByteArray f = bytesOf("5A A5");
                f.append(char(n));
                f += payload;
                stream += f;
                break;
            }
            case 2:
                stream += bytesOf("5A A5");
                break;
            case 3:
                stream.append(char(random.bounded(256)));
                break;
            case 4:
                stream += bytesOf("5A");
                break;
            default:
                stream += bytesOf(random.bounded(2) ? "A5 5A" : "5A A5 5A A5");
                break;
            }
        }
        if (stream.size() < 2)
            continue;
        ReceiveFramer framer;
        HexTextModel model;
        int at = 0;
        while (at < stream.size()) {
            int n = qMin(stream.size() - at, random.bounded(2, 10));
            if (stream.size() - at - n == 1)
                ++n; // no read of a lone byte
            const QByteArray chunk = stream.mid(at, n);
            at += n;
            const QVector<ReceivedRow> expected = model.feed(chunk, pattern);
            const QVector<ReceivedRow> got = framer.feed(chunk, kDefaultStart).toVector();
            QVERIFY2(got == expected, qPrintable(QStringLiteral("stream %1: got %2, model %3")
                                                     .arg(codec::hexBytes(stream), describe(got),
                                                          describe(expected))));
            QCOMPARE(framer.buffer(), model.buffer);
            QCOMPARE(framer.expected(), model.expected);
        }
    }
}

void TestReceive::overflow_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("readSize");
    // Rows that must be exactly one 11-byte frame each, in order (0: do not check).
    QTest::addColumn<int>("frames");
    // Whether every row must be a framed row beginning with the start bytes.
    QTest::addColumn<bool>("allFramed");

    // 11-byte frames whose reads never end on a frame boundary: each is logged by the read
    // that completes it, and a read larger than the room is taken in pieces.
    QByteArray flood;
    for (int i = 0; i < 1000; ++i)
        flood += frame(QByteArray::fromHex("F1") + QByteArray::number(10000 + i).left(5) +
                       QByteArray(2, 'x'));
    QTest::newRow("frames in reads off the boundaries") << flood << 400 << 1000 << true;
    QTest::newRow("one read larger than the buffer") << flood << flood.size() << 1000 << true;
    QTest::newRow("reads of 4096") << flood << 4096 << 1000 << true;

    // A frame followed by many bytes without start bytes: the full buffer is logged as that
    // frame's row, and what follows no longer begins with start bytes: unframed.
    QByteArray tail = bytesOf("5A A5 01 00") + QByteArray(9000, char(0x11));
    QTest::newRow("frame and no more start bytes") << tail << 1000 << 0 << false;
    QTest::newRow("frame and no more start bytes, one read") << tail << tail.size() << 0 << false;

    // Frames with a stray byte after each, all in one read.
    QByteArray strays;
    for (int i = 0; i < 800; ++i)
        strays += bytesOf("5A A5 02 01 02 EE");
    QTest::newRow("frames with stray bytes") << strays << 777 << 0 << true;
}

void TestReceive::overflow()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, readSize);
    QFETCH(int, frames);
    QFETCH(bool, allFramed);

    ReceiveFramer framer;
    QVector<ReceivedRow> rows;
    for (int at = 0; at < stream.size(); at += readSize) {
        rows += framer.feed(stream.mid(at, readSize), kDefaultStart).toVector();
        QVERIFY2(framer.buffer().size() <= ReceiveFramer::kCapacity,
                 qPrintable(QString::number(framer.buffer().size())));
    }
    // Never a byte dropped or doubled: the rows and what is held make the stream.
    QCOMPARE(bytesOfRows(rows) + framer.buffer(), stream);
    QVERIFY(!rows.isEmpty());
    QVERIFY2(rows.first().framed, qPrintable(describe(rows.first())));
    for (const ReceivedRow &row : qAsConst(rows)) {
        if (allFramed)
            QVERIFY2(row.framed && row.bytes.startsWith(bytesOf("5A A5")),
                     qPrintable(describe(row)));
        QVERIFY(row.bytes.size() <= ReceiveFramer::kCapacity);
    }
    if (frames > 0) {
        QCOMPARE(rows.size(), frames);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).bytes, stream.mid(i * 11, 11));
        QVERIFY(framer.buffer().isEmpty());
    }
}

void TestReceive::overflowKeepsSplitStartBytes()
{
    // The buffer fills up with the first start byte of the next frame as its last byte: that
    // byte is kept, so the next frame is still recognised when its second start byte arrives.
    ReceiveFramer framer;
    QByteArray first = bytesOf("5A A5 02 01 02") + QByteArray(4090, char(0x11));
    first.append(char(0x5A));
    QCOMPARE(first.size(), ReceiveFramer::kCapacity);
    QVERIFY(framer.feed(first, kDefaultStart).isEmpty());
    const QVector<ReceivedRow> rows = framer.feed(bytesOf("A5 01 07"), kDefaultStart).toVector();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).bytes, first.left(4095));
    QCOMPARE(describe(rows.at(1)), QStringLiteral("F 5A A5 01 07"));
}

void TestReceive::overflowAfterStartBytesChange()
{
    // A full buffer held under the old start bytes is unframed under the new ones: logged whole
    // and emptied, and the new bytes framed on their own.
    ReceiveFramer framer;
    const QByteArray held = bytesOf("5A A5 02 01 02") + QByteArray(4091, char(0x11));
    QVERIFY(framer.feed(held, kDefaultStart).isEmpty());
    const QVector<ReceivedRow> rows = framer.feed(bytesOf("12 34 00"), 0x3412).toVector();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).framed, false);
    QCOMPARE(rows.at(0).bytes, held);
    QCOMPARE(describe(rows.at(1)), QStringLiteral("F 12 34 00"));
}

QTEST_APPLESS_MAIN(TestReceive)
#include "tst_receive.moc"
