#include "files/commandfile.h"

#include "codec/hextext.h"
#include "codec/textencoding.h"
#include "files/textload.h"

#include <QTextCodec>
#include <QVarLengthArray>
#include <cstring>

namespace files {

namespace {

const QLatin1String kEmptyRowLine(",  ");

} // namespace

QString commandLine(const QString &name, const QString &order, const QString &addr,
                    const QString &data)
{
    return name + QLatin1Char(',') + order + QLatin1Char(' ') + addr + QLatin1Char(' ') + data;
}

bool isEmptyCommandLine(const QString &line)
{
    return line == kEmptyRowLine;
}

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

bool isAscii(const char *data, int size)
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

enum class LineHint { None, Utf8 };

QString decodeLine(const char *data, int size, LineHint hint)
{
    if (isAscii(data, size))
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

} // namespace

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
    return decodeLine(line.constData(), line.size(), LineHint::None);
}

QString decodeCommandFile(const QByteArray &bytes)
{
    const bool marked = bytes.startsWith(kByteOrderMark);
    const LineHint hint = marked ? LineHint::Utf8 : LineHint::None;
    const char *data = bytes.constData();
    int start = marked ? kByteOrderMarkSize : 0;
    QString text;
    text.reserve(bytes.size() - start);
    for (;;) {
        // A line feed byte is never part of a multi-byte GBK or UTF-8 character, so the lines
        // can be cut before they are decoded.
        const int end = bytes.indexOf('\n', start);
        const int stop = end < 0 ? bytes.size() : end;
        text += decodeLine(data + start, stop - start, hint);
        if (end < 0)
            break;
        text += QLatin1Char('\n');
        start = end + 1;
    }
    return text;
}

QStringList splitCommandFileLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // The piece after the final line feed is empty when the file ends with a line end.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool parseCommandLine(const QString &line, CommandEntry *entry)
{
    const int comma = line.indexOf(QLatin1Char(','));
    if (comma < 0 || line.indexOf(QLatin1Char(','), comma + 1) >= 0)
        return false;
    entry->name = line.left(comma);
    entry->command = codec::stripCommandText(line.mid(comma + 1));
    return true;
}

QString spaceDataPairs(const QString &data)
{
    // A blank goes before each character that has an even, non-zero number of characters from
    // it to the end. Written in one pass: a Data text may be a megabyte long.
    const int length = data.size();
    QString spaced(length + qMax(0, (length - 1) / 2), Qt::Uninitialized);
    QChar *out = spaced.data();
    const QChar *in = data.constData();
    for (int i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 2 == 0)
            *out++ = QLatin1Char(' ');
        *out++ = in[i];
    }
    return spaced;
}

namespace {

// A command line may be megabytes long, and each fresh copy of it costs more than the work done
// on it: its fields are made straight from its characters (the file's bytes when it is ASCII,
// else the decoded line), each written once at its final size.

ushort unitOf(char c)
{
    return quint8(c);
}

ushort unitOf(QChar c)
{
    return c.unicode();
}

QString textOf(const char *chars, int size)
{
    return QString::fromLatin1(chars, size);
}

QString textOf(const QChar *chars, int size)
{
    return QString(chars, size);
}

enum class Filter {
    None,    ///< every character is part of the command
    Command, ///< the command filter: blanks and controls dropped, cut at "(" or non-ASCII
};

enum class Take { Keep, Drop, End };

/// What the command filter does with `u`: as codec::stripCommandText, a remark or non-ASCII
/// text ends the command, and blanks, controls and the marks up to '*' are dropped.
template <Filter filter> Take take(ushort u)
{
    if (filter == Filter::None)
        return Take::Keep;
    if (u > 0x7F || u == '(')
        return Take::End;
    return u <= 0x2A ? Take::Drop : Take::Keep;
}

/// The fields of a command end after its second and its sixth character (Order, then Addr), at
/// its end when it is shorter, and at each "/" it holds: commandRowFields puts a "/" at those two
/// places and cuts at every "/".
bool fieldEndsBefore(int position)
{
    return position == 2 || position == 6;
}

constexpr int kDataField = 2; // the field whose pairs are spaced

/// The lengths of the fields of the command in `chars` (see commandRowFields); with
/// Filter::Command the characters pass the command filter first, and the positions count what
/// is left.
template <Filter filter, typename Char>
void measureFields(const Char *chars, int size, QVarLengthArray<int, 8> *lengths)
{
    int position = 0; // characters of the command so far
    int field = 0;    // characters of the field so far
    for (int i = 0; i < size; ++i) {
        const ushort u = unitOf(chars[i]);
        const Take t = take<filter>(u);
        if (t == Take::End)
            break;
        if (t == Take::Drop)
            continue;
        if (fieldEndsBefore(position)) {
            lengths->append(field);
            field = 0;
        }
        ++position;
        if (u == '/') {
            lengths->append(field);
            field = 0;
        } else {
            ++field;
        }
    }
    lengths->append(field);
    // A shorter command gives shorter or empty fields, not fields padded with blanks: the blanks
    // would be saved with the row, and "++  500" would come back as "++  500 ".
    if (position <= 2)
        lengths->append(0);
    if (position <= 6)
        lengths->append(0);
}

/// Writes the fields of the command in `chars` to `fields` from `first` on, made at the lengths
/// that measureFields gave: the same walk, with a blank before every second character of Data
/// counted from its end.
template <Filter filter, typename Char>
void writeFields(const Char *chars, int size, const QVarLengthArray<int, 8> &lengths,
                 QStringList *fields, int first)
{
    // Where the field's next character goes. An empty field gets nothing written, and stays the
    // shared empty string.
    const auto start = [&](int field) {
        return lengths.at(field) > 0 ? (*fields)[first + field].data() : nullptr;
    };
    const int dataLength = lengths.at(kDataField);
    int dataLeft = dataLength; // characters of Data still to come, blanks not counted
    int position = 0;
    int field = 0;
    QChar *next = start(0);
    for (int i = 0; i < size; ++i) {
        const ushort u = unitOf(chars[i]);
        const Take t = take<filter>(u);
        if (t == Take::End)
            break;
        if (t == Take::Drop)
            continue;
        if (fieldEndsBefore(position))
            next = start(++field);
        ++position;
        if (u == '/') {
            next = start(++field);
            continue;
        }
        if (field == kDataField) {
            // As spaceDataPairs: a blank before each character but the first that has an even
            // number of characters from it to the end.
            if (dataLeft % 2 == 0 && dataLeft != dataLength)
                *next++ = QLatin1Char(' ');
            --dataLeft;
        }
        *next++ = QChar(u);
    }
}

/// The fields of a row: `name`, then the fields of the command in `chars` (see
/// commandRowFields), each made at its final size: one pass measures them, the next writes them.
template <Filter filter, typename Char>
QStringList rowFields(const QString &name, const Char *chars, int size)
{
    QVarLengthArray<int, 8> lengths;
    measureFields<filter>(chars, size, &lengths);
    QStringList fields;
    fields.reserve(1 + lengths.size());
    fields.append(name);
    for (int i = 0; i < lengths.size(); ++i) {
        const int length = lengths.at(i);
        const int blanks = i == kDataField ? qMax(0, (length - 1) / 2) : 0;
        fields.append(QString(length + blanks, Qt::Uninitialized));
    }
    writeFields<filter>(chars, size, lengths, &fields, 1);
    return fields;
}

/// Reads one line of a file as parseCommandLine and commandRowFields do, appending the row's
/// fields to `loaded`, or noting the line as invalid.
template <typename Char> void readCommandLine(const Char *chars, int size, LoadedCommands *loaded)
{
    int comma = -1;
    for (int i = 0; i < size; ++i) {
        if (unitOf(chars[i]) != ',')
            continue;
        if (comma >= 0) {
            loaded->hasInvalidLine = true; // a second comma
            return;
        }
        comma = i;
    }
    if (comma < 0) {
        loaded->hasInvalidLine = true;
        return;
    }
    loaded->rows.append(
        rowFields<Filter::Command>(textOf(chars, comma), chars + comma + 1, size - comma - 1));
}

} // namespace

QStringList commandRowFields(const CommandEntry &entry)
{
    return rowFields<Filter::None>(entry.name, entry.command.constData(), entry.command.size());
}

LoadedCommands loadCommandFile(const QByteArray &bytes)
{
    // As decodeCommandFile, splitCommandFileLines and parseCommandLine in a row, a line at a
    // time: an ASCII line is read from the bytes themselves, any other one decoded first.
    LoadedCommands loaded;
    const bool marked = bytes.startsWith(kByteOrderMark);
    const LineHint hint = marked ? LineHint::Utf8 : LineHint::None;
    const char *data = bytes.constData();
    const int size = bytes.size();
    // Text after the last line feed is a line only when it is not empty.
    for (int start = marked ? kByteOrderMarkSize : 0; start < size;) {
        const auto *feed = static_cast<const char *>(std::memchr(data + start, '\n', size - start));
        const int stop = feed ? int(feed - data) : size;
        const char *line = data + start;
        const int length = stop - start;
        if (isAscii(line, length)) {
            readCommandLine(line, length, &loaded);
        } else {
            const QString text = decodeLine(line, length, hint);
            readCommandLine(text.constData(), text.size(), &loaded);
        }
        start = stop + 1;
    }
    return loaded;
}

commandrow::RowCells CommandFileLoad::rowCells(int i) const
{
    return commandrow::rowFromFields(rows.at(i));
}

QString CommandFileLoad::commandText(int i) const
{
    const commandrow::RowCells cells = rowCells(i);
    return cells.order + cells.addr + cells.data;
}

CommandFileLoad readCommandFile(const QString &fileName)
{
    CommandFileLoad load;
    const QString tooLarge =
        QStringLiteral("Command file too large! At most %1 commands and %2 MB.")
            .arg(kMaxCommandRows)
            .arg(kMaxCommandFileBytes / (qint64{1024} * 1024));
    // Only a regular file is read: a FIFO or a device would block the reader, and its bytes are
    // no command file.
    const FileBytes file = readRegularFile(fileName, kMaxCommandFileBytes);
    if (file.status == ReadStatus::Failed) {
        load.error = QStringLiteral("Read fail,please check the path!");
        return load;
    }
    if (file.status == ReadStatus::TooLarge) {
        load.error = tooLarge;
        return load;
    }
    LoadedCommands loaded = loadCommandFile(file.bytes);
    if (loaded.rows.size() > kMaxCommandRows) {
        load.error = tooLarge;
        return load;
    }
    if (loaded.hasInvalidLine)
        load.notice = QStringLiteral("Input Register:Invalid format!");
    load.rows = std::move(loaded.rows);
    return load;
}

} // namespace files
