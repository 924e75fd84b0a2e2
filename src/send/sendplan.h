#pragma once

// Plain rules of sending (QtCore only): cutting a run of frames into one log row per frame,
// choosing which checked rows a loop takes, and building the plan that a grouped loop pass
// follows. The window gathers the texts and does the writing.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace sending {

/// Cuts a run of `runSize` bytes of back-to-back frames into the sizes of its log rows, one per
/// frame, by the frames' lengths in bytes as the encoder gave them: start bytes inside a frame
/// (in its payload or its CRC) never cut it. The rows always cover the whole run: bytes past the
/// given lengths make one last row, lengths past the run's end are cut short, and lengths of 0
/// or less give no row. An empty run gives no row.
QVector<int> rowSizesOfRun(int runSize, const QVector<int> &frameSizes);

/// Whether a loop takes this checked row's command text: a delay with a value ("++50"), or a
/// text holding more than two characters of code 0x30 ('0') or above. That leaves out empty
/// rows, a bare delay "++" and one-byte commands, but keeps short delays such as "++5". What a
/// delay is comes from table/commandrow.h.
bool isLoopCommand(const QString &text);

/// One step of a grouped loop pass. The kind is stored, never guessed from the bytes, so a group
/// whose first frame begins with 0x2B ('+') is still sent.
struct LoopEntry
{
    enum class Kind { FrameGroup, Delay };

    Kind kind = Kind::FrameGroup;
    QByteArray frames;       ///< FrameGroup: the frames of consecutive commands, back to back
    QVector<int> frameSizes; ///< FrameGroup: the length of each of those frames, in order
    QVector<int> sources;    ///< FrameGroup: the index of each frame's text among the texts
    int delayMs = 0;         ///< Delay: the pause in ms

    static LoopEntry group(const QByteArray &frames = {}, const QVector<int> &frameSizes = {});
    static LoopEntry delay(int ms);
    bool operator==(const LoopEntry &other) const;
};

using LoopPlan = QVector<LoopEntry>;

/// Gives the frame of a command text, or an empty array when the text gives no frame.
using FrameBuilder = std::function<QByteArray(const QString &text)>;

/// Builds the plan of a grouped loop from the collected texts, in order. The plan begins with a
/// frame group; each delay text closes the current group, adds a Delay entry and opens a new,
/// possibly empty group, so groups and delays alternate and the plan ends with a group. A text
/// that is exactly the prefix adds nothing; a command whose text gives no frame adds nothing.
/// The plan holds any number of entries and bytes.
LoopPlan buildLoopPlan(const QStringList &texts, const FrameBuilder &frameOf);

} // namespace sending
