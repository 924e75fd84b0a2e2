#include "files/messagecapture.h"

#include <QFile>

#include <cstring>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace files {

namespace {

/// At exit, a reader that takes nothing for this long is left with what it has.
constexpr int kExitWaitMs = 500;

QString withRowsNotWritten(const QString &reason, qint64 rows)
{
    if (rows == 0)
        return reason;
    return rows == 1 ? reason + QStringLiteral("; 1 row was not written")
                     : reason + QStringLiteral("; %1 rows were not written").arg(rows);
}

#ifndef Q_OS_WIN
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/// Writes to a FIFO or a pipe. A reader that goes away makes the write fail with EPIPE, which
/// stops the capture with a message; the system would also send SIGPIPE, whose default (or a
/// test harness's handler) ends the whole program. The signal is held back on this thread for the
/// write, and the one that the write raised is taken off again. Another part of the program keeps
/// its own SIGPIPE handling.
ssize_t writeToPipe(int fd, const char *data, qint64 size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pendingBefore;
    sigemptyset(&pendingBefore);
    sigpending(&pendingBefore);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    const ssize_t n = ::write(fd, data, size_t(size));
    const int error = errno;
    if (n < 0 && error == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = error;
    return n;
}
#endif

} // namespace

MessageCapture::MessageCapture(qint64 queueLimit) : m_lines(queueLimit) {}

MessageCapture::~MessageCapture()
{
    while (writePending() && hasPending() && waitWritable(kExitWaitMs)) {
    }
    closeFile();
#ifndef Q_OS_WIN
    m_writable.reset();
#endif
}

#ifndef Q_OS_WIN

bool MessageCapture::open(const QString &fileName, const QByteArray &localName)
{
    const QByteArray path = localName.isEmpty() ? QFile::encodeName(fileName) : localName;
    m_fileName = fileName;
    // Never waits: opening a FIFO for writing would wait for a reader, a terminal line for its
    // carrier. A FIFO with no reader fails at once (ENXIO).
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        struct stat info = {};
        if (error == ENXIO && ::stat(path.constData(), &info) == 0 && S_ISFIFO(info.st_mode))
            m_error = QStringLiteral("no program is reading from this FIFO (start its reader "
                                     "first)");
        else
            m_error = systemError(error);
        return false;
    }
    struct stat info = {};
    m_mayWait = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    m_lines.setBounded(m_mayWait);
    if (!m_mayWait) {
        // A regular file is written whole at each flush, as the disk takes it.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    m_isPipe = S_ISFIFO(info.st_mode);
    m_fd = fd;
    m_state = State::Capturing;
    m_error.clear();
    return true;
}

void MessageCapture::closeFile()
{
    watchWritable(false);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_lines.clear();
}

qint64 MessageCapture::writeSome(const char *data, qint64 size)
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        const ssize_t n =
            m_isPipe ? writeToPipe(m_fd, data, size) : ::write(m_fd, data, size_t(size));
        if (n > 0)
            return n;
        if (n == 0) {
            if (m_mayWait)
                return 0;
            m_error = QStringLiteral("write failed");
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        m_error = systemError(errno);
        return -1;
    }
}

bool MessageCapture::waitWritable(int ms)
{
    if (m_fd < 0)
        return false;
    pollfd ready = {m_fd, POLLOUT, 0};
    int n = 0;
    do {
        n = ::poll(&ready, 1, ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

void MessageCapture::watchWritable(bool on)
{
    if (!on) {
        if (m_writable)
            m_writable->setEnabled(false);
        return;
    }
    if (!m_writable) {
        m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_writable.get(), &QSocketNotifier::activated, m_writable.get(),
                         [this] { flush(); });
    }
    m_writable->setEnabled(true);
}

#else // Q_OS_WIN: no FIFOs; a file is written as the system takes it.

bool MessageCapture::open(const QString &fileName, const QByteArray &)
{
    m_fileName = fileName;
    m_file.setFileName(fileName);
    // Unbuffered: what flush() writes goes to the system at once and survives a killed process.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    m_lines.setBounded(false);
    m_state = State::Capturing;
    m_error.clear();
    return true;
}

void MessageCapture::closeFile()
{
    m_file.close();
    m_lines.clear();
}

qint64 MessageCapture::writeSome(const char *data, qint64 size)
{
    const qint64 n = m_file.isOpen() ? m_file.write(data, size) : -1;
    if (n > 0)
        return n;
    m_error = m_file.errorString();
    if (m_error.isEmpty())
        m_error = QStringLiteral("write failed");
    return -1;
}

bool MessageCapture::waitWritable(int)
{
    return false;
}

void MessageCapture::watchWritable(bool) {}

#endif

void MessageCapture::append(const QString &line)
{
    if (m_state != State::Capturing)
        return;
    if (!m_lines.append(line.toUtf8())) {
        ++m_rowsNotWritten; // this line
        stop(QStringLiteral("the reader fell more than %1 behind")
                 .arg(LineQueue::sizeText(m_lines.limit())));
    }
}

void MessageCapture::flush()
{
    if (!writePending())
        return;
    if (hasPending()) {
        watchWritable(true);
        return;
    }
    watchWritable(false);
    if (m_state == State::Stopped)
        closeFile(); // the rest of the last line begun is out
}

bool MessageCapture::writePending()
{
    while (hasPending()) {
        const qint64 n = writeSome(m_lines.waiting(), m_lines.waitingBytes());
        if (n < 0) {
            fail(m_error);
            return false;
        }
        if (n == 0)
            break;
        m_lines.taken(n);
    }
    return true;
}

void MessageCapture::stop(const QString &reason)
{
    // The rest of a line already begun stays, every line not begun goes.
    m_rowsNotWritten += m_lines.dropNotBegun();
    m_state = State::Stopped;
    m_stopReason = withRowsNotWritten(reason, m_rowsNotWritten);
    if (!hasPending())
        closeFile();
}

void MessageCapture::fail(const QString &error)
{
    m_error = error;
    if (m_state == State::Capturing) {
        // A line cut by the failure counts as not written.
        m_rowsNotWritten += m_lines.dropAll();
        m_stopReason = withRowsNotWritten(error, m_rowsNotWritten);
    }
    m_state = State::Stopped;
    closeFile();
}

QString MessageCapture::takeStopReason()
{
    if (m_state != State::Stopped || m_stopReported)
        return QString();
    m_stopReported = true;
    return m_stopReason;
}

QString captureLine(const QString &isoTime, const QString &logLine, bool crcBad, bool replyFailed)
{
    QString line = isoTime + QLatin1Char(' ') + logLine;
    if (crcBad)
        line += QLatin1String(kBadCrcMarker);
    if (replyFailed)
        line += QLatin1String(kFailedReplyMarker);
    return line;
}

} // namespace files
