#include "serial/receiveframer.h"

#include "codec/hextext.h"

namespace serial {

namespace {

ReceivedRow frameRow(const QByteArray &bytes)
{
    return ReceivedRow{true, codec::hexBytes(bytes)};
}

/// A frame is complete once it holds its length byte's value plus 3 bytes.
bool holdsCompleteFrame(const QByteArray &piece)
{
    return piece.size() >= 3 && piece.size() >= quint8(piece.at(2)) + 3;
}

/// Whether some end of `tail` could be the beginning of the start bytes (so more bytes may
/// still turn it into a frame).
bool mayBeginStartBytes(const QByteArray &tail, const QByteArray &start)
{
    for (int n = qMin(tail.size(), start.size() - 1); n > 0; --n) {
        if (tail.endsWith(start.left(n)))
            return true;
    }
    return false;
}

} // namespace

QVector<QByteArray> cutAtStartBytes(const QByteArray &bytes, const QByteArray &start, int last)
{
    QVector<QByteArray> pieces;
    int from = 0;
    int next;
    while ((next = bytes.indexOf(start, from + 3)) != -1) {
        pieces.append(bytes.mid(from, next - from));
        from = next;
    }
    // The last start bytes can lie within 3 bytes of the previous ones (5A A5 5A A5 01 00):
    // the start bytes between are logged on their own rather than lost. With two equal start
    // bytes they can even overlap (00 00 00 06 ...): then the last piece begins one byte early.
    if (last - from >= 2) {
        pieces.append(bytes.mid(from, last - from));
        from = last;
    }
    pieces.append(bytes.mid(from));
    return pieces;
}

QByteArray startBytesOnWire(quint16 startBytes)
{
    QByteArray start(2, '\0');
    start[0] = char(startBytes & 0xFF);
    start[1] = char(startBytes >> 8);
    return start;
}

QVector<ReceivedRow> ReceiveFramer::feed(const QByteArray &bytes, quint16 startBytes)
{
    const QByteArray start = startBytesOnWire(startBytes);
    QVector<ReceivedRow> rows;
    int offset = 0;
    // A read larger than the room left is taken in pieces, each framed as if it had arrived
    // alone, so the buffer never holds more than kCapacity bytes.
    while (offset < bytes.size()) {
        if (m_rxBuffer.size() >= kCapacity)
            makeRoom(start, rows);
        const int take = qMin(kCapacity - m_rxBuffer.size(), bytes.size() - offset);
        m_rxBuffer.append(bytes.constData() + offset, take);
        offset += take;
        frameBuffer(start, rows);
    }
    return rows;
}

void ReceiveFramer::frameBuffer(const QByteArray &start, QVector<ReceivedRow> &rows)
{
    // Fewer than two bytes cannot be told from the start bytes yet. (The window reads the port
    // only once two bytes are waiting, so this happens only after the buffer was made room in.)
    if (m_rxBuffer.size() < 2)
        return;

    if (!m_rxBuffer.startsWith(start)) {
        rows.append(ReceivedRow{false, codec::hexBytes(m_rxBuffer)});
        emptyBuffer();
        return;
    }

    if (m_rxExpected == 0) {
        if (m_rxBuffer.size() <= 2)
            return; // only the start bytes so far
        m_rxExpected = quint8(m_rxBuffer.at(2)) + 3;
    }

    if (m_rxBuffer.size() == m_rxExpected) {
        rows.append(frameRow(m_rxBuffer));
        emptyBuffer();
    } else if (m_rxBuffer.size() > m_rxExpected) {
        if (const auto pieces = splitFrames(m_rxBuffer, start)) {
            for (const QByteArray &piece : *pieces)
                rows.append(frameRow(piece));
            emptyBuffer();
        }
        // Otherwise the last frame is not complete yet: keep everything and wait.
    }
}

void ReceiveFramer::makeRoom(const QByteArray &start, QVector<ReceivedRow> &rows)
{
    if (!m_rxBuffer.startsWith(start)) {
        // Only when the start bytes were changed while a frame was held: it is unframed now.
        rows.append(ReceivedRow{false, codec::hexBytes(m_rxBuffer)});
        emptyBuffer();
        return;
    }

    // Cut at the start bytes as splitFrames does, but whatever the buffer ends with.
    QVector<QByteArray> pieces = cutAtStartBytes(m_rxBuffer, start, -1);
    QByteArray last = pieces.takeLast();
    QByteArray keep;
    if (!holdsCompleteFrame(last)) {
        // The frame being received: at most 258 bytes, so room is made in any case.
        keep = last;
    } else {
        // A complete frame with bytes after it. Its last byte may be the first start byte of
        // the next frame, whose second start byte has not arrived: keep that one byte.
        if (last.size() > quint8(last.at(2)) + 3 && last.endsWith(start.at(0))) {
            keep = last.right(1);
            last.chop(1);
        }
        pieces.append(last);
    }
    for (const QByteArray &piece : qAsConst(pieces))
        rows.append(frameRow(piece));
    m_rxBuffer = keep;
    m_rxExpected = 0;
}

void ReceiveFramer::emptyBuffer()
{
    m_rxBuffer.clear();
    m_rxExpected = 0;
}

QByteArray cleanFrame(const QByteArray &start)
{
    for (int length = 1; length < 256; ++length) {
        for (int fill = 1; fill < 256; ++fill) {
            QByteArray frame = start + char(length) + QByteArray(length, char(fill));
            if (frame.indexOf(start, 1) < 0)
                return frame;
        }
    }
    return start + QByteArray(1, '\0'); // not reached: some byte differs from the start bytes
}

std::optional<QVector<QByteArray>> splitFrames(const QByteArray &bytes, const QByteArray &start)
{
    const int last = bytes.lastIndexOf(start);
    if (last < 0 || last + 2 >= bytes.size())
        return std::nullopt; // the last frame's length byte has not arrived
    if (bytes.size() - last != quint8(bytes.at(last + 2)) + 3)
        return std::nullopt; // the bytes do not end exactly with a complete frame
    return cutAtStartBytes(bytes, start, last);
}

QVector<ReceivedRow> ReceiveFramer::flushQuiet(quint16 startBytes)
{
    const QByteArray start = startBytesOnWire(startBytes);
    // Only a buffer already past the size its first frame announced: a shorter one is a frame
    // still being received, whose missing bytes may yet come.
    if (m_rxExpected == 0 || m_rxBuffer.size() <= m_rxExpected || !m_rxBuffer.startsWith(start))
        return {};
    const int last = m_rxBuffer.lastIndexOf(start);
    if (last < 0 || last + 2 >= m_rxBuffer.size())
        return {};
    const int lastEnd = last + quint8(m_rxBuffer.at(last + 2)) + 3;
    if (lastEnd > m_rxBuffer.size())
        return {}; // the last frame is incomplete
    if (mayBeginStartBytes(m_rxBuffer.mid(lastEnd), start))
        return {}; // the tail may be the next frame's start bytes
    // Cut as the next clean frame would cut: where start bytes overlap (two equal start bytes),
    // only the cut with that frame behind gives the same rows.
    const QByteArray next = cleanFrame(start);
    QVector<QByteArray> pieces = cutAtStartBytes(m_rxBuffer + next, start, m_rxBuffer.size());
    if (pieces.isEmpty() || pieces.last() != next)
        return {};
    pieces.removeLast();
    QVector<ReceivedRow> rows;
    for (const QByteArray &piece : qAsConst(pieces))
        rows.append(frameRow(piece));
    emptyBuffer();
    return rows;
}

} // namespace serial
