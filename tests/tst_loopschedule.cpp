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
///   pass [L]     the loop timer fires (L ms late), the rest is slept, the pass begins
///   write L      a step whose write begins 1 ms in and whose logging takes L ms -> "w<t>"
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
        const qint64 waitStart = clock;
        if (stopAfter >= 0) {
            clock += stopAfter * kMs;
            schedule.stop();
            out << QStringLiteral("stop(wait %1, sleep %2)")
                       .arg(schedule.waitMs(deadline))
                       .arg(schedule.sleepNs(deadline));
            return;
        }
        clock = waitStart + schedule.waitMs(deadline) * kMs + late * kMs;
        clock += schedule.sleepNs(deadline);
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
            clock += schedule.passTimerMs() * kMs + a * kMs;
            if (!schedule.beginPass())
                return out.join(' ') + " pass refused";
            clock += schedule.sleepNs(schedule.passDueNs());
        } else if (op == "write") {
            schedule.beginStep();
            clock += kMs;
            schedule.noteWrite();
            out << "w" + at(clock);
            clock += a * kMs;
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

    // Two commands, interval 120, cycle delay 200: each interval counts from its write, the cycle
    // delay from the last interval's end, and the next pass starts on the ms.
    QTest::newRow("per-command pass")
        << QStringList{"start 200", "pass",    "write 3", "pause 120", "write 3",
                       "pause 120", "end 200", "pass",    "write 3"}
        << "due200 w201 p321 w322 p442 due642 w643";
    // Interval 0: groups and a delay entry; the cycle delay counts from the last write.
    QTest::newRow("grouped pass") << QStringList{"start 1000", "pass",     "write 5", "pause 500",
                                                 "write 5",    "end 1000", "pass",    "write 5"}
                                  << "due1000 w1001 p1501 w1502 due2502 w2503";
    // Delay rows add their own pauses, each counted from the previous pause's end.
    QTest::newRow("delay rows") << QStringList{"start 0",   "pass",    "write 2",   "pause 100",
                                               "pause 150", "write 2", "pause 100", "end 0"}
                                << "due0 w1 p101 p251 w252 p352 due352";
    // Logging a frame takes 40 ms: the pause still counts from the write.
    QTest::newRow("slow logging") << QStringList{"start 0", "pass", "write 40", "pause 100"}
                                  << "due0 w1 p101";
    // The first pause's timer wakes 3 ms late: the next pause catches that up.
    QTest::newRow("late wake-up caught up")
        << QStringList{"start 0", "pass", "write 2", "pause 100 3", "pause 100", "write 2"}
        << "due0 w1 p101 p201 w202";
    // A hold-up of a second: the pause counts from 50 ms back only, so it does not vanish.
    QTest::newRow("catch-up limit after a hold-up")
        << QStringList{"start 0", "pass", "write 2", "hold 1000", "pause 100"} << "due0 w1 p1053";
    // A step that wrote nothing (an error box open 700 ms) counts from its end.
    QTest::newRow("failed step counts from its end")
        << QStringList{"start 0", "pass", "fail 700", "pause 100"} << "due0 p800";
    // The loop timer fires 20 ms late: the pass counts from when it was due.
    QTest::newRow("late pass caught up")
        << QStringList{"start 100", "pass 20", "pause 100"} << "due100 p200";
    // The loop timer fires 300 ms late: the pass counts from 50 ms back only.
    QTest::newRow("late pass catch-up limit")
        << QStringList{"start 100", "pass 300", "pause 100"} << "due100 p448";
    // A stop 300 ms into a pause of 1000 ends it at once: nothing more is waited or slept, no
    // later pause is due and the loop is idle when the pass returns.
    QTest::newRow("stop inside a pause")
        << QStringList{"start 0", "pass", "write 2", "stopin 1000 300", "pause 100", "end 0"}
        << "due0 w1 p1001 stop(wait 0, sleep 0) p- idle";
    // Pauses of 0 or less wait nothing and move no mark.
    QTest::newRow("zero pause is no pause")
        << QStringList{"start 0", "pass", "write 2", "pause 0", "pause -5", "end 10"}
        << "due0 w1 p- p- due11";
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
