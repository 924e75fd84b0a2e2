#pragma once

// The passes of portolan-run, as the window's loop sends them, without a window: which write
// or pause comes next and until when to wait. Plain code (QtCore only): it never waits itself;
// the runner does what it says and tells it when a write's bytes have left. Its deadlines come
// from the loop's own schedule (send/loopschedule.h) and its injected clock, so the pauses keep
// the loop's rules: they count from when a write's bytes left, catch up a late wake-up, and the
// circle delay comes before each pass.

#include "send/loopschedule.h"
#include "send/sendplan.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

namespace run {

/// One step of a pass: a write of one or more frames, or a pause.
struct RunStep
{
    enum class Kind { Write, Pause };

    Kind kind = Kind::Write;
    QByteArray bytes;      ///< Write: the frames, back to back
    QVector<int> rowSizes; ///< Write: the log row of each frame, in bytes
    int commands = 0;      ///< Write: how many commands its frames are
    int pauseMs = 0;       ///< Pause: how long

    static RunStep write(const QByteArray &frames, const QVector<int> &frameSizes);
    static RunStep pause(int ms);
    bool operator==(const RunStep &other) const;
};

using PassSteps = QVector<RunStep>;

/// The steps of one pass over the command texts, in order. With `intervalMs` above 0 each
/// command is a write of its own followed by a pause of the interval (the last one too); with 0
/// the commands between delays go out as one write (sending::buildLoopPlan). A delay text with a
/// pause is a pause; a bare delay, and a command that gives no frame, add nothing.
PassSteps passSteps(const QStringList &texts, int intervalMs, const sending::FrameBuilder &frameOf);

/// The commands a pass's writes carry.
int commandsOf(const PassSteps &steps);

class PassDriver
{
public:
    /// What the runner does next.
    struct Action
    {
        enum class Kind {
            Write,    ///< write steps[step], then call written() once its bytes have left
            Wait,     ///< wait until untilNs (on the driver's clock), then ask again
            Finished, ///< every pass is done, or the run was stopped
        };
        Kind kind = Kind::Finished;
        int step = -1;
        qint64 untilNs = 0;
    };

    PassDriver(PassSteps steps, int passes, int circleMs,
               sending::LoopSchedule::Clock clock = sending::LoopSchedule::steadyClock());

    /// What to do now. The first call starts the run: the first pass is due one circle delay
    /// later. Asked again before a write was reported, it asks for the same write.
    Action next();
    /// The write last asked for: its bytes all left at `sentNs` (the pause after it counts from
    /// there).
    void written(qint64 sentNs);
    /// Ends the run: next() says Finished from now on.
    void stop();

    const PassSteps &steps() const { return m_steps; }
    /// Passes begun so far.
    int passesBegun() const { return m_passesBegun; }
    /// The schedule, for the waits' timer and sleep (waitMs, sleepNs).
    const sending::LoopSchedule &schedule() const { return m_schedule; }

private:
    /// Goes through the current pass from its current step; Finished once it is done.
    Action continuePass();

    PassSteps m_steps;
    int m_passes;
    int m_circleMs;
    sending::LoopSchedule m_schedule;
    bool m_started = false;
    int m_passesBegun = 0;
    int m_step = 0;             ///< the step of the current pass
    bool m_writing = false;     ///< the step's write was asked for and not yet reported
    qint64 m_pauseDeadline = 0; ///< the deadline of the pause in progress, or 0
};

} // namespace run
