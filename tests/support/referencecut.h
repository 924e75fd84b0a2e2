#pragma once

// An independent model of the receive cut, written on the hex text of a buffer ("5A A5 01 00 "):
// the pieces that serial::splitFrames must give, and what the quiet rule logs, as hex text.
// Only the tests and the receive fuzzer use it, to check the framer against a second way of
// reading the same rules. Header-only and QtCore-only.

#include <QString>
#include <QStringList>
#include <optional>

namespace reference {

/// The hex text read frame by frame. In hex text, byte k is at characters 3k and 3k + 1; the
/// start pattern has its blank at character 2, so it only matches at a byte boundary.
struct HexFrames
{
    QStringList pieces;
    bool lastComplete = false;  ///< the last frame's length byte and all its bytes are there
    bool endsWithFrame = false; ///< nothing trails the last frame
};

/// Reads a hex text that begins with `startPattern` from its length bytes: a frame that begins
/// at character p ends at p + 3 * (length byte + 3); the next frame begins at the first start
/// pattern at or after that end; what lies between trails the frame, in its piece.
inline HexFrames readHexFrames(const QString &hexText, const QString &startPattern)
{
    HexFrames frames;
    int from = 0;
    while (from + 6 < hexText.size()) {
        const int end = from + 3 * (hexText.mid(from + 6, 2).toInt(nullptr, 16) + 3);
        if (end > hexText.size())
            break;
        const int next = hexText.indexOf(startPattern, end);
        if (next < 0) {
            frames.lastComplete = true;
            frames.endsWithFrame = end == hexText.size();
            break;
        }
        frames.pieces.append(hexText.mid(from, next - from));
        from = next;
    }
    frames.pieces.append(hexText.mid(from));
    return frames;
}

/// Cuts the hex text of a buffer that holds more than one frame: nothing unless the text ends
/// exactly with a complete frame; otherwise the pieces, frame by frame.
inline std::optional<QStringList> splitHexFrames(const QString &hexText,
                                                 const QString &startPattern)
{
    if (!hexText.startsWith(startPattern))
        return std::nullopt;
    HexFrames frames = readHexFrames(hexText, startPattern);
    if (!frames.endsWithFrame)
        return std::nullopt;
    return frames.pieces;
}

/// What a quiet line logs from a held buffer's hex text: `framed` pieces and the hex text kept.
struct QuietCut
{
    QStringList framed; ///< framed rows, in order
    QString unframed;   ///< an unframed row, or empty
    QString kept;       ///< what still waits
};

/// The quiet rule on hex text: a buffer without the start pattern is one unframed row, but a
/// lone first start byte waits one quiet period more (`keptBefore`: it already did); complete
/// frames are logged with what trails them, but a last frame whose last byte may begin the next
/// start pattern waits one period more; a frame that has begun and is not finished waits.
inline QuietCut quietHex(const QString &hexText, const QString &startPattern, bool keptBefore)
{
    QuietCut cut;
    const QString firstStart = startPattern.left(3);
    if (!hexText.startsWith(startPattern)) {
        if (hexText == firstStart && !keptBefore)
            cut.kept = hexText;
        else
            cut.unframed = hexText;
        return cut;
    }
    HexFrames frames = readHexFrames(hexText, startPattern);
    if (!frames.lastComplete ||
        (!frames.endsWithFrame && hexText.endsWith(firstStart) && !keptBefore))
        cut.kept = frames.pieces.takeLast();
    cut.framed = frames.pieces;
    return cut;
}

} // namespace reference
