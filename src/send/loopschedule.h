#pragma once

// The loop's state and its schedule: when each pause of a pass ends and when the next pass is
// due. Plain code (QtCore only): it computes deadlines from the marks of an injected clock and
// never waits itself; the sending engine waits (a wake-up at the deadline) and asks it for every
// deadline.
//
// The rules it keeps:
// - a step (a command or a frame group) ends when its bytes have left the port into the driver,
//   the moment its Send rows are logged: on a slow line that is long after the write began;
// - a pause counts from the previous step's end, or from the end of the previous pause, so
//   waking up late is caught up and wake-up delays do not add up over a pass;
// - it catches up at most kMaxCatchUpNs: after a long hold-up (a modal box inside a pause) the
//   pause counts from that far back, so it does not vanish;
// - the cycle delay counts from the end of the pass (its last pause's end, or the moment its last
//   step's bytes left);
// - a stop ends a pause at once, and no pause is waited after it.

#include <QtGlobal>
#include <functional>

namespace sending {

/// Where the loop is. Only one value holds at a time, so the "running", "inside a pass" and
/// "starting" questions cannot disagree.
enum class LoopState {
    Idle,          ///< no loop
    Starting,      ///< a start click is collecting rows and building the plan
    BetweenPasses, ///< running; the loop timer counts down the cycle delay
    InPass,        ///< running; a pass is sending and pausing
    Finishing,     ///< stopped while a pass was inside a pause; that pass has not returned yet
};

class LoopSchedule
{
public:
    /// A monotonic clock in nanoseconds.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kNsPerMs = 1000000;
    /// How far back a pause may count from its mark.
    static constexpr qint64 kMaxCatchUpNs = 50 * kNsPerMs;

    /// The process's steady clock: std::chrono::steady_clock in ns, the clock the serial link
    /// stamps its sent rows with.
    static Clock steadyClock();

    /// Called with the new state after every change of state.
    using Observer = std::function<void(LoopState)>;

    explicit LoopSchedule(Clock clock = steadyClock(), Observer observer = {});

    qint64 now() const { return m_clock(); }
    LoopState state() const { return m_state; }
    /// A loop runs (between passes or inside one).
    bool running() const
    {
        return m_state == LoopState::BetweenPasses || m_state == LoopState::InPass;
    }
    /// A pass is inside its slot, running or stopped.
    bool passActive() const
    {
        return m_state == LoopState::InPass || m_state == LoopState::Finishing;
    }

    /// Idle to Starting; false (nothing changes) from any other state.
    bool beginStart();
    /// Starting back to Idle: the start found nothing to loop or no open port.
    void cancelStart();
    /// Starting to BetweenPasses: the first pass is due `cycleDelayMs` from now.
    void start(int cycleDelayMs);
    /// Ends the loop: BetweenPasses to Idle, InPass to Finishing; other states stay.
    void stop();

    /// BetweenPasses to InPass, counting the pass's pauses from when it was due (or from
    /// kMaxCatchUpNs ago when the timer fired later than that). False, with nothing changed,
    /// in any other state: no second pass starts while one runs.
    bool beginPass();
    /// The pass returned: InPass to BetweenPasses with the next pass due `cycleDelayMs` after
    /// the pass's last mark, Finishing to Idle. Returns whether the loop still runs.
    bool endPass(int cycleDelayMs);

    /// When the next pass is due.
    qint64 passDueNs() const { return m_passDueNs; }

    /// A step (a command or a frame group) begins.
    void beginStep() { m_stepSent = false; }
    /// The step's bytes had all left the port at `sentNs` (on this schedule's clock), the moment
    /// its last Send row was reported: the step's time ends there.
    void noteSent(qint64 sentNs);
    /// A step ended: the next pause counts from when its bytes left, or from now when it wrote
    /// nothing (an error box) or its bytes never left.
    void endStep();

    /// The deadline of a pause of `ms` counted from the last mark; 0 when no pause is due (the
    /// pause is not positive, or the loop stopped).
    qint64 pauseDeadline(int ms) const;
    /// The pause reached its deadline: the next pause counts from there.
    void endPause(qint64 deadlineNs);

    /// The mark the next pause counts from.
    qint64 anchorNs() const { return m_anchorNs; }

private:
    void setState(LoopState state);

    Clock m_clock;
    Observer m_observer;
    LoopState m_state = LoopState::Idle;
    qint64 m_anchorNs = 0;
    qint64 m_passDueNs = 0;
    bool m_stepSent = false; ///< the current step's bytes have left, at m_sentNs
    qint64 m_sentNs = 0;
};

} // namespace sending
