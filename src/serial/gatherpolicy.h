#pragma once

// When the serial link reads what arrives, and when it lets the port's own reading rest. Plain
// code (QtCore only) on an injected clock: the link tells it what happened (bytes arrived, one of
// its timers ran out, a read brought so much) and does what it answers: read now, start or stop
// a timer, hold or resume the port's reading, let the framer log what a quiet line left.
//
// Gathering: after the first arrival a pause of kGatherMs, then a wait of up to kGatherMoreMs
// that the next arrival ends at once; then everything that waits is read. A line is busy when
// bytes come again within kBusyGapMs of a read (measured to their arrival, not to the read that
// gathering makes a few milliseconds later). A busy line streams: the port's reading is held and
// the link reads the driver itself at the end of each hold, kBusyHoldMs apart, kCheckHoldMs after
// a hold that brought much less than the one before, kFullHoldMs after one that found the
// driver's buffer full. A short hold after a full buffer that finds nothing is followed by a
// check hold; a check or busy hold that finds nothing ends the stream. A line quiet for kQuietMs
// logs what the framer holds but a frame that has begun; one that has had no byte for kStaleMs
// is cut.

#include <QtGlobal>
#include <functional>

namespace serial {

class GatherPolicy
{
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

    /// A monotonic clock in nanoseconds.
    using Clock = std::function<qint64()>;
    /// std::chrono::steady_clock in ns.
    static Clock steadyClock();

    /// What the link does now. Timers first (each started with its milliseconds, stopped, or
    /// left as it is), then the port's reading, then the read or flush asked for.
    struct Action
    {
        static constexpr int kKeep = -1; ///< the timer is left as it is
        static constexpr int kStop = -2; ///< the timer is stopped

        enum class Read {
            None,
            Port, ///< read all the port has taken, and frame it
            Held, ///< read what the port took, then what the driver kept; tell heldRead()
        };
        enum class PortReading { Keep, Hold, Resume };
        enum class Flush {
            None,
            Quiet, ///< the framer logs what a quiet line left; tell quietFlushed()
            Stale, ///< the framer cuts a frame that stopped short
        };

        Read read = Read::None;
        int gatherMs = kKeep; ///< the gathering timer (one shot)
        int holdMs = kKeep;   ///< the hold timer (repeating: one hold follows another)
        int quietMs = kKeep;  ///< the quiet timer (one shot)
        int staleMs = kKeep;  ///< the stale timer (one shot)
        PortReading portReading = PortReading::Keep;
        Flush flush = Flush::None;
    };

    /// What a read at the end of a hold found.
    struct HeldRead
    {
        qint64 bytes = 0;         ///< how many it brought
        bool sound = true;        ///< false: reading the driver failed
        bool full = false;        ///< it found the driver's buffer full: more may wait
        bool framerHolds = false; ///< the framer holds bytes of an unfinished row
    };

    /// Where gathering stands.
    enum class State {
        Idle,     ///< waiting for bytes
        Pause,    ///< in the first pause after an arrival
        WaitMore, ///< waiting for more bytes after the pause
        ReadNow,  ///< more came: reading at once
        Hold,     ///< the line streams: the port's reading is held until the hold ends
    };

    explicit GatherPolicy(Clock clock = steadyClock());

    /// Starts afresh (an opening, a close): every timer stops. Without `holdsAllowed` a busy line
    /// is read as any other, and never streams.
    Action reset(bool holdsAllowed);
    /// The port has taken new bytes.
    Action arrived();
    /// The gathering timer ran out; `bytesWaiting` is what the port has taken.
    Action gatherTimerFired(qint64 bytesWaiting);
    /// The hold timer ran out.
    Action holdTimerFired();
    /// The read that holdTimerFired() asked for brought this.
    Action heldRead(const HeldRead &read);
    /// Read bytes were framed; `framerHolds`: an unfinished row waits for more.
    Action framed(bool framerHolds);
    /// The quiet timer ran out.
    Action quietTimerFired();
    /// The flush that quietTimerFired() asked for is done. `heldForQuiet`: a lone byte that may
    /// begin the next frame waits one quiet period more; `framerHolds`: a frame that has begun
    /// waits for its rest.
    Action quietFlushed(bool heldForQuiet, bool framerHolds);
    /// The stale timer ran out.
    Action staleTimerFired();
    /// The port was read to its end (it died): no gathering and no hold goes on.
    Action drained();

    State state() const { return m_state; }
    bool holding() const { return m_state == State::Hold; }
    /// Whether the line streams (read in holds).
    bool streaming() const { return m_streaming; }
    /// The length of the current (or last) hold.
    int holdMs() const { return m_holdMs; }

private:
    qint64 msSince(qint64 thenNs) const;
    /// Holds the port's reading for kBusyHoldMs (a busy line).
    void startHold(Action *action);

    Clock m_clock;
    bool m_holdsAllowed = true;
    State m_state = State::Idle;
    bool m_streaming = false;
    qint64 m_lastReadNs = -1;         ///< the last read that found bytes (-1: none yet)
    qint64 m_lastBytesNs = -1;        ///< when bytes were last framed (-1: none yet)
    qint64 m_arrivalAfterReadNs = -1; ///< how long after the last read gathering began (-1: none)
    int m_holdMs = kBusyHoldMs;
    double m_holdRate = 0; ///< bytes per millisecond the last hold brought (0: no hold yet)
};

} // namespace serial
