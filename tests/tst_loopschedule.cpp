// The loop schedule through a fake clock: when passes are due and pauses end for per-command and
// grouped passes, delay rows, late wake-ups, long hold-ups and a stop inside a pause; and the
// loop's states.

#include "send/loopschedule.h"

#include <QtTest>

using sending::LoopSchedule;
using sending::LoopState;

namespace {
constexpr qint64 kMs = LoopSchedule::kNsPerMs;

/// Plays a pass script against a schedule as the window would, with a clock that moves only
/// when the script says so, and returns what the schedule decided, in ms after the start click:
///   start C      the start click, cycle delay C          -> "due<t>"
///   pass [L]     the wake-up for the pass comes (L ms late), the pass begins
///   write D [L]  a step whose write begins 1 ms in and whose bytes take D ms to leave the
///                port, when its rows are logged; the step returns L ms after that
///                -> "w<write>-<left>"
///   fail L       a step that writes nothing and takes L ms (an error box)
///   pause N [L]  a pause of N ms whose timer wakes L ms late -> "p<deadline>", "p-" for none
///   stopin N S   a pause of N ms stopped S ms into its wait -> "p<deadline>" and "stop(...)"
///   hold H       the window is held up H ms (a modal box)
///   end C        the pass returns, cycle delay C        -> "due<t>", or "idle"
QString play(const QStringList &script)
{
    qint64 clock = 7000 * kMs; // any point of a monotonic clock
    LoopSchedule schedule([&clock] { return clock; });
    const qint64 t0 = clock;
    const auto at = [&](qint64 ns) { return QString::number(double(ns - t0) / kMs); };
    QStringList out;
    const auto pause = [&](int ms, int late, int stopAfter) {
        const qint64 deadline = schedule.pauseDeadline(ms);
        if (deadline == 0) {
            out << "p-";
            return;
        }
        out << "p" + at(deadline);
        if (stopAfter >= 0) {
            clock += stopAfter * kMs;
            schedule.stop();
            out << QStringLiteral("stop(deadline %1)").arg(schedule.pauseDeadline(ms));
            return;
        }
        clock = qMax(clock, deadline) + late * kMs;
        schedule.endPause(deadline);
    };
    for (const QString &line : script) {
        const QStringList w = line.split(' ');
        const QString &op = w.at(0);
        const int a = w.size() > 1 ? w.at(1).toInt() : 0;
        const int b = w.size() > 2 ? w.at(2).toInt() : 0;
        if (op == "start") {
            if (!schedule.beginStart())
                return "start refused";
            schedule.start(a);
            out << "due" + at(schedule.passDueNs());
        } else if (op == "pass") {
            clock = qMax(clock, schedule.passDueNs()) + a * kMs;
            if (!schedule.beginPass())
                return out.join(' ') + " pass refused";
        } else if (op == "write") {
            schedule.beginStep();
            clock += kMs;
            const QString began = at(clock);
            clock += a * kMs;
            schedule.noteSent(clock);
            out << "w" + began + "-" + at(clock);
            clock += b * kMs;
            schedule.endStep();
        } else if (op == "fail") {
            schedule.beginStep();
            clock += a * kMs;
            schedule.endStep();
        } else if (op == "pause") {
            pause(a, b, -1);
        } else if (op == "stopin") {
            pause(a, 0, b);
        } else if (op == "hold") {
            clock += a * kMs;
        } else if (op == "end") {
            out << (schedule.endPass(a) ? "due" + at(schedule.passDueNs()) : QString("idle"));
        } else {
            return "bad script line: " + line;
        }
    }
    return out.join(' ');
}
} // namespace

class TestLoopSchedule : public QObject
{
    Q_OBJECT

private slots:
    void deadlines_data();
    void deadlines();
    void states();
};

void TestLoopSchedule::deadlines_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("expected");

    // Two commands, interval 120, cycle delay 200: each interval counts from when the command's
    // bytes left, the cycle delay from the last interval's end, and the next pass starts on the
    // ms.
    QTest::newRow("per-command pass")
        << QStringList{"start 200", "pass",    "write 3", "pause 120", "write 3",
                       "pause 120", "end 200", "pass",    "write 3"}
        << "due200 w201-204 p324 w325-328 p448 due648 w649-652";
    // Interval 0: groups and a delay entry; the cycle delay counts from when the last group's
    // bytes left.
    QTest::newRow("grouped pass") << QStringList{"start 1000", "pass",     "write 5", "pause 500",
                                                 "write 5",    "end 1000", "pass",    "write 5"}
                                  << "due1000 w1001-1006 p1506 w1507-1512 due2512 w2513-2518";
    // 1,100 bytes at 9600 bit/s take 1146 ms to leave: the whole cycle delay still follows.
    QTest::newRow("slow group keeps the cycle delay")
        << QStringList{"start 1000", "pass", "write 1146", "end 1000", "pass", "write 5"}
        << "due1000 w1001-2147 due3147 w3148-3153";
    // A delay row after a group that takes 500 ms to leave counts from when it has left.
    QTest::newRow("slow group keeps its delay row")
        << QStringList{"start 0", "pass", "write 500", "pause 200", "write 2"}
        << "due0 w1-501 p701 w702-704";
    // Delay rows add their own pauses, each counted from the previous pause's end.
    QTest::newRow("delay rows") << QStringList{"start 0",   "pass",    "write 2",   "pause 100",
                                               "pause 150", "write 2", "pause 100", "end 0"}
                                << "due0 w1-3 p103 p253 w254-256 p356 due356";
    // The step returns 40 ms after its rows were logged: the pause counts from the logging.
    QTest::newRow("late return") << QStringList{"start 0", "pass", "write 2 40", "pause 100"}
                                 << "due0 w1-3 p103";
    // The first pause's timer wakes 3 ms late: the next pause catches that up.
    QTest::newRow("late wake-up caught up")
        << QStringList{"start 0", "pass", "write 2", "pause 100 3", "pause 100", "write 2"}
        << "due0 w1-3 p103 p203 w204-206";
    // A hold-up of a second: the pause counts from 50 ms back only, so it does not vanish.
    QTest::newRow("catch-up limit after a hold-up")
        << QStringList{"start 0", "pass", "write 2", "hold 1000", "pause 100"} << "due0 w1-3 p1053";
    // A step whose bytes never left (an error box open 700 ms) counts from its end.
    QTest::newRow("failed step counts from its end")
        << QStringList{"start 0", "pass", "fail 700", "pause 100"} << "due0 p800";
    // A step that wrote nothing after one that did: its own end counts, not the earlier step's.
    QTest::newRow("failed step after a write")
        << QStringList{"start 0", "pass", "write 2", "pause 10", "fail 30", "pause 100"}
        << "due0 w1-3 p13 p143";
    // The loop timer fires 20 ms late: the pass counts from when it was due.
    QTest::newRow("late pass caught up")
        << QStringList{"start 100", "pass 20", "pause 100"} << "due100 p200";
    // The wake-up comes 300 ms late: the pass counts from 50 ms back only.
    QTest::newRow("late pass catch-up limit")
        << QStringList{"start 100", "pass 300", "pause 100"} << "due100 p450";
    // A stop 300 ms into a pause of 1000 ends it at once: nothing more is waited, no
    // later pause is due and the loop is idle when the pass returns.
    QTest::newRow("stop inside a pause")
        << QStringList{"start 0", "pass", "write 2", "stopin 1000 300", "pause 100", "end 0"}
        << "due0 w1-3 p1003 stop(deadline 0) p- idle";
    // Pauses of 0 or less wait nothing and move no mark.
    QTest::newRow("zero pause is no pause")
        << QStringList{"start 0", "pass", "write 2", "pause 0", "pause -5", "end 10"}
        << "due0 w1-3 p- p- due13";
}

void TestLoopSchedule::deadlines()
{
    QFETCH(QStringList, script);
    QFETCH(QString, expected);
    QCOMPARE(play(script), expected);
}

void TestLoopSchedule::states()
{
    qint64 clock = 0;
    QVector<LoopState> seen;
    LoopSchedule schedule([&clock] { return clock; }, [&seen](LoopState s) { seen << s; });
    QCOMPARE(schedule.state(), LoopState::Idle);
    QVERIFY(!schedule.beginPass()); // a timer firing while idle starts nothing

    QVERIFY(schedule.beginStart());
    QVERIFY(!schedule.beginStart()); // a start from inside a start's boxes
    schedule.stop();                 // a port removed while starting: the start decides
    QCOMPARE(schedule.state(), LoopState::Starting);
    schedule.cancelStart();
    QCOMPARE(schedule.state(), LoopState::Idle);

    QVERIFY(schedule.beginStart());
    schedule.start(10);
    schedule.cancelStart(); // leaving the start's scope after it started changes nothing
    QVERIFY(schedule.running());
    QVERIFY(!schedule.passActive());
    QVERIFY(schedule.beginPass());
    QVERIFY(!schedule.beginPass()); // never two passes at once
    QVERIFY(schedule.running() && schedule.passActive());
    schedule.stop();
    QCOMPARE(schedule.state(), LoopState::Finishing);
    QVERIFY(!schedule.running() && schedule.passActive());
    QVERIFY(!schedule.beginStart()); // refused until the stopped pass returns
    QVERIFY(!schedule.endPass(10));
    QCOMPARE(schedule.state(), LoopState::Idle);

    QVERIFY(schedule.beginStart());
    schedule.start(10);
    schedule.stop(); // between passes: idle at once
    QCOMPARE(schedule.state(), LoopState::Idle);
    QVERIFY(!schedule.beginPass());

    const QVector<LoopState> expected{LoopState::Starting,      LoopState::Idle,
                                      LoopState::Starting,      LoopState::BetweenPasses,
                                      LoopState::InPass,        LoopState::Finishing,
                                      LoopState::Idle,          LoopState::Starting,
                                      LoopState::BetweenPasses, LoopState::Idle};
    QCOMPARE(seen, expected);
}

QTEST_GUILESS_MAIN(TestLoopSchedule)
#include "tst_loopschedule.moc"
