// How a command file's bytes become text: each line is decoded on its own, as UTF-8 or as GBK,
// whichever reads the more plausibly.
#include "files/commanddecoding.h"

#include "codec/textencoding.h"

#include <QTextCodec>
#include <QVector>

namespace files {

namespace {

/// How common a CJK ideograph is, from where GBK puts it: the first level of the national
/// set holds the most common characters (GBK lead byte B0-D7), the second level the less
/// common ones (D8-F7); everything else (the GBK extension, or outside GBK) is rare.
enum class HanLevel : quint8 { Rare, LessCommon, Common };

bool isHan(uint c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

HanLevel hanLevel(uint c)
{
    constexpr uint kFirst = 0x4E00;
    constexpr uint kLast = 0x9FFF;
    // One look-up table for the whole block, built once from the GBK codec.
    static const QVector<HanLevel> levels = [] {
        QVector<HanLevel> table(int(kLast - kFirst + 1), HanLevel::Rare);
        QTextCodec *gbk = codec::gbkCodec();
        if (!gbk)
            return table;
        for (uint c = kFirst; c <= kLast; ++c) {
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QChar ch(c);
            const QByteArray bytes = gbk->fromUnicode(&ch, 1, &state);
            if (state.invalidChars != 0 || bytes.size() != 2)
                continue;
            const auto lead = quint8(bytes[0]);
            const auto trail = quint8(bytes[1]);
            if (trail < 0xA1 || trail > 0xFE)
                continue;
            if (lead >= 0xB0 && lead <= 0xD7)
                table[int(c - kFirst)] = HanLevel::Common;
            else if (lead >= 0xD8 && lead <= 0xF7)
                table[int(c - kFirst)] = HanLevel::LessCommon;
        }
        return table;
    }();
    if (c < kFirst || c > kLast)
        return HanLevel::Rare;
    return levels.at(int(c - kFirst));
}

bool isAsciiLetter(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlnumOrBlank(uint c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == ' ';
}

/// Letters of the Latin alphabets with their accents (not the IPA and modifier letters).
bool isAccentedLatin(uint c)
{
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF);
}

bool isLatinLetter(uint c)
{
    return isAsciiLetter(c) || isAccentedLatin(c);
}

/// Signs that stand beside numbers and units in a command name: the Latin-1 signs (degree,
/// micro, plus-minus, times, division...), currency and mathematical signs, letter-like
/// unit signs, and the two Greek letters written for ohm and micro.
bool isSign(uint c)
{
    if ((c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7)
        return true;
    if (c == 0x3A9 || c == 0x3BC) // Greek capital omega and small mu, as ohm and micro
        return true;
    if (c >= 0x2100 && c <= 0x214F) // letter-like symbols: degree Celsius, ohm...
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Symbol_Currency || category == QChar::Symbol_Math;
}

bool isOdd(uint c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) // control characters
        return true;
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) // private use
        return true;
    const QChar::Category category = QChar::category(c);
    return c == 0xFFFD || category == QChar::Other_NotAssigned ||
           category == QChar::Other_Surrogate;
}

/// The score of the character at `i` in its surroundings (see linePlausibility).
int characterScore(const QVector<uint> &text, int i)
{
    const uint c = text.at(i);
    const uint prev = i > 0 ? text.at(i - 1) : 0;
    const uint next = i + 1 < text.size() ? text.at(i + 1) : 0;

    if (isHan(c)) {
        const bool inRun = isHan(prev) || isHan(next);
        int score = -2;
        switch (hanLevel(c)) {
        case HanLevel::Common:
            score = inRun ? 2 : 1;
            break;
        case HanLevel::LessCommon:
            score = inRun ? 0 : -1;
            break;
        case HanLevel::Rare:
            break;
        }
        // One ideograph inside a Latin word is what UTF-8 accents give when read as GBK.
        if (isAsciiLetter(prev) && isAsciiLetter(next))
            score -= 4;
        return score;
    }
    if (isSign(c)) {
        if (isAsciiAlnumOrBlank(prev) || isAsciiAlnumOrBlank(next))
            return 2;                              // 25 °C, 10 µs, 2×3
        return prev < 0x80 || next < 0x80 ? 1 : 0; // alone, or between other characters
    }
    if (isAccentedLatin(c))
        return isLatinLetter(prev) || isLatinLetter(next) ? 2 : 0;
    if (isOdd(c))
        return -3;
    if ((c >= 0x250 && c <= 0x2FF) || QChar::category(c) == QChar::Letter_Modifier)
        return -2; // IPA and modifier letters
    if (QChar::isMark(c))
        return QChar::isLetter(prev) ? 1 : -2;
    if (QChar::isLetter(c)) {
        // Greek, Cyrillic, kana and the other alphabets: words, not single letters.
        const QChar::Script script = QChar::script(c);
        const bool inWord = (QChar::isLetter(prev) && QChar::script(prev) == script) ||
                            (QChar::isLetter(next) && QChar::script(next) == script);
        return inWord ? 2 : -1;
    }
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)) // CJK punctuation
        return isHan(prev) || isHan(next) ? 1 : 0;
    return -1; // box drawing, arrows and the like
}

QTextCodec *utf8Codec()
{
    static QTextCodec *const codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

} // namespace

bool isAsciiBytes(const char *data, int size)
{
    // A block at a time, its bytes or-ed together: the compiler does that many bytes at once.
    constexpr int kBlock = 64;
    int i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        quint8 any = 0;
        for (int j = 0; j < kBlock; ++j)
            any |= quint8(data[i + j]);
        if (any >= 0x80)
            return false;
    }
    for (; i < size; ++i) {
        if (quint8(data[i]) >= 0x80)
            return false;
    }
    return true;
}

namespace {

/// Decodes `size` bytes with `codec`; `valid` tells whether every byte made a character.
QString decodeWith(QTextCodec *codec, const char *data, int size, bool *valid)
{
    // IgnoreHeader: a byte-order mark is the file's business, not a line's.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = codec->toUnicode(data, size, &state);
    *valid = state.invalidChars == 0 && state.remainingChars == 0;
    return text;
}

/// Whether the bytes are well-formed GBK: ASCII, the euro sign 0x80, or a lead byte 81-FE
/// followed by a trail byte 40-7E or 80-FE. (The toolkit's GBK codec reports no invalid
/// bytes, so they are looked at here.) `truncated` tells a lead byte cut off at the end.
bool isWellFormedGbk(const char *data, int size, bool *truncated)
{
    *truncated = false;
    for (int i = 0; i < size; ++i) {
        const auto byte = quint8(data[i]);
        if (byte <= 0x80)
            continue;
        if (byte == 0xFF)
            return false;
        if (i + 1 == size) {
            *truncated = true;
            return false;
        }
        const auto trail = quint8(data[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
            return false;
    }
    return true;
}

/// Decodes GBK. A pair the codec cannot map gives U+FFFD; a lead byte cut off at the end,
/// which the codec drops, gives one too, so that no byte vanishes without a trace.
QString decodeGbk(QTextCodec *gbk, const char *data, int size, bool *valid)
{
    bool truncated = false;
    *valid = isWellFormedGbk(data, size, &truncated);
    QString text = gbk->toUnicode(data, size);
    if (truncated)
        text += QChar(QChar::ReplacementCharacter);
    if (text.contains(QChar(QChar::ReplacementCharacter)))
        *valid = false;
    return text;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr int kByteOrderMarkSize = 3;

} // namespace

CommandFileStart commandFileStart(const QByteArray &bytes)
{
    if (bytes.startsWith(kByteOrderMark))
        return {kByteOrderMarkSize, LineHint::Utf8};
    return {0, LineHint::None};
}

QString decodeCommandLine(const char *data, int size, LineHint hint)
{
    if (isAsciiBytes(data, size))
        return QString::fromLatin1(data, size);
    QTextCodec *gbk = codec::gbkCodec();
    bool utf8Valid = false;
    QString utf8Text = decodeWith(utf8Codec(), data, size, &utf8Valid);
    if (!gbk)
        return utf8Valid ? utf8Text : QString::fromLatin1(data, size);
    if (utf8Valid && hint == LineHint::Utf8)
        return utf8Text;
    bool gbkValid = false;
    QString gbkText = decodeGbk(gbk, data, size, &gbkValid);
    if (!utf8Valid)
        return gbkText;
    if (!gbkValid)
        return utf8Text;
    return linePlausibility(utf8Text) >= linePlausibility(gbkText) ? utf8Text : gbkText;
}

int linePlausibility(const QString &text)
{
    const QVector<uint> codePoints = text.toUcs4();
    int score = 0;
    for (int i = 0; i < codePoints.size(); ++i) {
        // Each character costs one: of two readings of the same bytes, the one that needs
        // fewer characters for them is the likelier (UTF-8 ideographs take three bytes, GBK
        // ones two, so UTF-8 read as GBK gives more and odder ideographs).
        if (codePoints.at(i) >= 0x80)
            score += characterScore(codePoints, i) - 1;
    }
    return score;
}

QString decodeCommandLine(const QByteArray &line)
{
    return decodeCommandLine(line.constData(), line.size(), LineHint::None);
}

QString decodeCommandFile(const QByteArray &bytes)
{
    const CommandFileStart file = commandFileStart(bytes);
    const char *data = bytes.constData();
    int start = file.offset;
    QString text;
    text.reserve(bytes.size() - start);
    for (;;) {
        // A line feed byte is never part of a multi-byte GBK or UTF-8 character, so the lines
        // can be cut before they are decoded.
        const int end = bytes.indexOf('\n', start);
        const int stop = end < 0 ? bytes.size() : end;
        text += decodeCommandLine(data + start, stop - start, file.hint);
        if (end < 0)
            break;
        text += QLatin1Char('\n');
        start = end + 1;
    }
    return text;
}

} // namespace files
