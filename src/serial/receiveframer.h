#pragma once

// Receive framing: gathers the bytes that arrive from the port into frames (start bytes, length
// byte, then as many bytes as the length byte says) and tells the window what to log. Plain code
// (QtCore only): the window reads the port and logs the rows this returns.

#include <QByteArray>
#include <QVector>
#include <QtGlobal>
#include <optional>

namespace serial {

/// One entry for the message log, made from received bytes.
struct ReceivedRow
{
    /// true: logged as a Receive row cut into its fields; false: unframed data, logged whole in
    /// the Data column.
    bool framed = true;
    /// The row's bytes, as they arrived.
    QByteArray bytes;

    bool operator==(const ReceivedRow &other) const
    {
        return framed == other.framed && bytes == other.bytes;
    }
};

/// The rows made from one pass over received bytes, in order, their bytes back to back in one
/// buffer: a stream of thousands of frames a second costs no allocation per row.
class ReceivedRows
{
public:
    int size() const { return m_ends.size(); }
    bool isEmpty() const { return m_ends.isEmpty(); }
    /// Whether row `i` is a frame (else unframed data, logged whole).
    bool framed(int i) const { return (m_ends.at(i) & kUnframed) == 0; }
    /// Row `i`'s bytes, as they arrived: rowSize(i) of them, valid while this batch lives.
    const char *rowData(int i) const { return m_bytes.constData() + begin(i); }
    int rowSize(int i) const { return end(i) - begin(i); }
    /// A copy of row `i`'s bytes.
    QByteArray bytes(int i) const { return m_bytes.mid(begin(i), rowSize(i)); }
    /// When the last of these bytes were seen to arrive (std::chrono::steady_clock, ns), before
    /// the link gathered them for a few ms; 0 when not told.
    qint64 arrivedNs() const { return m_arrivedNs; }
    void setArrivedNs(qint64 ns) { m_arrivedNs = ns; }

    /// Adds a row of `size` bytes (at least one) from `data`.
    void append(const char *data, int size, bool framed)
    {
        m_bytes.append(data, size);
        m_ends.append(quint32(m_bytes.size()) | (framed ? 0 : kUnframed));
    }
    /// Adds `count` frames, the bytes of `data` from each of `starts` to the next, the last to
    /// `end`: pieces back to back, which the batch takes in one copy.
    void appendFrames(const char *data, const int *starts, int count, int end)
    {
        if (count <= 0)
            return;
        const quint32 base = quint32(m_bytes.size()) - quint32(starts[0]);
        m_bytes.append(data + starts[0], end - starts[0]);
        m_ends.reserve(m_ends.size() + count);
        for (int i = 1; i < count; ++i)
            m_ends.append(base + quint32(starts[i]));
        m_ends.append(quint32(m_bytes.size()));
    }
    void append(const ReceivedRow &row)
    {
        append(row.bytes.constData(), row.bytes.size(), row.framed);
    }
    /// The rows one by one (each with a copy of its bytes).
    QVector<ReceivedRow> toVector() const
    {
        QVector<ReceivedRow> rows;
        rows.reserve(size());
        for (int i = 0; i < size(); ++i)
            rows.append(ReceivedRow{framed(i), bytes(i)});
        return rows;
    }
    static ReceivedRows of(const QVector<ReceivedRow> &rows)
    {
        ReceivedRows batch;
        for (const ReceivedRow &row : rows)
            batch.append(row);
        return batch;
    }

private:
    static constexpr quint32 kUnframed = 0x80000000u;
    int end(int i) const { return int(m_ends.at(i) & ~kUnframed); }
    int begin(int i) const { return i == 0 ? 0 : end(i - 1); }

    QByteArray m_bytes;
    QVector<quint32> m_ends; ///< where each row ends in m_bytes; the top bit marks unframed data
    qint64 m_arrivedNs = 0;
};

/// How bytes that begin with the start bytes are read frame by frame.
struct FrameCut
{
    /// Where the pieces begin: each runs from a frame's start bytes to the next start bytes at
    /// or after that frame's end (its start + codec::frameSize of its length byte), so bytes
    /// that trail a frame and begin no new one stay at the end of its piece. The last runs to
    /// the end of the bytes. Only offsets: nothing is copied until a piece is logged.
    QVector<int> starts;
    int size = 0; ///< the size of the bytes that were cut
    /// Whether the last piece's frame is complete: its length byte is there and so are all the
    /// bytes it announces.
    bool lastComplete = false;
    /// Whether the bytes end exactly where the last frame ends (nothing trails it).
    bool endsWithFrame = false;

    /// Back to no cut, keeping the room of its starts.
    void clear()
    {
        starts.clear();
        size = 0;
        lastComplete = false;
        endsWithFrame = false;
    }

    /// Where piece `i` ends.
    int pieceEnd(int i) const { return i + 1 < starts.size() ? starts.at(i + 1) : size; }
    /// The size of the last piece.
    int lastPieceSize() const { return size - starts.last(); }
};

/// The receive buffer and its framing. It is the one owner of the bytes received since the
/// buffer was last emptied and of the size of the frame being received.
///
/// Each feed appends the bytes and then:
///  - fewer than two bytes wait: they cannot be told from the start bytes yet;
///  - a buffer that does not begin with the start bytes is unframed data: logged whole and
///    emptied;
///  - once the length byte is there, the frame's size is known (codec::frameSize);
///  - the buffer is read frame by frame, each frame's own length byte telling where it ends
///    (see cutFrames): start bytes inside a frame that is not finished yet are its payload, not
///    a new frame;
///  - every frame is logged by the read that completes it, with the bytes that trail it up to
///    the next start bytes. Only the last piece waits: a frame that is not finished, or bytes
///    trailing a complete frame that are not start bytes (they wait for the next start bytes
///    or the quiet line). A lone first start byte right after a complete frame waits as the
///    next frame's beginning, and the frame is logged;
///  - no CRC check here.
///
/// Nothing waits for ever: the quiet line logs what trails a frame (flushQuiet), a longer
/// silence cuts a frame that stopped short (flushStale), and the port's close or loss logs
/// everything (flushAll), so nothing from one opening is joined to the next.
///
/// The buffer holds at most kCapacity bytes. When more would arrive, the frames it holds are
/// logged and only an unfinished last frame is kept; a read larger than the room is taken in
/// pieces. No byte is ever dropped without being logged.
class ReceiveFramer
{
public:
    static constexpr int kCapacity = 4096;

    /// Appends `bytes` and returns the rows to log, in order. `startBytes` is the start-bytes
    /// value (low byte first on the wire).
    ReceivedRows feed(const QByteArray &bytes, quint16 startBytes);
    /// The same, adding the rows to `rows`.
    void feed(const char *bytes, int size, quint16 startBytes, ReceivedRows &rows);

    /// Called once the line has been quiet for a while: whatever waits is logged as the rows it
    /// makes (complete frames with the bytes that trail them, a lone byte, unframed bytes),
    /// except a frame that has begun (its start bytes are there) but is not finished, which
    /// still waits for its rest. A last byte that may be the first start byte of the next frame
    /// (alone, or trailing a frame) waits one quiet period more with what it would end:
    /// heldForQuiet() then tells the caller to call again after the next quiet period. Returns
    /// the rows to log.
    ReceivedRows flushQuiet(quint16 startBytes);

    /// Called once the line has been silent long enough that an unfinished frame will not be
    /// finished (a length byte that lies, a device cut off mid-frame): everything is logged. An
    /// unfinished frame's bytes up to the start bytes inside it make one row, and what follows
    /// them is read anew as frames, so the replies a lying length byte swallowed show as their
    /// own rows; one with no start bytes inside is logged as it stands. The buffer is empty
    /// afterwards.
    ReceivedRows flushStale(quint16 startBytes);
    /// Called when the port closes or is lost: whatever waits is logged as the rows it makes, an
    /// unfinished frame as it stands, and the buffer is emptied, so bytes of two openings of the
    /// port are never one row.
    ReceivedRows flushAll(quint16 startBytes);

    /// Whether the buffer holds a byte that the next quiet period will log.
    bool heldForQuiet() const { return m_heldForQuiet; }
    /// The bytes held (received since the buffer was last emptied).
    const QByteArray &buffer() const { return m_rxBuffer; }
    /// Size in bytes of the frame being received, or 0 while its length byte is not known.
    int expected() const { return m_rxExpected; }

private:
    void frameBuffer(const QByteArray &start, ReceivedRows &rows);
    void makeRoom(const QByteArray &start, char next, ReceivedRows &rows);
    /// The cut of the whole buffer, read on from where the last one stopped: the bytes before
    /// it are unchanged, as the buffer only grows until it is logged.
    const FrameCut &cutBuffer(const QByteArray &start);
    /// Logs the pieces of the buffer before `keepFrom` and keeps the rest.
    void logBefore(int keepFrom, const FrameCut &cut, ReceivedRows &rows);
    void logUnframed(ReceivedRows &rows);
    void emptyBuffer();

    QByteArray m_rxBuffer;
    int m_rxExpected = 0;
    bool m_heldForQuiet = false; ///< a quiet period already kept the lone last byte
    /// The cut of the buffer so far, under m_cutStart (no starts when nothing was cut yet).
    FrameCut m_cut;
    QByteArray m_cutStart;
};

/// Reads `bytes`, which begin with `start`, frame by frame from their length bytes. A frame of
/// more than 255 payload bytes (its length byte counts modulo 256) is read as its length byte
/// says, and the rest of it trails that frame until start bytes appear. `start` must not be
/// empty.
FrameCut cutFrames(const QByteArray &bytes, const QByteArray &start);
/// Reads on from the last piece of `cut`, made by cutFrames from the first bytes of `bytes`
/// (the ones before them unchanged since): `cut` becomes the cut of all of `bytes`.
void cutFramesOn(const QByteArray &bytes, const QByteArray &start, FrameCut &cut);

/// The cut for a buffer that holds more than one frame: nothing unless the bytes end exactly
/// with a complete frame; otherwise the pieces of cutFrames.
std::optional<QVector<QByteArray>> splitFrames(const QByteArray &bytes, const QByteArray &start);

} // namespace serial
