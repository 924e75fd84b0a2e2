#include "serial/seriallink.h"

#include "codec/framecodec.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcLink, "portolan.link")

namespace serial {

namespace {
// Where the link can read the driver itself while the port's own reading is held.
#ifdef Q_OS_UNIX
constexpr bool kCanHold = true;
#else
constexpr bool kCanHold = false;
#endif
} // namespace

SerialLink::SerialLink(QObject *parent)
    : sending::Link(parent), m_port(std::make_unique<QSerialPort>()),
      m_startBytes(codec::kDefaultStartBytes)
{
    qRegisterMetaType<serial::ReceivedRows>();
    qRegisterMetaType<QVector<QByteArray>>();
    m_gatherTimer.setSingleShot(true);
    m_gatherTimer.setTimerType(Qt::PreciseTimer);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    m_quietTimer.setSingleShot(true);
    m_progressTimer.setInterval(10);
    connect(&m_gatherTimer, &QTimer::timeout, this, &SerialLink::onGatherTimeout);
    connect(&m_holdTimer, &QTimer::timeout, this, &SerialLink::endHold);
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
    m_gatherTimer.stop();
    m_holdTimer.stop();
    m_gather = Gather::Idle;
    m_sinceRead.invalidate();
    m_heldNotifier = nullptr; // the port's notifiers go with the close
    m_quietTimer.stop();
    m_staleTimer.stop();
    // Bytes of two openings are never one frame: what waits is logged now, an unfinished frame
    // as it stands, and the next opening starts empty.
    const ReceivedRows rows = m_framer.flushAll(m_startBytes);
    setStreaming(false);
    if (!rows.isEmpty())
        emit rowsReceived(rows);
}

void SerialLink::drainLostPort()
{
    QByteArray bytes = m_port->bytesAvailable() > 0 ? m_port->readAll() : QByteArray();
    if (kCanHold)
        readHeld(&bytes);
    m_gather = Gather::Idle;
    m_gatherTimer.stop();
    m_holdTimer.stop();
    if (!bytes.isEmpty()) {
        const ReceivedRows rows = m_framer.feed(bytes, m_startBytes);
        if (!rows.isEmpty())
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
            if (!rows.isEmpty())
                emit rowsReceived(rows);
            if (openCount != m_openCount || !m_port->isOpen())
                return;
            emit portLost(m_port->bytesToWrite() + m_refusedAfterLoss, reason);
        },
        Qt::QueuedConnection);
}

// ---- receiving ----

void SerialLink::onReadyRead()
{
    // Gathering: a pause of kGatherMs after the first arrival, then a wait of up to
    // kGatherMoreMs that the next arrival ends at once. Nothing is read here: an arrival inside
    // a write's wait only moves the timer.
    switch (m_gather) {
    case Gather::Idle:
        // Bytes that come again soon after a read find a busy line. Measured to their arrival,
        // not to the read that gathering makes a few milliseconds later: a device that writes
        // every 5 ms would otherwise be read every 7-10 ms and flip in and out of streaming.
        m_arrivalAfterReadMs = m_sinceRead.isValid() ? m_sinceRead.elapsed() : -1;
        m_gather = Gather::Pause;
        m_gatherTimer.start(kGatherMs);
        break;
    case Gather::Pause:
        break; // read when the pause ends, after waiting for more
    case Gather::WaitMore:
        m_gather = Gather::ReadNow;
        m_gatherTimer.start(0);
        break;
    case Gather::ReadNow:
    case Gather::Hold:
        break; // read when the hold ends
    }
}

void SerialLink::onGatherTimeout()
{
    if (m_gather == Gather::Pause) {
        m_gather = Gather::WaitMore;
        m_gatherTimer.start(kGatherMoreMs);
        return;
    }
    if (m_gather == Gather::Hold)
        return; // the hold timer reads
    // Bytes that came soon after the last read find a busy line.
    const bool busy = m_arrivalAfterReadMs >= 0 && m_arrivalAfterReadMs < kBusyGapMs;
    m_gather = Gather::Idle;
    if (!m_port->isOpen() || m_port->bytesAvailable() == 0)
        return;
    receiveNow();
    m_sinceRead.start();
    // Not when a receiver's own event loop began gathering anew meanwhile.
    if (busy && kCanHold && m_gather == Gather::Idle && m_port->isOpen())
        startHold();
}

void SerialLink::startHold()
{
    // The port stops reading until the hold ends; the driver keeps what comes. Holds follow
    // each other on one repeating timer while the line streams, and the quiet rule waits until
    // the stream stops.
    m_gather = Gather::Hold;
    setStreaming(true);
    holdPortReading();
    m_quietTimer.stop();
    m_holdRate = 0;
    m_holdTimer.start(kBusyHoldMs);
}

void SerialLink::endHold()
{
    if (m_gather != Gather::Hold || !m_port->isOpen()) {
        m_holdTimer.stop();
        return;
    }
    m_gather = Gather::Idle;
    // What the port took before the hold (or in a write's wait) came before what the driver
    // kept.
    const qint64 taken = m_port->bytesAvailable();
    QByteArray bytes = taken > 0 ? m_port->read(taken) : QByteArray();
    // Then what the driver kept meanwhile, read here while the port's own reading stays held:
    // a line that keeps streaming costs one wake-up per hold.
    m_holdFilled = false;
    const bool sound = readHeld(&bytes);
    if (bytes.isEmpty() && sound && m_holdTimer.interval() < kCheckHoldMs) {
        // A short hold after a full buffer found nothing yet: a device that writes in bursts
        // (what is due every few milliseconds) has not written its next one. That is no
        // silence: look again after a check hold.
        m_gather = Gather::Hold;
        m_holdTimer.start(kCheckHoldMs);
        return;
    }
    if (bytes.isEmpty() || !sound) {
        // The line went quiet (or the port failed: the port's own reading finds out and
        // reports it): back to gathering from the next arrival.
        m_holdTimer.stop();
        resumePortReading();
        if (!bytes.isEmpty()) {
            frameAndEmit(bytes);
        } else if (!m_framer.buffer().isEmpty()) {
            // Quiet since the last read that found bytes.
            m_quietTimer.start(int(qMax<qint64>(0, kQuietMs - m_sinceRead.elapsed())));
        }
        setStreaming(false);
        return;
    }
    // A hold that brought much less than the last one may be the stream's last: the next is
    // short, so that a stopped device is seen soon.
    const double rate =
        double(bytes.size()) * 1e6 / double(qMax<qint64>(1, m_sinceRead.nsecsElapsed()));
    int nextHoldMs = rate < 0.75 * m_holdRate ? kCheckHoldMs : kBusyHoldMs;
    if (m_holdFilled)
        nextHoldMs = kFullHoldMs; // the device is faster than holds of this length can take
    m_holdRate = rate;
    if (m_holdTimer.interval() != nextHoldMs)
        m_holdTimer.start(nextHoldMs);
    m_sinceRead.start();
    // The next hold has begun: the repeating timer ends it. Reading what the port took
    // switched its reading on again.
    m_gather = Gather::Hold;
    if (taken > 0)
        holdPortReading();
    frameAndEmit(bytes);
}

bool SerialLink::readHeld(QByteArray *bytes)
{
#ifdef Q_OS_UNIX
    // Bounded, so a device that writes faster than we read never holds the event loop for
    // long: framing and logging this much takes a few milliseconds, and the rest waits in the
    // driver for the next hold, which comes at once (the buffer was found full).
    constexpr int kMostPerHold = 64 << 10;
    // A Linux tty keeps at most this much for its reader (its 4 KB buffer, less one byte): a
    // read that brings as much may have left more behind.
    constexpr ssize_t kTtyReadBuffer = 4095;
    const int fd = int(m_port->handle());
    char chunk[16 * 1024];
    while (bytes->size() < kMostPerHold) {
        const ssize_t want = qMin<ssize_t>(ssize_t(sizeof chunk), kMostPerHold - bytes->size());
        const ssize_t n = ::read(fd, chunk, size_t(want));
        if (n > 0) {
            bytes->append(chunk, int(n));
            if (n >= kTtyReadBuffer)
                m_holdFilled = true;
            if (n < want && n < kTtyReadBuffer)
                return true; // the driver gave all it had
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A raw port with no minimum count reads 0 when nothing waits (a pty may say EAGAIN);
        // anything else is the port's failure.
        return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    m_holdFilled = true; // more may wait
    return true;
#else
    Q_UNUSED(bytes);
    return false; // never held here
#endif
}

void SerialLink::setStreaming(bool streaming)
{
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    emit streamingChanged(streaming);
}

void SerialLink::holdPortReading()
{
    // The port reads whenever its read notifier fires, and enables it again itself whenever it
    // is read from: with the notifier off, what comes waits in the driver until the hold ends,
    // without a wake-up. Where the notifier cannot be found, the hold still gathers, only
    // with the port's wake-ups.
    if (!m_heldNotifier) {
        const auto notifiers = m_port->findChildren<QSocketNotifier *>();
        for (QSocketNotifier *notifier : notifiers) {
            if (notifier->type() == QSocketNotifier::Read &&
                notifier->socket() == qintptr(m_port->handle()) && notifier->isEnabled())
                m_heldNotifier = notifier;
        }
    }
    if (m_heldNotifier)
        m_heldNotifier->setEnabled(false);
}

void SerialLink::resumePortReading()
{
    if (m_heldNotifier && m_port->isOpen())
        m_heldNotifier->setEnabled(true);
    m_heldNotifier = nullptr;
}

void SerialLink::receiveNow()
{
    if (m_gather == Gather::Hold) {
        // What the driver keeps for the hold is taken now too.
        endHold();
        return;
    }
    // The pass runs no code of its receivers until its rows are framed: they are emitted last,
    // so a pass started from a receiver's own event loop finds the framer settled.
    if (!m_port->isOpen() || m_port->bytesAvailable() == 0)
        return;
    frameAndEmit(m_port->readAll());
}

void SerialLink::frameAndEmit(const QByteArray &bytes)
{
    // A lone byte is held by the framer, which cannot tell it from a first start byte yet; the
    // quiet rule logs it if nothing follows.
    const ReceivedRows rows = m_framer.feed(bytes, m_startBytes);
    // While the line streams, the quiet rule waits until the stream stops.
    m_staleTimer.stop();
    m_sinceBytes.start();
    if (!m_framer.buffer().isEmpty() && m_gather != Gather::Hold)
        m_quietTimer.start(kQuietMs);
    if (!rows.isEmpty())
        emit rowsReceived(rows);
}

void SerialLink::onQuietTimeout()
{
    // Bytes being gathered are read first; the quiet period counts again from there.
    if (m_gather != Gather::Idle) {
        m_quietTimer.start(kQuietMs);
        return;
    }
    const ReceivedRows rows = m_framer.flushQuiet(m_startBytes);
    // A lone byte that may begin the next frame's start bytes waits one period more.
    if (m_framer.heldForQuiet()) {
        m_quietTimer.start(kQuietMs);
    } else if (!m_framer.buffer().isEmpty()) {
        // A frame that has begun waits for its rest, but not for ever.
        const qint64 silent = m_sinceBytes.isValid() ? m_sinceBytes.elapsed() : kQuietMs;
        m_staleTimer.start(int(qMax<qint64>(0, kStaleMs - silent)));
    }
    if (!rows.isEmpty())
        emit rowsReceived(rows);
}

void SerialLink::onStaleTimeout()
{
    if (m_gather != Gather::Idle || !m_port->isOpen()) {
        // Bytes are being gathered: their read starts the quiet rule again.
        return;
    }
    const ReceivedRows rows = m_framer.flushStale(m_startBytes);
    if (!rows.isEmpty())
        emit rowsReceived(rows);
}

} // namespace serial
