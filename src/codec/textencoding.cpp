#include "codec/textencoding.h"

#include <QStringList>
#include <QTextCodec>
#include <cctype>

namespace codec {

namespace {

constexpr ushort kEuro = 0x20AC;
constexpr char kEuroByte = char(0x80);

/// The toolkit's GBK with the euro sign of code page 936 (0x80) put back; everything else
/// passes to the toolkit's converter unchanged.
class Cp936Codec : public QTextCodec
{
public:
    explicit Cp936Codec(QTextCodec *gbk) : m_gbk(gbk) {}
    QByteArray name() const override { return QByteArrayLiteral("Portolan-CP936"); }
    int mibEnum() const override { return -936; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override
    {
        // 0x80 stands alone where a character begins; a lead byte 81-FE takes the next byte.
        // Whole characters are handed over, so a lead byte left from the previous call (kept
        // in the state) can only come first.
        QString text;
        int from = 0;
        int i = (state && state->remainingChars) ? 1 : 0;
        while (i < length) {
            const auto byte = quint8(in[i]);
            if (byte == 0x80) {
                text += m_gbk->toUnicode(in + from, i - from, state);
                text += QChar(kEuro);
                from = ++i;
            } else {
                i += (byte > 0x80 && byte < 0xFF) ? 2 : 1;
            }
        }
        return text + m_gbk->toUnicode(in + from, length - from, state);
    }

    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        QByteArray bytes;
        int from = 0;
        for (int i = 0; i < length; ++i) {
            if (in[i].unicode() == kEuro) {
                bytes += m_gbk->fromUnicode(in + from, i - from, state);
                bytes += kEuroByte;
                from = i + 1;
            }
        }
        return bytes + m_gbk->fromUnicode(in + from, length - from, state);
    }

private:
    QTextCodec *m_gbk;
};

QTextCodec *codecFor(TextEncoding encoding)
{
    // The toolkit has no GB2312 of its own ("GB2312" names GBK); the subset is checked by code.
    return encoding == TextEncoding::Unicode ? QTextCodec::codecForName("UTF-16LE") : gbkCodec();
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

QTextCodec *gbkCodec()
{
    static QTextCodec *const codec = []() -> QTextCodec * {
        QTextCodec *gbk = QTextCodec::codecForName("GBK");
        if (!gbk)
            return nullptr;
        const QChar euro(kEuro);
        if (gbk->fromUnicode(&euro, 1) == QByteArray(1, kEuroByte))
            return gbk;
        return withWindowsEuro(gbk);
    }();
    return codec;
}

QTextCodec *withWindowsEuro(QTextCodec *gbk)
{
    return new Cp936Codec(gbk); // the toolkit keeps every codec made, until it exits
}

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
