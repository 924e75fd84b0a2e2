// What matching replies to the commands that expect them costs, and whether the latencies it
// computes are the device's. The simulated device (portolan-sim, from the path given or
// PORTOLAN_SIM) answers each frame L ms after it came (--latency L, 5 by default). Against it run
// grouped passes of 10 commands, each pass one write: five register reads and five echoes, each
// expecting its own reply within 200 ms, so every reply must find its own command among those
// waiting. The pieces are portolan-run's: the serial link, the sending engine and the reply check,
// in this process. Two phases:
//  - busy: 10,000 passes, each 2 ms after the one before left (some 25 s), so the answers of
//    several passes are on their way at once. The line streams: the link reads it in holds of up
//    to 28 ms, and bytes read in a hold are stamped as they are read, which the latencies show.
//  - quiet: 1,000 passes 30 ms apart (some 30 s): the line is quiet between the answers of two
//    passes, each reply is stamped when its bytes arrived, and the p50 is a little above L.
//
// The busy phase's costs are measured with the steady clock:
//  - live: the time spent in the reply check's sent() and received() during the run, around
//    each batch of calls (a write's commands, a read's rows): the CRC check of each reply, the
//    matching, the verdicts and the re-arming of the check's wake-up for the next deadline;
//  - matching alone: the same traffic (each command and reply with the time it was told)
//    replayed into a reply check of its own on a replayed clock, with wake-ups that cost nothing.
// Prints both per reply, and for each phase the latencies the check computed (p50, p95, max)
// against the device's own L. Fails when a reply went unmatched (a command wrong or missing,
// live or replayed), either cost per reply is above 2 µs, or a p50 is below L (a latency no
// device can give).
//
//   reply_matching [--quick] [--latency MS] [path/to/portolan-sim]
//
// --quick runs a tenth of the passes.

#include "benchutil.h"
#include "codec/framecodec.h"
#include "send/engine.h"
#include "send/passdriver.h"
#include "send/replycheck.h"
#include "serial/seriallink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPasses = 10000;
constexpr int kQuickPasses = kPasses / 10;
/// The busy phase's passes follow one another closely: the line streams, read in holds.
constexpr int kBusyCycleMs = 2;
/// The quiet phase's leave the line quiet between the answers of two passes.
constexpr int kQuietCycleMs = 30;
constexpr int kWithinMs = 200;
constexpr double kMaxCostPerReplyUs = 2.0;
/// The whole run may take this long at most.
constexpr int kRunLimitMs = 10 * 60 * 1000;

qint64 steadyNs()
{
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

commandrow::Expectation expecting(const QString &pattern)
{
    commandrow::Expectation expectation;
    commandrow::ReplyPattern::parse(pattern, &expectation.pattern);
    expectation.withinMs = kWithinMs;
    return expectation;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

struct Phase
{
    const char *name;
    int passes;
    int cycleMs;
    bool costs; ///< the phase whose costs count
};

/// A command or a reply as the check was told of it.
struct Told
{
    qint64 atNs;
    int command; ///< a command's text, -1 for a reply
    QByteArray reply;
};

/// Wake-ups that never wake: the replay has no windows to close on time.
class NoWaker final : public sending::Waker
{
public:
    void wakeAt(qint64) override {}
    void cancel() override {}
};

/// The check's cost on `traffic` replayed: ns spent; `answered` counts its answers.
qint64 replay(const std::vector<Told> &traffic,
              const QVector<commandrow::Expectation> &expectations, qint64 *answered)
{
    qint64 now = 0;
    sending::ReplyCheck check(
        [&now] { return now; },
        [](const sending::Waker::Callback &) -> std::unique_ptr<sending::Waker> {
            return std::make_unique<NoWaker>();
        });
    qint64 tag = 0;
    qint64 frame = 0;
    const qint64 begin = steadyNs();
    for (const Told &told : traffic) {
        now = qMax(now, told.atNs);
        if (told.command >= 0)
            check.sent(tag++, expectations.at(told.command), told.atNs, told.command);
        else
            check.received(told.reply.constData(), int(told.reply.size()), true, frame++,
                           told.atNs);
    }
    const qint64 spent = steadyNs() - begin;
    *answered = check.stats().answered;
    return spent;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);

    int passes = kPasses;
    int latencyMs = 5;
    QString simPath;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick"))
            passes = kQuickPasses;
        else if (args.at(i) == QLatin1String("--latency") && i + 1 < args.size())
            latencyMs = args.at(++i).toInt();
        else
            simPath = args.at(i);
    }

    QProcess sim;
    const QString link = bench::startSimulator(sim, simPath, runtime.path(), "replies",
                                               {"--latency", QString::number(latencyMs)});
    if (link.isEmpty())
        return 2;
    serial::SerialLink serialLink;
    serial::PortSettings settings;
    settings.location = link;
    const serial::OpenResult opened = serialLink.open(settings);
    if (!opened.opened) {
        std::fprintf(stderr, "reply_matching: cannot open %s: %s\n", qPrintable(link),
                     qPrintable(opened.reason));
        return 2;
    }

    // Five reads of registers 1 to 5 (answered 01 03 02 00 0n) and five echoes.
    QStringList texts;
    QVector<commandrow::Expectation> expectations;
    for (int n = 1; n <= 5; ++n) {
        texts << QStringLiteral("0103000%1 00 01").arg(n);
        expectations << expecting(QStringLiteral("01 03 02 00 0%1").arg(n));
        texts << QStringLiteral("AABB0%1").arg(n);
        expectations << expecting(QStringLiteral("AA BB 0%1").arg(n));
    }
    const sending::PassSteps steps = sending::passSteps(texts, 0, [](const QString &text) {
        return codec::encodeCommand(text.toLocal8Bit(), codec::kDefaultStartBytes, true);
    });
    QVector<qint64> tags;
    for (int i = 0; i < texts.size(); ++i)
        tags << i;

    sending::Engine engine(serialLink);
    sending::ReplyCheck check;
    std::vector<Told> traffic;
    qint64 costNs = 0;
    qint64 sentCommands = 0;
    qint64 replies = 0;
    bool loopDone = false;
    QObject::connect(&engine, &sending::Engine::commandsSent, &check,
                     [&](const QVector<sending::SentCommand> &commands, qint64 sentNs) {
                         const qint64 begin = steadyNs();
                         for (const sending::SentCommand &command : commands)
                             check.sent(sentCommands++, expectations.at(int(command.tag)), sentNs,
                                        command.tag);
                         costNs += steadyNs() - begin;
                         for (const sending::SentCommand &command : commands)
                             traffic.push_back({sentNs, int(command.tag), QByteArray()});
                     });
    QObject::connect(&serialLink, &serial::SerialLink::rowsReceived, &check,
                     [&](const serial::ReceivedRows &rows) {
                         const qint64 begin = steadyNs();
                         for (int i = 0; i < rows.size(); ++i) {
                             if (rows.framed(i))
                                 check.received(rows.rowData(i), rows.rowSize(i), true, replies++,
                                                rows.arrivedNs());
                         }
                         costNs += steadyNs() - begin;
                         for (int i = 0; i < rows.size(); ++i) {
                             if (rows.framed(i))
                                 traffic.push_back({rows.arrivedNs() > 0 ? rows.arrivedNs() : begin,
                                                    -1, rows.bytes(i)});
                         }
                     });
    QObject::connect(&engine, &sending::Engine::loopDone, &app, [&] { loopDone = true; });
    QTimer end;
    end.setInterval(50);
    QObject::connect(&end, &QTimer::timeout, &app, [&] {
        if (loopDone && check.waiting() == 0)
            app.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &app, [&] {
        std::fprintf(stderr, "reply_matching: the run took longer than %d s\n", kRunLimitMs / 1000);
        app.exit(1);
    });

    std::printf("reply_matching: grouped passes of %lld commands against a device answering "
                "after %d ms\n",
                static_cast<long long>(texts.size()), latencyMs);
    bool failed = false;
    for (const Phase &phase : {Phase{"busy", passes, kBusyCycleMs, true},
                               Phase{"quiet", passes / 10, kQuietCycleMs, false}}) {
        traffic.clear();
        traffic.reserve(size_t(phase.passes) * size_t(texts.size()) * 2);
        costNs = sentCommands = replies = 0;
        loopDone = false;
        check.resetStats();
        sending::LoopValues loop;
        loop.intervalMs = 0;
        loop.cycleMs = phase.cycleMs;
        loop.passes = phase.passes;
        QElapsedTimer wall;
        wall.start();
        if (!engine.startPasses(steps, loop, tags)) {
            std::fprintf(stderr, "reply_matching: the loop did not start\n");
            return 2;
        }
        end.start();
        limit.start(kRunLimitMs);
        const int status = app.exec();
        end.stop();
        limit.stop();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;

        const qint64 expected = qint64(phase.passes) * texts.size();
        qint64 replayed = 0;
        const qint64 replayNs = replay(traffic, expectations, &replayed);
        const sending::ReplyStats &stats = check.stats();
        const double liveUs = replies > 0 ? double(costNs) / 1e3 / double(replies) : 0;
        const double replayUs = replies > 0 ? double(replayNs) / 1e3 / double(replies) : 0;
        const qint64 p50 = stats.latency.percentile(50);
        std::printf("%s line: %d passes, each %d ms after the one before left (%.1f s)\n",
                    phase.name, phase.passes, phase.cycleMs, seconds);
        std::printf("  commands sent %lld (of %lld), replies read %lld; %s\n",
                    static_cast<long long>(sentCommands), static_cast<long long>(expected),
                    static_cast<long long>(replies), qPrintable(stats.text(true)));
        if (phase.costs) {
            std::printf("  live cost (sent() and received()): %.3f us per reply (goal <= %.1f "
                        "us)\n",
                        liveUs, kMaxCostPerReplyUs);
            std::printf("  matching alone (replayed, %lld answered): %.3f us per reply (goal <= "
                        "%.1f us)\n",
                        static_cast<long long>(replayed), replayUs, kMaxCostPerReplyUs);
        }
        std::printf("  latency: device %d ms; computed p50 %.2f ms (%.2f ms above), p95 %.2f "
                    "ms, max %.2f ms\n",
                    latencyMs, ms(p50), ms(p50) - latencyMs, ms(stats.latency.percentile(95)),
                    ms(stats.latency.maxNs()));

        if (status != 0)
            return 1;
        if (stats.answered != expected || stats.failed() > 0 || sentCommands != expected ||
            replayed != expected) {
            std::printf("FAIL: %lld of %lld commands answered (%lld replayed)\n",
                        static_cast<long long>(stats.answered), static_cast<long long>(expected),
                        static_cast<long long>(replayed));
            failed = true;
        }
        if (phase.costs && (liveUs > kMaxCostPerReplyUs || replayUs > kMaxCostPerReplyUs)) {
            std::printf("FAIL: matching costs more than %.1f us per reply\n", kMaxCostPerReplyUs);
            failed = true;
        }
        if (p50 < qint64(latencyMs) * 1000000) {
            std::printf("FAIL: a p50 of %.2f ms is below the device's own %d ms\n", ms(p50),
                        latencyMs);
            failed = true;
        }
    }
    serialLink.close();
    sim.terminate();
    sim.waitForFinished(5000);
    return failed ? 1 : 0;
}
