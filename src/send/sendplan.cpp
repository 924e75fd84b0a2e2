#include "send/sendplan.h"

#include "commandrow/commandrow.h"

namespace sending {

QVector<int> rowSizesOfRun(int runSize, const QVector<int> &frameSizes)
{
    QVector<int> rows;
    int at = 0;
    for (const int size : frameSizes) {
        if (at >= runSize)
            break;
        if (size <= 0)
            continue;
        const int taken = qMin(size, runSize - at);
        rows << taken;
        at += taken;
    }
    // Bytes no length covers are still logged: a row must show everything that was written.
    if (at < runSize)
        rows << runSize - at;
    return rows;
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
           delayMs == other.delayMs;
}

LoopPlan buildLoopPlan(const QStringList &texts, const FrameBuilder &frameOf)
{
    LoopPlan plan;
    plan << LoopEntry::group();
    for (int i = 0; i < texts.size(); ++i) {
        const QString &text = texts.at(i);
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
            plan.last().sources.append(i);
        }
    }
    // A pass hands the frames and their sizes to the port as they are: each group's sizes cover
    // its frames exactly, so nothing is made at a pass's time.
    return plan;
}

} // namespace sending
