// When the serial link reads what arrives: the gathering policy on a fake clock, fed scripts of
// arrivals, timers and reads, each step checked against what the link is told to do.
//
// A script line is "<ms> <event> [words] -> <what the link does>":
//   arrive                    the port took new bytes
//   gather <n>                the gathering timer ran out with n bytes in the port
//   hold                      the hold timer ran out
//   held <n> [full] [unsound] [holds]
//                             the read at a hold's end brought n bytes (found the driver's
//                             buffer full / failed / the framer holds an unfinished row)
//   framed [holds]            read bytes were framed (an unfinished row waits)
//   quiet | stale             that timer ran out
//   flushed [held] [holds]    the quiet flush is done (a lone byte waits / a begun frame waits)
//   drained                   a dead port was read to its end
//   reset [noholds]           a new opening (the port's reading cannot be held)
// What the link does is "-" for nothing, else, in this order: "read port" or "read held",
// "gather|hold|quiet|stale <ms>|stop", "port off|on" (its own reading held or resumed),
// "flush quiet|stale", and "streaming" or "not streaming" when that changed.

#include "serial/gatherpolicy.h"

#include <QtTest>

using serial::GatherPolicy;
using Action = GatherPolicy::Action;

namespace {

QString timerWords(const char *name, int ms)
{
    if (ms == Action::kKeep)
        return QString();
    return QString::fromLatin1(name) + QLatin1Char(' ') +
           (ms == Action::kStop ? QStringLiteral("stop") : QString::number(ms));
}

QString describe(const Action &action, bool streamingBefore, bool streamingNow)
{
    QStringList words;
    if (action.read == Action::Read::Port)
        words << QStringLiteral("read port");
    else if (action.read == Action::Read::Held)
        words << QStringLiteral("read held");
    words << timerWords("gather", action.gatherMs) << timerWords("hold", action.holdMs)
          << timerWords("quiet", action.quietMs) << timerWords("stale", action.staleMs);
    if (action.portReading == Action::PortReading::Hold)
        words << QStringLiteral("port off");
    else if (action.portReading == Action::PortReading::Resume)
        words << QStringLiteral("port on");
    if (action.flush == Action::Flush::Quiet)
        words << QStringLiteral("flush quiet");
    else if (action.flush == Action::Flush::Stale)
        words << QStringLiteral("flush stale");
    if (streamingNow != streamingBefore)
        words << (streamingNow ? QStringLiteral("streaming") : QStringLiteral("not streaming"));
    words.removeAll(QString());
    return words.isEmpty() ? QStringLiteral("-") : words.join(QStringLiteral(", "));
}

/// Runs `event` (a script line's left side, less its time) on `policy`.
Action run(GatherPolicy &policy, const QStringList &event)
{
    const QString what = event.value(0);
    const bool holds = event.contains(QStringLiteral("holds"));
    if (what == QLatin1String("arrive"))
        return policy.arrived();
    if (what == QLatin1String("gather"))
        return policy.gatherTimerFired(event.value(1).toLongLong());
    if (what == QLatin1String("hold"))
        return policy.holdTimerFired();
    if (what == QLatin1String("held")) {
        GatherPolicy::HeldRead read;
        read.bytes = event.value(1).toLongLong();
        read.full = event.contains(QStringLiteral("full"));
        read.sound = !event.contains(QStringLiteral("unsound"));
        read.framerHolds = holds;
        return policy.heldRead(read);
    }
    if (what == QLatin1String("framed"))
        return policy.framed(holds);
    if (what == QLatin1String("quiet"))
        return policy.quietTimerFired();
    if (what == QLatin1String("flushed"))
        return policy.quietFlushed(event.contains(QStringLiteral("held")), holds);
    if (what == QLatin1String("stale"))
        return policy.staleTimerFired();
    if (what == QLatin1String("drained"))
        return policy.drained();
    if (what == QLatin1String("reset"))
        return policy.reset(!event.contains(QStringLiteral("noholds")));
    qFatal("unknown event %s", qPrintable(what));
}

/// Three reads apart: the second arrival comes 9 ms after the first read, within the busy gap,
/// though gathering reads it 16 ms after. The line streams from that read on (last read at 23).
const QStringList kToStreaming{
    "0 arrive -> gather 2",
    "2 gather 3 -> gather 5",
    "7 gather 3 -> read port",
    "7 framed -> stale stop",
    "16 arrive -> gather 2",
    "18 gather 3 -> gather 5",
    "23 gather 3 -> read port, hold 28, quiet stop, port off, streaming",
    "23 framed holds -> stale stop",
};

} // namespace

class TestGatherPolicy : public QObject
{
    Q_OBJECT

private slots:
    void script_data();
    void script();
};

void TestGatherPolicy::script_data()
{
    QTest::addColumn<QStringList>("script");

    // Gathering.
    QTest::newRow("an arrival is gathered, then read")
        << QStringList{"0 arrive -> gather 2", "1 arrive -> -", "2 gather 3 -> gather 5",
                       "7 gather 3 -> read port", "7 framed -> stale stop"};
    QTest::newRow("more bytes end the wait at once")
        << QStringList{"0 arrive -> gather 2", "2 gather 3 -> gather 5", "4 arrive -> gather 0",
                       "4 arrive -> -", "4 gather 5 -> read port"};
    QTest::newRow("nothing waiting: no read, and the next arrival finds no busy line")
        << QStringList{"0 arrive -> gather 2",    "2 gather 3 -> gather 5",
                       "7 gather 0 -> -",         "9 arrive -> gather 2",
                       "11 gather 1 -> gather 5", "16 gather 1 -> read port"};

    // The busy rule: from the last read to the next arrival.
    QTest::newRow("bytes within the busy gap of a read: the line streams") << kToStreaming;
    QTest::newRow("bytes at the busy gap: read as before") << QStringList{
        "0 arrive -> gather 2",    "2 gather 3 -> gather 5",  "7 gather 3 -> read port",
        "17 arrive -> gather 2",   "19 gather 3 -> gather 5", "20 arrive -> gather 0",
        "20 gather 5 -> read port"};
    QTest::newRow("without holds a busy line is read as any other")
        << QStringList{"0 reset noholds -> gather stop, hold stop, quiet stop, stale stop",
                       "0 arrive -> gather 2",
                       "2 gather 3 -> gather 5",
                       "7 gather 3 -> read port",
                       "16 arrive -> gather 2",
                       "18 gather 3 -> gather 5",
                       "23 gather 3 -> read port",
                       "23 framed holds -> quiet 50, stale stop"};

    // Holds.
    QTest::newRow("holds follow each other while they bring as much")
        << kToStreaming + QStringList{"30 arrive -> -",          "40 gather 3 -> -",
                                      "51 hold -> read held",    "51 held 280 -> -",
                                      "51 framed -> stale stop", "79 hold -> read held",
                                      "79 held 280 -> -"};
    QTest::newRow("a hold that brought under three quarters: a check hold, then busy holds")
        << kToStreaming + QStringList{"51 hold -> read held", "51 held 280 -> -",
                                      "79 hold -> read held", "79 held 200 -> hold 10",
                                      "89 hold -> read held", "89 held 100 -> hold 28"};
    QTest::newRow("a hold that brought over three quarters: busy holds go on")
        << kToStreaming + QStringList{"51 hold -> read held", "51 held 280 -> -",
                                      "79 hold -> read held", "79 held 220 -> -"};
    QTest::newRow("a full buffer: a short hold; found empty, a check hold; silent, the end")
        << kToStreaming +
               QStringList{"51 hold -> read held", "51 held 4095 full -> hold 2",
                           "53 hold -> read held", "53 held 0 -> hold 10",
                           "63 hold -> read held", "63 held 0 -> hold stop, port on, not streaming",
                           "73 hold -> hold stop", "80 arrive -> gather 2"};
    QTest::newRow("a device that writes in bursts keeps streaming through the check hold")
        << kToStreaming + QStringList{"51 hold -> read held", "51 held 4095 full -> hold 2",
                                      "53 hold -> read held", "53 held 0 -> hold 10",
                                      "63 hold -> read held", "63 held 400 -> -",
                                      "73 hold -> read held", "73 held 400 -> hold 28"};
    QTest::newRow("a full buffer again after a check hold: short holds again")
        << kToStreaming + QStringList{"51 hold -> read held", "51 held 280 -> -",
                                      "79 hold -> read held", "79 held 10 -> hold 10",
                                      "89 hold -> read held", "89 held 4095 full -> hold 2"};
    QTest::newRow("a silent busy hold ends the stream at once")
        << kToStreaming + QStringList{"51 hold -> read held", "51 held 0 -> hold stop, port on, "
                                                              "not streaming"};
    QTest::newRow("the stream ends with a frame begun: quiet counts from the last read")
        << kToStreaming + QStringList{"51 hold -> read held", "51 held 280 -> -",
                                      "79 hold -> read held",
                                      "79 held 0 holds -> hold stop, quiet 22, port on, "
                                      "not streaming"};
    QTest::newRow("a failed read ends the stream; what it brought is framed as any")
        << kToStreaming + QStringList{"51 hold -> read held",
                                      "51 held 100 unsound -> hold stop, port on, not streaming",
                                      "51 framed holds -> quiet 50, stale stop"};
    QTest::newRow("a dead port drained: gathering and holds stop; the close ends the stream")
        << kToStreaming + QStringList{"30 drained -> gather stop, hold stop",
                                      "31 arrive -> gather 2",
                                      "40 reset -> gather stop, hold stop, quiet stop, stale stop, "
                                      "not streaming"};

    // The quiet and stale rules.
    QTest::newRow("quiet: a lone byte waits one period more, a begun frame until stale")
        << QStringList{"0 arrive -> gather 2",     "2 gather 1 -> gather 5",
                       "7 gather 1 -> read port",  "7 framed holds -> quiet 50, stale stop",
                       "57 quiet -> flush quiet",  "57 flushed held holds -> quiet 50",
                       "107 quiet -> flush quiet", "107 flushed holds -> stale 400",
                       "507 stale -> flush stale"};
    QTest::newRow("quiet with nothing left: nothing more")
        << QStringList{"0 arrive -> gather 2",    "2 gather 1 -> gather 5",
                       "7 gather 1 -> read port", "7 framed holds -> quiet 50, stale stop",
                       "57 quiet -> flush quiet", "57 flushed -> -"};
    QTest::newRow("the quiet and stale rules wait for bytes being gathered")
        << QStringList{"0 arrive -> gather 2",
                       "2 gather 1 -> gather 5",
                       "7 gather 1 -> read port",
                       "7 framed holds -> quiet 50, stale stop",
                       "56 arrive -> gather 2",
                       "57 quiet -> quiet 50",
                       "57 stale -> -",
                       "58 gather 2 -> gather 5",
                       "63 gather 2 -> read port",
                       "63 framed holds -> quiet 50, stale stop"};
}

void TestGatherPolicy::script()
{
    QFETCH(QStringList, script);
    qint64 nowNs = 0;
    GatherPolicy policy([&nowNs] { return nowNs; });
    policy.reset(true);
    for (const QString &line : script) {
        const QString left = line.section(QStringLiteral(" -> "), 0, 0);
        const QString expected = line.section(QStringLiteral(" -> "), 1);
        QStringList event = left.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        nowNs = qint64(event.takeFirst().toDouble() * 1e6);
        const bool streamingBefore = policy.streaming();
        const Action action = run(policy, event);
        QCOMPARE(left + QStringLiteral(" -> ") +
                     describe(action, streamingBefore, policy.streaming()),
                 line);
    }
}

QTEST_GUILESS_MAIN(TestGatherPolicy)
#include "tst_gatherpolicy.moc"
