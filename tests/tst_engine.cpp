// The sending engine against a fake link and a fake clock: what it writes and when, and what it
// tells, for one row, all rows, both loop modes with delay rows, a write that stalls, a slow
// line, a hang-up in a pass, a stop in a pass and in a delay, and a bad text in a pass.

#include "send/engine.h"
#include "support/faketime.h"

#include <QtTest>
#include <deque>
#include <map>

using sending::Engine;
using sending::Notice;

namespace {

/// A port that takes what it is handed and lets it leave when the test says: at once (the next
/// time the clock moves), never (a device that does not read), or a given number of bytes per
/// ms.
class FakeLink final : public sending::Link
{
public:
    enum class Line { Instant, Never, Slow };

    explicit FakeLink(FakeTime &time) : m_time(time) {}

    bool isOpen() const override { return m_open; }
    sending::WriteStatus write(const QByteArray &bytes, const QVector<int> &rowSizes) override
    {
        if (!m_open)
            return sending::WriteStatus::NotOpen;
        if (m_gone)
            return sending::WriteStatus::PortGone;
        int from = 0;
        for (const int size : rowSizes) {
            m_rows.push_back({m_handed + from + size, bytes.mid(from, size)});
            from += size;
        }
        m_handed += bytes.size();
        *log << QStringLiteral("w%1@%2").arg(names(bytes, rowSizes)).arg(ms());
        return sending::WriteStatus::Handed;
    }
    qint64 bytesWaiting() const override { return m_handed - m_left; }
    qint64 bytesHanded() const override { return m_handed; }
    bool rowsReportedUpTo(qint64 end) const override
    {
        return m_rows.empty() || m_rows.front().end > end;
    }
    qint64 lastRowsSentNs() const override { return m_lastSentNs; }

    /// Lets bytes leave as the line takes them over `elapsedNs`; reports the rows that left.
    void move(qint64 elapsedNs)
    {
        if (line == Line::Instant) {
            m_left = m_handed;
        } else if (line == Line::Slow && m_left < m_handed) {
            m_credit += elapsedNs * bytesPer10s;
            const qint64 bytes = m_credit / (10000 * kMs);
            m_credit -= bytes * 10000 * kMs;
            m_left = qMin(m_handed, m_left + bytes);
        }
        QVector<QByteArray> sent;
        while (!m_rows.empty() && m_rows.front().end <= m_left) {
            sent << m_rows.front().bytes;
            m_rows.pop_front();
        }
        if (!sent.isEmpty()) {
            m_lastSentNs = m_time.now;
            emit rowsSent(sent);
        }
    }

    QString ms() const { return QString::number((m_time.now - m_time.t0) / kMs); }

    /// A run's rows as their payloads (the bytes after the length byte), joined by "+".
    static QString names(const QByteArray &bytes, const QVector<int> &rowSizes)
    {
        QStringList out;
        int from = 0;
        for (const int size : rowSizes) {
            out << QString::fromLatin1(bytes.mid(from + 3, size - 3).toHex().toUpper());
            from += size;
        }
        return out.join('+');
    }

    Line line = Line::Instant;
    qint64 bytesPer10s = 4;
    bool m_open = true;
    bool m_gone = false;
    QStringList *log = nullptr; ///< where writes are written down

private:
    struct Row
    {
        qint64 end;
        QByteArray bytes;
    };
    FakeTime &m_time;
    std::deque<Row> m_rows;
    qint64 m_handed = 0;
    qint64 m_left = 0;
    qint64 m_lastSentNs = 0;
    qint64 m_credit = 0;
};

/// An engine on a fake link and clock, with what it did written down in order.
struct Bench
{
    FakeTime time;
    FakeLink link{time};
    Engine engine{link, time.clock(), time.wakers()};
    QStringList trace;

    Bench()
    {
        link.log = &trace;
        QObject::connect(&engine, &Engine::notice, [this](const Notice &notice) {
            const char *origin = notice.origin == sending::Origin::Action ? "action" : "pass";
            const QString text = notice.kind == Notice::Kind::PortGone
                                     ? QStringLiteral("gone")
                                     : sending::noticeText(notice).section(';', 0, 0);
            trace << QStringLiteral("%1:%2@%3").arg(origin, text).arg(link.ms());
        });
        QObject::connect(&engine, &Engine::runningChanged, [this](bool running) {
            trace << QStringLiteral("%1@%2").arg(running ? "run" : "idle", link.ms());
        });
        QObject::connect(&engine, &Engine::loopDone,
                         [this] { trace << QStringLiteral("done@%1").arg(link.ms()); });
    }

    /// Moves the clock to `ms` after the start, firing the wake-ups due on the way and letting
    /// the line take bytes.
    void runTo(qint64 ms)
    {
        const qint64 until = time.t0 + ms * kMs;
        for (int guard = 0; guard < 100000; ++guard) {
            link.move(0); // an instant line takes what was handed at once
            FakeTime::Waker *waker = time.due(until);
            const qint64 next = waker ? waker->m_deadline : until;
            const qint64 elapsed = next - time.now;
            time.now = next;
            link.move(elapsed);
            if (!waker)
                return;
            if (waker->m_deadline != next)
                continue; // set anew by the line's report
            waker->m_deadline = -1;
            waker->m_callback();
        }
        QFAIL("the engine keeps waking without the clock moving");
    }

    QString result() const { return trace.join(' '); }
};

sending::FrameValues noCrc()
{
    sending::FrameValues values;
    values.crc = false;
    return values;
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void actions_data();
    void actions();
    void loops_data();
    void loops();
    void sendOneDuringLoopStall();
    void tagsToldAsFramesLeave_data();
    void tagsToldAsFramesLeave();
};

void TestEngine::actions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one row") << "one" << QStringList{"0A0B"} << "instant" << true << "w0A0B@0";
    QTest::newRow("one row, port closed") << "one" << QStringList{"0A0B"} << "instant" << false
                                          << "action:Please open the Com Port!@0";
    QTest::newRow("one row, bad text")
        << "one" << QStringList{"010"} << "instant" << true << "action:Error3 command!@0";
    // Every frame of the checked rows in one write, each its own row; a text without a frame is
    // left out silently.
    QTest::newRow("all rows") << "all" << QStringList{"0A", "010", "0B0C"} << "instant" << true
                              << "w0A+0B0C@0";
    QTest::newRow("all rows, none with a frame")
        << "all" << QStringList{"010"} << "instant" << true << "action:Not thing to send!@0";
    // A device that reads nothing is told once the line has taken no byte for five seconds.
    QTest::newRow("one row, stalled")
        << "one" << QStringList{"0A0B"} << "never" << true
        << "w0A0B@0 action:Send failed: the device is not reading@5000";
    // A slow line that keeps taking bytes is no failure: 13 bytes, one every 2.5 s.
    QTest::newRow("one row, slow line") << "one" << QStringList{"01 02 03 04 05 06 07 08 09 0A"}
                                        << "slow" << true << "w0102030405060708090A@0";
}

void TestEngine::actions()
{
    QFETCH(QString, action);
    QFETCH(QStringList, texts);
    QFETCH(QString, line);
    QFETCH(bool, open);
    QFETCH(QString, expected);
    Bench bench;
    bench.link.m_open = open;
    bench.link.line = line == "never"  ? FakeLink::Line::Never
                      : line == "slow" ? FakeLink::Line::Slow
                                       : FakeLink::Line::Instant;
    if (action == "one")
        bench.engine.sendOne(texts.first(), noCrc());
    else
        bench.engine.sendAll(texts, noCrc());
    bench.runTo(40000);
    QCOMPARE(bench.result(), expected);
}

void TestEngine::loops_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("cycle");
    QTest::addColumn<int>("passes");
    // "stop@T", "gone@T", "never" (a device that reads nothing), "stuck, stop@T" (both)
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("until");
    QTest::addColumn<QString>("expected");

    // Per command: each command, then the interval; a delay row pauses; the cycle delay comes
    // before each pass.
    QTest::newRow("per command, delay row")
        << QStringList{"0A", "++50", "0B"} << 100 << 20 << 2 << "" << 1000
        << "run@0 w0A@20 w0B@170 w0A@290 w0B@440 idle@540 done@540";
    // Grouped: the commands between delays go out as one write.
    QTest::newRow("grouped, delay row")
        << QStringList{"0A", "0B", "++50", "0C"} << 0 << 10 << 2 << "" << 1000
        << "run@0 w0A+0B@10 w0C@60 w0A+0B@70 w0C@120 idle@120 done@120";
    QTest::newRow("stop inside the interval") << QStringList{"0A", "0B"} << 300 << 0 << -1
                                              << "stop@100" << 1000 << "run@0 w0A@0 idle@100";
    QTest::newRow("stop inside a delay") << QStringList{"0A", "++300", "0B"} << 0 << 0 << -1
                                         << "stop@200" << 1000 << "run@0 w0A@0 idle@200";
    // Stopped while a step's bytes cannot leave: nothing is told afterwards.
    QTest::newRow("stop while a write waits")
        << QStringList{"0A", "0B"} << 100 << 0 << -1 << "stuck, stop@1000" << 10000
        << "run@0 w0A@0 idle@1000";
    QTest::newRow("stop between passes")
        << QStringList{"0A"} << 0 << 500 << -1 << "stop@700" << 3000 << "run@0 w0A@500 idle@700";
    // The device is gone when a pass writes: the loop ends; the loss is told by whoever closes
    // the port.
    QTest::newRow("hang-up in a pass") << QStringList{"0A", "0B"} << 100 << 0 << -1 << "gone@50"
                                       << 1000 << "run@0 w0A@0 idle@100 pass:gone@100";
    // A device that reads nothing: the loop ends, then the user is told.
    QTest::newRow("write that stalls")
        << QStringList{"0A", "0B"} << 100 << 0 << -1 << "never" << 5000
        << "run@0 w0A@0 idle@5000 pass:Send failed: the device is not reading@5000";
    // A text that gives no frame is told at every pass, and its interval still waits.
    QTest::newRow("bad text in a pass")
        << QStringList{"0A", "010"} << 100 << 0 << 2 << "" << 1000
        << "run@0 w0A@0 pass:Error3 command!@100 w0A@200 pass:Error3 command!@300 idle@400 "
           "done@400";
    // Grouped, a text without a frame is left out when the loop starts.
    QTest::newRow("bad text, grouped") << QStringList{"0A", "010"} << 0 << 100 << 2 << "" << 1000
                                       << "run@0 w0A@100 w0A@200 idle@200 done@200";
}

void TestEngine::loops()
{
    QFETCH(QStringList, texts);
    QFETCH(int, interval);
    QFETCH(int, cycle);
    QFETCH(int, passes);
    QFETCH(QString, event);
    QFETCH(int, until);
    QFETCH(QString, expected);
    Bench bench;
    if (event == "never" || event.startsWith("stuck"))
        bench.link.line = FakeLink::Line::Never;
    event.remove(QStringLiteral("stuck, "));
    sending::LoopValues loop;
    loop.intervalMs = interval;
    loop.cycleMs = cycle;
    loop.passes = passes;
    QVERIFY(bench.engine.startLoop(texts, noCrc(), loop));
    const int eventAt = event.section('@', 1).toInt();
    if (event.startsWith("stop") || event.startsWith("gone")) {
        bench.runTo(eventAt);
        if (event.startsWith("stop"))
            bench.engine.stop();
        else
            bench.link.m_gone = true;
    }
    bench.runTo(until);
    QCOMPARE(bench.result(), expected);
    QVERIFY(!bench.engine.running());
    // Nothing is left to wake the engine once a loop ended.
    QVERIFY(!bench.time.due(std::numeric_limits<qint64>::max()) || event == "never");
}

void TestEngine::sendOneDuringLoopStall()
{
    // A Send One whose bytes never leave while a loop runs: the loop ends first, then the user
    // is told, once.
    Bench bench;
    sending::LoopValues loop;
    loop.intervalMs = 0;
    loop.cycleMs = 1000;
    QVERIFY(bench.engine.startLoop({"0A"}, noCrc(), loop));
    bench.runTo(1500);
    bench.link.line = FakeLink::Line::Never;
    bench.engine.sendOne("0B", noCrc());
    bench.runTo(8000);
    QCOMPARE(bench.result(),
             QString("run@0 w0A@1000 w0B@1500 w0A@2000 idle@6500 pass:Send failed: the device "
                     "is not reading@6500"));
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"

void TestEngine::tagsToldAsFramesLeave_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("tags");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("expected");

    // "tag+rows after it in the report@ms", for each tagged command whose frame left.
    QTest::newRow("one row") << "one" << QStringList{"0A"} << QList<int>{5} << 0 << "5+0@0";
    // A text without a frame is left out of the write, its tag with it.
    QTest::newRow("all rows, some tagged") << "all" << QStringList{"0A", "010", "0B0C", "0D"}
                                           << QList<int>{7, 8, -1, 9} << 0 << "7+2 9+0@0";
    QTest::newRow("grouped loop") << "loop" << QStringList{"0A", "0B", "++50", "0C"}
                                  << QList<int>{1, 2, -1, 3} << 0
                                  << "1+1 2+0@10 3+0@60 1+1 2+0@70 3+0@120";
    QTest::newRow("loop per command, a text without a frame")
        << "loop" << QStringList{"0A", "010", "0B"} << QList<int>{1, 2, 3} << 100
        << "1+0@10 3+0@210 1+0@320 3+0@520";
}

void TestEngine::tagsToldAsFramesLeave()
{
    QFETCH(QString, action);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, tags);
    QFETCH(int, interval);
    QFETCH(QString, expected);

    Bench bench;
    QStringList told;
    QObject::connect(&bench.engine, &Engine::commandsSent,
                     [&](const QVector<sending::SentCommand> &commands, qint64 sentNs) {
                         QStringList one;
                         for (const sending::SentCommand &command : commands)
                             one << QStringLiteral("%1+%2").arg(command.tag).arg(command.rowsAfter);
                         told << one.join(' ') +
                                     QStringLiteral("@%1").arg((sentNs - bench.time.t0) / kMs);
                     });
    QVector<qint64> tagged;
    for (const int tag : tags)
        tagged << tag;
    if (action == "one") {
        bench.engine.sendOne(texts.first(), noCrc(), tagged.first());
    } else if (action == "all") {
        bench.engine.sendAll(texts, noCrc(), tagged);
    } else {
        sending::LoopValues loop;
        loop.intervalMs = interval;
        loop.cycleMs = 10;
        loop.passes = 2;
        QVERIFY(bench.engine.startLoop(texts, noCrc(), loop, false, tagged));
    }
    bench.runTo(5000);
    QCOMPARE(told.join(' '), expected);
}
