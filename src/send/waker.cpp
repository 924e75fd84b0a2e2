/*
 * Turns a deadline on the engine's clock into one callback from the Qt event loop. Each wakeAt
 * measures the time left on the injected clock and arms a relative one-shot timer, so setting a
 * new deadline replaces the old one. Linux uses a timer descriptor, with a QTimer in its place if
 * none can be created; other systems use the QTimer alone.
 */
#include "send/waker.h"

#include <QTimer>
#include <limits>
#include <utility>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace sending {

namespace {

#ifdef Q_OS_LINUX
/// A wake-up to the microsecond from the event loop: a timer descriptor that its notifier reads.
/// Nothing sleeps; the event loop's own wait ends when the descriptor fires.
class TimerWaker final : public Waker
{
public:
    TimerWaker(LoopSchedule::Clock clock, Callback callback)
        : m_clock(std::move(clock)), m_callback(std::move(callback)),
          m_fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        if (m_fd < 0) {
            m_fallback.setSingleShot(true);
            m_fallback.setTimerType(Qt::PreciseTimer);
            QObject::connect(&m_fallback, &QTimer::timeout, [this] { m_callback(); });
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            // The read empties the expiry count; left unread, the descriptor stays readable and
            // the notifier keeps firing. If the timer was re-armed or cancelled meanwhile, the
            // non-blocking read fails and no callback runs.
            quint64 expirations = 0;
            if (::read(m_fd, &expirations, sizeof expirations) == qint64(sizeof expirations) &&
                expirations > 0)
                m_callback();
        });
    }
    ~TimerWaker() override
    {
        // The notifier must go before the descriptor it watches is closed.
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void wakeAt(qint64 deadlineNs) override
    {
        // At least 1 ns, because a zero time would disarm the timer and a deadline already past
        // would never wake.
        const qint64 left = qMax<qint64>(1, deadlineNs - m_clock());
        if (m_fd < 0) {
            startFallback(left);
            return;
        }
        itimerspec due{};
        // tv_nsec must stay below one second: 1500000000 ns becomes 1 s and 500000000 ns.
        due.it_value.tv_sec = time_t(left / 1000000000);
        due.it_value.tv_nsec = long(left % 1000000000);
        timerfd_settime(m_fd, 0, &due, nullptr);
    }
    void cancel() override
    {
        if (m_fd < 0) {
            m_fallback.stop();
            return;
        }
        // An all-zero time disarms the descriptor.
        const itimerspec off{};
        timerfd_settime(m_fd, 0, &off, nullptr);
    }

private:
    void startFallback(qint64 leftNs)
    {
        // Rounds up so the wake-up is not early: 1.2 ms left gives 2 ms.
        const qint64 ms = (leftNs + LoopSchedule::kNsPerMs - 1) / LoopSchedule::kNsPerMs;
        m_fallback.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
    }

    LoopSchedule::Clock m_clock;
    Callback m_callback;
    // Negative when creation failed; every call then goes to m_fallback.
    int m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_fallback;
};
#else
/// A precise single-shot timer. Qt's timers count whole milliseconds: a deadline between two is
/// met at the later one, never early.
class TimerWaker final : public Waker
{
public:
    TimerWaker(LoopSchedule::Clock clock, Callback callback)
        : m_clock(std::move(clock)), m_callback(std::move(callback))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_callback(); });
    }

    void wakeAt(qint64 deadlineNs) override
    {
        // A past deadline gives 0, which fires on the next pass of the event loop.
        const qint64 left = qMax<qint64>(0, deadlineNs - m_clock());
        const qint64 ms = (left + LoopSchedule::kNsPerMs - 1) / LoopSchedule::kNsPerMs;
        m_timer.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
    }
    void cancel() override { m_timer.stop(); }

private:
    LoopSchedule::Clock m_clock;
    Callback m_callback;
    QTimer m_timer;
};
#endif

} // namespace

WakerFactory timerWakers(const LoopSchedule::Clock &clock)
{
    // The clock is captured by copy, so the factory may outlive the caller's reference.
    return [clock](Waker::Callback callback) -> std::unique_ptr<Waker> {
        return std::make_unique<TimerWaker>(clock, std::move(callback));
    };
}

} // namespace sending
