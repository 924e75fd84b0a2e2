#include "files/linequeue.h"

#include <algorithm>
#include <cstring>

namespace files {

namespace {

/// Taken bytes are dropped from the front once they are this many and at least half of what is
/// held: a slow reader costs no copy of the whole queue at each write.
constexpr qint64 kCompactBytes = qint64(1) << 20;

qint64 linesIn(const char *begin, const char *end)
{
    return std::count(begin, end, '\n');
}

} // namespace

bool LineQueue::append(const char *line, qint64 size)
{
    if (m_bounded && waitingBytes() + size + 1 > m_limit)
        return false;
    m_bytes.append(line, int(size));
    m_bytes.append('\n');
    return true;
}

void LineQueue::taken(qint64 n)
{
    m_sent += n;
    if (isEmpty())
        clear();
    else if (m_sent >= kCompactBytes && m_sent * 2 >= m_bytes.size()) {
        // Only whole lines are dropped from the front, so that the byte before m_sent still
        // tells whether a line is begun.
        const qint64 lineStart = m_bytes.lastIndexOf('\n', int(m_sent) - 1) + 1;
        m_bytes.remove(0, int(lineStart));
        m_sent -= lineStart;
    }
}

qint64 LineQueue::dropNotBegun()
{
    qint64 keep = m_sent;
    const char *data = m_bytes.constData();
    const qint64 size = m_bytes.size();
    if (m_sent > 0 && data[m_sent - 1] != '\n') {
        const void *lineEnd = std::memchr(data + m_sent, '\n', size_t(size - m_sent));
        keep = lineEnd ? static_cast<const char *>(lineEnd) - data + 1 : size;
    }
    const qint64 dropped = linesIn(data + keep, data + size);
    m_bytes.truncate(int(keep));
    if (isEmpty())
        clear();
    return dropped;
}

qint64 LineQueue::dropAll()
{
    const qint64 dropped = linesIn(waiting(), waiting() + waitingBytes());
    clear();
    return dropped;
}

void LineQueue::clear()
{
    m_bytes.clear();
    m_sent = 0;
}

QString LineQueue::sizeText(qint64 bytes)
{
    constexpr qint64 kMB = qint64(1024) * 1024;
    if (bytes >= kMB && bytes % kMB == 0)
        return QStringLiteral("%1 MB").arg(bytes / kMB);
    return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
}

} // namespace files
