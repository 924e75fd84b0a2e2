// Fuzzes the start-bytes parser and the hex-text CRC of the command table's CRC column: both
// read text the user types.

#include "codec/framecodec.h"
#include "fuzzref.h"

#include <cstddef>
#include <cstdint>

using fuzzref::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const std::string s(text.constData(), size);

    const std::optional<quint16> parsed = codec::parseStartBytes(text);
    const long expected = fuzzref::startBytes(s);
    check(parsed.has_value() == (expected >= 0), "start bytes accepted wrongly");
    if (parsed) {
        check(*parsed == expected, "start bytes value");
        check(size <= 9, "a text over 9 bytes was accepted");
        const QByteArray frame = codec::encodeCommand("00", *parsed, true).frame;
        check(frame.size() == 6 && uint8_t(frame[0]) == (*parsed & 0xFF) &&
                  uint8_t(frame[1]) == (*parsed >> 8),
              "frame does not begin with the parsed start bytes");
    }

    // The CRC cell's text CRC over the same bytes read as Latin-1.
    // Sized on purpose: fromLatin1(QByteArray) would stop at the first NUL byte.
    const QString latin = QString::fromLatin1(text.constData(), text.size());
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k + 1 < size; k += 2)
        bytes.push_back(fuzzref::pair(data[k], data[k + 1]));
    const uint16_t crc = bytes.empty() ? 0xFFFF : fuzzref::crc(bytes);
    check(codec::crcOfHexText(latin) == crc, "crcOfHexText differs from the reference");
    for (size_t k = 0; k + 1 < size; k += 2)
        check(codec::hexPairToByte(char(data[k]), char(data[k + 1])) ==
                  fuzzref::pair(data[k], data[k + 1]),
              "hexPairToByte differs from the reference");
    return 0;
}
