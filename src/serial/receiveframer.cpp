#include "serial/receiveframer.h"

#include "codec/framelayout.h"

#include <cstring>

namespace serial {

namespace {

using codec::startBytesOnWire;

/// The size of the frame that `bytes` begin with, once its length byte is there; else 0.
int frameSizeAt(const QByteArray &bytes, int from)
{
    if (from + codec::kLengthAt >= bytes.size())
        return 0;
    return codec::frameSize(quint8(bytes.at(from + codec::kLengthAt)));
}

} // namespace

FrameCut cutFrames(const QByteArray &bytes, const QByteArray &start)
{
    FrameCut cut;
    cutFramesOn(bytes, start, cut);
    return cut;
}

void cutFramesOn(const QByteArray &bytes, const QByteArray &start, FrameCut &cut)
{
    // The pieces before the last are settled: the start bytes that ended each were found.
    int from = cut.starts.isEmpty() ? 0 : cut.starts.takeLast();
    cut.size = bytes.size();
    cut.lastComplete = false;
    cut.endsWithFrame = false;
    for (;;) {
        const int size = frameSizeAt(bytes, from);
        if (size == 0)
            break; // the length byte has not arrived
        const int end = from + size;
        if (end > bytes.size())
            break; // the frame is not finished: start bytes in what has come are its payload
        // Start bytes count from the frame's end on; bytes before them trail this frame. Most
        // often the next frame begins right there.
        bool nextAtEnd = end + start.size() <= bytes.size();
        for (int k = 0; nextAtEnd && k < start.size(); ++k)
            nextAtEnd = bytes.at(end + k) == start.at(k);
        const int next = nextAtEnd ? end : bytes.indexOf(start, end);
        if (next < 0) {
            cut.lastComplete = true;
            cut.endsWithFrame = end == bytes.size();
            break;
        }
        cut.starts.append(from);
        from = next;
    }
    cut.starts.append(from);
}

ReceivedRows ReceiveFramer::feed(const QByteArray &bytes, quint16 startBytes)
{
    ReceivedRows rows;
    feed(bytes.constData(), bytes.size(), startBytes, rows);
    return rows;
}

void ReceiveFramer::feed(const char *bytes, int size, quint16 startBytes, ReceivedRows &rows)
{
    const QByteArray start = startBytesOnWire(startBytes);
    if (size > 0)
        m_heldForQuiet = false;
    if (m_rxBuffer.capacity() < kCapacity)
        m_rxBuffer.reserve(kCapacity);
    int offset = 0;
    // A read larger than the room left is taken in pieces, each framed as if it had arrived
    // alone, so the buffer never holds more than kCapacity bytes.
    while (offset < size) {
        if (m_rxBuffer.size() >= kCapacity)
            makeRoom(start, bytes[offset], rows);
        const int take = qMin(kCapacity - m_rxBuffer.size(), size - offset);
        m_rxBuffer.append(bytes + offset, take);
        offset += take;
        frameBuffer(start, rows);
    }
}

void ReceiveFramer::frameBuffer(const QByteArray &start, ReceivedRows &rows)
{
    // Fewer bytes than the start bytes cannot be told from them yet.
    if (m_rxBuffer.size() < start.size())
        return;

    if (!m_rxBuffer.startsWith(start)) {
        logUnframed(rows);
        return;
    }

    if (m_rxExpected == 0) {
        m_rxExpected = frameSizeAt(m_rxBuffer, 0);
        if (m_rxExpected == 0)
            return; // only the start bytes so far
    }
    if (m_rxBuffer.size() < m_rxExpected)
        return; // the first frame is not complete yet

    // Every frame is logged by the read that completes it. Only the last piece may wait: a
    // frame that is not finished, or bytes trailing a complete frame that may yet grow until
    // start bytes or the quiet line end them. A lone first start byte right after a frame is
    // taken for the next frame's beginning, so that frame still shows at once.
    const FrameCut &cut = cutBuffer(start);
    int keepFrom = cut.starts.last();
    if (cut.endsWithFrame) {
        keepFrom = m_rxBuffer.size();
    } else if (cut.lastComplete) {
        const int frameEnd = keepFrom + frameSizeAt(m_rxBuffer, keepFrom);
        const int trailing = m_rxBuffer.size() - frameEnd;
        if (trailing < start.size() && std::memcmp(m_rxBuffer.constData() + frameEnd,
                                                   start.constData(), size_t(trailing)) == 0)
            keepFrom = frameEnd;
    }
    if (keepFrom > 0)
        logBefore(keepFrom, cut, rows);
}

const FrameCut &ReceiveFramer::cutBuffer(const QByteArray &start)
{
    if (start != m_cutStart) {
        m_cut.clear();
        m_cutStart = start;
    }
    cutFramesOn(m_rxBuffer, start, m_cut);
    return m_cut;
}

void ReceiveFramer::makeRoom(const QByteArray &start, char next, ReceivedRows &rows)
{
    if (!m_rxBuffer.startsWith(start)) {
        // Only when the start bytes were changed while a frame was held: it is unframed now.
        logUnframed(rows);
        return;
    }
    const FrameCut &cut = cutBuffer(start);
    int keepFrom = m_rxBuffer.size();
    if (!cut.lastComplete) {
        // The frame being received: at most codec::frameSize(255) bytes, so room is made in
        // any case.
        keepFrom -= cut.lastPieceSize();
    } else if (m_rxBuffer.endsWith(start.at(0)) && next == start.at(1) && !cut.endsWithFrame) {
        // The last byte and the next one to arrive are the next frame's start bytes.
        keepFrom -= 1;
    }
    logBefore(keepFrom, cut, rows);
}

void ReceiveFramer::logBefore(int keepFrom, const FrameCut &cut, ReceivedRows &rows)
{
    int pieces = 0;
    while (pieces < cut.starts.size() && cut.starts.at(pieces) < keepFrom)
        ++pieces;
    rows.appendFrames(m_rxBuffer.constData(), cut.starts.constData(), pieces, keepFrom);
    // What is kept is an unfinished frame or a lone byte.
    if (keepFrom >= m_rxBuffer.size()) {
        emptyBuffer();
        return;
    }
    m_rxBuffer.remove(0, keepFrom);
    m_rxExpected = frameSizeAt(m_rxBuffer, 0);
    m_cut.clear(); // the kept bytes are cut afresh
}

void ReceiveFramer::logUnframed(ReceivedRows &rows)
{
    rows.append(m_rxBuffer.constData(), m_rxBuffer.size(), false);
    emptyBuffer();
}

void ReceiveFramer::emptyBuffer()
{
    m_rxBuffer.resize(0); // its room (reserved in feed) is kept for what comes next
    m_rxExpected = 0;
    m_heldForQuiet = false;
    m_cut.clear();
}

std::optional<QVector<QByteArray>> splitFrames(const QByteArray &bytes, const QByteArray &start)
{
    if (!bytes.startsWith(start))
        return std::nullopt;
    const FrameCut cut = cutFrames(bytes, start);
    if (!cut.endsWithFrame)
        return std::nullopt;
    QVector<QByteArray> pieces;
    for (int i = 0; i < cut.starts.size(); ++i)
        pieces.append(bytes.mid(cut.starts.at(i), cut.pieceEnd(i) - cut.starts.at(i)));
    return pieces;
}

ReceivedRows ReceiveFramer::flushQuiet(quint16 startBytes)
{
    const QByteArray start = startBytesOnWire(startBytes);
    ReceivedRows rows;
    if (m_rxBuffer.isEmpty())
        return rows;
    if (!m_rxBuffer.startsWith(start)) {
        // A lone byte, or bytes held under start bytes since changed. A lone first start byte
        // may still be followed by the second: it waits one quiet period more.
        if (m_rxBuffer == start.left(1) && !m_heldForQuiet) {
            m_heldForQuiet = true;
            return rows;
        }
        logUnframed(rows);
        return rows;
    }
    const FrameCut &cut = cutBuffer(start);
    int keepFrom = m_rxBuffer.size();
    // A last frame whose last trailing byte may be the next frame's first start byte waits one
    // quiet period more, whole: cut now, a long frame (over 255 payload bytes) that happens to
    // end in that byte would lose it to a row of its own.
    const bool mayBeginNext =
        cut.lastComplete && !cut.endsWithFrame && m_rxBuffer.endsWith(start.at(0));
    const bool waitMore = !cut.lastComplete || (mayBeginNext && !m_heldForQuiet);
    if (waitMore)
        keepFrom -= cut.lastPieceSize(); // a frame that has begun waits for its rest
    const bool heldForQuiet = waitMore && cut.lastComplete;
    logBefore(keepFrom, cut, rows);
    m_heldForQuiet = heldForQuiet;
    return rows;
}

ReceivedRows ReceiveFramer::flushStale(quint16 startBytes)
{
    const QByteArray start = startBytesOnWire(startBytes);
    ReceivedRows rows;
    while (!m_rxBuffer.isEmpty()) {
        if (!m_rxBuffer.startsWith(start)) {
            logUnframed(rows);
            break;
        }
        const FrameCut &cut = cutBuffer(start);
        const int last = cut.starts.last();
        const int next = cut.lastComplete ? -1 : m_rxBuffer.indexOf(start, last + 1);
        if (next < 0) {
            logBefore(m_rxBuffer.size(), cut, rows);
            break;
        }
        // A frame that stopped short (a length byte that lies, a device that was cut off):
        // its bytes up to the start bytes inside it are one row, and what follows them is read
        // anew as frames.
        logBefore(next, cut, rows);
    }
    emptyBuffer();
    return rows;
}

ReceivedRows ReceiveFramer::flushAll(quint16 startBytes)
{
    const QByteArray start = startBytesOnWire(startBytes);
    ReceivedRows rows;
    if (m_rxBuffer.isEmpty())
        return rows;
    if (!m_rxBuffer.startsWith(start))
        logUnframed(rows);
    else
        logBefore(m_rxBuffer.size(), cutBuffer(start), rows);
    emptyBuffer();
    return rows;
}

} // namespace serial
