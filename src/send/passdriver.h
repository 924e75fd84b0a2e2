#pragma once

// The passes of a loop: which write or pause comes next and until when to wait. Plain code
// (QtCore only): it never waits itself; the sending engine does what it says and tells it when a
// write's bytes have left. Its deadlines come from the loop's schedule (send/loopschedule.h) and
// its injected clock, so the pauses keep the loop's rules: they count from when a write's bytes
// left, catch up a late wake-up, and the circle delay comes before each pass.

#include "codec/framecodec.h"
#include "send/loopschedule.h"
#include "send/sendplan.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

namespace sending {

/// One step of a pass: a write of one or more frames, a pause, or a command whose text gives no
/// frame (told at every pass, as the user would be told clicking its Send button).
struct RunStep
{
    enum class Kind { Write, Pause, Fail };

    Kind kind = Kind::Write;
    QByteArray bytes;      ///< Write: the frames, back to back
    QVector<int> rowSizes; ///< Write: the log row of each frame, in bytes
    int commands = 0;      ///< Write: how many commands its frames are
    QVector<int> sources;  ///< Write: the index of each frame's command among the pass's texts
    int pauseMs = 0;       ///< Pause: how long
    codec::EncodeError error = codec::EncodeError::None; ///< Fail: why the text gives no frame
    QString text;                                        ///< Fail: the command text

    static RunStep write(const QByteArray &frames, const QVector<int> &frameSizes);
    static RunStep pause(int ms);
    static RunStep fail(const QString &text, codec::EncodeError error);
    bool operator==(const RunStep &other) const;
};

using PassSteps = QVector<RunStep>;

/// Gives the frame of a command text, or the reason it gives none.
using Encoder = std::function<codec::EncodeResult(const QString &text)>;

/// The steps of one pass over the command texts, in order. With `intervalMs` above 0 each
/// command is a write of its own followed by a pause of the interval (the last one too), and a
/// command that gives no frame is a Fail step, followed by the interval too; with 0 the commands
/// between delays go out as one write (buildLoopPlan) and a command that gives no frame adds
/// nothing. A delay text with a pause is a pause; a bare delay adds nothing.
PassSteps passSteps(const QStringList &texts, int intervalMs, const Encoder &encode);
/// The same with a builder that gives an empty frame for a text without one.
PassSteps passSteps(const QStringList &texts, int intervalMs, const FrameBuilder &frameOf);

/// The commands a pass's writes carry.
int commandsOf(const PassSteps &steps);

/// Whether running the steps sends anything at all.
bool sendsAnything(const PassSteps &steps);

class PassDriver
{
public:
    /// What the runner does next.
    struct Action
    {
        enum class Kind {
            Write,    ///< write steps[step], then call written() once its bytes have left
            Fail,     ///< steps[step] gives no frame: tell it, then ask again
            Wait,     ///< wait until untilNs (on the driver's clock), then ask again
            Finished, ///< every pass is done, or the run was stopped
        };
        Kind kind = Kind::Finished;
        int step = -1;
        qint64 untilNs = 0;
    };

    /// Passes without end.
    static constexpr qint64 kEndless = -1;

    PassDriver(PassSteps steps, qint64 passes, int circleMs,
               LoopSchedule::Clock clock = LoopSchedule::steadyClock());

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
    qint64 passesBegun() const { return m_passesBegun; }
    /// Whether a pass is under way (between its first step and its end).
    bool inPass() const { return m_schedule.state() == LoopState::InPass; }
    /// Whether the driver has finished (every pass done, or stopped).
    bool finished() const { return m_started && m_schedule.state() == LoopState::Idle; }
    const LoopSchedule &schedule() const { return m_schedule; }

private:
    /// Goes through the current pass from its current step; Finished once it is done.
    Action continuePass();

    PassSteps m_steps;
    qint64 m_passes;
    int m_circleMs;
    LoopSchedule m_schedule;
    bool m_started = false;
    qint64 m_passesBegun = 0;
    int m_step = 0;             ///< the step of the current pass
    bool m_writing = false;     ///< the step's write was asked for and not yet reported
    qint64 m_pauseDeadline = 0; ///< the deadline of the pause in progress, or 0
};

} // namespace sending
