#pragma once

// The frame's layout, in one place: two start bytes (low byte first), a length byte that counts
// the payload with its CRC (modulo 256), the order byte and the data, then, when the CRC is on,
// the two CRC bytes. The encoder, the receive framing and the log's cells all read it from here.
// Plain code (QtCore only).

#include <QByteArray>
#include <QtGlobal>

namespace codec {

/// Where each part of a frame begins, in bytes from the frame's first byte.
constexpr int kStartBytesSize = 2;
constexpr int kLengthAt = 2;
constexpr int kOrderAt = 3;
constexpr int kDataAt = 4;
constexpr int kCrcSize = 2;
/// The bytes of a frame that its length byte does not count: the start bytes and itself.
constexpr int kFrameOverhead = kLengthAt + 1;
/// The shortest frame whose every field has a place of its own: start bytes, length byte,
/// order byte and two CRC bytes (the data may be empty).
constexpr int kSmallestFieldedFrame = kDataAt + kCrcSize;

/// The size in bytes of a frame whose length byte is `lengthByte`.
constexpr int frameSize(quint8 lengthByte)
{
    return int(lengthByte) + kFrameOverhead;
}

/// The two start bytes of a start-bytes value in the order they go on the wire.
QByteArray startBytesOnWire(quint16 startBytes);

/// A run of bytes inside a frame: `size` bytes from `from`.
struct ByteRange
{
    int from = 0;
    int size = 0;
    int end() const { return from + size; }
    bool operator==(const ByteRange &other) const
    {
        return from == other.from && size == other.size;
    }
};

/// A frame cut into its fields. The cut is by position, never by the length byte: a frame whose
/// length byte says otherwise (a long payload counted modulo 256, or bytes that trail a frame)
/// is still cut at the same places.
struct FrameFields
{
    ByteRange header; ///< the two start bytes
    ByteRange length; ///< the length byte
    ByteRange order;  ///< the order byte
    ByteRange data;   ///< from the order byte's end to the CRC, or to the end with the CRC off
    ByteRange crc;    ///< the last two bytes with the CRC on; empty (at the end) with it off
};

/// The fields of a frame of `size` bytes, at least kSmallestFieldedFrame. With the CRC off the
/// last two bytes are data and the CRC field is empty.
FrameFields frameFields(int size, bool crcEnabled);

} // namespace codec
