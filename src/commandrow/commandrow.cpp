#include "commandrow/commandrow.h"

#include "codec/framecodec.h"
#include "codec/hextext.h"

#include <array>
#include <initializer_list>

namespace commandrow {

bool isDelayRow(const QString &commandText)
{
    return commandText.startsWith(delayPrefix(), Qt::CaseSensitive);
}

bool isDelayWithPause(const QString &commandText)
{
    return isDelayRow(commandText) && commandText.size() > delayPrefix().size();
}

int delayMilliseconds(const QString &commandText)
{
    bool ok = false;
    const int ms = commandText.mid(delayPrefix().size()).toInt(&ok, 10);
    return ok ? ms : 0;
}

bool isDelayOrder(const QString &order)
{
    return order == delayPrefix();
}

namespace {

/// The CRC-16 of a command text given in parts, with its blanks (' ') removed: the bytes that
/// its consecutive character pairs denote, as codec::crcOfHexText reads them (a character
/// outside Latin-1 reads as '?'). `delay` tells whether the text begins with the delay prefix,
/// `empty` whether it has no character but blanks, `onlyDigits` whether every other character
/// is a hex digit.
struct CommandCrc
{
    quint16 crc = 0xFFFF;
    bool empty = true;
    bool delay = false;
    bool onlyDigits = true;
};

/// The values of the hex digit characters of ASCII, -1 for every other character.
const std::array<qint8, 128> kDigitValues = [] {
    std::array<qint8, 128> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i)
        values['0' + i] = qint8(i);
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = qint8(10 + i);
        values['a' + i] = qint8(10 + i);
    }
    return values;
}();

/// The value of a hex digit character, or -1, as codec::hexPairToByte reads it.
int digitValue(ushort u)
{
    return u < kDigitValues.size() ? kDigitValues[u] : -1;
}

CommandCrc commandCrc(std::initializer_list<const QString *> parts)
{
    CommandCrc result;
    // The first two characters that are not blanks tell an empty text and a delay.
    QChar leading[2];
    int seen = 0;
    for (const QString *part : parts) {
        for (int i = 0; i < part->size() && seen < 2; ++i) {
            if (part->at(i) != QLatin1Char(' '))
                leading[seen++] = part->at(i);
        }
    }
    result.empty = seen == 0;
    result.delay = seen == 2 && QString(leading, 2) == delayPrefix();

    // The pairs' bytes, each as codec::hexPairToByte makes it: a pair whose low character is no
    // digit is 0, a high one that is no digit counts as 0. Read in one pass over the parts, and
    // taken by the CRC a piece at a time: no copy of a long text is made.
    unsigned char piece[4096];
    int made = 0;
    int high = -1;
    bool haveHigh = false;
    for (const QString *part : parts) {
        const ushort *c = part->utf16();
        const ushort *const end = c + part->size();
        for (; c != end; ++c) {
            if (*c == ' ')
                continue;
            const int value = digitValue(*c);
            if (value < 0)
                result.onlyDigits = false;
            if (!haveHigh) {
                high = value;
                haveHigh = true;
                continue;
            }
            haveHigh = false;
            piece[made++] = quint8(value < 0 ? 0 : qMax(high, 0) * 16 + value);
            if (made == int(sizeof piece)) {
                result.crc = codec::crc16(piece, made, result.crc);
                made = 0;
            }
        }
    }
    if (made > 0)
        result.crc = codec::crc16(piece, made, result.crc);
    return result;
}

/// The longest command text that the CRC cell encodes whole at once. A frame carries at most
/// 4093 bytes, so a longer text is first read from its start, which most often tells.
constexpr int kWholeText = 65536;

/// The parts of a command text joined, up to `limit` characters.
QString joined(std::initializer_list<const QString *> parts, int limit)
{
    QString text;
    for (const QString *part : parts) {
        const int room = limit - text.size();
        if (room <= 0)
            break;
        if (text.isEmpty() && part->size() <= room)
            text = *part; // shared, not copied
        else
            text.append(part->constData(), qMin(part->size(), room));
    }
    return text;
}

codec::EncodeResult encoded(const QString &text)
{
    return codec::encodeCommand(text.toLocal8Bit(), codec::kDefaultStartBytes, true);
}

/// The two CRC bytes that end a frame, low byte first.
quint16 crcOfFrame(const QByteArray &frame)
{
    const auto byteAt = [&frame](int i) { return quint16(quint8(frame.at(i))); };
    return quint16(byteAt(frame.size() - 2) | byteAt(frame.size() - 1) << 8);
}

/// The CRC that the frame of a command text carries: the text is encoded as the window sends it
/// (its local 8-bit bytes, the CRC on), and the CRC covers the payload only, so the start bytes
/// make no difference. `pairs` is the text's pair CRC, taken when the text makes no frame.
quint16 sentCrc(std::initializer_list<const QString *> parts, const CommandCrc &pairs)
{
    // Hex digits and blanks alone encode to the bytes of their pairs (when their tokens are even,
    // and otherwise there is no frame), so the pair CRC is the one sent: a long row of digits is
    // neither joined nor encoded. Any other character (quotes, a slash, a tab) may change the
    // bytes, so such a text is encoded.
    if (pairs.onlyDigits)
        return pairs.crc;
    int size = 0;
    for (const QString *part : parts)
        size += part->size();
    if (size > kWholeText) {
        // The encoder reads a text from its start, up to a slash. The start is followed by a
        // tail that ends in a token of one digit whether the encoder meets it inside quotes or
        // out: that makes a frame only when a slash in the start ended the command, and the
        // whole text then makes the same frame. The start does not end inside a character that
        // takes two.
        QString start = joined(parts, kWholeText);
        if (start.at(start.size() - 1).isHighSurrogate())
            start.chop(1);
        const codec::EncodeResult ended = encoded(start + QLatin1String("\"0 \"0 "));
        if (ended.ok())
            return crcOfFrame(ended.frame);
        // A payload only grows as the text goes on, and an odd token met at a blank or a slash
        // is met in the whole text too: then the whole text makes no frame either.
        const codec::EncodeError error = encoded(start).error;
        if (error == codec::EncodeError::TooLong || error == codec::EncodeError::OddDigitsAtBlank ||
            error == codec::EncodeError::OddDigitsAtSlash)
            return pairs.crc;
    }
    const codec::EncodeResult sent = encoded(joined(parts, size));
    return sent.ok() ? crcOfFrame(sent.frame) : pairs.crc;
}

QString crcDigits(quint16 crc)
{
    return codec::hexNumber(crc & 0xFF, 2) + codec::hexNumber(crc >> 8, 2);
}

} // namespace

QString crcText(const QString &commandText)
{
    return crcText(commandText, QString(), QString());
}

QString crcCellText(const QString &commandText)
{
    return crcCellText(commandText, QString(), QString());
}

QString crcText(const QString &order, const QString &addr, const QString &data)
{
    const std::initializer_list<const QString *> parts{&order, &addr, &data};
    return crcDigits(sentCrc(parts, commandCrc(parts)));
}

QString crcCellText(const QString &order, const QString &addr, const QString &data)
{
    // The prefix test looks at the joined text, so an Order "+" with an Addr "+1" also reads as a
    // delay.
    const std::initializer_list<const QString *> parts{&order, &addr, &data};
    const CommandCrc crc = commandCrc(parts);
    return (crc.empty || crc.delay) ? QString() : crcDigits(sentCrc(parts, crc));
}

QString RowCells::text(Column column) const
{
    switch (column) {
    case NameColumn:
        return name;
    case OrderColumn:
        return order;
    case AddrColumn:
        return addr;
    case DataColumn:
        return data;
    case CrcColumn:
        return crc;
    default:
        return QString();
    }
}

bool RowCells::operator==(const RowCells &other) const
{
    return name == other.name && checked == other.checked && order == other.order &&
           addr == other.addr && data == other.data && crc == other.crc;
}

bool isEditable(Column column)
{
    return column == NameColumn || column == OrderColumn || column == AddrColumn ||
           column == DataColumn;
}

RowCells emptyRow()
{
    return RowCells();
}

RowCells delayRow()
{
    RowCells cells;
    cells.name = QStringLiteral("Daley(ms)");
    cells.order = delayPrefix();
    cells.data = QStringLiteral("1000");
    return cells;
}

RowCells rowFromFields(const QStringList &fields)
{
    RowCells cells;
    cells.name = fields.value(0);
    cells.order = fields.value(1);
    if (isDelayOrder(cells.order)) {
        cells.data = fields.value(2);
    } else {
        cells.addr = fields.value(2);
        cells.data = fields.value(3);
        // Loaded rows always show a CRC, FFFF for an empty command.
        cells.crc = crcText(cells.order, cells.addr, cells.data);
    }
    return cells;
}

} // namespace commandrow
