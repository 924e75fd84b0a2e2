#include "send/sendplan.h"

#include "codec/hextext.h"
#include "serial/receiveframer.h"
#include "table/commandrow.h"

namespace sending {

QStringList splitFrameRun(const QByteArray &frames, const QByteArray &start)
{
    QStringList pieces;
    if (frames.isEmpty())
        return pieces;
    if (start.isEmpty()) {
        pieces << codec::hexBytes(frames);
        return pieces;
    }
    // The last frame runs to the end of the run: its length byte may not match its size (a
    // payload over 255 bytes), and a cut inside it must not drop its tail from the log.
    if (!frames.startsWith(start)) {
        pieces << codec::hexBytes(frames);
        return pieces;
    }
    for (const QByteArray &piece : serial::cutFrames(frames, start).pieces)
        pieces << codec::hexBytes(piece);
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

LoopEntry LoopEntry::group(const QByteArray &frames)
{
    LoopEntry entry;
    entry.kind = Kind::FrameGroup;
    entry.frames = frames;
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
    return kind == other.kind && frames == other.frames && delayMs == other.delayMs;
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
            plan.last().frames.append(frameOf(text));
        }
    }
    return plan;
}

} // namespace sending
