// Which commands of portolan-run count as answered: replies matched to writes in the order the
// device was asked, within the expected reply time, bad CRCs answering nothing; and the summary
// line and verdict of a run.

#include "run/replytally.h"
#include "run/runreport.h"

#include <QtTest>

Q_DECLARE_METATYPE(run::RunReport)

namespace {

constexpr qint64 kMs = 1000000;

/// Plays events against a tally with a window of 100 ms: "w<n>@<t>" a write of n commands left
/// at t ms, "r@<t>" a good reply at t ms, "b@<t>" a reply with a bad CRC. Returns
/// "<commands>/<unanswered>/<bad>".
QString play(const QStringList &events)
{
    run::ReplyTally tally(100 * kMs);
    for (const QString &event : events) {
        const int at = event.section('@', 1).toInt();
        if (event.startsWith('w'))
            tally.written(event.mid(1).section('@', 0, 0).toInt(), at * kMs);
        else
            tally.reply(event.startsWith('b'), at * kMs);
    }
    return QStringLiteral("%1/%2/%3")
        .arg(tally.commands())
        .arg(tally.unanswered())
        .arg(tally.badCrcReplies());
}

} // namespace

class TestReplyTally : public QObject
{
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void awaitingUntilTheWindowCloses();
    void summary_data();
    void summary();
};

void TestReplyTally::matching_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("expected");

    QTest::newRow("each answered") << QStringList{"w1@0", "r@5", "w1@100", "r@120"} << "2/0/0";
    QTest::newRow("the reply comes too late") << QStringList{"w1@0", "r@101"} << "1/1/0";
    QTest::newRow("a reply at the window's end counts") << QStringList{"w1@0", "r@100"} << "1/0/0";
    // Talk before anything was sent answers nothing.
    QTest::newRow("a reply before the write") << QStringList{"r@0", "w1@10", "r@5000"} << "1/1/0";
    // A slow device answers the first command after the second left: the replies still go to
    // the commands in order.
    QTest::newRow("answers in the order asked")
        << QStringList{"w1@0", "w1@20", "r@50", "r@70"} << "2/0/0";
    // Two replies to one command answer it once; the next command still needs its own.
    QTest::newRow("a second reply answers nothing more")
        << QStringList{"w1@0", "r@5", "r@6", "w1@200"} << "2/1/0";
    QTest::newRow("a bad CRC answers nothing") << QStringList{"w1@0", "b@5"} << "1/1/1";
    QTest::newRow("a bad CRC, then a good reply") << QStringList{"w1@0", "b@5", "r@8"} << "1/0/1";
    // A group of three commands in one write needs three replies in its window.
    QTest::newRow("group answered") << QStringList{"w3@0", "r@10", "r@11", "r@12"} << "3/0/0";
    QTest::newRow("group short of one") << QStringList{"w3@0", "r@10", "r@11"} << "3/1/0";
    // The first write's window closed: a late reply goes to the next write.
    QTest::newRow("late reply goes to the open window")
        << QStringList{"w1@0", "w1@150", "r@160"} << "2/1/0";
    // A long run counts past what an int holds.
    QTest::newRow("billions of commands")
        << QStringList{"w1073741824@0", "w1073741824@200", "w1073741824@400", "r@410"}
        << "3221225472/3221225471/0";
}

void TestReplyTally::matching()
{
    QFETCH(QStringList, events);
    QFETCH(QString, expected);
    QCOMPARE(play(events), expected);
}

void TestReplyTally::awaitingUntilTheWindowCloses()
{
    run::ReplyTally tally(100 * kMs);
    QVERIFY(!tally.awaiting(0));
    tally.written(2, 0);
    tally.reply(false, 10 * kMs);
    QVERIFY(tally.awaiting(50 * kMs)); // one more reply may come
    QVERIFY(tally.awaiting(100 * kMs));
    QVERIFY(!tally.awaiting(101 * kMs)); // too late now
    QCOMPARE(tally.lastWindowEndNs(), 100 * kMs);
    tally.reply(false, 20 * kMs);
    QVERIFY(!tally.awaiting(50 * kMs)); // answered
}

void TestReplyTally::summary_data()
{
    QTest::addColumn<run::RunReport>("report");
    QTest::addColumn<QString>("expected");

    run::RunReport good;
    good.planned = 40;
    good.sent = 40;
    good.repliesExpected = true;
    QTest::newRow("all answered") << good << QString();

    run::RunReport unanswered = good;
    unanswered.unanswered = 3;
    unanswered.badCrcReplies = 1;
    QTest::newRow("no replies, a bad CRC")
        << unanswered << "3 of 40 commands got no reply; 1 reply had a bad CRC";

    // Without the reply check, bad CRCs are told but do not fail a run that sent everything.
    run::RunReport unchecked = good;
    unchecked.repliesExpected = false;
    unchecked.unanswered = 40;
    unchecked.badCrcReplies = 2;
    QTest::newRow("replies not checked") << unchecked << QString();

    run::RunReport stopped = good;
    stopped.sent = 12;
    stopped.unanswered = 1;
    stopped.failure = "stopped by SIGTERM";
    QTest::newRow("stopped")
        << stopped
        << "stopped by SIGTERM; 28 of 40 commands were not sent; 1 of 12 commands got "
           "no reply";

    // Passes times commands past what an int holds.
    run::RunReport huge = good;
    huge.planned = 4000000000;
    huge.sent = 3;
    huge.repliesExpected = false;
    huge.failure = "stopped by SIGINT";
    QTest::newRow("billions planned")
        << huge << "stopped by SIGINT; 3999999997 of 4000000000 commands were not sent";

    run::RunReport unencodable = good;
    unencodable.repliesExpected = false;
    unencodable.unencodable = 1;
    QTest::newRow("a command without a frame") << unencodable << "1 command gave no frame";
}

void TestReplyTally::summary()
{
    QFETCH(run::RunReport, report);
    QFETCH(QString, expected);
    QCOMPARE(run::summaryText(report), expected);
    QCOMPARE(run::succeeded(report), expected.isEmpty());
}

QTEST_APPLESS_MAIN(TestReplyTally)
#include "tst_replytally.moc"
