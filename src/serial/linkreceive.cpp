// The serial link's receiving half: it reads what arrives when the gathering policy says so
// (serial/gatherpolicy.h), holds and resumes the port's own reading through its read-notifier
// switch, frames what it read and emits the rows.

#include "serial/seriallink.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

#include <chrono>

namespace serial {

namespace {

using Action = GatherPolicy::Action;

qint64 steadyNowNs()
{
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Where the link can read the driver itself while the port's own reading is held.
#ifdef Q_OS_UNIX
constexpr bool kCanReadDriver = true;
#else
constexpr bool kCanReadDriver = false;
#endif

void applyTimer(QTimer &timer, int ms)
{
    if (ms == Action::kStop)
        timer.stop();
    else if (ms != Action::kKeep)
        timer.start(ms);
}

} // namespace

bool SerialLink::canHold() const
{
    return kCanReadDriver && m_readSwitch.attached();
}

void SerialLink::apply(const Action &action)
{
    applyTimer(m_gatherTimer, action.gatherMs);
    applyTimer(m_holdTimer, action.holdMs);
    applyTimer(m_quietTimer, action.quietMs);
    applyTimer(m_staleTimer, action.staleMs);
    if (action.portReading == Action::PortReading::Hold)
        m_readSwitch.hold();
    else if (action.portReading == Action::PortReading::Resume)
        m_readSwitch.resume();
}

void SerialLink::onReadyRead()
{
    // Direct, also inside a write's wait: an arrival only moves the gathering timer.
    m_lastArrivalNs = steadyNowNs();
    apply(m_policy.arrived());
}

void SerialLink::onGatherTimeout()
{
    const qint64 waiting = m_port->isOpen() ? m_port->bytesAvailable() : 0;
    const Action action = m_policy.gatherTimerFired(waiting);
    // Read before the port's reading is held: a read from the port switches it on again.
    const QByteArray bytes = action.read == Action::Read::Port ? m_port->readAll() : QByteArray();
    apply(action);
    if (!bytes.isEmpty())
        frameAndEmit(bytes);
}

void SerialLink::onHoldTimeout()
{
    if (!m_port->isOpen()) {
        m_holdTimer.stop();
        return;
    }
    const Action due = m_policy.holdTimerFired();
    apply(due);
    if (due.read != Action::Read::Held)
        return;
    // What the port took before the hold (or in a write's wait) came before what the driver
    // kept; that is read here while the port's own reading stays held: a line that keeps
    // streaming costs one wake-up per hold.
    QByteArray bytes = m_readSwitch.readTaken();
    const DriverRead driver = readDriver(&bytes);
    GatherPolicy::HeldRead held;
    held.bytes = bytes.size();
    held.sound = driver.sound;
    held.full = driver.full;
    held.framerHolds = !m_framer.buffer().isEmpty();
    apply(m_policy.heldRead(held));
    if (!bytes.isEmpty())
        frameAndEmit(bytes);
    else
        tellStreaming();
}

SerialLink::DriverRead SerialLink::readDriver(QByteArray *bytes)
{
    DriverRead result;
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
                result.full = true;
            if (n < want && n < kTtyReadBuffer)
                return result; // the driver gave all it had
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A raw port with no minimum count reads 0 when nothing waits (a pty may say EAGAIN);
        // anything else is the port's failure.
        result.sound = n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        return result;
    }
    result.full = true; // more may wait
#else
    Q_UNUSED(bytes);
    result.sound = false; // never held here
#endif
    return result;
}

void SerialLink::receiveNow()
{
    if (m_policy.holding()) {
        // What the driver keeps for the hold is taken now too.
        onHoldTimeout();
        return;
    }
    if (!m_port->isOpen() || m_port->bytesAvailable() == 0)
        return;
    frameAndEmit(m_port->readAll());
}

void SerialLink::frameAndEmit(const QByteArray &bytes)
{
    ReceivedRows rows = m_framer.feed(bytes, m_startBytes);
    // Bytes read in a hold of a streaming line came with no arrival of their own: they are
    // stamped as they are read.
    const qint64 now = steadyNowNs();
    rows.setArrivedNs(m_lastArrivalNs > m_lastEmitNs ? m_lastArrivalNs : now);
    m_lastEmitNs = now;
    apply(m_policy.framed(!m_framer.buffer().isEmpty()));
    // Emitted last, with the link's state settled: a receiver that runs the event loop in its
    // slot finds the framer and the timers as this pass left them.
    if (!rows.isEmpty()) {
        reportSentRows();
        emit rowsReceived(rows);
    }
    tellStreaming();
}

void SerialLink::tellStreaming()
{
    // Compared with the policy now, not with what this pass found: a receiver's own event loop
    // may have ended the stream meanwhile.
    if (m_policy.streaming() == m_streamingTold)
        return;
    m_streamingTold = m_policy.streaming();
    emit streamingChanged(m_streamingTold);
}

void SerialLink::onQuietTimeout()
{
    const Action due = m_policy.quietTimerFired();
    apply(due);
    if (due.flush != Action::Flush::Quiet)
        return;
    const ReceivedRows rows = m_framer.flushQuiet(m_startBytes);
    // A lone byte that may begin the next frame waits one period more.
    apply(m_policy.quietFlushed(m_framer.heldForQuiet(), !m_framer.buffer().isEmpty()));
    if (!rows.isEmpty()) {
        reportSentRows();
        emit rowsReceived(rows);
    }
}

void SerialLink::onStaleTimeout()
{
    if (!m_port->isOpen() || m_policy.staleTimerFired().flush != Action::Flush::Stale)
        return;
    const ReceivedRows rows = m_framer.flushStale(m_startBytes);
    if (!rows.isEmpty()) {
        reportSentRows();
        emit rowsReceived(rows);
    }
}

void SerialLink::drainLostPort()
{
    QByteArray bytes = m_port->bytesAvailable() > 0 ? m_port->readAll() : QByteArray();
    if (kCanReadDriver)
        readDriver(&bytes);
    apply(m_policy.drained());
    if (!bytes.isEmpty()) {
        const ReceivedRows rows = m_framer.feed(bytes, m_startBytes);
        if (!rows.isEmpty()) {
            reportSentRows();
            emit rowsReceived(rows);
        }
    }
}

} // namespace serial
