#pragma once

// The protocol side of the simulated device: takes the bytes the program writes, finds its
// frames, checks their CRC and makes the answers. Knows nothing of ptys or timing.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

/// One frame taken from the program's bytes.
struct SimFrame
{
    QByteArray bytes;   ///< the whole frame as it came
    QByteArray payload; ///< its payload without the CRC
    bool crcOk = true;  ///< false: the CRC did not match (or the frame is too short for one)
};

class SimDevice
{
public:
    static constexpr int kRegisterCount = 64;

    SimDevice(quint16 startBytes, bool crc);

    /// Appends the program's bytes and returns the frames they complete. Bytes before a frame's
    /// start bytes are skipped (counted in skippedBytes()).
    QVector<SimFrame> take(const QByteArray &bytes);

    /// The answer to a frame's payload: a register read or write, or the payload echoed.
    QByteArray answer(const QByteArray &payload);

    /// A wrong answer in place of the right answer `answer`: the exception reply for an illegal
    /// address, unit, function code with its top bit flipped, 02 (01 03 02 00 02 becomes
    /// 01 83 02). One byte gets its top bit flipped; nothing stays nothing.
    static QByteArray wrongAnswer(const QByteArray &answer);

    /// A frame around `payload` (start bytes, length byte, payload, CRC when on).
    QByteArray frame(const QByteArray &payload) const;

    /// Flood frame number `sequence`: 11 bytes, order byte F1, the sequence number in four bytes
    /// of 7 bits each (high first) and one byte chosen so that the start bytes occur nowhere in
    /// the frame but at its beginning (so no cut can fall inside it).
    QByteArray floodFrame(quint32 sequence) const;

    quint64 skippedBytes() const { return m_skipped; }
    quint16 reg(int index) const { return m_registers[index]; }

private:
    bool startsElsewhere(const QByteArray &frame) const;

    quint16 m_startBytes;
    QByteArray m_start; ///< the start bytes as they begin a frame
    bool m_crc;
    QByteArray m_pending;
    quint64 m_skipped = 0;
    quint16 m_registers[kRegisterCount];
};
