#include "send/sendplan.h"

#include "codec/hextext.h"
#include "table/commandrow.h"

namespace sending {

QStringList splitFrameRun(const QByteArray &frames, const QVector<int> &frameSizes)
{
    QStringList pieces;
    int at = 0;
    for (const int size : frameSizes) {
        if (at >= frames.size())
            break;
        if (size <= 0)
            continue;
        const int taken = qMin(size, frames.size() - at);
        pieces << codec::hexBytes(frames.mid(at, taken));
        at += taken;
    }
    // Bytes no length covers are still logged: a row must show everything that was written.
    if (at < frames.size())
        pieces << codec::hexBytes(frames.mid(at));
    return pieces;
}

bool isLoopCommand(const QString &text)
{
    if (commandrow::isDelayWithPause(text))
        return true;
    int counted = 0;
    for (const QChar c : text) {
        if (c.unicode() >= 0x30 && ++counted > 2)
            return true;
    }
    return false;
}

LoopEntry LoopEntry::group(const QByteArray &frames, const QVector<int> &frameSizes)
{
    LoopEntry entry;
    entry.kind = Kind::FrameGroup;
    entry.frames = frames;
    entry.frameSizes = frameSizes;
    entry.rows = splitFrameRun(frames, frameSizes);
    return entry;
}

LoopEntry LoopEntry::delay(int ms)
{
    LoopEntry entry;
    entry.kind = Kind::Delay;
    entry.delayMs = ms;
    return entry;
}

bool LoopEntry::operator==(const LoopEntry &other) const
{
    return kind == other.kind && frames == other.frames && frameSizes == other.frameSizes &&
           rows == other.rows && delayMs == other.delayMs;
}

LoopPlan buildLoopPlan(const QStringList &texts, const FrameBuilder &frameOf)
{
    LoopPlan plan;
    plan << LoopEntry::group();
    for (const QString &text : texts) {
        if (commandrow::isDelayWithPause(text)) {
            plan << LoopEntry::delay(commandrow::delayMilliseconds(text));
            plan << LoopEntry::group();
        } else if (commandrow::isDelayRow(text)) {
            continue; // a bare prefix is a delay row without a pause
        } else if (frameOf) {
            const QByteArray frame = frameOf(text);
            if (frame.isEmpty())
                continue;
            plan.last().frames.append(frame);
            plan.last().frameSizes.append(frame.size());
        }
    }
    // The rows' hex text is made here, once: a pass only hands prepared bytes to the port, and
    // the text of a large group would otherwise delay its write by milliseconds at every pass.
    for (LoopEntry &entry : plan) {
        if (entry.kind == LoopEntry::Kind::FrameGroup)
            entry.rows = splitFrameRun(entry.frames, entry.frameSizes);
    }
    return plan;
}

} // namespace sending
