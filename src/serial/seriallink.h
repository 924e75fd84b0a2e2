#pragma once

// The one owner of the serial port. It opens and closes the port, hands runs of frames to it
// and reports them as they leave, gathers and frames what arrives, and tells a port that is really
// gone (device removed, hang-up) from the passing conditions of a busy line (EAGAIN, a time-out, a
// device that talks while we write). Widget-free: it reports by signals, and the window shows them.

#include "send/link.h"
#include "serial/baudrates.h"
#include "serial/receiveframer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QVector>
#include <deque>
#include <memory>

namespace serial {

/// How a port is opened.
struct PortSettings
{
    QString location; ///< the device path (or a bare name the serial port maps to /dev)
    qint32 baudRate = kDefaultBaudRate;
    QSerialPort::Parity parity = QSerialPort::NoParity;
};

class SerialLink : public sending::Link
{
    Q_OBJECT

public:
    /// Received bytes are gathered this long after the first arrival, so a frame that comes in
    /// quick pieces is read in one go ...
    static constexpr int kGatherMs = 2;
    /// ... then for up to this much longer, until more bytes come; then all that waits is read.
    static constexpr int kGatherMoreMs = 5;
    /// A line quiet this long logs whatever waits but a frame that has begun.
    static constexpr int kQuietMs = 50;
    /// A frame that has begun but has had no byte for this long will not be finished (its
    /// length byte lied, or the device was cut off): its bytes are logged, cut before any start
    /// bytes inside it. A frame that arrives slowly but steadily is never cut.
    static constexpr int kStaleMs = 500;
    /// A line is busy when bytes come again within this long of a read ...
    static constexpr int kBusyGapMs = 10;
    /// ... and while it is, the port reads nothing for this long after each read: what comes
    /// meanwhile waits in the driver and is read in one go, so a device that streams costs one
    /// wake-up per hold instead of a few per millisecond. A row waits at most this long. At
    /// 1382400 bit/s a hold gathers about 3.9 KB, under the 4 KB a Linux tty keeps for its
    /// reader.
    static constexpr int kBusyHoldMs = 28;
    /// A hold that brought less than three quarters of what the one before brought per
    /// millisecond (a device that slows down or stops) is followed by one this short: the end
    /// of a stream shows soon.
    static constexpr int kCheckHoldMs = kBusyGapMs;
    /// A hold whose reading found the driver's buffer full (a device faster than the line
    /// rate: a pty, a USB port that ignores the baud rate) is followed by one this short, so the
    /// link reads as fast as the device sends.
    static constexpr int kFullHoldMs = kGatherMs;

    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    /// The port itself, for reading its settings and state.
    QSerialPort *port() const { return m_port.get(); }
    bool isOpen() const override;

    /// Opens the port for reading and writing: 8 data bits, one stop bit, no flow control. On
    /// failure the port's error tells why.
    bool open(const PortSettings &settings);
    /// Discards pending input and output and closes the port. What the framer holds is logged
    /// first (rowsReceived), an unfinished frame as it stands: bytes of two openings are never
    /// one frame. A port found dead is read to its end before that.
    void close();

    /// The start bytes that frame what arrives from now on (low byte first on the wire). The
    /// window hands them whenever its start-bytes text changes; the default until then.
    void setStartBytes(quint16 startBytes) { m_startBytes = startBytes; }
    quint16 startBytes() const { return m_startBytes; }

    /// Hands `bytes` to the port without waiting (see sending::Link). Never flushes what the
    /// port took: a slow line keeps the rest queued.
    sending::WriteStatus write(const QByteArray &bytes, const QVector<int> &rowSizes) override;

    qint64 bytesWaiting() const override;
    qint64 bytesHanded() const override { return m_handed; }
    bool rowsReportedUpTo(qint64 end) const override
    {
        return m_pendingRows.empty() || m_pendingRows.front().end > end;
    }
    qint64 lastRowsSentNs() const override { return m_lastRowsSentNs; }

    /// Reads what waits in the port now and frames it (also what the gathering timer runs).
    void receiveNow();

signals:
    /// Received bytes made these rows, in order. Emitted last in a pass, with the framing done:
    /// a receiver that runs the event loop in its slot gets the rows of later passes from
    /// there, in order, and none twice.
    void rowsReceived(const serial::ReceivedRows &rows);
    /// The line began to stream (it is read in holds) or stopped: emitted after the rows of the
    /// read that found it so.
    void streamingChanged(bool streaming);

private:
    void onReadyRead();
    void onGatherTimeout();
    /// Holds the port's reading for kBusyHoldMs (a busy line).
    void startHold();
    /// At the end of a hold: reads what waited and frames it; holds again while the line
    /// streams.
    void endHold();
    /// Appends what the driver kept during a hold to `bytes`; false when reading failed.
    bool readHeld(QByteArray *bytes);
    /// Frames `bytes` and emits the rows they complete.
    void frameAndEmit(const QByteArray &bytes);
    /// Stops the port reading from the driver whenever bytes come; resumePortReading() lets it
    /// again.
    void holdPortReading();
    void resumePortReading();
    void onQuietTimeout();
    void onStaleTimeout();
    /// Reads what a dead port's driver still holds and frames it.
    void drainLostPort();
    void onError(QSerialPort::SerialPortError error);
    /// Whether the open port's device is gone (hang-up, error or invalid on the descriptor).
    bool deviceGone() const;
    /// Bytes handed to the port since it was opened that the driver has taken.
    qint64 bytesLeft() const;
    /// Reports the rows whose bytes have all left.
    void reportSentRows();
    void markLost(const QString &reason);

    std::unique_ptr<QSerialPort> m_port;
    quint16 m_startBytes;
    ReceiveFramer m_framer;

    QTimer m_gatherTimer;
    QTimer m_holdTimer; ///< ends each hold while the line streams
    QTimer m_quietTimer;
    QTimer m_staleTimer;    ///< cuts a frame that stopped short once the line stays silent
    QTimer m_progressTimer; ///< watches a slow line while rows wait to be reported
    /// Where gathering stands: idle, in its first pause, waiting for more, about to read, or
    /// holding the port's reading on a busy line.
    enum class Gather { Idle, Pause, WaitMore, ReadNow, Hold };
    Gather m_gather = Gather::Idle;
    QElapsedTimer m_sinceRead;        ///< since the last read that found bytes
    QElapsedTimer m_sinceBytes;       ///< since bytes were last framed
    qint64 m_arrivalAfterReadMs = -1; ///< how long after the last read gathering began (-1: none)
    QPointer<QSocketNotifier> m_heldNotifier; ///< the port's read notifier, off during a hold
    bool m_streaming = false;                 ///< reading in holds
    double m_holdRate = 0;     ///< bytes per millisecond the last hold brought (0: no hold yet)
    bool m_holdFilled = false; ///< the last hold's reading found the driver's buffer full
    /// Tells the streaming state when it changed.
    void setStreaming(bool streaming);

    struct PendingRow
    {
        qint64 end; ///< the row is sent once this many bytes have left
        QByteArray bytes;
    };
    std::deque<PendingRow> m_pendingRows;
    qint64 m_handed = 0; ///< bytes handed to the port since it was opened
    qint64 m_lastRowsSentNs = 0;

    quint64 m_openCount = 0;       ///< openings so far: a queued report spares a newer opening
    bool m_lost = false;           ///< this opening was found dead (reported once)
    qint64 m_refusedAfterLoss = 0; ///< bytes asked to be written after it was found dead
    bool m_closing = false;        ///< errors raised by our own close are not a loss
};

} // namespace serial

Q_DECLARE_METATYPE(serial::ReceivedRows)
