// Fuzzes the frame encoder: random command text, random start-bytes text, CRC on and off.
// Input layout: byte 0 bit 0 = CRC enabled; byte 1 mod 12 = length of the start-bytes text that
// follows; the rest is the command text. Every outcome is compared with a simple reference.

#include "codec/framecodec.h"
#include "codec/hextext.h"
#include "fuzzref.h"

#include <cstddef>
#include <cstdint>

using fuzzref::check;

// Cuts one input into a CRC switch, a start-bytes text and a command, then runs the codec and the
// reference on the same pieces. The parsed start bytes feed the encoder, and the reference's
// outcome picks the error the encoder must report. A refused command ends the run early; a frame
// is checked byte by byte and then through its hex text. A mismatch aborts the process through
// check().
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool crcOn = data[0] & 1;
    // Lengths run from 0 to 11, so texts over the 9 characters the reference accepts turn up too.
    size_t startLen = data[1] % 12;
    // With size 5 and a wanted length of 7, the text gets the 3 bytes left and the command is
    // empty.
    if (startLen > size - 2)
        startLen = size - 2;
    const std::string startText(reinterpret_cast<const char *>(data + 2), startLen);
    const std::string command(reinterpret_cast<const char *>(data + 2 + startLen),
                              size - 2 - startLen);

    // Start bytes, with the fallback the window uses.
    const std::optional<quint16> parsed =
        codec::parseStartBytes(QByteArray(startText.data(), int(startText.size())));
    // A long keeps the reference's -1 for malformed text apart from 0xFFFF, which is a valid
    // value.
    const long expectedStart = fuzzref::startBytes(startText);
    check(parsed.has_value() == (expectedStart >= 0), "start bytes accepted wrongly");
    if (parsed)
        check(*parsed == expectedStart, "start bytes value");
    const quint16 start = parsed.value_or(codec::kFallbackStartBytes);

    const codec::EncodeResult r =
        codec::encodeCommand(QByteArray(command.data(), int(command.size())), start, crcOn);

    std::vector<uint8_t> payload;
    fuzzref::Outcome expected = fuzzref::payload(command, payload);
    // The reference stops at 4093 payload bytes without counting the CRC. With it, 4091 bytes
    // still fit (3 + 4091 + 2 = 4096) and 4092 do not. An earlier error stays as it is.
    if (expected == fuzzref::Ok && payload.size() + (crcOn ? 2 : 0) > 4093)
        expected = fuzzref::TooLong;

    switch (expected) {
    case fuzzref::Err1:
        check(r.error == codec::EncodeError::OddDigitsAtBlank, "expected error 1");
        break;
    case fuzzref::Err2:
        check(r.error == codec::EncodeError::OddDigitsAtSlash, "expected error 2");
        break;
    case fuzzref::Err3:
        check(r.error == codec::EncodeError::OddDigitsAtEnd, "expected error 3");
        break;
    case fuzzref::Empty:
        check(r.error == codec::EncodeError::Empty, "expected empty command");
        break;
    case fuzzref::TooLong:
        check(r.error == codec::EncodeError::TooLong, "expected too long");
        break;
    case fuzzref::Ok:
        check(r.ok(), "expected a frame");
        break;
    }
    if (!r.ok()) {
        check(r.frame.isEmpty(), "an error left a partial frame");
        check(!codec::errorMessage(r.error).isEmpty(), "error without a message");
        return 0;
    }

    const QByteArray &f = r.frame;
    check(f.size() <= codec::kMaxFrameSize, "frame larger than 4096 bytes");
    check(f.size() >= 4, "frame without payload");
    check(uint8_t(f[0]) == (start & 0xFF) && uint8_t(f[1]) == (start >> 8),
          "frame does not begin with the start bytes");
    // The length is one byte, so it wraps: 300 bytes after it are written as 44.
    check(uint8_t(f[2]) == ((f.size() - 3) & 0xFF), "length byte does not count what follows");
    const size_t crcLen = crcOn ? 2 : 0;
    // This must come before the payload loop, whose indexes rely on the frame being that long.
    check(size_t(f.size()) == 3 + payload.size() + crcLen, "frame size");
    for (size_t k = 0; k < payload.size(); ++k)
        check(uint8_t(f[int(3 + k)]) == payload[k], "payload byte differs from the reference");
    if (crcOn) {
        const uint16_t c = fuzzref::crc(payload);
        check(uint8_t(f[f.size() - 2]) == (c & 0xFF) && uint8_t(f[f.size() - 1]) == (c >> 8),
              "CRC differs from the bitwise reference");
        const QByteArray p = f.mid(3, f.size() - 5);
        check(codec::crc16(p) == c, "table CRC differs from the bitwise reference");
    }

    // The logged hex text of the frame reads back to the same bytes and begins with the pattern.
    const QString text = codec::hexBytes(f);
    // Each byte takes three characters, the last one included.
    check(text.size() == 3 * f.size(), "hex text size");
    check(QByteArray::fromHex(text.toLatin1()) == f, "hex text does not read back");
    check(text.startsWith(codec::startPattern(start)), "hex text does not begin with the pattern");
    return 0;
}
