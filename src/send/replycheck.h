#pragma once

// Whether commands get the replies they expect. Each command that expects a reply opens a
// window of its time from the moment its frame left; the first received frame in that window
// whose payload matches its pattern answers it (with the CRC on, only a frame whose CRC is
// good). A frame answers at most one command, the oldest it matches, so a write of several
// commands needs as many replies. A command whose window closes unanswered fails: "no reply
// within 200 ms", or "reply 01 83 02 does not match 01 03 02 ?? ??" when frames came and none
// matched. Plain code (QtCore only): the window and portolan-run tell it what left and what
// came, and show its verdicts; its time-outs come from injected wake-ups on the engine's clock.

#include "commandrow/expectation.h"
#include "send/loopschedule.h"
#include "send/waker.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>
#include <deque>
#include <map>
#include <memory>

namespace sending {

/// What came of a command that expected a reply.
struct ReplyVerdict
{
    enum class Kind {
        Answered, ///< a matching frame came in its time
        Missing,  ///< no frame came in its time
        Wrong,    ///< frames came in its time, and none matched
    };
    Kind kind = Kind::Missing;
    qint64 tag = -1;      ///< the command, as its sender tagged it
    qint64 sentNs = 0;    ///< when its frame left
    qint64 latencyNs = 0; ///< Answered: from its frame leaving to the answer's arrival
    qint64 frame = -1;    ///< Answered: the answering frame, as the receiver numbered it
    QString reason;       ///< Missing and Wrong: why it failed, in the user's words

    bool failed() const { return kind != Kind::Answered; }
};

/// Latencies kept as a count per value: exact to the microsecond below about a millisecond, then
/// to within 1/64 of the value. Only the values seen are kept, so a loop of any length, or a row of
/// a file of many, costs a few kilobytes at most.
class LatencyHistogram
{
public:
    void add(qint64 ns);
    qint64 count() const { return m_count; }
    /// The latency below which `percent` of those added lie (0 for none added), in ns.
    qint64 percentile(double percent) const;
    qint64 maxNs() const { return m_max; }
    void clear();

private:
    std::map<qint64, qint64> m_counts; ///< by the lowest value of the value's bucket, in µs
    qint64 m_count = 0;
    qint64 m_max = 0;
};

/// The running tally of verdicts.
struct ReplyStats
{
    qint64 answered = 0;
    qint64 wrong = 0;
    qint64 missing = 0;
    LatencyHistogram latency;

    void add(const ReplyVerdict &verdict);
    qint64 failed() const { return wrong + missing; }
    qint64 decided() const { return answered + wrong + missing; }
    void clear() { *this = ReplyStats(); }
    /// "answered 118, wrong 1, missing 1, latency p50 12.4 ms, p95 15.0 ms" (the latencies
    /// only once some came; the max too with `withMax`).
    QString text(bool withMax = false) const;
};

/// A time in ms as the verdicts write it: "12.4 ms", "0.35 ms", "1520 ms".
QString latencyText(qint64 ns);

/// Why a received frame cannot answer a command.
enum class ReplyFault {
    None,     ///< it may answer
    BadCrc,   ///< its CRC does not match its payload (the CRC is on)
    CutShort, ///< it is shorter than its length byte says
};

/// Matches replies to commands; plain, told the time by its caller.
class ReplyMatcher
{
public:
    using Verdicts = QVector<ReplyVerdict>;

    /// A command tagged `tag` whose frame left at `sentNs` expects `expectation`. Commands are
    /// told in the order they left. `key` names the command's row (-1: none): a loop sends the
    /// same row again each pass, and a row's older command whose time saw only replies that did
    /// not match fails when the row is sent again: a device answers in the order it is asked,
    /// so the new command's reply is not the old one's, however much time the old one had left.
    void sent(qint64 tag, const commandrow::Expectation &expectation, qint64 sentNs, Verdicts *out,
              qint64 key = -1);
    /// A frame came at `atNs` (not before what was told so far). `payload` is its bytes between
    /// the length byte and the CRC; a frame with a `fault` answers nothing and is still a reply
    /// that came. The verdicts of windows that closed before it come first, then its answer if
    /// it gave one.
    void received(const QByteArray &payload, ReplyFault fault, qint64 atNs, qint64 frame,
                  Verdicts *out);
    /// Closes the windows that ended before `nowNs`, with their verdicts.
    void expire(qint64 nowNs, Verdicts *out);
    /// When the earliest open window ends (-1 for none).
    qint64 nextDeadlineNs() const;
    /// Commands still waiting.
    int waiting() const { return int(m_open.size()); }
    /// Forgets every waiting command, without verdicts.
    void clear() { m_open.clear(); }

private:
    struct Open
    {
        qint64 tag;
        qint64 key;
        commandrow::ReplyPattern pattern;
        qint64 sentNs;
        qint64 deadlineNs;
        int withinMs;
        QByteArray firstWrong; ///< the payload of the first frame that came and did not match
        ReplyFault firstWrongFault = ReplyFault::None; ///< and why it could not answer
        int wrongFrames = 0;
    };
    ReplyVerdict failure(const Open &open) const;

    std::deque<Open> m_open; ///< in the order they left
};

/// The payload of a received frame (the bytes between its length byte and its CRC, by its own
/// length byte) and whether it may answer a command: with the CRC on, only a frame whose CRC is
/// good; a frame cut shorter than its length byte says never (its payload is all that came
/// after its length byte).
struct ReceivedPayload
{
    QByteArray payload;
    ReplyFault fault = ReplyFault::None;
};
ReceivedPayload receivedPayload(const char *row, int size, bool crcOn);

/// The matcher on the engine's clock, with its own wake-up for the windows that close.
class ReplyCheck : public QObject
{
    Q_OBJECT

public:
    /// How long after a window's end its verdict waits for frames that arrived in it and are
    /// still being read: the link gathers what arrives for a few ms before it frames it.
    static constexpr qint64 kReadSlackNs = 10 * LoopSchedule::kNsPerMs;

    explicit ReplyCheck(LoopSchedule::Clock clock = LoopSchedule::steadyClock(),
                        WakerFactory wakers = {}, QObject *parent = nullptr);
    ~ReplyCheck() override;

    void sent(qint64 tag, const commandrow::Expectation &expectation, qint64 sentNs,
              qint64 key = -1);
    /// A framed received row (start bytes first), numbered `frame` by the receiver, came at
    /// `atNs` on the check's clock (now when not told: 0).
    void received(const char *row, int size, bool crcOn, qint64 frame, qint64 atNs = 0);
    /// Forgets the waiting commands, without verdicts.
    void clear();
    int waiting() const { return m_matcher.waiting(); }
    const ReplyStats &stats() const { return m_stats; }
    void resetStats() { m_stats.clear(); }
    qint64 now() const { return m_clock(); }

signals:
    void verdict(const sending::ReplyVerdict &verdict);

private:
    void onWake();
    void tell(const ReplyMatcher::Verdicts &verdicts);
    void rearm();

    LoopSchedule::Clock m_clock;
    std::unique_ptr<Waker> m_waker;
    ReplyMatcher m_matcher;
    ReplyStats m_stats;
    qint64 m_lastAtNs = 0;
    qint64 m_armedNs = -1; ///< when the wake-up is set for (-1: not set)
};

} // namespace sending

Q_DECLARE_METATYPE(sending::ReplyVerdict)
