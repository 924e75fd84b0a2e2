// The bounded line queue that the capture and portolan-run's printed rows write through: what it
// takes within its limit, what a reader that took part of it leaves waiting, what giving up keeps
// and counts, and memory that stays bounded while a reader lags behind for good.
#include "files/linequeue.h"

#include <QtTest>

using files::LineQueue;

namespace {

QByteArray waitingText(const LineQueue &queue)
{
    return QByteArray(queue.waiting(), int(queue.waitingBytes()));
}

/// Queues `lines`, then lets the reader take `taken` bytes.
void fill(LineQueue &queue, const QList<QByteArray> &lines, qint64 taken)
{
    for (const QByteArray &line : lines)
        QVERIFY(queue.append(line));
    queue.taken(taken);
}

} // namespace

class TestLineQueue : public QObject
{
    Q_OBJECT

private slots:
    void limit_data();
    void limit();
    void drops_data();
    void drops();
    void laggingReaderHoldsBoundedMemory();
    void sizeText_data();
    void sizeText();
};

void TestLineQueue::limit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("bounded");
    QTest::addColumn<QList<QByteArray>>("queued");
    QTest::addColumn<qint64>("taken");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("accepted");

    // A line costs its bytes and its line feed.
    QTest::newRow("fits exactly") << qint64(10) << true << QList<QByteArray>{"abcd"} << qint64(0)
                                  << QByteArray("1234") << true;
    QTest::newRow("one byte over") << qint64(10) << true << QList<QByteArray>{"abcd"} << qint64(0)
                                   << QByteArray("12345") << false;
    QTest::newRow("an empty line is a byte")
        << qint64(1) << true << QList<QByteArray>{} << qint64(0) << QByteArray() << true;
    QTest::newRow("longer than the limit alone")
        << qint64(4) << true << QList<QByteArray>{} << qint64(0) << QByteArray("abcd") << false;
    // Only what waits counts: bytes the reader took make room.
    QTest::newRow("taken bytes make room") << qint64(10) << true << QList<QByteArray>{"abcd"}
                                           << qint64(3) << QByteArray("1234567") << true;
    QTest::newRow("taken bytes, still over") << qint64(10) << true << QList<QByteArray>{"abcd"}
                                             << qint64(3) << QByteArray("12345678") << false;
    QTest::newRow("unbounded takes any line") << qint64(4) << false << QList<QByteArray>{"abcdefgh"}
                                              << qint64(0) << QByteArray(1000, 'x') << true;
}

void TestLineQueue::limit()
{
    QFETCH(qint64, limit);
    QFETCH(bool, bounded);
    QFETCH(QList<QByteArray>, queued);
    QFETCH(qint64, taken);
    QFETCH(QByteArray, line);
    QFETCH(bool, accepted);

    LineQueue queue(limit);
    queue.setBounded(bounded);
    fill(queue, queued, taken);
    const QByteArray before = waitingText(queue);
    QCOMPARE(queue.append(line), accepted);
    // A refused line leaves nothing of itself behind.
    QCOMPARE(waitingText(queue), accepted ? before + line + '\n' : before);
}

void TestLineQueue::drops_data()
{
    QTest::addColumn<QList<QByteArray>>("queued");
    QTest::addColumn<qint64>("taken");
    QTest::addColumn<QByteArray>("keptAfterStop");
    QTest::addColumn<qint64>("droppedByStop");
    QTest::addColumn<qint64>("droppedByDropAll");

    const QList<QByteArray> three{"one", "two", "three"}; // "one\ntwo\nthree\n"
    QTest::newRow("nothing taken") << three << qint64(0) << QByteArray() << qint64(3) << qint64(3);
    QTest::newRow("inside the first line")
        << three << qint64(2) << QByteArray("e\n") << qint64(2) << qint64(3);
    QTest::newRow("the first line whole")
        << three << qint64(4) << QByteArray() << qint64(2) << qint64(2);
    QTest::newRow("the last line begun")
        << three << qint64(9) << QByteArray("hree\n") << qint64(0) << qint64(1);
    QTest::newRow("all taken") << three << qint64(14) << QByteArray() << qint64(0) << qint64(0);
    QTest::newRow("empty lines") << QList<QByteArray>{"", "", "x"} << qint64(1) << QByteArray()
                                 << qint64(2) << qint64(2);
    QTest::newRow("nothing queued")
        << QList<QByteArray>{} << qint64(0) << QByteArray() << qint64(0) << qint64(0);
}

void TestLineQueue::drops()
{
    QFETCH(QList<QByteArray>, queued);
    QFETCH(qint64, taken);
    QFETCH(QByteArray, keptAfterStop);
    QFETCH(qint64, droppedByStop);
    QFETCH(qint64, droppedByDropAll);

    // Giving up: the rest of a line begun still goes out, the lines not begun are counted.
    LineQueue stopped(1000);
    fill(stopped, queued, taken);
    QCOMPARE(stopped.dropNotBegun(), droppedByStop);
    QCOMPARE(waitingText(stopped), keptAfterStop);
    QCOMPARE(stopped.isEmpty(), keptAfterStop.isEmpty());

    // A failed write: nothing more goes out, and a line begun did not arrive whole.
    LineQueue failed(1000);
    fill(failed, queued, taken);
    QCOMPARE(failed.dropAll(), droppedByDropAll);
    QVERIFY(failed.isEmpty());
    QCOMPARE(failed.waitingBytes(), qint64(0));
}

void TestLineQueue::laggingReaderHoldsBoundedMemory()
{
    // A reader that takes half of what waits, round after round, never catches up: the bytes
    // it took are dropped from the front as it goes, whole lines only, so the queue's memory
    // stays near its limit however long it lasts, and every byte comes out in order.
    constexpr qint64 kLimit = qint64(1) << 20;
    LineQueue queue(kLimit);
    QByteArray expected;
    QByteArray received;
    int next = 0;
    qint64 mostHeld = 0;
    for (int round = 0; round < 40; ++round) {
        for (;;) {
            const QByteArray line = QByteArray::number(next).rightJustified(97, '.');
            if (!queue.append(line))
                break;
            expected += line + '\n';
            ++next;
        }
        const qint64 n = queue.waitingBytes() / 2 + 13; // mostly inside a line
        received.append(queue.waiting(), int(n));
        queue.taken(n);
        mostHeld = qMax(mostHeld, queue.heldBytes());
    }
    QVERIFY2(mostHeld <= 4 * kLimit, qPrintable(QString::number(mostHeld)));

    // What stopping keeps is still the rest of the line the reader is in.
    const QByteArray begun = waitingText(queue).left(waitingText(queue).indexOf('\n') + 1);
    const qint64 notBegun = waitingText(queue).count('\n') - 1;
    QCOMPARE(queue.dropNotBegun(), notBegun);
    QCOMPARE(waitingText(queue), begun);
    received += begun;
    QCOMPARE(received, expected.left(received.size()));
    QVERIFY(received.endsWith('\n'));
}

void TestLineQueue::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole megabytes") << qint64(64) * 1024 * 1024 << QStringLiteral("64 MB");
    QTest::newRow("kilobytes") << qint64(8) * 1024 << QStringLiteral("8 KB");
    QTest::newRow("rounded up") << qint64(8) * 1024 + 1 << QStringLiteral("9 KB");
    QTest::newRow("not whole megabytes") << qint64(1024) * 1024 + 1024 << QStringLiteral("1025 KB");
}

void TestLineQueue::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(LineQueue::sizeText(bytes), text);
}

QTEST_GUILESS_MAIN(TestLineQueue)
#include "tst_linequeue.moc"
