// What portolan-run makes of its replies: the rule a command without an expected reply of its
// own is held to under --expect-reply (replies matched in the order the device was asked, within
// the time, bad CRCs answering nothing), each row's counts, latencies and first reasons, the hold
// that keeps a Send row until its verdict is known, where a JUnit report may be written, and the
// summary line and verdict of a run.

#include "codec/framecodec.h"
#include "run/commandsource.h"
#include "run/junitreport.h"
#include "run/linehold.h"
#include "run/rowverdicts.h"
#include "run/runreport.h"
#include "support/faketime.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(run::RunReport)

namespace {

/// A received frame around `payload` with start bytes 5A A5, its CRC good or spoiled.
QByteArray frameOf(const QByteArray &payload, bool goodCrc)
{
    QByteArray frame = QByteArray::fromHex("5AA5");
    frame.append(char(payload.size() + 2));
    frame.append(payload);
    const quint16 crc = quint16(codec::crc16(payload) ^ (goodCrc ? 0 : 0x0101));
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

/// Plays events against the reply check with the rule of "--expect-reply 100" for every
/// command: "w<n>@<t>" a write of n commands left at t ms, "r@<t>" a good reply at t ms, "b@<t>"
/// a reply with a bad CRC. Returns "<answered>/<wrong>/<missing>" once every window closed.
QString play(const QStringList &events)
{
    const std::optional<commandrow::Expectation> rule = run::replyRule(std::nullopt, 100);
    FakeTime time;
    sending::ReplyCheck check(time.clock(), time.wakers());
    qint64 tag = 0;
    qint64 frames = 0;
    for (const QString &event : events) {
        time.runUntil(time.t0 + event.section('@', 1).toLongLong() * kMs);
        if (event.startsWith('w')) {
            for (int i = event.mid(1).section('@', 0, 0).toInt(); i > 0; --i)
                check.sent(tag++, *rule, time.now);
        } else {
            const QByteArray frame = frameOf(QByteArray::fromHex("0102"), !event.startsWith('b'));
            check.received(frame.constData(), int(frame.size()), true, frames++);
        }
    }
    time.runUntil(time.now + 1000 * kMs);
    const sending::ReplyStats &stats = check.stats();
    return QStringLiteral("%1/%2/%3").arg(stats.answered).arg(stats.wrong).arg(stats.missing);
}

commandrow::Expectation expecting(const QString &pattern, int withinMs)
{
    commandrow::Expectation expectation;
    commandrow::ReplyPattern::parse(pattern, &expectation.pattern);
    expectation.withinMs = withinMs;
    return expectation;
}

sending::ReplyVerdict verdictOf(sending::ReplyVerdict::Kind kind, qint64 latencyMs,
                                const QString &reason = QString())
{
    sending::ReplyVerdict verdict;
    verdict.kind = kind;
    verdict.latencyNs = latencyMs * kMs;
    verdict.reason = reason;
    return verdict;
}

} // namespace

class TestRunReport : public QObject
{
    Q_OBJECT

private slots:
    void anyReplyRule_data();
    void anyReplyRule();
    void ownExpectationComesFirst();
    void rowVerdicts();
    void hold_data();
    void hold();
    void reportTarget();
    void summary_data();
    void summary();
};

void TestRunReport::anyReplyRule_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("expected");

    QTest::newRow("each answered") << QStringList{"w1@0", "r@5", "w1@100", "r@120"} << "2/0/0";
    QTest::newRow("the reply comes too late") << QStringList{"w1@0", "r@101"} << "0/0/1";
    QTest::newRow("a reply at the window's end counts") << QStringList{"w1@0", "r@100"} << "1/0/0";
    // Talk before anything was sent answers nothing.
    QTest::newRow("a reply before the write") << QStringList{"r@0", "w1@10", "r@5000"} << "0/0/1";
    // A slow device answers the first command after the second left: the replies still go to
    // the commands in order.
    QTest::newRow("answers in the order asked")
        << QStringList{"w1@0", "w1@20", "r@50", "r@70"} << "2/0/0";
    // Two replies to one command answer it once; the next command still needs its own.
    QTest::newRow("a second reply answers nothing more")
        << QStringList{"w1@0", "r@5", "r@6", "w1@200"} << "1/0/1";
    // A reply with a bad CRC answers nothing: the command got a reply, and not a good one.
    QTest::newRow("a bad CRC answers nothing") << QStringList{"w1@0", "b@5"} << "0/1/0";
    QTest::newRow("a bad CRC, then a good reply") << QStringList{"w1@0", "b@5", "r@8"} << "1/0/0";
    // A group of three commands in one write needs three replies in its window.
    QTest::newRow("group answered") << QStringList{"w3@0", "r@10", "r@11", "r@12"} << "3/0/0";
    QTest::newRow("group short of one") << QStringList{"w3@0", "r@10", "r@11"} << "2/0/1";
    // The first write's window closed: a late reply goes to the next write.
    QTest::newRow("late reply goes to the open window")
        << QStringList{"w1@0", "w1@150", "r@160"} << "1/0/1";
}

void TestRunReport::anyReplyRule()
{
    QFETCH(QStringList, events);
    QFETCH(QString, expected);
    QCOMPARE(play(events), expected);
}

void TestRunReport::ownExpectationComesFirst()
{
    const commandrow::Expectation own = expecting("01 03 02 ?? ??", 200);
    QCOMPARE(run::replyRule(own, 500)->description(), QString("01 03 02 ?? ?? within 200 ms"));
    QCOMPARE(run::replyRule(own, 0)->description(), QString("01 03 02 ?? ?? within 200 ms"));
    QCOMPARE(run::replyRule(std::nullopt, 500)->description(), QString("* within 500 ms"));
    QVERIFY(!run::replyRule(std::nullopt, 0));
}

void TestRunReport::rowVerdicts()
{
    run::CommandSource source;
    source.texts = QStringList{"01030002 00 01", "AABBCC", "++50", "0106"};
    source.names = QStringList{"Read", " ", "Daley(ms)", "Write"};
    source.expectations = {expecting("01 03 02 ?? ??", 200), std::nullopt, std::nullopt,
                           std::nullopt};
    using Kind = sending::ReplyVerdict::Kind;

    // Without --expect-reply only the row with its own expectation is checked.
    const run::RowVerdicts own(source, 0, 1);
    QVERIFY(own.anyChecked());
    QVERIFY(own.row(0).rule && !own.row(1).rule && !own.row(2).rule && !own.row(3).rule);
    QVERIFY(!run::RowVerdicts(run::CommandSource{}, 0, 1).anyChecked());

    // With it every command is, a delay never; a row without a name goes by its command.
    run::RowVerdicts rows(source, 300, 4);
    QVERIFY(rows.row(1).rule && !rows.row(2).rule && rows.row(3).rule);
    QCOMPARE(rows.row(0).label, QString("Read"));
    QCOMPARE(rows.row(1).label, QString("AABBCC"));
    rows.add(0, 1, verdictOf(Kind::Answered, 12));
    rows.add(0, 2, verdictOf(Kind::Wrong, 0, "reply 01 83 02 does not match 01 03 02 ?? ??"));
    rows.add(1, 2, verdictOf(Kind::Missing, 0, "no reply within 300 ms"));
    rows.add(3, 3, verdictOf(Kind::Missing, 0, "no reply within 300 ms"));
    rows.add(0, 4, verdictOf(Kind::Missing, 0, "no reply within 200 ms"));
    QCOMPARE(rows.row(0).answered, qint64(1));
    QCOMPARE(rows.row(0).wrong, qint64(1));
    QCOMPARE(rows.row(0).missing, qint64(1));
    QCOMPARE(rows.row(0).latency.maxNs(), 12 * kMs);
    QCOMPARE(rows.row(0).reasons,
             (QStringList{"pass 2: reply 01 83 02 does not match 01 03 02 ?? ??",
                          "pass 4: no reply within 200 ms"}));
    QCOMPARE(rows.total().decided(), qint64(5));
    // The first failures of the run, as many as the summary shows.
    QCOMPARE(rows.firstFailures(),
             (QStringList{"Read (pass 2): reply 01 83 02 does not match 01 03 02 ?? ??",
                          "AABBCC (pass 2): no reply within 300 ms",
                          "Write (pass 3): no reply within 300 ms"}));
    // A row keeps its first few reasons, however many passes fail.
    for (int pass = 5; pass < 100; ++pass)
        rows.add(3, pass, verdictOf(Kind::Missing, 0, "no reply within 300 ms"));
    QCOMPARE(rows.row(3).reasons.size(), run::RowVerdicts::kReasonsPerRow);
    QCOMPARE(rows.row(3).missing, qint64(96));
    // One pass names none.
    run::RowVerdicts once(source, 300, 1);
    once.add(3, 1, verdictOf(Kind::Missing, 0, "no reply within 300 ms"));
    QCOMPARE(once.firstFailures(), QStringList{"Write: no reply within 300 ms"});
}

void TestRunReport::hold_data()
{
    // A script: "s" a Send row, "r" another row, "t1"/"t0" the next command sent awaits a
    // verdict or not, "ok N"/"fail N" command N's verdict, "end" all goes out. The lines that
    // went out after each step, "-" for none; a failed command's Send row ends with "!".
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    const int noLimit = 1 << 30;
    QTest::newRow("nothing to wait for") << QStringList{"t0", "s", "r"} << noLimit << "- | S0 | R0";
    QTest::newRow("rows after a Send row wait for its verdict")
        << QStringList{"t1", "s", "r", "ok 0", "r"} << noLimit << "- | - | - | S0 R0 | R1";
    QTest::newRow("a failed command's row is marked")
        << QStringList{"t1", "s", "r", "fail 0"} << noLimit << "- | - | - | S0! R0";
    // The Send row may be printed before its command is told: it waits to know.
    QTest::newRow("a Send row before its command is told")
        << QStringList{"s", "r", "t0"} << noLimit << "- | - | S0 R0";
    QTest::newRow("verdicts out of order")
        << QStringList{"t1", "t1", "s", "s", "r", "fail 1", "ok 0"} << noLimit
        << "- | - | - | - | - | - | S0 S1! R0";
    QTest::newRow("a command without a verdict to wait for, behind one")
        << QStringList{"t1", "t0", "s", "s", "ok 0"} << noLimit << "- | - | - | - | S0 S1";
    // A stopped run: what waits goes out as it stands, and a later verdict marks nothing.
    QTest::newRow("the end lets everything go") << QStringList{"t1", "s", "r", "end", "fail 0", "r"}
                                                << noLimit << "- | - | - | S0 R0 | - | R1";
    // Beyond its limit the oldest lines go out as they stand.
    QTest::newRow("bounded") << QStringList{"t1", "s", "r", "r", "fail 0"} << 5
                             << "- | - | - | S0 R0 R1 | -";
}

void TestRunReport::hold()
{
    QFETCH(QStringList, script);
    QFETCH(int, limit);
    QFETCH(QString, expected);

    QStringList out;
    run::LineHold hold([&out](const QString &line) { out << line; }, limit);
    QStringList steps;
    int sends = 0;
    int others = 0;
    for (const QString &step : script) {
        out.clear();
        if (step == "s")
            hold.addSend(QStringLiteral("S%1").arg(sends++));
        else if (step == "r")
            hold.add(QStringLiteral("R%1").arg(others++));
        else if (step.startsWith('t'))
            hold.told(step == "t1");
        else if (step.startsWith("ok"))
            hold.decided(step.section(' ', 1).toLongLong(), false);
        else if (step.startsWith("fail"))
            hold.decided(step.section(' ', 1).toLongLong(), true);
        else if (step == "end")
            hold.releaseAll();
        out.replaceInStrings(run::LineHold::kFailedMark, "!");
        steps << (out.isEmpty() ? QStringLiteral("-") : out.join(' '));
    }
    QCOMPARE(steps.join(" | "), expected);
}

void TestRunReport::reportTarget()
{
    QTemporaryDir dir;
    QCOMPARE(run::junitTargetProblem(dir.filePath("report.xml")), QString());
    QCOMPARE(run::junitTargetProblem(dir.filePath("missing/report.xml")),
             QString("its folder does not exist"));
    QCOMPARE(run::junitTargetProblem(dir.path()), QString("it is not a regular file"));
}

void TestRunReport::summary_data()
{
    QTest::addColumn<run::RunReport>("report");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("good");

    run::RunReport good;
    good.planned = 40;
    good.sent = 40;
    QTest::newRow("all sent, nothing checked") << good << QString() << true;

    run::RunReport answered = good;
    answered.repliesExpected = true;
    answered.answered = 40;
    answered.replyFigures = "answered 40, wrong 0, missing 0, latency p50 12.4 ms, p95 15.0 ms, "
                            "max 16.1 ms";
    QTest::newRow("all answered")
        << answered
        << "answered 40, wrong 0, missing 0, latency p50 12.4 ms, p95 15.0 ms, max 16.1 ms" << true;

    run::RunReport unanswered = answered;
    unanswered.answered = 37;
    unanswered.missing = 3;
    unanswered.badCrcReplies = 1;
    unanswered.replyFigures = "answered 37, wrong 0, missing 3";
    unanswered.firstFailures = QStringList{"Read: no reply within 200 ms"};
    QTest::newRow("no replies, a bad CRC")
        << unanswered
        << "3 of 40 commands got no reply; 1 reply had a bad CRC; answered 37, wrong 0, missing "
           "3; first failures: Read: no reply within 200 ms"
        << false;

    run::RunReport wrong = answered;
    wrong.answered = 39;
    wrong.wrong = 1;
    wrong.replyFigures = "answered 39, wrong 1, missing 0";
    wrong.firstFailures = QStringList{"Read (pass 2): reply 01 83 02 does not match 01 03 02 ?? ??",
                                      "Write (pass 3): no reply within 200 ms"};
    QTest::newRow("a wrong reply")
        << wrong
        << "1 of 40 commands got a wrong reply; answered 39, wrong 1, missing 0; first failures: "
           "Read (pass 2): reply 01 83 02 does not match 01 03 02 ?? ??; Write (pass 3): no "
           "reply within 200 ms"
        << false;

    // Without the reply check, bad CRCs are told but do not fail a run that sent everything.
    run::RunReport unchecked = good;
    unchecked.badCrcReplies = 2;
    QTest::newRow("replies not checked") << unchecked << QString() << true;

    run::RunReport stopped = answered;
    stopped.sent = 12;
    stopped.answered = 11;
    stopped.missing = 1;
    stopped.replyFigures = "answered 11, wrong 0, missing 1";
    stopped.failure = "stopped by SIGTERM";
    QTest::newRow("stopped")
        << stopped
        << "stopped by SIGTERM; 28 of 40 commands were not sent; 1 of 12 commands got no reply; "
           "answered 11, wrong 0, missing 1"
        << false;

    // Passes times commands past what an int holds.
    run::RunReport huge = good;
    huge.planned = 4000000000;
    huge.sent = 3;
    huge.failure = "stopped by SIGINT";
    QTest::newRow("billions planned")
        << huge << "stopped by SIGINT; 3999999997 of 4000000000 commands were not sent" << false;
    run::RunReport billions = answered;
    billions.planned = billions.sent = 6000000000;
    billions.answered = 5000000000;
    billions.missing = 1000000000;
    billions.replyFigures.clear();
    QTest::newRow("billions of replies")
        << billions << "1000000000 of 6000000000 commands got no reply" << false;

    run::RunReport unencodable = good;
    unencodable.unencodable = 1;
    QTest::newRow("a command without a frame") << unencodable << "1 command gave no frame" << false;
}

void TestRunReport::summary()
{
    QFETCH(run::RunReport, report);
    QFETCH(QString, expected);
    QFETCH(bool, good);
    QCOMPARE(run::summaryText(report), expected);
    QCOMPARE(run::succeeded(report), good);
}

QTEST_GUILESS_MAIN(TestRunReport)
#include "tst_runreport.moc"
