// portolan-run's passes through a fake clock: the steps a pass is made of in each mode, and the
// order and times of writes and waits the driver asks for: the circle delay before each pass,
// pauses counted from when a write's bytes left, the number of passes, a stop.

#include "send/passdriver.h"

#include <QtTest>

using sending::PassDriver;
using sending::PassSteps;
using sending::RunStep;

Q_DECLARE_METATYPE(sending::RunStep)

namespace {

constexpr qint64 kMs = sending::LoopSchedule::kNsPerMs;

/// A frame builder that stands for the encoder: a command's text as its bytes, and no frame for
/// a text holding "bad".
QByteArray fakeFrame(const QString &text)
{
    return text.contains(QLatin1String("bad")) ? QByteArray() : text.toLatin1();
}

/// Runs a driver over `steps` with a clock that moves only as the runner would move it, and
/// returns what it asked for, in ms after the start: "w<step>@<t>" for a write (whose bytes
/// then take `writeMs` to leave), "x" once finished. A wait moves the clock to its end, `lateMs`
/// late.
QString play(const PassSteps &steps, int passes, int circleMs, int writeMs, int lateMs = 0,
             int stopAfterWrites = -1)
{
    qint64 clock = 5000 * kMs;
    const qint64 t0 = clock;
    PassDriver driver(steps, passes, circleMs, [&clock] { return clock; });
    QStringList out;
    int writes = 0;
    for (int turn = 0; turn < 1000; ++turn) {
        const PassDriver::Action action = driver.next();
        if (action.kind == PassDriver::Action::Kind::Finished) {
            out << "x";
            break;
        }
        if (action.kind == PassDriver::Action::Kind::Wait) {
            if (action.untilNs <= clock)
                return out.join(' ') + " wait in the past";
            clock = action.untilNs + lateMs * kMs;
            continue;
        }
        out << QStringLiteral("w%1@%2").arg(action.step).arg((clock - t0) / kMs);
        clock += writeMs * kMs;
        driver.written(clock);
        if (++writes == stopAfterWrites)
            driver.stop();
    }
    return out.join(' ');
}

/// A pass's steps as text, for readable failures: "w<bytes>/<row sizes>" and "p<ms>".
QString describe(const PassSteps &steps)
{
    QStringList out;
    for (const RunStep &step : steps) {
        if (step.kind == RunStep::Kind::Pause) {
            out << QStringLiteral("p%1").arg(step.pauseMs);
            continue;
        }
        if (step.kind == RunStep::Kind::Fail) {
            out << QStringLiteral("f%1").arg(step.text);
            continue;
        }
        QStringList sizes;
        for (const int size : step.rowSizes)
            sizes << QString::number(size);
        out << QStringLiteral("w%1/%2").arg(QString::fromLatin1(step.bytes), sizes.join(','));
    }
    return out.join(' ');
}

PassSteps steps(const QStringList &script)
{
    PassSteps out;
    for (const QString &s : script) {
        if (s.startsWith('p'))
            out << RunStep::pause(s.mid(1).toInt());
        else
            out << RunStep::write(s.toLatin1(), {int(s.size())});
    }
    return out;
}

} // namespace

class TestPassDriver : public QObject
{
    Q_OBJECT

private slots:
    void stepsOfAPass_data();
    void stepsOfAPass();
    void groupedWriteKeepsEachFrameARow();
    void actions_data();
    void actions();
    void writeAskedAgainUntilWritten();
};

void TestPassDriver::stepsOfAPass_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("interval");
    QTest::addColumn<PassSteps>("expected");

    const QStringList texts{"AA", "++500", "BB", "CC", "++", "bad", "DD"};
    // One write per command, each followed by the interval, the last one too; a delay pauses;
    // a bare delay adds nothing; a command without a frame is told (a Fail step) and its interval
    // still waits, as when its Send button is clicked in each pass.
    QTest::newRow("per command")
        << texts << 100
        << PassSteps{RunStep::write("AA", {2}), RunStep::pause(100),
                     RunStep::pause(500),       RunStep::write("BB", {2}),
                     RunStep::pause(100),       RunStep::write("CC", {2}),
                     RunStep::pause(100),       RunStep::fail("bad", codec::EncodeError::Empty),
                     RunStep::pause(100),       RunStep::write("DD", {2}),
                     RunStep::pause(100)};
    // The commands between delays go out as one write of their frames.
    QTest::newRow("grouped") << texts << 0
                             << PassSteps{RunStep::write("AA", {2}), RunStep::pause(500),
                                          RunStep::write("BBCCDD", {2, 2, 2})};
    // A delay first leaves the empty group before it out.
    QTest::newRow("grouped, delay first")
        << QStringList{"++20", "AA"} << 0
        << PassSteps{RunStep::pause(20), RunStep::write("AA", {2})};
}

void TestPassDriver::stepsOfAPass()
{
    QFETCH(QStringList, texts);
    QFETCH(int, interval);
    QFETCH(PassSteps, expected);
    const PassSteps got = sending::passSteps(texts, interval, fakeFrame);
    QCOMPARE(describe(got), describe(expected));
    QVERIFY(got == expected);
    int commands = 0;
    for (const RunStep &step : expected)
        commands += step.kind == RunStep::Kind::Write ? step.rowSizes.size() : 0;
    QCOMPARE(sending::commandsOf(got), commands);
}

void TestPassDriver::groupedWriteKeepsEachFrameARow()
{
    // A frame whose bytes hold the start bytes is still one row: rows are cut by the frames'
    // own lengths.
    const QByteArray a = QByteArray::fromHex("5AA5055AA5AABB");
    const QByteArray b = QByteArray::fromHex("5AA50301");
    const PassSteps got =
        sending::passSteps({"a", "b"}, 0, [&](const QString &text) { return text == "a" ? a : b; });
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).bytes, a + b);
    QCOMPARE(got.at(0).rowSizes, (QVector<int>{int(a.size()), int(b.size())}));
    QCOMPARE(got.at(0).commands, 2);
}

void TestPassDriver::actions_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("circle");
    QTest::addColumn<int>("writeMs");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one pass, no circle")
        << QStringList{"A", "p100", "B", "p100"} << 1 << 0 << 0 << 0 << -1 << "w0@0 w2@100 x";
    // The circle delay comes before each pass and counts from the end of the last pause.
    QTest::newRow("circle before each pass")
        << QStringList{"A", "p100"} << 3 << 1000 << 0 << 0 << -1 << "w0@1000 w0@2100 w0@3200 x";
    // A slow line: the pause after a write counts from when its bytes left, not from when it
    // began.
    QTest::newRow("pause after the bytes left") << QStringList{"A", "p100", "B"} << 2 << 50 << 30
                                                << 0 << -1 << "w0@50 w2@180 w0@260 w2@390 x";
    // A pause that ends late is caught up by the next one: no drift over a pass.
    QTest::newRow("late wake-ups caught up")
        << QStringList{"A", "p100", "p100", "B"} << 1 << 0 << 0 << 3 << -1 << "w0@0 w3@203 x";
    // Delays with nothing between them add up; a pause of 0 waits nothing.
    QTest::newRow("pauses in a row")
        << QStringList{"A", "p200", "p0", "p300", "B"} << 1 << 0 << 0 << 0 << -1 << "w0@0 w4@500 x";
    QTest::newRow("stop after a write")
        << QStringList{"A", "p100", "B"} << 5 << 0 << 0 << 0 << 1 << "w0@0 x";
}

void TestPassDriver::actions()
{
    QFETCH(QStringList, script);
    QFETCH(int, passes);
    QFETCH(int, circle);
    QFETCH(int, writeMs);
    QFETCH(int, lateMs);
    QFETCH(int, stopAfter);
    QFETCH(QString, expected);
    QCOMPARE(play(steps(script), passes, circle, writeMs, lateMs, stopAfter), expected);
}

void TestPassDriver::writeAskedAgainUntilWritten()
{
    // A write on a slow line is reported later; asked meanwhile, the driver asks for the same
    // write rather than going on.
    qint64 clock = 0;
    PassDriver driver(steps({"A", "p10", "B"}), 1, 0, [&clock] { return clock; });
    QCOMPARE(int(driver.next().kind), int(PassDriver::Action::Kind::Write));
    clock += 40 * kMs;
    const PassDriver::Action again = driver.next();
    QCOMPARE(int(again.kind), int(PassDriver::Action::Kind::Write));
    QCOMPARE(again.step, 0);
    driver.written(clock);
    const PassDriver::Action wait = driver.next();
    QCOMPARE(int(wait.kind), int(PassDriver::Action::Kind::Wait));
    QCOMPARE(wait.untilNs, clock + 10 * kMs);
    QCOMPARE(driver.passesBegun(), 1);
}

QTEST_APPLESS_MAIN(TestPassDriver)
#include "tst_passdriver.moc"
