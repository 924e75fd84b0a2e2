#include "simdevice.h"

#include "codec/framecodec.h"

namespace {

constexpr quint8 kRead = 0x03;
constexpr quint8 kWrite = 0x06;
constexpr quint8 kFloodOrder = 0xF1;
constexpr quint8 kIllegalAddress = 0x02;
constexpr quint8 kIllegalValue = 0x03;

quint16 word(const QByteArray &bytes, int at)
{
    return quint16(quint8(bytes.at(at)) << 8 | quint8(bytes.at(at + 1)));
}

} // namespace

SimDevice::SimDevice(quint16 startBytes, bool crc) : m_startBytes(startBytes), m_crc(crc)
{
    m_start.append(char(startBytes & 0xFF));
    m_start.append(char(startBytes >> 8));
    for (int i = 0; i < kRegisterCount; ++i)
        m_registers[i] = quint16(i);
}

QVector<SimFrame> SimDevice::take(const QByteArray &bytes)
{
    m_pending.append(bytes);
    QVector<SimFrame> frames;
    for (;;) {
        const int at = m_pending.indexOf(m_start);
        if (at < 0) {
            // Keep a last byte that may be the first start byte of the next frame.
            const int keep = m_pending.endsWith(m_start.at(0)) ? 1 : 0;
            m_skipped += quint64(m_pending.size() - keep);
            m_pending = m_pending.right(keep);
            return frames;
        }
        if (at > 0) {
            m_skipped += quint64(at);
            m_pending.remove(0, at);
        }
        if (m_pending.size() < 3)
            return frames;
        const int size = quint8(m_pending.at(2)) + 3;
        if (m_pending.size() < size)
            return frames;

        SimFrame frame;
        frame.bytes = m_pending.left(size);
        m_pending.remove(0, size);
        const QByteArray body = frame.bytes.mid(3);
        if (m_crc) {
            if (body.size() < 2) {
                frame.crcOk = false;
                frame.payload = body;
            } else {
                frame.payload = body.left(body.size() - 2);
                const quint16 crc = codec::crc16(frame.payload);
                frame.crcOk = quint8(body.at(body.size() - 2)) == (crc & 0xFF) &&
                              quint8(body.at(body.size() - 1)) == (crc >> 8);
            }
        } else {
            frame.payload = body;
        }
        frames.append(frame);
    }
}

QByteArray SimDevice::answer(const QByteArray &payload)
{
    // A small register map in the manner of Modbus: unit, function, then 16-bit fields.
    if (payload.size() == 6 && quint8(payload.at(1)) == kRead) {
        const int address = word(payload, 2);
        const int count = word(payload, 4);
        QByteArray reply = payload.left(2);
        if (count < 1 || count > 125) {
            reply[1] = char(kRead | 0x80);
            reply.append(char(kIllegalValue));
            return reply;
        }
        if (address + count > kRegisterCount) {
            reply[1] = char(kRead | 0x80);
            reply.append(char(kIllegalAddress));
            return reply;
        }
        reply.append(char(count * 2));
        for (int i = address; i < address + count; ++i) {
            reply.append(char(m_registers[i] >> 8));
            reply.append(char(m_registers[i] & 0xFF));
        }
        return reply;
    }
    if (payload.size() == 6 && quint8(payload.at(1)) == kWrite) {
        const int address = word(payload, 2);
        if (address >= kRegisterCount) {
            QByteArray reply = payload.left(2);
            reply[1] = char(kWrite | 0x80);
            reply.append(char(kIllegalAddress));
            return reply;
        }
        m_registers[address] = word(payload, 4);
        return payload;
    }
    return payload;
}

QByteArray SimDevice::wrongAnswer(const QByteArray &answer)
{
    QByteArray wrong = answer.left(2);
    if (!wrong.isEmpty())
        wrong[wrong.size() - 1] = char(wrong.at(wrong.size() - 1) ^ 0x80);
    if (wrong.size() == 2)
        wrong.append(char(kIllegalAddress));
    return wrong;
}

QByteArray SimDevice::frame(const QByteArray &payload) const
{
    return codec::frameOf(payload, m_startBytes, m_crc);
}

QByteArray SimDevice::floodFrame(quint32 sequence) const
{
    QByteArray payload;
    payload.append(char(kFloodOrder));
    // Seven bits per byte: with a start byte of 0x80 or above (A5 by default) no two of them
    // can form the start bytes.
    for (int shift = 21; shift >= 0; shift -= 7)
        payload.append(char((sequence >> shift) & 0x7F));
    payload.append('\0'); // the free byte
    if (!m_crc)
        payload.append(QByteArray(2, '\0')); // 11 bytes without a CRC too
    for (int free = 0; free < 256; ++free) {
        payload[5] = char(free);
        QByteArray out = frame(payload);
        if (!startsElsewhere(out))
            return out;
    }
    // Only with start bytes both below 0x80 can the sequence bytes hold them.
    payload[5] = '\0';
    return frame(payload);
}

bool SimDevice::startsElsewhere(const QByteArray &frame) const
{
    if (frame.indexOf(m_start, 1) >= 0)
        return true;
    // The last byte and the next frame's first start byte must not form the start bytes.
    return frame.endsWith(m_start.at(0)) && m_start.at(1) == m_start.at(0);
}
