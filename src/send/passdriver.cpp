/*
 * Turns command texts into a flat list of writes, pauses and failures, then walks that list once
 * per pass, answering each question with the one thing to do now. The step index moves past a
 * write only when its bytes are reported gone, past a pause once its deadline is reached, and past
 * a failure as soon as it is handed out. All timing rests on the schedule's mark, which written()
 * and finished pauses move forward. The caller therefore loops: ask, act or wait, report a write,
 * ask again.
 */
#include "send/passdriver.h"

#include "commandrow/commandrow.h"

#include <utility>

namespace sending {

RunStep RunStep::write(const QByteArray &frames, const QVector<int> &frameSizes)
{
    RunStep step;
    step.kind = Kind::Write;
    step.bytes = frames;
    // Each frame is one log row by the length it was built with, as the window logs it.
    step.rowSizes = sending::rowSizesOfRun(int(frames.size()), frameSizes);
    step.commands = frameSizes.size();
    return step;
}

RunStep RunStep::fail(const QString &text, codec::EncodeError error)
{
    RunStep step;
    step.kind = Kind::Fail;
    step.text = text;
    step.error = error;
    return step;
}

RunStep RunStep::pause(int ms)
{
    RunStep step;
    step.kind = Kind::Pause;
    step.pauseMs = ms;
    return step;
}

bool RunStep::operator==(const RunStep &other) const
{
    // Sources are left out: steps with the same content from different rows compare equal.
    return kind == other.kind && bytes == other.bytes && rowSizes == other.rowSizes &&
           commands == other.commands && pauseMs == other.pauseMs && error == other.error &&
           text == other.text;
}

PassSteps passSteps(const QStringList &texts, int intervalMs, const Encoder &encode)
{
    PassSteps steps;
    if (intervalMs == 0) {
        const FrameBuilder frameOf = [&encode](const QString &text) { return encode(text).frame; };
        for (const LoopEntry &entry : buildLoopPlan(texts, frameOf)) {
            if (entry.kind == LoopEntry::Kind::Delay) {
                steps << RunStep::pause(entry.delayMs);
            } else if (!entry.frames.isEmpty()) {
                steps << RunStep::write(entry.frames, entry.frameSizes);
                steps.last().sources = entry.sources;
            }
        }
        return steps;
    }
    for (int i = 0; i < texts.size(); ++i) {
        const QString &text = texts.at(i);
        // Delay rows are never encoded and get no interval of their own, but the interval before
        // them stays: A, a 500 ms delay, B at interval 100 puts 600 ms between the two writes.
        if (commandrow::isDelayRow(text)) {
            if (commandrow::isDelayWithPause(text))
                steps << RunStep::pause(commandrow::delayMilliseconds(text));
            continue;
        }
        const codec::EncodeResult frame = encode(text);
        if (!frame.ok())
            steps << RunStep::fail(text, frame.error);
        else if (!frame.frame.isEmpty())
            steps << RunStep::write(frame.frame, {int(frame.frame.size())});
        else
            continue;
        // The index counts delay rows too, so it points into the texts, not into the steps.
        if (steps.last().kind == RunStep::Kind::Write)
            steps.last().sources = {i};
        steps << RunStep::pause(intervalMs);
    }
    return steps;
}

PassSteps passSteps(const QStringList &texts, int intervalMs, const FrameBuilder &frameOf)
{
    return passSteps(texts, intervalMs, [&frameOf](const QString &text) {
        codec::EncodeResult result;
        result.frame = frameOf ? frameOf(text) : QByteArray();
        if (result.frame.isEmpty())
            result.error = codec::EncodeError::Empty;
        return result;
    });
}

bool sendsAnything(const PassSteps &steps)
{
    // Fail steps count as well: a list holding only failing commands gives true.
    for (const RunStep &step : steps) {
        if (step.kind != RunStep::Kind::Pause)
            return true;
    }
    return false;
}

int commandsOf(const PassSteps &steps)
{
    int commands = 0;
    for (const RunStep &step : steps)
        commands += step.commands;
    return commands;
}

PassDriver::PassDriver(PassSteps steps, qint64 passes, int circleMs, LoopSchedule::Clock clock)
    : m_steps(std::move(steps)), m_passes(passes), m_circleMs(circleMs),
      m_schedule(std::move(clock))
{}

PassDriver::Action PassDriver::next()
{
    if (!m_started) {
        m_started = true;
        m_schedule.beginStart();
        // The circle delay comes before each pass, the first one too.
        m_schedule.start(m_circleMs);
    }
    switch (m_schedule.state()) {
    case LoopState::BetweenPasses:
        // Checked before the due time, so no circle delay is waited after the last pass.
        if (m_passes != kEndless && m_passesBegun >= m_passes) {
            m_schedule.stop();
            return {};
        }
        if (m_schedule.now() < m_schedule.passDueNs())
            return {Action::Kind::Wait, -1, m_schedule.passDueNs()};
        m_schedule.beginPass();
        ++m_passesBegun;
        m_step = 0;
        m_pauseDeadline = 0;
        return continuePass();
    case LoopState::InPass:
        return continuePass();
    default:
        return {};
    }
}

PassDriver::Action PassDriver::continuePass()
{
    while (m_step < m_steps.size()) {
        const RunStep &step = m_steps.at(m_step);
        if (step.kind == RunStep::Kind::Fail)
            return {Action::Kind::Fail, m_step++, 0};
        if (step.kind == RunStep::Kind::Write) {
            // Asking again repeats the same write without beginning its step a second time.
            if (!m_writing) {
                m_writing = true;
                m_schedule.beginStep();
            }
            return {Action::Kind::Write, m_step, 0};
        }
        // Worked out once per pause and kept, because the catch-up limit depends on the current
        // time. With the mark at 0, a 200 ms pause is due at 200; worked out anew at 190 it would
        // be due at 340, and so on without end.
        if (m_pauseDeadline == 0)
            m_pauseDeadline = m_schedule.pauseDeadline(step.pauseMs);
        if (m_pauseDeadline != 0 && m_schedule.now() < m_pauseDeadline)
            return {Action::Kind::Wait, m_step, m_pauseDeadline};
        // A deadline of 0 means no pause was due; passing it on would throw the mark back to 0.
        if (m_pauseDeadline != 0)
            m_schedule.endPause(m_pauseDeadline);
        m_pauseDeadline = 0;
        ++m_step;
    }
    // The circle delay counts from the pass's last mark: its last pause's end, or the moment
    // its last write's bytes left.
    m_schedule.endPass(m_circleMs);
    return next();
}

void PassDriver::written(qint64 sentNs)
{
    // A report that arrives after stop(), or twice, must not skip a step.
    if (!m_writing)
        return;
    m_writing = false;
    m_schedule.noteSent(sentNs);
    m_schedule.endStep();
    ++m_step;
}

void PassDriver::stop()
{
    // Also keeps a driver stopped before its first next() from starting later.
    m_started = true;
    m_writing = false;
    m_schedule.stop();
    // Stopped inside a pass, the schedule waits for the pass to return: it has, here.
    m_schedule.endPass(m_circleMs);
}

} // namespace sending
