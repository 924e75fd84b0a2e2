// Replies matched to the commands that expect them, their verdicts and the tally of them.
#include "send/replycheck.h"

#include "codec/crccheck.h"
#include "codec/framelayout.h"

#include <cmath>

namespace sending {

namespace {

constexpr qint64 kNsPerUs = 1000;

QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// ---- latencies ----

namespace {

/// Below this many µs each value is kept as it is ...
constexpr qint64 kExactUs = 1024;
/// ... above it, a value keeps its top this many bits after its first.
constexpr int kKeptBits = 6;

/// The width of the bucket that holds `us`.
qint64 bucketWidth(qint64 us)
{
    if (us < kExactUs)
        return 1;
    int bits = 0;
    while ((us >> bits) >= (qint64{2} << kKeptBits))
        ++bits;
    return qint64{1} << bits;
}

} // namespace

void LatencyHistogram::add(qint64 ns)
{
    ns = qMax<qint64>(0, ns);
    const qint64 us = ns / kNsPerUs;
    ++m_counts[us - us % bucketWidth(us)];
    ++m_count;
    m_max = qMax(m_max, ns);
}

qint64 LatencyHistogram::percentile(double percent) const
{
    if (m_count == 0)
        return 0;
    const auto rank = qMax<qint64>(1, qint64(std::ceil(percent / 100.0 * double(m_count))));
    qint64 seen = 0;
    for (const auto &bucket : m_counts) {
        seen += bucket.second;
        if (seen >= rank)
            return qMin(m_max, (bucket.first + bucketWidth(bucket.first) / 2) * kNsPerUs);
    }
    return m_max;
}

void LatencyHistogram::clear()
{
    m_counts.clear();
    m_count = 0;
    m_max = 0;
}

QString latencyText(qint64 ns)
{
    const double ms = double(ns) / double(LoopSchedule::kNsPerMs);
    if (ms < 1.0)
        return QStringLiteral("%1 ms").arg(ms, 0, 'f', 2);
    if (ms < 1000.0)
        return QStringLiteral("%1 ms").arg(ms, 0, 'f', 1);
    return QStringLiteral("%1 ms").arg(std::llround(ms));
}

void ReplyStats::add(const ReplyVerdict &verdict)
{
    switch (verdict.kind) {
    case ReplyVerdict::Kind::Answered:
        ++answered;
        latency.add(verdict.latencyNs);
        break;
    case ReplyVerdict::Kind::Wrong:
        ++wrong;
        break;
    case ReplyVerdict::Kind::Missing:
        ++missing;
        break;
    }
}

QString ReplyStats::text(bool withMax) const
{
    QString out =
        QStringLiteral("answered %1, wrong %2, missing %3").arg(answered).arg(wrong).arg(missing);
    if (latency.count() > 0) {
        out += QStringLiteral(", latency p50 %1, p95 %2")
                   .arg(latencyText(latency.percentile(50)), latencyText(latency.percentile(95)));
        if (withMax)
            out += QStringLiteral(", max %1").arg(latencyText(latency.maxNs()));
    }
    return out;
}

// ---- matching ----

void ReplyMatcher::sent(qint64 tag, const commandrow::Expectation &expectation, qint64 sentNs,
                        Verdicts *out, qint64 key)
{
    expire(sentNs, out);
    if (key >= 0) {
        for (auto it = m_open.begin(); it != m_open.end();) {
            if (it->key == key && it->wrongFrames > 0) {
                out->append(failure(*it));
                it = m_open.erase(it);
            } else {
                ++it;
            }
        }
    }
    Open open;
    open.tag = tag;
    open.key = key;
    open.pattern = expectation.pattern;
    open.sentNs = sentNs;
    open.withinMs = expectation.withinMs;
    open.deadlineNs = sentNs + qint64(expectation.withinMs) * LoopSchedule::kNsPerMs;
    m_open.push_back(std::move(open));
}

ReplyVerdict ReplyMatcher::failure(const Open &open) const
{
    ReplyVerdict verdict;
    verdict.tag = open.tag;
    verdict.sentNs = open.sentNs;
    if (open.wrongFrames == 0) {
        verdict.kind = ReplyVerdict::Kind::Missing;
        verdict.reason = QStringLiteral("no reply within %1 ms").arg(open.withinMs);
        return verdict;
    }
    verdict.kind = ReplyVerdict::Kind::Wrong;
    if (open.firstWrongFault == ReplyFault::BadCrc)
        verdict.reason = QStringLiteral("reply %1 has a bad CRC").arg(hexText(open.firstWrong));
    else if (open.firstWrongFault == ReplyFault::CutShort)
        verdict.reason = QStringLiteral("reply %1 is shorter than its length byte says")
                             .arg(hexText(open.firstWrong));
    else
        verdict.reason = QStringLiteral("reply %1 does not match %2")
                             .arg(hexText(open.firstWrong), open.pattern.text());
    if (open.wrongFrames > 1)
        verdict.reason += QStringLiteral(" (and %1 more)").arg(open.wrongFrames - 1);
    return verdict;
}

void ReplyMatcher::expire(qint64 nowNs, Verdicts *out)
{
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (it->deadlineNs < nowNs) {
            out->append(failure(*it));
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
}

void ReplyMatcher::received(const QByteArray &payload, ReplyFault fault, qint64 atNs, qint64 frame,
                            Verdicts *out)
{
    expire(atNs, out);
    if (fault == ReplyFault::None) {
        for (auto it = m_open.begin(); it != m_open.end(); ++it) {
            // A frame that came before a command's frame left is no answer to it.
            if (it->sentNs > atNs || !it->pattern.matches(payload))
                continue;
            ReplyVerdict verdict;
            verdict.kind = ReplyVerdict::Kind::Answered;
            verdict.tag = it->tag;
            verdict.sentNs = it->sentNs;
            verdict.latencyNs = atNs - it->sentNs;
            verdict.frame = frame;
            out->append(verdict);
            m_open.erase(it);
            return;
        }
    }
    for (Open &open : m_open) {
        if (open.sentNs > atNs)
            continue;
        if (open.wrongFrames++ == 0) {
            open.firstWrong = payload;
            open.firstWrongFault = fault;
        }
    }
}

qint64 ReplyMatcher::nextDeadlineNs() const
{
    qint64 next = -1;
    for (const Open &open : m_open) {
        if (next < 0 || open.deadlineNs < next)
            next = open.deadlineNs;
    }
    return next;
}

ReceivedPayload receivedPayload(const char *row, int size, bool crcOn)
{
    ReceivedPayload out;
    if (size <= codec::kLengthAt)
        return out;
    const auto lengthByte = quint8(row[codec::kLengthAt]);
    const int frameSize = codec::receivedFrameSize(size, lengthByte);
    if (frameSize == 0) {
        // Cut shorter than its length byte says: what came is shown, and answers nothing.
        out.payload = QByteArray(row + codec::kFrameOverhead, size - codec::kFrameOverhead);
        out.fault = ReplyFault::CutShort;
        return out;
    }
    if (!crcOn) {
        out.payload = QByteArray(row + codec::kFrameOverhead, frameSize - codec::kFrameOverhead);
        return out;
    }
    const codec::CrcCheck check = codec::checkReceivedCrc(row, size);
    const int payloadSize = qMax(0, frameSize - codec::kFrameOverhead - codec::kCrcSize);
    out.payload = QByteArray(row + codec::kFrameOverhead, payloadSize);
    if (check.verdict != codec::CrcVerdict::Good)
        out.fault = ReplyFault::BadCrc;
    return out;
}

// ---- on the engine's clock ----

ReplyCheck::ReplyCheck(LoopSchedule::Clock clock, WakerFactory wakers, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
    qRegisterMetaType<sending::ReplyVerdict>();
    if (!wakers)
        wakers = timerWakers(m_clock);
    m_waker = wakers([this] { onWake(); });
}

ReplyCheck::~ReplyCheck() = default;

void ReplyCheck::sent(qint64 tag, const commandrow::Expectation &expectation, qint64 sentNs,
                      qint64 key)
{
    ReplyMatcher::Verdicts verdicts;
    m_matcher.sent(tag, expectation, sentNs, &verdicts, key);
    // A frame read from now on answers after this command left, whenever its bytes were seen
    // to arrive: a quick reply may be seen before its command's bytes are reported gone.
    m_lastAtNs = qMax(m_lastAtNs, sentNs);
    rearm();
    tell(verdicts);
}

void ReplyCheck::received(const char *row, int size, bool crcOn, qint64 frame, qint64 atNs)
{
    if (m_matcher.waiting() == 0)
        return;
    const ReceivedPayload reply = receivedPayload(row, size, crcOn);
    ReplyMatcher::Verdicts verdicts;
    // Never later than now, nor before the last time told: the matcher's time only goes on.
    const qint64 now = m_clock();
    m_lastAtNs = qBound(m_lastAtNs, atNs > 0 ? atNs : now, now);
    m_matcher.received(reply.payload, reply.fault, m_lastAtNs, frame, &verdicts);
    rearm();
    tell(verdicts);
}

void ReplyCheck::clear()
{
    m_matcher.clear();
    m_waker->cancel();
    m_armedNs = -1;
}

void ReplyCheck::onWake()
{
    m_armedNs = -1;
    ReplyMatcher::Verdicts verdicts;
    m_matcher.expire(m_clock() - kReadSlackNs, &verdicts);
    rearm();
    tell(verdicts);
}

void ReplyCheck::rearm()
{
    // Setting a timer costs a system call; a wake-up earlier than needed only sets it again, so
    // it is set only when the next deadline comes before the one it is set for.
    const qint64 next = m_matcher.nextDeadlineNs();
    if (next < 0) {
        if (m_armedNs >= 0)
            m_waker->cancel();
        m_armedNs = -1;
        return;
    }
    const qint64 wake = next + kReadSlackNs + 1; // a window holds its last nanosecond
    if (m_armedNs >= 0 && m_armedNs <= wake)
        return;
    m_armedNs = wake;
    m_waker->wakeAt(wake);
}

void ReplyCheck::tell(const ReplyMatcher::Verdicts &verdicts)
{
    for (const ReplyVerdict &verdict : verdicts) {
        m_stats.add(verdict);
        emit this->verdict(verdict);
    }
}

} // namespace sending
