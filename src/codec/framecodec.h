#pragma once

// Frame codec: the command-text notation, the start bytes, the frame layout and the CRC-16.
// Plain code (QtCore only): it returns values and error codes; the window turns them into
// messages.
//
// A frame's layout is in codec/framelayout.h; its CRC is CRC-16/MODBUS of the payload, low byte
// first.

#include "codec/framelayout.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace codec {

/// Start-bytes value of the default text "0x5A,0xA5" (frames begin 5A A5).
constexpr quint16 kDefaultStartBytes = 0xA55A;

/// Start-bytes value used when the start-bytes text is malformed (frames then begin A5 5A).
constexpr quint16 kFallbackStartBytes = 0x5AA5;

/// Largest payload, CRC included, that one frame may carry: the whole frame fits 4096 bytes.
constexpr int kMaxPayloadWithCrc = 4093;

/// Largest frame in bytes.
constexpr int kMaxFrameSize = kMaxPayloadWithCrc + kFrameOverhead;

/// Why a command text gives no frame.
enum class EncodeError {
    None,
    OddDigitsAtBlank, ///< "Error1 command!"
    OddDigitsAtSlash, ///< "Error2 command!"
    OddDigitsAtEnd,   ///< "Error3 command!"
    Empty,            ///< "No thing to send!"
    TooLong,          ///< payload with its CRC over kMaxPayloadWithCrc bytes
};

/// Outcome of encoding one command text: a frame, or the error met.
struct EncodeResult
{
    EncodeError error = EncodeError::None;
    QByteArray frame;
    bool ok() const { return error == EncodeError::None; }
};

/// Parses the start-bytes text (already in local 8-bit bytes). Returns the 16-bit value whose
/// low byte goes first on the wire, or nothing when the text is malformed (longer than 9 bytes,
/// or fewer than 8 hex digits / x characters).
std::optional<quint16> parseStartBytes(const QByteArray &text);

/// The byte that two hex digit characters denote; a non-digit high counts as 0, a non-digit
/// low makes the result 0.
quint8 hexPairToByte(char high, char low);

/// CRC-16/MODBUS (table driven). 0xFFFF for an empty input. `crc` is the CRC of the bytes before
/// these, so that a long input can be taken in pieces.
quint16 crc16(const unsigned char *data, int length, quint16 crc = 0xFFFF);
quint16 crc16(const QByteArray &data);

/// CRC-16 of the bytes that consecutive character pairs of `text` denote (no separators; an odd
/// last character is ignored). 0xFFFF when the text gives no byte.
quint16 crcOfHexText(const QString &text);

/// The frame around a payload: start bytes, length byte (modulo 256), payload, and its CRC when
/// enabled. The payload is taken as it is; encodeCommand checks the limits of command texts.
QByteArray frameOf(const QByteArray &payload, quint16 startBytes, bool crcEnabled);

/// Encodes a command text (already in local 8-bit bytes) into a frame.
EncodeResult encodeCommand(const QByteArray &text, quint16 startBytes, bool crcEnabled);

/// The user's message for an encoding error ("Error1 command!" and so on); empty for None.
QString errorMessage(EncodeError error);

/// The hex text of the two start bytes as they begin a frame, e.g. "5A A5".
QString startPattern(quint16 startBytes);

} // namespace codec
