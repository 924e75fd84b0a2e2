#pragma once

// What the sending engine needs of a port: hand it bytes, learn as they leave, learn that it
// died. The serial link is the real one; tests hand the engine a fake. QtCore only.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

namespace sending {

/// How handing a run of bytes to the port went. Handing never waits: the bytes leave from the
/// event loop as the line takes them, and each row is reported by rowsSent once it has.
enum class WriteStatus {
    Handed,   ///< the port took the run; it leaves as the line takes it
    PortGone, ///< the device is gone; the port will be reported lost
    NotOpen,  ///< the port was not open: nothing was written
};

class Link : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isOpen() const = 0;
    /// Hands `bytes` to the port. `rowSizes` cut the run into log rows, in bytes from its start;
    /// each row is reported by rowsSent once all its bytes have left. A row that reaches past
    /// the run is cut short there; bytes after the last row are not reported.
    virtual WriteStatus write(const QByteArray &bytes, const QVector<int> &rowSizes) = 0;
    /// Bytes handed to the port that have not left yet.
    virtual qint64 bytesWaiting() const = 0;
    /// Bytes handed to the port since it was opened.
    virtual qint64 bytesHanded() const = 0;
    /// Whether every row of the bytes handed up to `end` (a count of bytesHanded()) has been
    /// reported by rowsSent.
    virtual bool rowsReportedUpTo(qint64 end) const = 0;
    /// When rowsSent was last emitted: the moment its bytes were seen to have left
    /// (std::chrono::steady_clock, ns).
    virtual qint64 lastRowsSentNs() const = 0;

signals:
    /// The bytes of these rows of earlier writes have left the port, in order.
    void rowsSent(const QVector<QByteArray> &rows);
    /// The open port died under us (hang-up, device removed). Emitted once per opening, from
    /// the event loop, after the rows of what the device sent before it went; `unsent` bytes
    /// handed to it never left. The port is still open: the receiver closes it.
    void portLost(qint64 unsent, const QString &reason);
};

} // namespace sending
