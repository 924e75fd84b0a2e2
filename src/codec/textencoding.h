#pragma once

// Text typed into the command editor as bytes of a chosen encoding, and bytes back as text.
// Plain code (QtCore only).
//
// "GB2312" and "GBK" both give GBK bytes (GB2312 is the older subset with the same codes);
// "GB2312" refuses the characters that only GBK has. "Unicode" is UTF-16, low byte first.

#include <QByteArray>
#include <QString>
#include <optional>

class QTextCodec;

namespace codec {

/// GBK as Windows writes it (code page 936), whichever converter the toolkit was built with:
/// the euro sign is the single byte 0x80. (A toolkit without ICU has a GBK derived from
/// GB18030, which writes the euro sign as A2 E3 and cannot read 0x80.) Null when the toolkit has
/// no GBK at all.
QTextCodec *gbkCodec();

/// A converter that is `gbk` with the euro sign written and read as the byte 0x80 (what
/// gbkCodec() uses when the toolkit's GBK lacks it). The toolkit owns it.
QTextCodec *withWindowsEuro(QTextCodec *gbk);

enum class TextEncoding { Gb2312, Gbk, Unicode };

struct TextBytes
{
    QByteArray bytes; ///< the encoded text; empty when a character was refused
    QString refused;  ///< the first character the encoding lacks (one code point), else empty
    bool ok() const { return refused.isEmpty(); }
};

/// Encodes `text` whole, or names the first character that the encoding lacks.
TextBytes encodeText(const QString &text, TextEncoding encoding);

/// The text that `bytes` are in the encoding, when they are printable text of it that encodes
/// back to the same bytes; otherwise nothing (a truncated character, a control byte, a code the
/// encoding does not assign).
std::optional<QString> decodeText(const QByteArray &bytes, TextEncoding encoding);

/// Whether a GBK code (one byte, or lead byte then trail byte) is one of the 7445 characters
/// of GB2312.
bool isGb2312Code(const QByteArray &gbkCode);

/// The bytes of hex digit pairs separated by any number of blanks ("D6 D0CE C4"); nothing when
/// the text holds anything else or a token has an odd number of digits.
std::optional<QByteArray> parseHexPairs(const QString &text);

/// Upper-case hex pairs separated by single blanks, without a trailing blank ("D6 D0").
QString hexPairs(const QByteArray &bytes);

} // namespace codec
