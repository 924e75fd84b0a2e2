#pragma once

// What the log's find bar looks for: a pattern of bytes typed as hex with "??" for any byte
// ("5A A5 ?? 01 83"), as quoted text ("\"OK\""), or both in one ("\"AT\" 0D 0A"). Matched against
// a row's stored bytes, so a pattern that runs from one cell into the next is found. Plain code
// (QtCore only).

#include <QByteArray>
#include <QString>

namespace files {

struct BytePattern
{
    QByteArray bytes; ///< the byte at each place (0 where any byte matches)
    QByteArray mask;  ///< 0xFF where the byte must match, 0 where any byte does

    bool isEmpty() const { return bytes.isEmpty(); }
    /// Whether the pattern occurs anywhere in the `size` bytes at `data`.
    bool occursIn(const char *data, int size) const;
};

/// The pattern a text gives, or an empty pattern and `error` set to why the text is not one.
/// Hex bytes are pairs of digits, either case, alone or run together ("5AA5"); "??" stands for
/// any byte; text between double quotes stands for its UTF-8 bytes, and a quote inside it is
/// written twice. Blanks separate the parts. An empty text gives an empty pattern, no error.
BytePattern parseBytePattern(const QString &text, QString *error);

} // namespace files
