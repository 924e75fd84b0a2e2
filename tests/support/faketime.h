#pragma once

// A clock that moves only when a test moves it, and wake-ups that fire as it passes them: what
// the sending engine and the reply check are handed in tests of their timing rules.

#include "send/waker.h"

#include <algorithm>
#include <vector>

namespace {

constexpr qint64 kMs = sending::LoopSchedule::kNsPerMs;

/// A clock that moves only when the test moves it, and wake-ups that fire as it passes them.
class FakeTime
{
public:
    qint64 now = 1000 * kMs; // any point of a monotonic clock
    const qint64 t0 = now;

    class Waker final : public sending::Waker
    {
    public:
        Waker(FakeTime &time, Callback callback) : m_time(time), m_callback(std::move(callback))
        {
            m_time.m_wakers.push_back(this);
        }
        ~Waker() override
        {
            m_time.m_wakers.erase(std::find(m_time.m_wakers.begin(), m_time.m_wakers.end(), this));
        }
        void wakeAt(qint64 deadlineNs) override { m_deadline = deadlineNs; }
        void cancel() override { m_deadline = -1; }

        qint64 m_deadline = -1;
        FakeTime &m_time;
        Callback m_callback;
    };

    sending::WakerFactory wakers()
    {
        return [this](sending::Waker::Callback callback) -> std::unique_ptr<sending::Waker> {
            return std::make_unique<Waker>(*this, std::move(callback));
        };
    }
    sending::LoopSchedule::Clock clock()
    {
        return [this] { return now; };
    }

    /// The earliest wake-up due by `until`, or null.
    Waker *due(qint64 until) const
    {
        Waker *first = nullptr;
        for (Waker *waker : m_wakers) {
            if (waker->m_deadline >= 0 && waker->m_deadline <= until &&
                (!first || waker->m_deadline < first->m_deadline))
                first = waker;
        }
        return first;
    }

    /// Moves the clock to `until`, firing each wake-up due on the way at its deadline.
    void runUntil(qint64 until)
    {
        while (Waker *waker = due(until)) {
            now = qMax(now, waker->m_deadline);
            waker->m_deadline = -1;
            waker->m_callback();
        }
        now = qMax(now, until);
    }

    std::vector<Waker *> m_wakers;
};

} // namespace
