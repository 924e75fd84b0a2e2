// Replies matched to the commands that expect them: which frame answers which command in a
// write of several, when a command fails and why, the latencies tallied, on a fake clock.
#include "send/replycheck.h"
#include "support/faketime.h"

#include <QtTest>

using sending::ReplyCheck;
using sending::ReplyVerdict;

namespace {

commandrow::Expectation expecting(const QString &pattern, int withinMs)
{
    commandrow::Expectation expectation;
    if (!commandrow::ReplyPattern::parse(pattern, &expectation.pattern))
        qFatal("bad pattern in a test");
    expectation.withinMs = withinMs;
    return expectation;
}

/// A received frame with start bytes 5A A5 around `payload`, its CRC good or spoiled.
QByteArray frameOf(const QByteArray &payload, bool crc = true, bool goodCrc = true)
{
    QByteArray frame = QByteArray::fromHex("5AA5");
    frame.append(char(payload.size() + (crc ? 2 : 0)));
    frame.append(payload);
    if (crc) {
        quint16 value = 0xFFFF;
        for (const char byte : payload) {
            value ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? quint16((value >> 1) ^ 0xA001) : quint16(value >> 1);
        }
        if (!goodCrc)
            value ^= 0x0101;
        frame.append(char(value & 0xFF));
        frame.append(char(value >> 8));
    }
    return frame;
}

QString verdictText(const ReplyVerdict &verdict)
{
    switch (verdict.kind) {
    case ReplyVerdict::Kind::Answered:
        return QStringLiteral("%1:answered by %2 after %3")
            .arg(verdict.tag)
            .arg(verdict.frame)
            .arg(verdict.latencyNs / kMs);
    case ReplyVerdict::Kind::Missing:
    case ReplyVerdict::Kind::Wrong:
        break;
    }
    return QStringLiteral("%1:%2").arg(verdict.tag).arg(verdict.reason);
}

} // namespace

class TestReplyCheck : public QObject
{
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void percentiles();
};

void TestReplyCheck::matching_data()
{
    // A script: "send TAG PATTERN WITHIN [ROW]" (at the current time), "at MS" (moves the clock),
    // "recv HEX" (a frame with a good CRC), "bad HEX" (its CRC spoiled), "plain HEX" (the CRC
    // off), "cut HEX" (shorter than its length byte), "arrived MS HEX" (a good frame read now
    // that arrived at MS: the link gathers bytes a few ms before it frames them). Verdicts read
    // "tag:..." in order.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expected");

    QTest::newRow("answered, latency from the frame leaving")
        << QStringList{"send 1 01_03_02_??_?? 200", "at 12", "recv 0103020005"}
        << "1:answered by 0 after 12";
    QTest::newRow("no reply") << QStringList{"send 1 01_03_02_??_?? 200", "at 1000"}
                              << "1:no reply within 200 ms";
    QTest::newRow("wrong reply, then nothing")
        << QStringList{"send 1 01_03_02_??_?? 200", "at 5", "recv 018302", "at 1000"}
        << "1:reply 01 83 02 does not match 01 03 02 ?? ??";
    QTest::newRow("wrong, then right in time")
        << QStringList{"send 1 01_03_* 200", "at 5", "recv 018302", "at 9", "recv 0103020005"}
        << "1:answered by 1 after 9";
    QTest::newRow("the last instant of the window counts")
        << QStringList{"send 1 01 200", "at 200", "recv 01"} << "1:answered by 0 after 200";
    // Latency counts to the frame's arrival; one that arrived in time and is read just after
    // the window's end still answers.
    QTest::newRow("arrived in time, read after")
        << QStringList{"send 1 01 200", "at 206", "arrived 198 01"} << "1:answered by 0 after 198";
    QTest::newRow("arrived after the window")
        << QStringList{"send 1 01 200", "at 206", "arrived 203 01", "at 300"}
        << "1:no reply within 200 ms";
    // The port reports written bytes a moment after they left: a reply seen to arrive before
    // its command was reported sent still answers it.
    QTest::newRow("seen before its command was reported")
        << QStringList{"at 10", "send 1 01 200", "arrived 9 01"} << "1:answered by 0 after 0";
    QTest::newRow("one past it does not")
        << QStringList{"send 1 01 200", "at 201", "recv 01"} << "1:no reply within 200 ms";
    // Two commands in one write need two replies; one frame answers one command, the oldest.
    QTest::newRow("grouped, both answered")
        << QStringList{"send 1 01_* 500", "send 2 01_* 500", "at 10",
                       "recv 0101",       "at 20",           "recv 0102"}
        << "1:answered by 0 after 10 2:answered by 1 after 20";
    QTest::newRow("grouped, one reply for two")
        << QStringList{"send 1 01_* 500", "send 2 01_* 500", "at 10", "recv 0101", "at 600"}
        << "1:answered by 0 after 10 2:no reply within 500 ms";
    // Each command takes the frame its own pattern matches, in whatever order they come.
    QTest::newRow("grouped, replies by pattern")
        << QStringList{"send 1 01 500", "send 2 02 500", "at 10", "recv 02", "recv 01"}
        << "2:answered by 0 after 10 1:answered by 1 after 10";
    QTest::newRow("bad CRC answers nothing")
        << QStringList{"send 1 01_03 200", "at 10", "bad 0103", "at 300"}
        << "1:reply 01 03 has a bad CRC";
    QTest::newRow("CRC off, any frame may answer")
        << QStringList{"send 1 01_03 200", "at 10", "plain 0103"} << "1:answered by 0 after 10";
    QTest::newRow("a frame cut short answers nothing")
        << QStringList{"send 1 * 200", "at 10", "cut 0103", "at 300"}
        << "1:reply 01 03 40 21 is shorter than its length byte says";
    QTest::newRow("several wrong replies are counted")
        << QStringList{"send 1 01 200", "at 1", "recv 02", "recv 03", "recv 04", "at 300"}
        << "1:reply 02 does not match 01 (and 2 more)";
    // A reply that came before the command left is no answer to it.
    QTest::newRow("earlier frame is no answer")
        << QStringList{"send 1 01 100", "at 10", "send 2 01 100", "at 20", "recv 01", "at 500"}
        << "1:answered by 0 after 20 2:no reply within 100 ms";
    // A loop sends a row again while its last command still waits: a device answers in order,
    // so a command that saw only a wrong reply fails then, and the new reply is the new one's.
    QTest::newRow("row sent again after a wrong reply")
        << QStringList{"send 1 01_10_* 500 7", "at 3",   "recv 019002", "at 200",
                       "send 2 01_10_* 500 7", "at 203", "recv 0110AA"}
        << "1:reply 01 90 02 does not match 01 10 * 2:answered by 1 after 3";
    // Sent again before any reply came (a loop faster than its device): both wait, in order.
    QTest::newRow("row sent again before its reply")
        << QStringList{"send 1 01 500 7", "at 10", "send 2 01 500 7", "at 50",
                       "recv 01",         "at 60", "recv 01"}
        << "1:answered by 0 after 50 2:answered by 1 after 50";
    QTest::newRow("windows of their own length")
        << QStringList{"send 1 01 300", "send 2 02 100", "at 500"}
        << "2:no reply within 100 ms 1:no reply within 300 ms";
}

void TestReplyCheck::matching()
{
    QFETCH(QStringList, script);
    QFETCH(QString, expected);

    FakeTime time;
    ReplyCheck check(time.clock(), time.wakers());
    QStringList verdicts;
    connect(&check, &ReplyCheck::verdict, this,
            [&](const ReplyVerdict &verdict) { verdicts << verdictText(verdict); });
    qint64 frames = 0;
    for (const QString &line : script) {
        const QStringList words = line.split(' ');
        if (words.at(0) == "send") {
            check.sent(words.at(1).toLongLong(),
                       expecting(QString(words.at(2)).replace('_', ' '), words.at(3).toInt()),
                       time.now, words.value(4, "-1").toLongLong());
        } else if (words.at(0) == "at") {
            time.runUntil(time.t0 + words.at(1).toLongLong() * kMs);
        } else if (words.at(0) == "arrived") {
            const QByteArray frame = frameOf(QByteArray::fromHex(words.at(2).toLatin1()));
            check.received(frame.constData(), frame.size(), true, frames++,
                           time.t0 + words.at(1).toLongLong() * kMs);
        } else {
            const QByteArray payload = QByteArray::fromHex(words.at(1).toLatin1());
            const QString &kind = words.at(0);
            QByteArray frame = frameOf(payload, kind != "plain", kind != "bad");
            if (kind == "cut")
                frame[2] = char(frame.at(2) + 3);
            check.received(frame.constData(), frame.size(), kind != "plain", frames++);
        }
    }
    QCOMPARE(verdicts.join(' '), expected);
    QCOMPARE(check.stats().decided(), qint64(verdicts.size()));
}

void TestReplyCheck::percentiles()
{
    sending::LatencyHistogram histogram;
    QCOMPARE(histogram.percentile(50), qint64(0));
    // Below a millisecond each microsecond is kept.
    for (int us = 1; us <= 100; ++us)
        histogram.add(qint64(us) * 1000);
    QCOMPARE(histogram.percentile(50), qint64(50000));
    QCOMPARE(histogram.percentile(95), qint64(95000));
    QCOMPARE(histogram.maxNs(), qint64(100000));
    // Above it, within 1/64 of the value; the max is exact.
    histogram.clear();
    for (int ms = 1; ms <= 1000; ++ms)
        histogram.add(ms * kMs + 123);
    const double p50 = double(histogram.percentile(50)) / kMs;
    const double p95 = double(histogram.percentile(95)) / kMs;
    QVERIFY2(qAbs(p50 - 500) <= 500 / 64.0 + 1, qPrintable(QString::number(p50)));
    QVERIFY2(qAbs(p95 - 950) <= 950 / 64.0 + 1, qPrintable(QString::number(p95)));
    QCOMPARE(histogram.percentile(100), qint64(1000 * kMs + 123));
    // A latency of an hour and more still has its place.
    histogram.add(qint64(7200) * 1000 * kMs);
    QCOMPARE(histogram.maxNs(), qint64(7200) * 1000 * kMs);
    QCOMPARE(histogram.percentile(100), histogram.maxNs());
    QCOMPARE(histogram.count(), qint64(1001));
}

QTEST_GUILESS_MAIN(TestReplyCheck)
#include "tst_replycheck.moc"
