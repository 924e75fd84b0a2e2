#include "send/loopschedule.h"

#include <chrono>
#include <utility>

namespace sending {

LoopSchedule::Clock LoopSchedule::steadyClock()
{
    return [] {
        return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
}

LoopSchedule::LoopSchedule(Clock clock, Observer observer)
    : m_clock(std::move(clock)), m_observer(std::move(observer))
{}

void LoopSchedule::setState(LoopState state)
{
    m_state = state;
    if (m_observer)
        m_observer(state);
}

bool LoopSchedule::beginStart()
{
    if (m_state != LoopState::Idle)
        return false;
    setState(LoopState::Starting);
    return true;
}

void LoopSchedule::cancelStart()
{
    if (m_state == LoopState::Starting)
        setState(LoopState::Idle);
}

void LoopSchedule::start(int cycleDelayMs)
{
    setState(LoopState::BetweenPasses);
    m_anchorNs = now();
    m_passDueNs = m_anchorNs + qint64(cycleDelayMs) * kNsPerMs;
}

void LoopSchedule::stop()
{
    if (m_state == LoopState::BetweenPasses)
        setState(LoopState::Idle);
    else if (m_state == LoopState::InPass)
        setState(LoopState::Finishing);
}

bool LoopSchedule::beginPass()
{
    if (m_state != LoopState::BetweenPasses)
        return false;
    setState(LoopState::InPass);
    // The pass counts from when it was due, however late the wake-up came; a wake-up held up
    // for long (a busy window) is caught up only so far.
    m_anchorNs = qMax(m_passDueNs, now() - kMaxCatchUpNs);
    return true;
}

bool LoopSchedule::endPass(int cycleDelayMs)
{
    if (m_state == LoopState::Finishing) {
        setState(LoopState::Idle);
        return false;
    }
    if (m_state != LoopState::InPass)
        return running();
    setState(LoopState::BetweenPasses);
    m_passDueNs = m_anchorNs + qint64(cycleDelayMs) * kNsPerMs;
    return true;
}

void LoopSchedule::noteSent(qint64 sentNs)
{
    m_stepSent = true;
    m_sentNs = sentNs;
}

void LoopSchedule::endStep()
{
    // A pause after a write counts from when the bytes left, not from when the write began: a
    // group that takes a second to leave a slow line must not eat the pause that follows it.
    m_anchorNs = m_stepSent ? m_sentNs : now();
    m_stepSent = false;
}

qint64 LoopSchedule::pauseDeadline(int ms) const
{
    if (ms <= 0 || !running())
        return 0;
    return qMax(m_anchorNs, now() - kMaxCatchUpNs) + qint64(ms) * kNsPerMs;
}

void LoopSchedule::endPause(qint64 deadlineNs)
{
    m_anchorNs = deadlineNs;
}

} // namespace sending
