/*
 * Finds where the frame at the head of a received row ends, then compares the CRC computed over
 * its payload with the two bytes stored there.
 */
#include "codec/crccheck.h"

#include "codec/framecodec.h"
#include "codec/framelayout.h"

namespace codec {

namespace {

/// One turn of the length byte.
constexpr int kLengthTurn = 256;

} // namespace

int receivedFrameSize(int rowSize, quint8 lengthByte)
{
    const int shortest = frameSize(lengthByte);
    if (rowSize < shortest)
        return 0;
    // Adds whole turns while they fit: if the shortest size is 10, a 270-byte row gives 266 and 4
    // trailing bytes.
    return shortest + (rowSize - shortest) / kLengthTurn * kLengthTurn;
}

CrcCheck checkReceivedCrc(const QByteArray &row)
{
    return checkReceivedCrc(row.constData(), row.size());
}

CrcCheck checkReceivedCrc(const char *row, int rowSize)
{
    if (rowSize <= kLengthAt)
        return {};
    const auto lengthByte = quint8(row[kLengthAt]);
    if (lengthByte < kCrcSize)
        return {}; // too short to hold a CRC
    const int size = receivedFrameSize(rowSize, lengthByte);
    if (size == 0)
        return {};
    const int crcAt = size - kCrcSize;
    // Read as unsigned, since a negative char would smear its sign bits over the high byte when
    // the two are joined.
    const auto *bytes = reinterpret_cast<const unsigned char *>(row);
    const quint16 expected = crc16(bytes + kOrderAt, crcAt - kOrderAt);
    const quint16 carried = quint16(bytes[crcAt] | bytes[crcAt + 1] << 8);
    return {carried == expected ? CrcVerdict::Good : CrcVerdict::Bad, expected, carried, size};
}

QByteArray crcCellDigits(quint16 crc)
{
    // Low byte first, so 0x0A84 becomes "840A".
    QByteArray wire(kCrcSize, '\0');
    wire[0] = char(crc & 0xFF);
    wire[1] = char(crc >> 8);
    return wire.toHex().toUpper();
}

} // namespace codec
