// The message log's store: rows written as short records in a byte stream read back exactly,
// whatever their time steps, sizes and flags, in any order, across index groups and chunks;
// rows logged again, skipped rows, and the log's clear.

#include "codec/hextext.h"
#include "files/messagelogmodel.h"
#include "files/messagelogstore.h"

#include <QRandomGenerator>
#include <QtTest>

using files::LogRow;
using files::LogStore;
using Kind = files::MessageLogModel::Kind;
using codec::CrcVerdict;

namespace {

constexpr qint64 kNow = 1781000000000000; // microseconds: a day in 2026

struct Logged
{
    LogRow row;
    QByteArray bytes;
};

Logged logged(qint64 timeUs, const QByteArray &bytes, Kind kind = Kind::Receive, bool crc = true,
              bool textual = false, CrcVerdict verdict = CrcVerdict::Good)
{
    Logged l;
    l.row.timeUs = timeUs;
    l.row.kind = kind;
    l.row.crc = crc;
    l.row.textual = textual;
    l.row.crcCheck = verdict;
    l.bytes = bytes;
    return l;
}

/// `size` bytes that differ from row to row, so a row read from the wrong place shows.
QByteArray patterned(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7) & 0xFF);
    return bytes;
}

void put(LogStore &store, int index, const Logged &l)
{
    store.put(index, l.row, l.bytes.constData(), l.bytes.size());
}

/// What differs between row `index` of `store` and `expected`; empty when nothing does.
QString difference(const LogStore &store, int index, const Logged &expected)
{
    const LogRow r = store.row(index);
    const LogRow &e = expected.row;
    QStringList diffs;
    if (r.timeUs != e.timeUs)
        diffs << QString("time %1, not %2").arg(r.timeUs).arg(e.timeUs);
    if (r.kind != e.kind)
        diffs << QString("kind %1, not %2").arg(int(r.kind)).arg(int(e.kind));
    if (r.crc != e.crc || r.textual != e.textual)
        diffs << QString("crc/text %1/%2").arg(r.crc).arg(r.textual);
    if (r.crcCheck != e.crcCheck)
        diffs << QString("verdict %1, not %2").arg(int(r.crcCheck)).arg(int(e.crcCheck));
    if (r.size != expected.bytes.size())
        diffs << QString("size %1, not %2").arg(r.size).arg(expected.bytes.size());
    else if (store.bytes(r) != expected.bytes)
        diffs << QString("other bytes");
    if (diffs.isEmpty())
        return QString();
    return QString("row %1: %2").arg(index).arg(diffs.join(", "));
}

#define VERIFY_ROW(store, index, expected)                                                         \
    do {                                                                                           \
        const QString diff = difference(store, index, expected);                                   \
        QVERIFY2(diff.isEmpty(), qPrintable(diff));                                                \
    } while (false)

/// Every row read back in order, backwards, and in a shuffled order.
void verifyAll(const LogStore &store, const QVector<Logged> &rows)
{
    QCOMPARE(store.rowCount(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
        VERIFY_ROW(store, i, rows[i]);
    for (int i = rows.size() - 1; i >= 0; --i)
        VERIFY_ROW(store, i, rows[i]);
    QRandomGenerator random(7);
    for (int n = 0; n < rows.size(); ++n) {
        const int i = int(random.bounded(rows.size()));
        VERIFY_ROW(store, i, rows[i]);
    }
}

} // namespace

class TestLogStore : public QObject
{
    Q_OBJECT

private slots:
    void timeSteps_data();
    void timeSteps();
    void sizes_data();
    void sizes();
    void everyFlagCombination();
    void manyRowsAcrossGroupsAndChunks();
    void recordAcrossChunkEnd_data();
    void recordAcrossChunkEnd();
    void rowLoggedAgain();
    void skippedRowsAreEmpty();
    void emptyStore();
    void tenMillionRows();
    void modelClearThenLogAgain();
    void modelRowLoggedAgain();
};

void TestLogStore::timeSteps_data()
{
    QTest::addColumn<int>("lead"); // rows logged before, so the steps cross an index group
    QTest::addColumn<QList<qint64>>("steps");

    const QList<qint64> small{0, 0, 1, 127, 128, 255, 256};
    const QList<qint64> wide{16383, 16384, 65535, 65536, 1000000};
    const QList<qint64> jumps{3600LL * 1000000, qint64(1) << 40, 0, 1};
    const QList<qint64> back{-1, -128, -256, -65536, -3600LL * 1000000, 5, 0, -5};
    for (const int lead : {0, 61}) {
        const QByteArray at = lead ? " across a group" : "";
        QTest::newRow("same stamp and short steps" + at) << lead << small;
        QTest::newRow("two-byte steps and beyond" + at) << lead << wide;
        QTest::newRow("large jumps" + at) << lead << jumps;
        QTest::newRow("clock goes back" + at) << lead << back;
    }
}

void TestLogStore::timeSteps()
{
    QFETCH(int, lead);
    QFETCH(QList<qint64>, steps);

    LogStore store;
    QVector<Logged> rows;
    qint64 time = kNow;
    for (int i = 0; i < lead; ++i)
        rows << logged(time += 3, patterned(i % 12, i));
    for (const qint64 step : steps)
        rows << logged(time += step, patterned(11, rows.size()), Kind::Send);
    // The row after the steps reads from where they left off.
    rows << logged(time + 2, patterned(5, 99));
    for (int i = 0; i < rows.size(); ++i)
        put(store, i, rows[i]);
    verifyAll(store, rows);
}

void TestLogStore::sizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("textual");

    for (const int size : {0, 1, 254, 255, 256, 4096, 70000}) {
        QTest::addRow("%d bytes", size) << size << false;
        QTest::addRow("text of %d bytes", size) << size << true;
    }
    QTest::newRow("the largest a row holds") << int(files::kMaxStoredBytes) << false;
}

void TestLogStore::sizes()
{
    QFETCH(int, size);
    QFETCH(bool, textual);

    LogStore store;
    QVector<Logged> rows;
    // Rows around it: a wrong size would put the next record in the wrong place.
    for (int i = 0; i < 3; ++i) {
        const Kind kind = i == 1 ? Kind::Unframed : Kind::Send;
        rows << logged(kNow + i, patterned(i == 1 ? size : 10, i), kind, true, i == 1 && textual);
    }
    for (int i = 0; i < rows.size(); ++i)
        put(store, i, rows[i]);
    verifyAll(store, rows);
}

void TestLogStore::everyFlagCombination()
{
    LogStore store;
    QVector<Logged> rows;
    for (const Kind kind : {Kind::Empty, Kind::Send, Kind::Receive, Kind::Unframed}) {
        for (const bool crc : {false, true}) {
            for (const bool textual : {false, true}) {
                for (const CrcVerdict verdict :
                     {CrcVerdict::NotJudged, CrcVerdict::Good, CrcVerdict::Bad})
                    rows << logged(kNow + rows.size() / 3, patterned(rows.size() % 9, rows.size()),
                                   kind, crc, textual, verdict);
            }
        }
    }
    for (int i = 0; i < rows.size(); ++i)
        put(store, i, rows[i]);
    verifyAll(store, rows);
}

void TestLogStore::manyRowsAcrossGroupsAndChunks()
{
    // About 4 MiB of rows: every size class, every time form, many groups and chunks.
    LogStore store;
    QVector<Logged> rows;
    QRandomGenerator random(1);
    qint64 time = kNow;
    const qint64 stepClasses[] = {0, 200, 60000, 5000000};
    for (int i = 0; i < 40000; ++i) {
        const qint64 step = qint64(random.bounded(quint32(stepClasses[random.bounded(4)] + 1)));
        time += random.bounded(20) == 0 ? -step : step;
        const int size = random.bounded(5) == 0 ? int(random.bounded(1000)) : 11;
        rows << logged(time, patterned(size, i), Kind(1 + i % 3), i % 5 != 0, false,
                       CrcVerdict(i % 3));
        put(store, i, rows.last());
    }
    QVERIFY(store.streamBytes() > 3 * files::kBytesPerChunk);
    verifyAll(store, rows);
    // The rows on both sides of each group's first row, read after rows far away.
    for (int group = 1; group < rows.size() / files::kRowsPerGroup; group += 97) {
        const int first = group * files::kRowsPerGroup;
        for (const int i : {first, first - 1, rows.size() - 1, first + 1, 0, first})
            VERIFY_ROW(store, i, rows[i]);
    }
}

void TestLogStore::recordAcrossChunkEnd_data()
{
    QTest::addColumn<int>("before"); // bytes left in the first chunk for the record
    for (int left = 0; left <= 16; ++left)
        QTest::addRow("%d bytes left", left) << left;
}

void TestLogStore::recordAcrossChunkEnd()
{
    QFETCH(int, before);

    LogStore store;
    QVector<Logged> rows;
    rows << logged(kNow, patterned(3, 0));
    put(store, 0, rows.last());
    // A row at the same time, with a long size: its record head is five bytes.
    const int filler = int(files::kBytesPerChunk - before - store.streamBytes() - 5);
    rows << logged(kNow, patterned(filler, 1));
    put(store, 1, rows.last());
    QCOMPARE(store.streamBytes(), files::kBytesPerChunk - before);
    // Then the longest head: a time step back of many bytes and a long size.
    rows << logged(kNow - (qint64(1) << 50), patterned(300, 2), Kind::Send, false, true,
                   CrcVerdict::Bad);
    rows << logged(kNow, patterned(11, 3));
    for (int i = 2; i < rows.size(); ++i)
        put(store, i, rows[i]);
    verifyAll(store, rows);
}

void TestLogStore::rowLoggedAgain()
{
    LogStore store;
    QVector<Logged> rows;
    for (int i = 0; i < 200; ++i) {
        rows << logged(kNow + qint64(i) * 100, patterned(11, i));
        put(store, i, rows.last());
    }
    // Logged again: another time, kind, size and bytes; its neighbours keep theirs.
    for (const int i : {5, 64, 199}) {
        rows[i] = logged(kNow - 1000000 + i, patterned(300, 1000 + i), Kind::Unframed, false, true,
                         CrcVerdict::NotJudged);
        put(store, i, rows[i]);
    }
    verifyAll(store, rows);
    // Rows logged after it follow the last row in order, not the one logged again.
    for (int i = 200; i < 300; ++i) {
        rows << logged(kNow + qint64(i) * 100, patterned(11, i));
        put(store, i, rows.last());
    }
    rows[5] = logged(kNow + 7, QByteArray(), Kind::Send);
    put(store, 5, rows[5]);
    verifyAll(store, rows);
}

void TestLogStore::skippedRowsAreEmpty()
{
    LogStore store;
    QVector<Logged> rows(70, Logged());
    rows << logged(kNow, patterned(11, 70)) << logged(kNow + 1, patterned(10, 71));
    put(store, 70, rows[70]);
    put(store, 71, rows[71]);
    verifyAll(store, rows);
}

void TestLogStore::emptyStore()
{
    const LogStore store;
    QCOMPARE(store.rowCount(), 0);
    QCOMPARE(store.streamBytes(), qint64(0));
    for (const int i : {-1, 0, 5}) {
        const LogRow r = store.row(i);
        QCOMPARE(r.kind, Kind::Empty);
        QCOMPARE(r.timeUs, qint64(0));
        QCOMPARE(r.size, 0);
    }
}

void TestLogStore::tenMillionRows()
{
    // Rows of no bytes: the records alone, a few bytes each.
    constexpr int kRows = 10000000;
    LogStore store;
    auto timeOf = [](int i) { return kNow + qint64(i) * 3 / 2; }; // steps of 1 and 2
    for (int i = 0; i < kRows; ++i) {
        LogRow r;
        r.timeUs = timeOf(i);
        r.kind = Kind(1 + i % 3);
        store.put(i, r, nullptr, 0);
    }
    QCOMPARE(store.rowCount(), kRows);
    // Less than four bytes a row all told: the log's goal leaves the store that much.
    QVERIFY2(store.memoryBytes() < 4LL * kRows, qPrintable(QString::number(store.memoryBytes())));
    QRandomGenerator random(3);
    QList<int> probes{0, 1, kRows - 64, kRows - 65, kRows - 1, kRows - 2};
    for (int n = 0; n < 1000; ++n)
        probes << int(random.bounded(kRows));
    for (const int i : probes) {
        const LogRow r = store.row(i);
        QCOMPARE(r.timeUs, timeOf(i));
        QCOMPARE(r.kind, Kind(1 + i % 3));
        QCOMPARE(r.size, 0);
    }
}

void TestLogStore::modelClearThenLogAgain()
{
    files::MessageLogModel model;
    const QByteArray frame = QByteArray::fromHex("5AA5060102030404AB");
    for (int i = 0; i < 100; ++i)
        model.setRow(model.takeRow(), Kind::Send, frame, true, kNow + i);
    model.clearCells();
    QCOMPARE(model.timeUs(0), qint64(0));
    const QByteArray other = QByteArray::fromHex("5AA50501FF");
    for (int i = 0; i < 70; ++i)
        model.setRow(model.takeRow(), Kind::Unframed, other, false, kNow + 5000 + qint64(i) * 2);
    QCOMPARE(model.rows(), 100);
    for (const int i : {0, 63, 64, 69}) {
        QCOMPARE(model.kind(i), Kind::Unframed);
        QCOMPARE(model.timeUs(i), kNow + 5000 + qint64(i) * 2);
        QCOMPARE(model.cellText(i, files::MessageLogModel::kDataColumn), codec::hexBytes(other));
    }
    for (const int i : {70, 99}) {
        QCOMPARE(model.kind(i), Kind::Empty);
        QCOMPARE(model.timeUs(i), qint64(0));
        QCOMPARE(model.rowTexts(i), (QStringList{"", "", "", "", "", ""}));
    }
}

void TestLogStore::modelRowLoggedAgain()
{
    // The window's log writes a row it logged before: that row shows the new frame, its
    // neighbours theirs, and the rows logged after it keep their time stamps.
    files::MessageLogModel model;
    const QByteArray frame = QByteArray::fromHex("5AA508010300000001840A");
    for (int i = 0; i < 130; ++i)
        model.setRow(model.takeRow(), Kind::Send, frame, true, kNow + i);
    const QByteArray bad = QByteArray::fromHex("5AA507010302000179FF");
    model.setRow(64, Kind::Receive, bad, true, kNow - 1);
    model.setTextRow(65, Kind::Send, "not hex", false, kNow + 1000);
    QCOMPARE(model.timeUs(64), kNow - 1);
    QCOMPARE(model.crcCheck(64).verdict, CrcVerdict::Bad);
    QCOMPARE(model.logLine(64), QString("Receive 5A A5  07  01  03 02 00 01  79 FF "));
    QCOMPARE(model.cellText(65, 0), QString("Send"));
    QCOMPARE(model.cellText(65, 1), QString("not h"));
    for (const int i : {63, 66, 129}) {
        QCOMPARE(model.timeUs(i), kNow + i);
        QCOMPARE(model.kind(i), Kind::Send);
        QCOMPARE(model.logLine(i), QString("Send 5A A5  08  01  03 00 00 00 01  84 0A "));
    }
    model.setRow(model.takeRow(), Kind::Send, frame, true, kNow + 130);
    QCOMPARE(model.timeUs(130), kNow + 130);
}

QTEST_APPLESS_MAIN(TestLogStore)
#include "tst_logstore.moc"
