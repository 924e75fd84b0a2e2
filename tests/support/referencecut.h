#pragma once

// An independent model of the receive cut, written on the hex text of a buffer ("5A A5 01 00 "):
// the pieces that serial::splitFrames must give, what an arrival logs, and what the quiet line,
// a long silence and the port's close log, as hex text.
// Only the tests and the receive fuzzer use it, to check the framer against a second way of
// reading the same rules. Header-only and QtCore-only.

#include <QString>
#include <QStringList>
#include <QVector>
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

/// What an arrival logs from a buffer's hex text that begins with `startPattern` and whose first
/// frame is complete, and what it keeps.
struct ArrivalCut
{
    QStringList framed; ///< framed rows, in order
    QString kept;       ///< what still waits
};

/// The arrival rule on hex text: every frame is logged once it is complete, with what trails it
/// up to the next start pattern. The last piece waits when its frame is not finished, or when
/// bytes trail its frame (they may grow until a start pattern or the quiet line), except a lone
/// first start byte right after the frame: that waits alone, as the next frame's beginning.
inline ArrivalCut arrivalHex(const QString &hexText, const QString &startPattern)
{
    ArrivalCut cut;
    HexFrames frames = readHexFrames(hexText, startPattern);
    if (frames.endsWithFrame) {
        cut.framed = frames.pieces;
        return cut;
    }
    const QString last = frames.pieces.takeLast();
    cut.framed = frames.pieces;
    cut.kept = last;
    if (frames.lastComplete) {
        const int frameEnd = 3 * (last.mid(6, 2).toInt(nullptr, 16) + 3);
        if (last.mid(frameEnd) == startPattern.left(3)) {
            cut.framed.append(last.left(frameEnd));
            cut.kept = last.mid(frameEnd);
        }
    }
    return cut;
}

/// What a long silence logs from a held buffer's hex text: everything, as rows of hex text with
/// whether each is framed. A frame that is not finished is cut before the first start pattern
/// inside it, and what follows is read anew.
struct StaleRow
{
    bool framed = true;
    QString hexText;
};

inline QVector<StaleRow> staleHex(QString hexText, const QString &startPattern)
{
    QVector<StaleRow> rows;
    while (!hexText.isEmpty()) {
        if (!hexText.startsWith(startPattern)) {
            rows.append({false, hexText});
            break;
        }
        HexFrames frames = readHexFrames(hexText, startPattern);
        const QString last = frames.pieces.takeLast();
        for (const QString &piece : frames.pieces)
            rows.append({true, piece});
        // The start pattern has its blank at character 2, so it only matches at a byte.
        const int inner = frames.lastComplete ? -1 : last.indexOf(startPattern, 3);
        if (inner < 0) {
            rows.append({true, last});
            break;
        }
        rows.append({true, last.left(inner)});
        hexText = last.mid(inner);
    }
    return rows;
}

/// What the port's close logs: everything, an unfinished frame as it stands.
inline QVector<StaleRow> closeHex(const QString &hexText, const QString &startPattern)
{
    QVector<StaleRow> rows;
    if (hexText.isEmpty())
        return rows;
    if (!hexText.startsWith(startPattern))
        return {{false, hexText}};
    for (const QString &piece : readHexFrames(hexText, startPattern).pieces)
        rows.append({true, piece});
    return rows;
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
