#pragma once

// Lines of text waiting for a reader that takes bytes when it can (a pipe, a FIFO, a terminal):
// each line goes in whole, bytes go out from the front as far as the reader takes them, and the
// bytes waiting are held to a limit, so a reader that stops reading costs bounded memory. The
// queue knows where a line begun is: a writer that gives up sends the rest of it and drops the
// lines not begun, so the reader never sees half a line. The live capture and portolan-run's
// printed rows both write through one. QtCore only.

#include <QByteArray>
#include <QString>

namespace files {

/// A bounded queue of lines, written out from its front.
class LineQueue
{
public:
    /// Holds at most `limit` bytes waiting.
    explicit LineQueue(qint64 limit) : m_limit(limit) {}

    qint64 limit() const { return m_limit; }
    /// Whether append() holds to the limit (a reader that can fall behind) or takes every line
    /// (a regular file, written whole as the disk takes it). Bounded at first.
    void setBounded(bool bounded) { m_bounded = bounded; }

    /// Queues `line` and a line feed. False, with nothing queued, when the bytes waiting would
    /// then be more than the limit.
    bool append(const char *line, qint64 size);
    bool append(const QByteArray &line) { return append(line.constData(), line.size()); }

    /// Whether nothing waits.
    bool isEmpty() const { return m_sent == m_bytes.size(); }
    /// The bytes waiting, from the front: what to write next.
    const char *waiting() const { return m_bytes.constData() + m_sent; }
    qint64 waitingBytes() const { return m_bytes.size() - m_sent; }
    /// The reader took the first `n` waiting bytes.
    void taken(qint64 n);

    /// Drops the lines not begun and keeps the rest of a line begun, so what the reader gets
    /// ends with a whole line. Returns the lines dropped.
    qint64 dropNotBegun();
    /// Drops all that waits, the rest of a line begun too. Returns the lines that did not reach
    /// the reader whole.
    qint64 dropAll();
    /// Drops all that waits, uncounted.
    void clear();

    /// Memory the queue holds: the bytes waiting, and written ones not dropped yet.
    qint64 heldBytes() const { return m_bytes.size(); }

    /// A size as messages give a limit: "64 MB", or kilobytes rounded up ("9 KB").
    static QString sizeText(qint64 bytes);

private:
    QByteArray m_bytes;
    qint64 m_sent = 0; ///< bytes of m_bytes already taken
    qint64 m_limit;
    bool m_bounded = true;
};

} // namespace files
