#pragma once

// Hex text: the form in which frames are logged and in which received data is searched.
// Plain code (QtCore only).

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace codec {

/// Two upper-case hex digits and one blank per byte: {0x5A, 0xA5} gives "5A A5 ".
QString hexBytes(const QByteArray &bytes);
QString hexBytes(const unsigned char *data, int length);

/// The bytes of a text in exactly the form hexBytes makes, or nothing when the text is in any
/// other form (lower-case digits, a missing blank, a line feed): hexBytes undone.
std::optional<QByteArray> bytesOfHexText(const QString &text);

/// `value` in upper-case hex, zero-padded on the left to at least `width` characters.
QString hexNumber(quint32 value, int width);

/// Cleans a command text read from a command file: drops U+0000..U+002A, stops at "(" or at
/// the first character above U+007F, keeps everything else.
QString stripCommandText(const QString &text);

} // namespace codec
