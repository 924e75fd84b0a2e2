#include "serial/seriallink.h"

#include "codec/framecodec.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QThread>
#include <chrono>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

Q_LOGGING_CATEGORY(lcLink, "portolan.link")

namespace serial {

namespace {

constexpr qint64 kNsPerMs = 1000000;

qint64 monotonicNs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed();
}

} // namespace

SerialLink::SerialLink(QObject *parent)
    : QObject(parent), m_port(std::make_unique<QSerialPort>()),
      m_startBytes([] { return codec::kDefaultStartBytes; })
{
    qRegisterMetaType<QVector<serial::ReceivedRow>>();
    m_gatherTimer.setSingleShot(true);
    m_gatherTimer.setTimerType(Qt::PreciseTimer);
    m_quietTimer.setSingleShot(true);
    m_progressTimer.setInterval(10);
    connect(&m_gatherTimer, &QTimer::timeout, this, &SerialLink::onGatherTimeout);
    connect(&m_quietTimer, &QTimer::timeout, this, &SerialLink::onQuietTimeout);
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

bool SerialLink::open(const PortSettings &settings)
{
    m_port->setBaudRate(settings.baudRate, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setParity(settings.parity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setPortName(settings.location);
    if (!m_port->open(QIODevice::ReadWrite))
        return false;
    ++m_openCount;
    m_lost = false;
    m_refusedAfterLoss = 0;
    m_handed = 0;
    m_pendingRows.clear();
    return true;
}

void SerialLink::close()
{
    if (!m_port->isOpen())
        return;
    const QScopedValueRollback<bool> closing(m_closing, true);
    m_port->clear(QSerialPort::AllDirections);
    m_port->close();
    // What was discarded never left: it is not reported as sent.
    m_pendingRows.clear();
    m_progressTimer.stop();
    m_gatherTimer.stop();
    m_quietTimer.stop();
}

void SerialLink::setStartBytesSource(std::function<quint16()> source)
{
    m_startBytes = std::move(source);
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

WriteResult SerialLink::write(const QByteArray &bytes, const QVector<SentRow> &rows)
{
    if (!m_port->isOpen())
        return {WriteStatus::NotOpen, bytes.size()};
    if (m_lost) {
        // Found dead but not yet reported: these bytes are counted with the loss.
        m_refusedAfterLoss += bytes.size();
        return {WriteStatus::PortGone, bytes.size()};
    }
    if (m_port->write(bytes) != bytes.size())
        return {WriteStatus::NotOpen, bytes.size()};
    const qint64 runStart = m_handed;
    m_handed += bytes.size();
    qint64 end = runStart;
    for (const SentRow &row : rows) {
        end += row.bytes;
        m_pendingRows.push_back({qMin(end, m_handed), row.text});
    }

    // Wait for the run to leave. Inside the wait the port also reads (an arrival only starts
    // the gathering timer), and a passing error (EAGAIN, a time-out) ends one wait early: it
    // is cleared by onError and the wait goes on. Only a dead device ends it for good.
    QElapsedTimer clock;
    clock.start();
    qint64 lastProgressMs = 0;
    qint64 leftBefore = bytesLeft();
    while (m_port->isOpen() && !m_lost && bytesLeft() < m_handed) {
        const qint64 remaining = kWriteWaitMs - clock.elapsed();
        if (remaining <= 0)
            break;
        const bool progressed = m_port->waitForBytesWritten(int(remaining));
        if (bytesLeft() != leftBefore) {
            leftBefore = bytesLeft();
            lastProgressMs = clock.elapsed();
        } else if (!progressed && !m_lost && clock.elapsed() < kWriteWaitMs) {
            // Ended early without progress (a passing error): do not spin on it.
            QThread::usleep(500);
        }
    }
    reportSentRows();

    const qint64 unsent = qMax<qint64>(0, qMin<qint64>(bytes.size(), m_handed - bytesLeft()));
    if (m_lost || !m_port->isOpen())
        return {WriteStatus::PortGone, unsent};
    if (unsent == 0)
        return {WriteStatus::Sent, 0};
    // The rest leaves from the event loop as the line takes it; its rows are reported then. A
    // slow line keeps taking bytes; one that took nothing for the last half of the wait has a
    // device that does not read.
    m_progressTimer.start();
    const bool stalled = clock.elapsed() - lastProgressMs >= kStallMs;
    return {stalled ? WriteStatus::Stalled : WriteStatus::Queued, unsent};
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
    QStringList sent;
    while (!m_pendingRows.empty() && m_pendingRows.front().end <= left) {
        sent << m_pendingRows.front().text;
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

bool SerialLink::deviceGone() const
{
    if (!m_port->isOpen())
        return false;
#ifdef Q_OS_UNIX
    pollfd probe{int(m_port->handle()), POLLIN | POLLOUT, 0};
    if (::poll(&probe, 1, 0) < 0)
        return false;
    return (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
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
            emit portLost(m_port->bytesToWrite() + m_refusedAfterLoss, reason);
        },
        Qt::QueuedConnection);
}

// ---- receiving ----

void SerialLink::onReadyRead()
{
    const qint64 now = monotonicNs();
    m_lastArrivalNs = now;
    if (!m_gatherTimer.isActive() && !m_receiving) {
        m_gatherStartNs = now;
        m_gatherTimer.start(kGatherMs);
    } else if (m_receiving) {
        m_receiveAgain = true;
    }
}

void SerialLink::onGatherTimeout()
{
    // Bytes still coming: gather a little longer, up to kGatherMoreMs past the first wait.
    const qint64 now = monotonicNs();
    const qint64 limit = m_gatherStartNs + (kGatherMs + kGatherMoreMs) * kNsPerMs;
    if (now - m_lastArrivalNs < kNsPerMs && now < limit) {
        m_gatherTimer.start(1);
        return;
    }
    receiveNow();
}

void SerialLink::receiveNow()
{
    // The start bytes may come with a box (a malformed text) whose event loop delivers more
    // arrivals: they are noted and framed once this pass is done, in order, never nested.
    if (m_receiving) {
        m_receiveAgain = true;
        return;
    }
    {
        const QScopedValueRollback<bool> receiving(m_receiving, true);
        do {
            m_receiveAgain = false;
            const quint16 start = m_startBytes();
            if (!m_port->isOpen())
                break;
            // A single byte stays in the port and is read with later data.
            if (m_port->bytesAvailable() < 2)
                break;
            const QVector<ReceivedRow> rows = m_framer.feed(m_port->readAll(), start);
            if (!m_framer.buffer().isEmpty())
                m_quietTimer.start(kQuietMs);
            if (!rows.isEmpty())
                emit rowsReceived(rows);
        } while (m_receiveAgain && m_port->isOpen());
    }
    gatherLeftovers();
}

void SerialLink::gatherLeftovers()
{
    // Bytes that came during a box of a pass may have no arrival of their own left.
    if (m_port->isOpen() && !m_receiving && !m_gatherTimer.isActive() &&
        (m_receiveAgain || m_port->bytesAvailable() >= 2)) {
        m_receiveAgain = false;
        m_gatherStartNs = m_lastArrivalNs = monotonicNs();
        m_gatherTimer.start(kGatherMs);
    }
}

void SerialLink::onQuietTimeout()
{
    if (m_receiving || m_gatherTimer.isActive()) {
        m_quietTimer.start(kQuietMs);
        return;
    }
    {
        const QScopedValueRollback<bool> receiving(m_receiving, true);
        const QVector<ReceivedRow> rows = m_framer.flushQuiet(m_startBytes());
        if (!rows.isEmpty())
            emit rowsReceived(rows);
    }
    gatherLeftovers();
}

} // namespace serial
