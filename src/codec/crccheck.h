#pragma once

// The check of a received frame's CRC. A frame the device sent is judged by its own length byte:
// it carries a CRC when at least two bytes follow the length byte, and that CRC is its last two
// bytes, the CRC-16/MODBUS of the payload before them, low byte first. Plain code (QtCore only).

#include <QByteArray>
#include <QtGlobal>

namespace codec {

/// What the check says of a received row.
enum class CrcVerdict : quint8 {
    NotJudged, ///< no CRC to check: too short to hold one, unframed, or the CRC is off
    Good,      ///< the CRC matches the payload
    Bad,       ///< the CRC does not match the payload
};

struct CrcCheck
{
    CrcVerdict verdict = CrcVerdict::NotJudged;
    /// The CRC the payload gives (low byte first on the wire); meaningful when judged.
    quint16 expected = 0;
    /// The CRC the frame carries (its last two bytes, low byte first); meaningful when judged.
    quint16 carried = 0;
    /// The frame's size by its length byte; the row's bytes past it trail the frame.
    int frameSize = 0;
};

/// The size of the frame a received row of `rowSize` bytes begins with, by its length byte
/// `lengthByte`: the length byte counts modulo 256, so a frame whose payload ran past 255 bytes
/// fills the row as far as whole turns of 256 reach; bytes that trail a frame (a CR LF) are not
/// part of it. 0 when the row is shorter than its length byte says.
int receivedFrameSize(int rowSize, quint8 lengthByte);

/// Checks the CRC of a framed received row (it begins with the start bytes). A row whose length
/// byte counts fewer than two bytes is not judged.
CrcCheck checkReceivedCrc(const QByteArray &row);
CrcCheck checkReceivedCrc(const char *row, int size);

/// The CRC as the log's CRC cell shows it: four hex digits, low byte first ("840A").
QByteArray crcCellDigits(quint16 crc);

} // namespace codec
