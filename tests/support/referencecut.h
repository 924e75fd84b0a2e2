#pragma once

// An independent model of the receive cut, written on the hex text of a buffer ("5A A5 01 00 "):
// the pieces that serial::splitFrames must give, as hex text. Only the tests and the receive
// fuzzer use it, to check the framer against a second way of reading the same rule.
// Header-only and QtCore-only.

#include <QString>
#include <QStringList>
#include <optional>

namespace reference {

/// Cuts the hex text of a buffer that holds more than one frame, with `startPattern` as
/// codec::startPattern makes it: nothing unless the text ends exactly with a complete frame;
/// otherwise the pieces, each running from one start pattern to the next at least 3 bytes on.
inline std::optional<QStringList> splitHexFrames(const QString &hexText,
                                                 const QString &startPattern)
{
    // In hex text, byte k is at characters 3k and 3k + 1; the start pattern has its blank at
    // character 2, so it can only match at a byte boundary.
    const int last = hexText.lastIndexOf(startPattern);
    if (last < 0 || last + 6 >= hexText.size())
        return std::nullopt;
    const int length = hexText.mid(last + 6, 2).toInt(nullptr, 16);
    if (hexText.size() - last != 3 * length + 9)
        return std::nullopt;

    QStringList pieces;
    int from = 0;
    int next;
    while ((next = hexText.indexOf(startPattern, from + 7)) != -1) {
        pieces.append(hexText.mid(from, next - from));
        from = next;
    }
    if (last - from >= 6) {
        pieces.append(hexText.mid(from, last - from));
        from = last;
    }
    pieces.append(hexText.mid(from));
    return pieces;
}

} // namespace reference
