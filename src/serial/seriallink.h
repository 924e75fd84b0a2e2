#pragma once

// The one owner of the serial port. It opens and closes the port, hands runs of frames to it
// and reports them as they leave, gathers and frames what arrives, and tells a port that is really
// gone (device removed, hang-up) from the passing conditions of a busy line (EAGAIN, a time-out, a
// device that talks while we write). Widget-free: it reports by signals, and the window shows them.
// When it reads what arrives is its GatherPolicy's to say; its receiving half is linkreceive.cpp.

#include "send/link.h"
#include "serial/baudrates.h"
#include "serial/gatherpolicy.h"
#include "serial/openfailure.h"
#include "serial/readnotifierswitch.h"
#include "serial/receiveframer.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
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
    // When what arrives is read: see GatherPolicy.
    static constexpr int kGatherMs = GatherPolicy::kGatherMs;
    static constexpr int kGatherMoreMs = GatherPolicy::kGatherMoreMs;
    static constexpr int kQuietMs = GatherPolicy::kQuietMs;
    static constexpr int kStaleMs = GatherPolicy::kStaleMs;
    static constexpr int kBusyGapMs = GatherPolicy::kBusyGapMs;
    static constexpr int kBusyHoldMs = GatherPolicy::kBusyHoldMs;
    static constexpr int kCheckHoldMs = GatherPolicy::kCheckHoldMs;
    static constexpr int kFullHoldMs = GatherPolicy::kFullHoldMs;

    /// `finder` finds the port's own read notifier once it is open (tests hand one that finds
    /// nothing, as another Qt might): where there is none, a busy line is read as any other.
    explicit SerialLink(QObject *parent = nullptr,
                        ReadNotifierSwitch::Finder finder = ReadNotifierSwitch::portReadNotifiers);
    ~SerialLink() override;

    /// The port itself, for reading its settings and state.
    QSerialPort *port() const { return m_port.get(); }
    bool isOpen() const override;

    /// Opens the port for reading and writing: 8 data bits, one stop bit, no flow control. On
    /// failure the result says why (the kind of failure and the words for the user).
    OpenResult open(const PortSettings &settings);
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

    /// Reads what waits in the port now (and what the driver keeps for a hold) and frames it.
    void receiveNow();
    /// Whether the port's own reading can be held on a busy line (its read notifier was found).
    bool canHold() const;

signals:
    /// Received bytes made these rows, in order. Emitted last in a pass, with the framing done:
    /// a receiver that runs the event loop in its slot gets the rows of later passes from
    /// there, in order, and none twice.
    void rowsReceived(const serial::ReceivedRows &rows);
    /// The line began to stream (it is read in holds) or stopped: emitted after the rows of the
    /// read that found it so.
    void streamingChanged(bool streaming);

private:
    // Receiving (linkreceive.cpp): the gathering policy says what to do, this does it.
    void onReadyRead();
    void onGatherTimeout();
    /// At the end of a hold: reads what waited and frames it.
    void onHoldTimeout();
    void onQuietTimeout();
    void onStaleTimeout();
    /// Starts and stops the timers and switches the port's reading as `action` says.
    void apply(const GatherPolicy::Action &action);
    /// What reading the driver directly found.
    struct DriverRead
    {
        bool sound = true; ///< false: reading failed
        bool full = false; ///< the driver's buffer was found full: more may wait
    };
    /// Appends what the driver keeps (the port's reading held) to `bytes`.
    DriverRead readDriver(QByteArray *bytes);
    /// Frames `bytes` and emits the rows they complete, then a change of streaming.
    void frameAndEmit(const QByteArray &bytes);
    /// Emits streamingChanged when the policy's streaming differs from what was told.
    void tellStreaming();
    /// Reads what a dead port's driver still holds and frames it.
    void drainLostPort();

    // Failures (seriallink.cpp).
    void onError(QSerialPort::SerialPortError error);
    /// Whether the open port's device is gone (hang-up, error or invalid on the descriptor).
    bool deviceGone() const;
    void markLost(const QString &reason);

    // Writing (seriallink.cpp).
    /// Bytes handed to the port since it was opened that the driver has taken.
    qint64 bytesLeft() const;
    /// Reports the rows whose bytes have all left. Also called before received rows are emitted:
    /// the port tells of written bytes an event-loop turn after they left, and a reply must never
    /// reach a receiver before the rows of the write it answers.
    void reportSentRows();

    std::unique_ptr<QSerialPort> m_port;
    quint16 m_startBytes;
    ReceiveFramer m_framer;

    GatherPolicy m_policy;
    ReadNotifierSwitch m_readSwitch;
    QTimer m_gatherTimer;
    QTimer m_holdTimer; ///< ends each hold while the line streams
    QTimer m_quietTimer;
    QTimer m_staleTimer;    ///< cuts a frame that stopped short once the line stays silent
    QTimer m_progressTimer; ///< watches a slow line while rows wait to be reported
    bool m_streamingTold = false;

    struct PendingRow
    {
        qint64 end; ///< the row is sent once this many bytes have left
        QByteArray bytes;
    };
    std::deque<PendingRow> m_pendingRows;
    qint64 m_handed = 0; ///< bytes handed to the port since it was opened
    qint64 m_lastRowsSentNs = 0;
    qint64 m_lastArrivalNs = 0; ///< when the port last told of arriving bytes (steady, ns)
    qint64 m_lastEmitNs = 0;    ///< when received rows were last framed

    quint64 m_openCount = 0;       ///< openings so far: a queued report spares a newer opening
    bool m_lost = false;           ///< this opening was found dead (reported once)
    qint64 m_refusedAfterLoss = 0; ///< bytes asked to be written after it was found dead
    bool m_closing = false;        ///< errors raised by our own close are not a loss
};

} // namespace serial

Q_DECLARE_METATYPE(serial::ReceivedRows)
