#include "serial/seriallink.h"

#include "codec/framecodec.h"

#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcLink, "portolan.link")

namespace serial {

namespace {

/// The kind of an open failure, from what the port reported.
OpenError openErrorOf(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::PermissionError:
        return OpenError::Permission;
    case QSerialPort::DeviceNotFoundError:
        return OpenError::DeviceNotFound;
    default:
        return OpenError::Other;
    }
}

} // namespace

SerialLink::SerialLink(QObject *parent, ReadNotifierSwitch::Finder finder)
    : sending::Link(parent), m_port(std::make_unique<QSerialPort>()),
      m_startBytes(codec::kDefaultStartBytes), m_readSwitch(*m_port, std::move(finder))
{
    qRegisterMetaType<serial::ReceivedRows>();
    qRegisterMetaType<QVector<QByteArray>>();
    m_gatherTimer.setSingleShot(true);
    m_gatherTimer.setTimerType(Qt::PreciseTimer);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    m_quietTimer.setSingleShot(true);
    m_progressTimer.setInterval(10);
    connect(&m_gatherTimer, &QTimer::timeout, this, &SerialLink::onGatherTimeout);
    connect(&m_holdTimer, &QTimer::timeout, this, &SerialLink::onHoldTimeout);
    connect(&m_quietTimer, &QTimer::timeout, this, &SerialLink::onQuietTimeout);
    m_staleTimer.setSingleShot(true);
    connect(&m_staleTimer, &QTimer::timeout, this, &SerialLink::onStaleTimeout);
    connect(&m_progressTimer, &QTimer::timeout, this, &SerialLink::reportSentRows);
    // Direct: an arrival inside a write's wait only notes the time and starts the gathering
    // timer; nothing blocks and nothing is read there.
    connect(m_port.get(), &QSerialPort::readyRead, this, &SerialLink::onReadyRead);
    connect(m_port.get(), &QSerialPort::bytesWritten, this, &SerialLink::reportSentRows);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, &SerialLink::onError);
}

SerialLink::~SerialLink()
{
    // The port's own signals must not reach a half-destroyed link.
    m_port->disconnect(this);
}

bool SerialLink::isOpen() const
{
    return m_port->isOpen();
}

OpenResult SerialLink::open(const PortSettings &settings)
{
    m_port->setBaudRate(settings.baudRate, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setParity(settings.parity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setPortName(settings.location);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const OpenError error = openErrorOf(m_port->error());
        return OpenResult::failure(
            error, openFailureReason(settings.location, error, m_port->errorString()));
    }
    ++m_openCount;
    m_lost = false;
    m_refusedAfterLoss = 0;
    m_handed = 0;
    m_pendingRows.clear();
    m_readSwitch.attach();
    apply(m_policy.reset(canHold()));
    return OpenResult::success();
}

void SerialLink::close()
{
    if (!m_port->isOpen())
        return;
    const QScopedValueRollback<bool> closing(m_closing, true);
    if (m_lost || deviceGone()) {
        // A device that hung up may have said its last words just before: what the driver
        // still holds is read and logged before the port goes.
        drainLostPort();
    }
    m_port->clear(QSerialPort::AllDirections);
    m_port->close();
    // What was discarded never left: it is not reported as sent.
    m_pendingRows.clear();
    m_progressTimer.stop();
    apply(m_policy.reset(false));
    m_readSwitch.detach(); // the port's notifiers go with the close
    // Bytes of two openings are never one frame: what waits is logged now, an unfinished frame
    // as it stands, and the next opening starts empty.
    const ReceivedRows rows = m_framer.flushAll(m_startBytes);
    tellStreaming();
    if (!rows.isEmpty()) {
        reportSentRows();
        emit rowsReceived(rows);
    }
}

// ---- writing ----

qint64 SerialLink::bytesLeft() const
{
    return m_handed - m_port->bytesToWrite();
}

qint64 SerialLink::bytesWaiting() const
{
    return m_port->isOpen() ? m_port->bytesToWrite() : 0;
}

sending::WriteStatus SerialLink::write(const QByteArray &bytes, const QVector<int> &rowSizes)
{
    if (!m_port->isOpen())
        return sending::WriteStatus::NotOpen;
    if (m_lost) {
        // Found dead but not yet reported: these bytes are counted with the loss.
        m_refusedAfterLoss += bytes.size();
        return sending::WriteStatus::PortGone;
    }
    if (m_port->write(bytes) != bytes.size())
        return sending::WriteStatus::NotOpen;
    const qint64 runStart = m_handed;
    m_handed += bytes.size();
    int from = 0;
    for (const int size : rowSizes) {
        if (from >= bytes.size())
            break;
        if (size <= 0)
            continue;
        const int taken = qMin(size, bytes.size() - from);
        m_pendingRows.push_back({runStart + from + taken, bytes.mid(from, taken)});
        from += taken;
    }
    // The port writes from the event loop as the line takes the bytes; each row is reported as
    // its last byte leaves (the port's bytesWritten, and a watch in case a report of it was
    // folded into a later one). Nothing waits here: a slow line never holds the caller.
    m_progressTimer.start();
    return sending::WriteStatus::Handed;
}

void SerialLink::reportSentRows()
{
    if (m_pendingRows.empty()) {
        m_progressTimer.stop();
        return;
    }
    // Stamped before the rows are logged, so what logging costs is not counted as sending.
    const qint64 seenNs = qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
    const qint64 left = bytesLeft();
    QVector<QByteArray> sent;
    while (!m_pendingRows.empty() && m_pendingRows.front().end <= left) {
        sent.append(std::move(m_pendingRows.front().bytes));
        m_pendingRows.pop_front();
    }
    if (m_pendingRows.empty())
        m_progressTimer.stop();
    if (!sent.isEmpty()) {
        m_lastRowsSentNs = seenNs;
        emit rowsSent(sent);
    }
}

// ---- failures ----

#ifdef Q_OS_UNIX
namespace {

/// What poll() says of the open port's descriptor now: 0 when nothing is wrong or it cannot
/// tell.
short portEvents(const QSerialPort &port)
{
    pollfd probe{int(port.handle()), POLLIN | POLLOUT, 0};
    if (::poll(&probe, 1, 0) < 0)
        return 0;
    return probe.revents;
}

} // namespace
#endif

bool SerialLink::deviceGone() const
{
    if (!m_port->isOpen())
        return false;
#ifdef Q_OS_UNIX
    return (portEvents(*m_port) & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return m_port->error() == QSerialPort::ResourceError;
#endif
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || m_closing || !m_port->isOpen() || m_lost)
        return;
    if (!deviceGone()) {
        // A busy line (EAGAIN is reported as a resource error), a time-out of a wait, or an
        // interrupted call: nothing is wrong with the port. A read that hit EAGAIN also
        // stopped the port's read notifications; setting the buffer size starts them again.
        qCDebug(lcLink) << "passing port condition:" << error << m_port->errorString();
        m_port->clearError();
        m_port->setReadBufferSize(m_port->readBufferSize());
        return;
    }
#ifdef Q_OS_UNIX
    // A hang-up (the device's end closed, an adapter pulled) carries no error text of its own:
    // the port would only say "Unknown error".
    if ((portEvents(*m_port) & POLLHUP) != 0) {
        markLost(QStringLiteral("the device hung up"));
        return;
    }
#endif
    markLost(m_port->errorString());
}

void SerialLink::markLost(const QString &reason)
{
    m_lost = true;
    qCWarning(lcLink) << "port" << m_port->portName() << "is gone:" << reason;
    // Reported from the event loop, never from inside the port's own notification.
    const quint64 openCount = m_openCount;
    QMetaObject::invokeMethod(
        this,
        [this, openCount, reason] {
            if (openCount != m_openCount || !m_port->isOpen())
                return;
            // The device's last words come before the news of its loss: what the driver
            // still holds is read, and everything waiting is logged.
            drainLostPort();
            if (openCount != m_openCount || !m_port->isOpen())
                return; // a receiver closed it meanwhile
            m_quietTimer.stop();
            m_staleTimer.stop();
            const ReceivedRows rows = m_framer.flushAll(m_startBytes);
            if (!rows.isEmpty()) {
                reportSentRows();
                emit rowsReceived(rows);
            }
            if (openCount != m_openCount || !m_port->isOpen())
                return;
            emit portLost(m_port->bytesToWrite() + m_refusedAfterLoss, reason);
        },
        Qt::QueuedConnection);
}

} // namespace serial
