/*
 * Puts a start-bytes value into wire order and cuts a frame into fields by its size and CRC
 * setting alone.
 */
#include "codec/framelayout.h"

namespace codec {

QByteArray startBytesOnWire(quint16 startBytes)
{
    QByteArray start(kStartBytesSize, '\0');
    // Masking and shifting keep the order independent of the host's endianness: 0xA55A gives 5A
    // A5.
    start[0] = char(startBytes & 0xFF);
    start[1] = char(startBytes >> 8);
    return start;
}

FrameFields frameFields(int size, bool crcEnabled)
{
    Q_ASSERT(size >= kSmallestFieldedFrame);
    // Ten bytes with the CRC on give crcAt 8: data 4 to 7, CRC 8 and 9.
    const int crcAt = crcEnabled ? size - kCrcSize : size;
    FrameFields fields;
    fields.header = {0, kStartBytesSize};
    fields.length = {kLengthAt, 1};
    fields.order = {kOrderAt, 1};
    fields.data = {kDataAt, crcAt - kDataAt};
    fields.crc = {crcAt, size - crcAt};
    return fields;
}

} // namespace codec
