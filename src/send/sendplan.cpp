#include "send/sendplan.h"

#include "table/commandrow.h"

namespace sending {

namespace {
// In hex text a byte takes three characters; the length byte of a frame starts 6 characters
// after its start pattern. Searching from 7 on skips the length byte, so the next cut can only
// fall on the frame's fourth byte or later.
constexpr int kSearchOffset = 7;
} // namespace

QStringList splitFrameRun(const QString &hexText, const QString &startPattern)
{
    QStringList pieces;
    if (hexText.isEmpty())
        return pieces;
    if (startPattern.isEmpty()) {
        pieces << hexText;
        return pieces;
    }
    int start = 0;
    for (;;) {
        const int next = hexText.indexOf(startPattern, start + kSearchOffset, Qt::CaseSensitive);
        if (next < 0)
            break;
        pieces << hexText.mid(start, next - start);
        start = next;
    }
    // The last frame runs to the end of the run: its length byte may not match its size (a
    // payload over 255 bytes), and a cut inside it must not drop its tail from the log.
    pieces << hexText.mid(start);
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
