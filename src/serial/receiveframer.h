#pragma once

// Receive framing: gathers the bytes that arrive from the port into frames (start bytes, length
// byte, then as many bytes as the length byte says) and tells the window what to log. Plain code
// (QtCore only): the window reads the port and logs the rows this returns.

#include <QByteArray>
#include <QString>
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
    /// The hex text of the bytes ("5A A5 01 00 ").
    QString hexText;

    bool operator==(const ReceivedRow &other) const
    {
        return framed == other.framed && hexText == other.hexText;
    }
};

/// The receive buffer and its framing. It is the one owner of the bytes received since the
/// buffer was last emptied and of the size of the frame being received.
///
/// Each feed appends the bytes and then:
///  - a buffer that does not begin with the start bytes is unframed data: logged whole and
///    emptied;
///  - once the length byte is there, the frame's size (length byte + 3) is known;
///  - a buffer of exactly that size is one frame: logged and emptied;
///  - a longer buffer is cut at its start bytes, but only once it ends exactly with a complete
///    last frame; until then it is kept and later bytes are appended;
///  - no CRC check and no time-out: an incomplete frame waits for more data however long.
///
/// The buffer holds at most kCapacity bytes. When more would arrive, the frames it holds are
/// logged (cut at the start bytes as above) and only the incomplete last frame is kept; a read
/// larger than the room is taken in pieces. No byte is ever dropped without being logged.
class ReceiveFramer
{
public:
    static constexpr int kCapacity = 4096;

    /// Appends `bytes` and returns the rows to log, in order. `startBytes` is the start-bytes
    /// value (low byte first on the wire).
    QVector<ReceivedRow> feed(const QByteArray &bytes, quint16 startBytes);

    /// Called once the line has been quiet for a while. A buffer that holds complete frames
    /// followed only by bytes that cannot begin a frame (a device that ends each frame with
    /// CR LF, say) is logged now, with exactly the rows the next frame would have produced: the
    /// trailing bytes at the end of the last frame's row. An incomplete frame, or a tail that may
    /// be the next frame's start bytes, still waits. Returns the rows to log.
    QVector<ReceivedRow> flushQuiet(quint16 startBytes);

    /// The bytes held (received since the buffer was last emptied).
    const QByteArray &buffer() const { return m_rxBuffer; }
    /// Size in bytes of the frame being received, or 0 while its length byte is not known.
    int expected() const { return m_rxExpected; }

private:
    void frameBuffer(const QByteArray &start, QVector<ReceivedRow> &rows);
    void makeRoom(const QByteArray &start, QVector<ReceivedRow> &rows);
    void emptyBuffer();

    QByteArray m_rxBuffer;
    int m_rxExpected = 0;
};

/// The one cut at the start bytes, for what is received and what is sent: the pieces of `bytes`,
/// each running from one start-bytes occurrence to the next at least 3 bytes further on (so a
/// frame's length byte and first payload byte never begin a new piece); bytes before the first
/// occurrence or after a frame stay at the end of the piece before. Joined, the pieces give
/// `bytes`. `last` is the last occurrence when the bytes end with a complete frame that begins
/// there (start bytes closer than 3 bytes before it then get a piece of their own); -1 cuts
/// whatever the bytes end with. `start` must not be empty; empty bytes give one empty piece.
QVector<QByteArray> cutAtStartBytes(const QByteArray &bytes, const QByteArray &start,
                                    int last = -1);

/// Cuts a buffer that holds more than one frame, on its bytes: nothing unless the bytes end
/// exactly with a complete frame (the last start bytes, its length byte and that many bytes
/// more); otherwise the pieces, each running from one start-bytes occurrence to the next (at
/// least 3 bytes further on), so bytes that follow a frame stay at the end of its piece.
std::optional<QVector<QByteArray>> splitFrames(const QByteArray &bytes, const QByteArray &start);

/// A short complete frame in which the start bytes occur only at its beginning: the "next clean
/// frame" that the quiet rule cuts against.
QByteArray cleanFrame(const QByteArray &start);

/// The two start bytes in the order they go on the wire.
QByteArray startBytesOnWire(quint16 startBytes);

} // namespace serial
