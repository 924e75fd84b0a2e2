#pragma once

// Whether the commands portolan-run sends get their replies. Each write opens a window of the
// expected reply time from the moment its bytes left; a framed reply with a good CRC (or one that
// is not judged) answers one command of the oldest write whose window holds it and that still
// lacks replies: a device answers in the order it was asked. A write of several commands (a group
// of the grouped loop) is answered when as many replies as it has commands came in its window.
// Replies with a bad CRC answer nothing and are counted. Only the writes still waiting for
// replies are kept, and the counts are 64-bit: a run of any length fits. Plain code (QtCore
// only); times are on any one clock, in ns.

#include <QtGlobal>
#include <deque>

namespace run {

class ReplyTally
{
public:
    explicit ReplyTally(qint64 windowNs);

    /// A write of `commands` commands left the port at `leftNs` (not before the writes and
    /// replies already told of).
    void written(int commands, qint64 leftNs);
    /// A framed reply arrived at `atNs` (not before the writes already told of); `crcBad` when
    /// its CRC was checked and did not match.
    void reply(bool crcBad, qint64 atNs);

    /// Commands written so far.
    qint64 commands() const { return m_commands; }
    /// Commands written that lack a reply (so far).
    qint64 unanswered() const { return m_commands - m_answered; }
    qint64 badCrcReplies() const { return m_badCrc; }
    /// Whether a command still lacks a reply and its window is open at `nowNs`: a reply may
    /// still answer it.
    bool awaiting(qint64 nowNs) const;
    /// When the last window closes (0 before any write).
    qint64 lastWindowEndNs() const;

private:
    struct Write
    {
        qint64 leftNs;
        int commands;
        int answered;
    };

    /// Drops the writes whose window closed before `nowNs`: nothing can answer them any more.
    void dropClosed(qint64 nowNs);

    qint64 m_windowNs;
    /// The writes that lack replies, oldest first; the first may have some of them.
    std::deque<Write> m_writes;
    bool m_anyWritten = false;
    qint64 m_lastLeftNs = 0;
    qint64 m_commands = 0;
    qint64 m_answered = 0;
    qint64 m_badCrc = 0;
};

} // namespace run
