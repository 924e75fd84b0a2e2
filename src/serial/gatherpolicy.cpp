#include "serial/gatherpolicy.h"

#include <chrono>
#include <utility>

namespace serial {

namespace {
constexpr qint64 kNsPerMs = 1000000;
} // namespace

GatherPolicy::Clock GatherPolicy::steadyClock()
{
    return [] {
        return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
}

GatherPolicy::GatherPolicy(Clock clock) : m_clock(std::move(clock)) {}

qint64 GatherPolicy::msSince(qint64 thenNs) const
{
    return (m_clock() - thenNs) / kNsPerMs;
}

GatherPolicy::Action GatherPolicy::reset(bool holdsAllowed)
{
    m_holdsAllowed = holdsAllowed;
    m_state = State::Idle;
    m_streaming = false;
    m_lastReadNs = -1;
    m_lastBytesNs = -1;
    m_arrivalAfterReadNs = -1;
    m_holdMs = kBusyHoldMs;
    m_holdRate = 0;
    Action action;
    action.gatherMs = action.holdMs = action.quietMs = action.staleMs = Action::kStop;
    return action;
}

GatherPolicy::Action GatherPolicy::arrived()
{
    // Nothing is read on an arrival: one inside a write's wait only moves a timer.
    Action action;
    switch (m_state) {
    case State::Idle:
        // Bytes that come again soon after a read find a busy line. Measured to their arrival,
        // not to the read that gathering makes a few milliseconds later: a device that writes
        // every 5 ms would otherwise be read every 7-10 ms and flip in and out of streaming.
        m_arrivalAfterReadNs = m_lastReadNs >= 0 ? m_clock() - m_lastReadNs : -1;
        m_state = State::Pause;
        action.gatherMs = kGatherMs;
        break;
    case State::Pause:
        break; // read when the pause ends, after waiting for more
    case State::WaitMore:
        m_state = State::ReadNow;
        action.gatherMs = 0;
        break;
    case State::ReadNow:
    case State::Hold:
        break; // read when the hold ends
    }
    return action;
}

GatherPolicy::Action GatherPolicy::gatherTimerFired(qint64 bytesWaiting)
{
    Action action;
    if (m_state == State::Pause) {
        m_state = State::WaitMore;
        action.gatherMs = kGatherMoreMs;
        return action;
    }
    if (m_state == State::Hold)
        return action; // the hold timer reads
    const bool busy = m_arrivalAfterReadNs >= 0 && m_arrivalAfterReadNs < kBusyGapMs * kNsPerMs;
    m_state = State::Idle;
    if (bytesWaiting <= 0)
        return action;
    action.read = Action::Read::Port;
    m_lastReadNs = m_clock();
    if (busy && m_holdsAllowed)
        startHold(&action);
    return action;
}

void GatherPolicy::startHold(Action *action)
{
    // The port stops reading until the hold ends; the driver keeps what comes. Holds follow
    // each other on one repeating timer while the line streams, and the quiet rule waits until
    // the stream stops.
    m_state = State::Hold;
    m_streaming = true;
    m_holdRate = 0;
    m_holdMs = kBusyHoldMs;
    action->portReading = Action::PortReading::Hold;
    action->quietMs = Action::kStop;
    action->holdMs = kBusyHoldMs;
}

GatherPolicy::Action GatherPolicy::holdTimerFired()
{
    Action action;
    if (m_state != State::Hold)
        action.holdMs = Action::kStop;
    else
        action.read = Action::Read::Held;
    return action;
}

GatherPolicy::Action GatherPolicy::heldRead(const HeldRead &read)
{
    Action action;
    if (m_state != State::Hold)
        return action;
    if (read.bytes == 0 && read.sound && m_holdMs < kCheckHoldMs) {
        // A short hold after a full buffer found nothing yet: a device that writes in bursts
        // (what is due every few milliseconds) has not written its next one. That is no
        // silence: look again after a check hold.
        m_holdMs = kCheckHoldMs;
        action.holdMs = kCheckHoldMs;
        return action;
    }
    if (read.bytes == 0 || !read.sound) {
        // The line went quiet (or the port failed: the port's own reading finds out and
        // reports it): back to gathering from the next arrival.
        m_state = State::Idle;
        m_streaming = false;
        action.holdMs = Action::kStop;
        action.portReading = Action::PortReading::Resume;
        if (read.bytes == 0 && read.framerHolds) {
            // Quiet since the last read that found bytes.
            action.quietMs = int(qMax<qint64>(0, kQuietMs - msSince(m_lastReadNs)));
        }
        return action;
    }
    // A hold that brought much less than the last one may be the stream's last: the next is
    // short, so that a stopped device is seen soon.
    const qint64 now = m_clock();
    const double rate =
        double(read.bytes) * double(kNsPerMs) / double(qMax<qint64>(1, now - m_lastReadNs));
    int nextHoldMs = rate < 0.75 * m_holdRate ? kCheckHoldMs : kBusyHoldMs;
    if (read.full)
        nextHoldMs = kFullHoldMs; // the device is faster than holds of this length can take
    m_holdRate = rate;
    if (nextHoldMs != m_holdMs) {
        // Otherwise the repeating timer ends the next hold, which has begun.
        m_holdMs = nextHoldMs;
        action.holdMs = nextHoldMs;
    }
    m_lastReadNs = now;
    return action;
}

GatherPolicy::Action GatherPolicy::framed(bool framerHolds)
{
    // A lone byte is held by the framer, which cannot tell it from a first start byte yet; the
    // quiet rule logs it if nothing follows. While the line streams, the quiet rule waits until
    // the stream stops.
    Action action;
    action.staleMs = Action::kStop;
    m_lastBytesNs = m_clock();
    if (framerHolds && m_state != State::Hold)
        action.quietMs = kQuietMs;
    return action;
}

GatherPolicy::Action GatherPolicy::quietTimerFired()
{
    // Bytes being gathered are read first; the quiet period counts again from there.
    Action action;
    if (m_state != State::Idle)
        action.quietMs = kQuietMs;
    else
        action.flush = Action::Flush::Quiet;
    return action;
}

GatherPolicy::Action GatherPolicy::quietFlushed(bool heldForQuiet, bool framerHolds)
{
    Action action;
    if (heldForQuiet) {
        action.quietMs = kQuietMs;
    } else if (framerHolds) {
        // A frame that has begun waits for its rest, but not for ever.
        const qint64 silentMs = m_lastBytesNs >= 0 ? msSince(m_lastBytesNs) : kQuietMs;
        action.staleMs = int(qMax<qint64>(0, kStaleMs - silentMs));
    }
    return action;
}

GatherPolicy::Action GatherPolicy::staleTimerFired()
{
    // Bytes being gathered: their read starts the quiet rule again.
    Action action;
    if (m_state == State::Idle)
        action.flush = Action::Flush::Stale;
    return action;
}

GatherPolicy::Action GatherPolicy::drained()
{
    m_state = State::Idle;
    Action action;
    action.gatherMs = action.holdMs = Action::kStop;
    return action;
}

} // namespace serial
