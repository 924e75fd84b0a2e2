#pragma once

// The live capture of the message log: every logged row is appended to a file as it is
// logged, so that a crash or a killed program loses at most what was logged since the last
// write. Lines are gathered in memory and written by flush(), which the window calls from its
// event loop at least every 100 ms. Plain code (QtCore only).
//
// The file may be a FIFO, a pipe or a terminal (`--capture /dev/stdout | less`), whose reader
// can stop reading at any time. Such a file is opened and written without ever waiting: what it
// does not take now waits in memory and goes out as soon as it can take more. A reader that
// falls further behind than the queue's limit stops the capture; the window goes on, and the
// rows not written are counted. A regular file is written whole at each flush, as the disk takes
// it.

#include "files/linequeue.h"

#include <QByteArray>
#include <QString>
#include <memory>

#ifdef Q_OS_WIN
#include <QFile>
#endif

class QSocketNotifier;

namespace files {

class MessageCapture
{
public:
    /// How far a reader may fall behind (bytes logged but not yet taken) before the capture
    /// stops.
    static constexpr qint64 kDefaultQueueLimit = qint64(64) * 1024 * 1024;

    explicit MessageCapture(qint64 queueLimit = kDefaultQueueLimit);
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
    /// Writes what waits. A reader that takes nothing more for half a second is left with what
    /// it has: closing the window never hangs on it.
    ~MessageCapture();

    /// Opens `fileName` for appending (created when missing), without waiting for a reader.
    /// Where file names are bytes (Unix), `localName`, when given, is the name as the system
    /// spells it, which text may not hold (a name that is not valid UTF-8); `fileName` is then
    /// only shown. Returns false, with errorString() set, when it cannot be opened; a FIFO that
    /// no program reads is refused at once.
    bool open(const QString &fileName, const QByteArray &localName = QByteArray());
    /// Whether the capture takes lines: open and not stopped.
    bool isOpen() const { return m_state == State::Capturing; }
    /// Adds one line ("\n" is added), in UTF-8. Nothing happens once the capture has stopped.
    /// A line that would take the queue past its limit stops the capture.
    void append(const QString &line);
    /// Whether bytes wait to be written.
    bool hasPending() const { return !m_lines.isEmpty(); }
    /// Writes what waits, as much as the file takes without waiting (a regular file takes all).
    /// The rest goes out as the file takes it, from the event loop. A failed write (a full
    /// disk, a reader that went away) stops the capture.
    void flush();
    /// Why the capture stopped, once: the first call after a stop returns the reason (with the
    /// number of rows not written), every other call an empty string.
    QString takeStopReason();
    QString errorString() const { return m_error; }
    QString fileName() const { return m_fileName; }
    /// Rows logged while capturing that never reached the file whole.
    qint64 rowsNotWritten() const { return m_rowsNotWritten; }

private:
    enum class State { Closed, Capturing, Stopped };
    /// Writes from the queue until it is empty or the file takes no more; false on a failure.
    bool writePending();
    /// Stops taking lines: what waits is dropped, except the rest of a line already begun,
    /// which still goes out so that the file never ends inside a line.
    void stop(const QString &reason);
    /// Stops after a failed write: nothing more can be written.
    void fail(const QString &error);
    void closeFile();
    /// Waits for the file to take more bytes, at most `ms`; false when it did not.
    bool waitWritable(int ms);
    /// Writes up to `size` bytes; returns the count written, 0 when the file takes nothing now,
    /// -1 on a failure (m_error says why).
    qint64 writeSome(const char *data, qint64 size);
    /// Asks the event loop to write when the file can take more (or not).
    void watchWritable(bool on);

    State m_state = State::Closed;
    QString m_fileName;
    LineQueue m_lines; ///< bounded while the file can refuse bytes
    QString m_error;
    QString m_stopReason; ///< set by a stop, handed out once
    bool m_stopReported = false;
    qint64 m_rowsNotWritten = 0;
    bool m_mayWait = false; ///< the file can refuse bytes for a while (a FIFO, a terminal)
#ifdef Q_OS_WIN
    QFile m_file;
#else
    int m_fd = -1;
    bool m_isPipe = false; ///< a FIFO or pipe: a reader that goes away raises SIGPIPE
    std::unique_ptr<QSocketNotifier> m_writable;
#endif
};

/// What ends the capture line of a received frame whose CRC does not match its payload.
constexpr char kBadCrcMarker[] = " !crc";

/// What ends the capture line of a sent command that did not get the reply it expects.
constexpr char kFailedReplyMarker[] = " !reply";

/// The line of the capture file for a logged row: its time stamp, one blank, then the line
/// of the saved log (whose first field is the row's type), then kBadCrcMarker when the row's
/// CRC is bad and kFailedReplyMarker when its command failed. The saved log itself never
/// carries the markers: other tools read it.
QString captureLine(const QString &isoTime, const QString &logLine, bool crcBad = false,
                    bool replyFailed = false);

} // namespace files
