#include "run/replytally.h"

namespace run {

ReplyTally::ReplyTally(qint64 windowNs) : m_windowNs(windowNs) {}

void ReplyTally::written(int commands, qint64 leftNs)
{
    if (commands <= 0)
        return;
    // No reply comes before this write left: windows closed by then stay closed.
    dropClosed(leftNs);
    m_writes.push_back({leftNs, commands, 0});
    m_anyWritten = true;
    m_lastLeftNs = leftNs;
    m_commands += commands;
}

void ReplyTally::reply(bool crcBad, qint64 atNs)
{
    if (crcBad) {
        ++m_badCrc;
        return;
    }
    // Replies come in time order: a window that closed before this one stays closed.
    dropClosed(atNs);
    if (m_writes.empty())
        return;
    Write &oldest = m_writes.front();
    if (oldest.leftNs > atNs)
        return; // before this write left: an answer to nothing we know of
    ++oldest.answered;
    ++m_answered;
    if (oldest.answered == oldest.commands)
        m_writes.pop_front();
}

void ReplyTally::dropClosed(qint64 nowNs)
{
    while (!m_writes.empty() && m_writes.front().leftNs + m_windowNs < nowNs)
        m_writes.pop_front();
}

bool ReplyTally::awaiting(qint64 nowNs) const
{
    // The newest write lacking replies has the window that closes last.
    return !m_writes.empty() && nowNs <= m_writes.back().leftNs + m_windowNs;
}

qint64 ReplyTally::lastWindowEndNs() const
{
    return m_anyWritten ? m_lastLeftNs + m_windowNs : 0;
}

} // namespace run
