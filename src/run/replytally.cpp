#include "run/replytally.h"

namespace run {

ReplyTally::ReplyTally(qint64 windowNs) : m_windowNs(windowNs) {}

void ReplyTally::written(int commands, qint64 leftNs)
{
    if (commands <= 0)
        return;
    m_writes.append({leftNs, commands, 0});
    m_commands += commands;
}

void ReplyTally::reply(bool crcBad, qint64 atNs)
{
    if (crcBad) {
        ++m_badCrc;
        return;
    }
    // Replies come in time order: a window that closed before this one stays closed.
    while (m_firstOpen < m_writes.size() && m_writes.at(m_firstOpen).leftNs + m_windowNs < atNs)
        ++m_firstOpen;
    for (int i = m_firstOpen; i < m_writes.size(); ++i) {
        Write &write = m_writes[i];
        if (write.leftNs > atNs)
            return; // before this write left: an answer to nothing we know of
        if (write.answered < write.commands) {
            ++write.answered;
            ++m_answered;
            return;
        }
    }
}

bool ReplyTally::awaiting(qint64 nowNs) const
{
    for (int i = m_firstOpen; i < m_writes.size(); ++i) {
        const Write &write = m_writes.at(i);
        if (write.answered < write.commands && nowNs <= write.leftNs + m_windowNs)
            return true;
    }
    return false;
}

qint64 ReplyTally::lastWindowEndNs() const
{
    return m_writes.isEmpty() ? 0 : m_writes.last().leftNs + m_windowNs;
}

} // namespace run
