/*
 * Turns typed search text into two byte arrays of equal length, values and mask, and searches raw
 * bytes for them. The parser reads the text part by part and stops at the first error, which
 * discards everything gathered so far. The search depends on the equal lengths, since it indexes
 * both arrays with the same position. An empty pattern is found nowhere, so callers need the error
 * text to tell empty input from bad input.
 */
#include "files/bytepattern.h"

#include <cstring>

namespace files {

namespace {

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

bool BytePattern::occursIn(const char *data, int size) const
{
    const int n = bytes.size();
    if (n == 0 || size < n)
        return false;
    const char *want = bytes.constData();
    const char *mustMatch = mask.constData();
    // Every place is tried from the first byte that must match: a frame is short, and a
    // pattern's first byte (a start byte) is rare inside it.
    int first = 0;
    while (first < n && !mustMatch[first])
        ++first;
    if (first == n)
        return true; // only "??": any row long enough
    const char lead = want[first];
    for (int at = first; at <= size - n + first; ++at) {
        const int span = size - n + first - at + 1; // the places left, at least one
        const void *found = std::memchr(data + at, lead, size_t(span));
        if (!found)
            return false;
        at = int(static_cast<const char *>(found) - data);
        const int start = at - first;
        int i = first + 1;
        while (i < n && (!mustMatch[i] || data[start + i] == want[i]))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

BytePattern parseBytePattern(const QString &text, QString *error)
{
    BytePattern pattern;
    QString why;
    int i = 0;
    const int size = text.size();
    while (i < size && why.isEmpty()) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            QString quoted;
            ++i;
            bool closed = false;
            while (i < size) {
                if (text.at(i) == QLatin1Char('"')) {
                    // A doubled quote adds one quote and the text goes on; a single one ends it.
                    if (i + 1 < size && text.at(i + 1) == QLatin1Char('"')) {
                        quoted += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                quoted += text.at(i++);
            }
            if (!closed)
                why = QStringLiteral("the text has no closing quote");
            else if (quoted.isEmpty())
                why = QStringLiteral("\"\" holds no text");
            const QByteArray utf8 = quoted.toUtf8();
            pattern.bytes += utf8;
            pattern.mask += QByteArray(utf8.size(), char(0xFF));
        } else {
            int end = i;
            while (end < size && !text.at(end).isSpace() && text.at(end) != QLatin1Char('"'))
                ++end;
            const QString word = text.mid(i, end - i);
            if (word == QLatin1String("??")) {
                pattern.bytes += char(0);
                pattern.mask += char(0);
            } else if (word.size() % 2 != 0) {
                why = QStringLiteral("%1 is not a whole number of hex bytes").arg(word);
            } else {
                // "5AA5" gives two bytes, the first 5 << 4 | 10 = 5A, and two mask bytes after the
                // loop.
                for (int k = 0; k < word.size() && why.isEmpty(); k += 2) {
                    const int high = hexValue(word.at(k));
                    const int low = hexValue(word.at(k + 1));
                    if (high < 0 || low < 0)
                        why = QStringLiteral("%1 is not a hex byte").arg(word.mid(k, 2));
                    else
                        pattern.bytes += char(high << 4 | low);
                }
                pattern.mask += QByteArray(word.size() / 2, char(0xFF));
            }
            i = end;
        }
    }
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return BytePattern();
    }
    // Cleared on success, so a message from an earlier call does not linger.
    if (error)
        error->clear();
    return pattern;
}

} // namespace files
