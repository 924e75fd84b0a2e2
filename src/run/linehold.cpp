/*
 * Queues lines and releases them strictly from the front, stopping at a Send row whose verdict is
 * still open. Commands are matched by number: m_sendRows, m_told and m_sendsOut each count from 0
 * in sending order, so a row and its told call may come in either order.
 */
#include "run/linehold.h"

namespace run {

LineHold::LineHold(Output output, qint64 limit) : m_output(std::move(output)), m_limit(limit) {}

void LineHold::addSend(const QString &line)
{
    m_lines.push_back({line, m_sendRows++});
    m_heldChars += line.size();
    release(false);
}

void LineHold::add(const QString &line)
{
    if (m_lines.empty()) {
        m_output(line);
        return;
    }
    m_lines.push_back({line, -1});
    m_heldChars += line.size();
    release(false);
}

void LineHold::told(bool awaitsVerdict)
{
    const qint64 command = m_told++;
    // The row may already be out, through the limit or releaseAll: with m_sendsOut at 1, command 0
    // is not stored, as no later output would erase it.
    if (awaitsVerdict && command >= m_sendsOut)
        m_awaiting.insert(command);
    release(false);
}

void LineHold::decided(qint64 command, bool failed)
{
    m_awaiting.erase(command);
    if (failed && command >= m_sendsOut)
        m_failed.insert(command);
    release(false);
}

void LineHold::releaseAll()
{
    release(true);
}

void LineHold::output(Line &line)
{
    // Subtracted before the mark is appended, since only the original length was added.
    m_heldChars -= line.text.size();
    if (line.command >= 0) {
        ++m_sendsOut;
        m_awaiting.erase(line.command);
        if (m_failed.erase(line.command) > 0)
            line.text += QLatin1String(kFailedMark);
    }
    m_output(line.text);
}

void LineHold::release(bool all)
{
    while (!m_lines.empty()) {
        Line &front = m_lines.front();
        const bool known =
            front.command < 0 || (front.command < m_told && m_awaiting.count(front.command) == 0);
        if (!known && !all && m_heldChars <= m_limit)
            return;
        output(front);
        m_lines.pop_front();
    }
}

} // namespace run
