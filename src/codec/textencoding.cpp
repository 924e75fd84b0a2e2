#include "codec/textencoding.h"

#include <QStringList>
#include <QTextCodec>
#include <cctype>

namespace codec {

namespace {

QTextCodec *codecFor(TextEncoding encoding)
{
    // The toolkit has no GB2312 of its own ("GB2312" names GBK); the subset is checked by code.
    return QTextCodec::codecForName(encoding == TextEncoding::Unicode ? "UTF-16LE" : "GBK");
}

/// The code points of `text`, each as its own string (a surrogate pair stays together; a lone
/// surrogate is a code point of its own, which no encoding takes).
QStringList codePoints(const QString &text)
{
    QStringList points;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            points << text.mid(i, 2);
            ++i;
        } else {
            points << QString(text.at(i));
        }
    }
    return points;
}

/// The bytes of one code point, when the encoding holds it.
std::optional<QByteArray> encodePoint(QTextCodec *codec, const QString &point,
                                      TextEncoding encoding)
{
    if (point.size() == 1 && point.at(0).isSurrogate())
        return std::nullopt;
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QByteArray bytes = codec->fromUnicode(point.constData(), point.size(), &state);
    if (state.invalidChars != 0 || bytes.isEmpty())
        return std::nullopt;
    // A best-fit substitute (a similar-looking character) does not come back as itself.
    QTextCodec::ConverterState back(QTextCodec::IgnoreHeader);
    if (codec->toUnicode(bytes.constData(), bytes.size(), &back) != point)
        return std::nullopt;
    if (encoding == TextEncoding::Gb2312 && !isGb2312Code(bytes))
        return std::nullopt;
    return bytes;
}

} // namespace

bool isGb2312Code(const QByteArray &gbkCode)
{
    if (gbkCode.size() == 1)
        return static_cast<quint8>(gbkCode.at(0)) < 0x80;
    if (gbkCode.size() != 2)
        return false;
    const int lead = static_cast<quint8>(gbkCode.at(0));
    const int trail = static_cast<quint8>(gbkCode.at(1));
    if (trail < 0xA1 || trail > 0xFE)
        return false;
    const auto in = [trail](int first, int last) { return trail >= first && trail <= last; };
    switch (lead) {
    case 0xA1: // punctuation and signs
    case 0xA3: // full-width ASCII
        return true;
    case 0xA2: // numbered and Roman numerals
        return in(0xB1, 0xE2) || in(0xE5, 0xEE) || in(0xF1, 0xFC);
    case 0xA4: // hiragana
        return in(0xA1, 0xF3);
    case 0xA5: // katakana
        return in(0xA1, 0xF6);
    case 0xA6: // Greek
        return in(0xA1, 0xB8) || in(0xC1, 0xD8);
    case 0xA7: // Cyrillic
        return in(0xA1, 0xC1) || in(0xD1, 0xF1);
    case 0xA8: // pinyin and bopomofo
        return in(0xA1, 0xBA) || in(0xC5, 0xE9);
    case 0xA9: // box drawing
        return in(0xA4, 0xEF);
    case 0xD7: // the last row of the common hanzi
        return in(0xA1, 0xF9);
    default: // the hanzi rows
        return lead >= 0xB0 && lead <= 0xF7;
    }
}

TextBytes encodeText(const QString &text, TextEncoding encoding)
{
    QTextCodec *codec = codecFor(encoding);
    TextBytes result;
    for (const QString &point : codePoints(text)) {
        const std::optional<QByteArray> bytes = encodePoint(codec, point, encoding);
        if (!bytes) {
            result.bytes.clear();
            result.refused = point;
            return result;
        }
        result.bytes += *bytes;
    }
    return result;
}

std::optional<QString> decodeText(const QByteArray &bytes, TextEncoding encoding)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text = codecFor(encoding)->toUnicode(bytes.constData(), bytes.size(), &state);
    // A character cut off at the end stays in the state rather than in the text.
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return std::nullopt;
    for (const QChar ch : text) {
        if (ch.category() == QChar::Other_Control || ch == QChar::ReplacementCharacter)
            return std::nullopt;
    }
    const TextBytes back = encodeText(text, encoding);
    if (!back.ok() || back.bytes != bytes)
        return std::nullopt;
    return text;
}

std::optional<QByteArray> parseHexPairs(const QString &text)
{
    QByteArray digits;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token.size() % 2 != 0)
            return std::nullopt;
        for (const QChar ch : token) {
            if (!std::isxdigit(static_cast<unsigned char>(ch.toLatin1())) || ch.unicode() > 0x7F)
                return std::nullopt;
        }
        digits += token.toLatin1();
    }
    return QByteArray::fromHex(digits);
}

QString hexPairs(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace codec
