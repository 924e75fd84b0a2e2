#include "codec/framecodec.h"

#include <array>

namespace codec {

namespace {

/// Value of one hex digit character, or -1 when the character is not a hex digit.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isHexDigitOrX(char c)
{
    return hexDigitValue(c) >= 0 || c == 'x' || c == 'X';
}

/// The two lookup tables of CRC-16/MODBUS, one per byte of the running CRC. Entry i is the
/// register that eight reflected shifts of i (XOR-ing 0xA001 whenever a 1 falls out) leave:
/// `low` holds its low byte, `high` its high byte.
struct CrcTables
{
    std::array<quint8, 256> low{};
    std::array<quint8, 256> high{};
};

constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (int i = 0; i < 256; ++i) {
        quint16 reg = static_cast<quint16>(i);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? static_cast<quint16>((reg >> 1) ^ 0xA001u)
                             : static_cast<quint16>(reg >> 1);
        t.low[static_cast<std::size_t>(i)] = static_cast<quint8>(reg & 0xFFu);
        t.high[static_cast<std::size_t>(i)] = static_cast<quint8>(reg >> 8);
    }
    return t;
}

constexpr CrcTables kCrcTables = makeCrcTables();

// The tables are fixed at compile time; these guard their derivation.
static_assert(kCrcTables.low[0] == 0x00 && kCrcTables.low[1] == 0xC1 && kCrcTables.low[2] == 0x81 &&
                  kCrcTables.low[3] == 0x40,
              "low CRC table is wrong");
static_assert(kCrcTables.high[0] == 0x00 && kCrcTables.high[1] == 0xC0 &&
                  kCrcTables.high[2] == 0xC1 && kCrcTables.high[3] == 0x01,
              "high CRC table is wrong");

/// Turns the pending digits of a token into payload bytes, one byte per pair. The caller has
/// checked that the count is even.
void flushToken(QByteArray &pending, QByteArray &payload)
{
    for (int i = 0; i + 1 < pending.size(); i += 2)
        payload.append(static_cast<char>(hexPairToByte(pending.at(i), pending.at(i + 1))));
    pending.clear();
}

} // namespace

std::optional<quint16> parseStartBytes(const QByteArray &text)
{
    if (text.size() > 9)
        return std::nullopt;
    char collected[8] = {};
    int count = 0;
    for (char c : text) {
        if (!isHexDigitOrX(c))
            continue;
        collected[count++] = c;
        if (count == 8)
            break;
    }
    if (count < 8)
        return std::nullopt;
    // Two groups of prefix + two digits ("0x5A"); only the digits matter.
    const quint8 low = hexPairToByte(collected[2], collected[3]);
    const quint8 high = hexPairToByte(collected[6], collected[7]);
    return static_cast<quint16>((high << 8) | low);
}

quint8 hexPairToByte(char high, char low)
{
    const int lo = hexDigitValue(low);
    if (lo < 0)
        return 0;
    const int hi = hexDigitValue(high);
    return static_cast<quint8>((hi < 0 ? 0 : hi * 16) + lo);
}

quint16 crc16(const unsigned char *data, int length, quint16 crc)
{
    quint8 first = crc & 0xFF; // low byte of the CRC, sent first
    quint8 second = crc >> 8;  // high byte
    for (int k = 0; k < length; ++k) {
        const quint8 i = first ^ data[k];
        first = second ^ kCrcTables.low[i];
        second = kCrcTables.high[i];
    }
    return static_cast<quint16>((second << 8) | first);
}

quint16 crc16(const QByteArray &data)
{
    return crc16(reinterpret_cast<const unsigned char *>(data.constData()), data.size());
}

quint16 crcOfHexText(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    QByteArray bytes;
    bytes.reserve(latin.size() / 2);
    for (int i = 0; i + 1 < latin.size(); i += 2)
        bytes.append(static_cast<char>(hexPairToByte(latin.at(i), latin.at(i + 1))));
    if (bytes.isEmpty())
        return 0xFFFF;
    return crc16(bytes);
}

QByteArray frameOf(const QByteArray &payload, quint16 startBytes, bool crcEnabled)
{
    const int carried = payload.size() + (crcEnabled ? kCrcSize : 0);
    QByteArray frame;
    frame.reserve(kFrameOverhead + carried);
    frame.append(startBytesOnWire(startBytes));
    frame.append(static_cast<char>(carried & 0xFF)); // modulo 256 for long payloads
    frame.append(payload);
    if (crcEnabled) {
        const quint16 crc = crc16(payload);
        frame.append(static_cast<char>(crc & 0xFF));
        frame.append(static_cast<char>(crc >> 8));
    }
    return frame;
}

namespace {

/// Reads the payload a command's text stands for: pairs of hex digits between blanks, quoted
/// text byte for byte, up to the first slash. Returns the first fault found.
EncodeError readPayload(const QByteArray &text, QByteArray &payload)
{
    QByteArray pending; // digit characters of the token being read; any length
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text.at(i));
        if (c == ' ' || c == '/') {
            if (pending.size() % 2 != 0)
                return c == ' ' ? EncodeError::OddDigitsAtBlank : EncodeError::OddDigitsAtSlash;
            flushToken(pending, payload);
            if (c == '/')
                return EncodeError::None; // a slash ends the command
            ++i;
        } else if (c == '"') {
            // Quoted text goes out byte for byte; digits typed just before it are dropped.
            pending.clear();
            ++i;
            const int close = text.indexOf('"', i);
            const int end = close < 0 ? n : close;
            payload.append(text.constData() + i, end - i);
            i = close < 0 ? n : close + 1;
        } else {
            // Control bytes and the bytes of non-ASCII characters neither count nor separate.
            if (c >= 0x20 && c < 0x80)
                pending.append(static_cast<char>(c));
            ++i;
        }
        // The payload only grows from here on: once it cannot fit a frame even without a CRC,
        // stop reading rather than build an ever larger buffer.
        if (payload.size() > kMaxPayloadWithCrc)
            return EncodeError::TooLong;
    }
    if (pending.size() % 2 != 0)
        return EncodeError::OddDigitsAtEnd;
    flushToken(pending, payload);
    return EncodeError::None;
}

} // namespace

EncodeResult encodeCommand(const QByteArray &text, quint16 startBytes, bool crcEnabled)
{
    EncodeResult result;
    QByteArray payload;
    result.error = readPayload(text, payload);
    if (result.error != EncodeError::None)
        return result;
    if (payload.isEmpty()) {
        result.error = EncodeError::Empty;
        return result;
    }
    const int carried = payload.size() + (crcEnabled ? kCrcSize : 0);
    if (carried > kMaxPayloadWithCrc) {
        result.error = EncodeError::TooLong;
        return result;
    }
    result.frame = frameOf(payload, startBytes, crcEnabled);
    return result;
}

QString errorMessage(EncodeError error)
{
    switch (error) {
    case EncodeError::None:
        return QString();
    case EncodeError::OddDigitsAtBlank:
        return QStringLiteral("Error1 command!");
    case EncodeError::OddDigitsAtSlash:
        return QStringLiteral("Error2 command!");
    case EncodeError::OddDigitsAtEnd:
        return QStringLiteral("Error3 command!");
    case EncodeError::Empty:
        return QStringLiteral("No thing to send!");
    case EncodeError::TooLong:
        // The limit is on the payload with its CRC, so it depends on the CRC box: say both.
        return QStringLiteral("Command too long! A frame carries at most %1 bytes of command "
                              "with the CRC, %2 without.")
            .arg(kMaxPayloadWithCrc - kCrcSize)
            .arg(kMaxPayloadWithCrc);
    }
    return QString();
}

QString startPattern(quint16 startBytes)
{
    static const char digits[] = "0123456789ABCDEF";
    const quint8 low = startBytes & 0xFF;
    const quint8 high = startBytes >> 8;
    QString s(5, QLatin1Char(' '));
    s[0] = QLatin1Char(digits[low >> 4]);
    s[1] = QLatin1Char(digits[low & 0xF]);
    s[3] = QLatin1Char(digits[high >> 4]);
    s[4] = QLatin1Char(digits[high & 0xF]);
    return s;
}

} // namespace codec
