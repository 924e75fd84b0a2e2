#include "run/rowprinter.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace run {

namespace {

const char kNotRead[] = "stdout was not read";

#ifndef Q_OS_WIN
const char kClosed[] = "stdout was closed";
#endif

} // namespace

RowPrinter::RowPrinter(int fd, qint64 queueLimit, QObject *parent)
    : QObject(parent), m_lines(queueLimit)
{
    m_giveUp.setSingleShot(true);
    connect(&m_giveUp, &QTimer::timeout, this, [this] {
        dropPending(QString::fromLatin1(kNotRead));
        endNow();
    });
    setUp(fd);
    m_lines.setBounded(m_mayWait);
}

RowPrinter::~RowPrinter()
{
    m_writable.reset();
    closeOwn();
}

QString RowPrinter::notPrintedText() const
{
    if (m_rowsNotPrinted == 0)
        return QString();
    return QStringLiteral("%1 %2 not be printed: %3")
        .arg(m_rowsNotPrinted)
        .arg(QLatin1String(m_rowsNotPrinted == 1 ? "row could" : "rows could"), m_reason);
}

#ifndef Q_OS_WIN

void RowPrinter::setUp(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        m_state = State::Stopped;
        m_reason = QString::fromLatin1(kClosed);
        return;
    }
    if (S_ISREG(info.st_mode)) {
        // A regular file is written whole at each row, as the disk takes it.
        m_fd = fd;
        return;
    }
    m_mayWait = true;
    // A pipe, a FIFO or a terminal opened anew is a description of our own: made non-blocking,
    // it leaves the shell's (shared with it through fd 1) as it was.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    int own = -1;
    do {
        own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (own < 0 && errno == EINTR);
    if (own >= 0) {
        m_fd = own;
        m_ownFd = true;
        return;
    }
    m_fd = fd;
    if (S_ISSOCK(info.st_mode)) {
        m_socket = true; // send() is told not to wait, write by write
        return;
    }
    // Nothing of our own to open: the descriptor itself is made non-blocking until the end.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        m_restoreFlags = flags;
}

void RowPrinter::closeOwn()
{
    if (m_restoreFlags >= 0)
        ::fcntl(m_fd, F_SETFL, m_restoreFlags);
    m_restoreFlags = -1;
    if (m_ownFd)
        ::close(m_fd);
    m_ownFd = false;
    m_fd = -1;
}

qint64 RowPrinter::writeSome(const char *data, qint64 size, QString *error)
{
    if (m_fd < 0) {
        *error = QString::fromLatin1(kClosed);
        return -1;
    }
    for (;;) {
        const ssize_t n = m_socket ? ::send(m_fd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : ::write(m_fd, data, size_t(size));
        if (n > 0)
            return n;
        if (n == 0) {
            if (m_mayWait)
                return 0;
            *error = QStringLiteral("stdout: write failed");
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        *error =
            errno == EPIPE || errno == EBADF
                ? QString::fromLatin1(kClosed)
                : QStringLiteral("stdout: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
}

void RowPrinter::watchWritable(bool on)
{
    if (!on) {
        if (m_writable)
            m_writable->setEnabled(false);
        return;
    }
    if (!m_writable) {
        m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        connect(m_writable.get(), &QSocketNotifier::activated, this, &RowPrinter::flush);
    }
    m_writable->setEnabled(true);
}

void RowPrinter::print(const QByteArray &line)
{
    if (m_state != State::Printing) {
        ++m_rowsNotPrinted;
        return;
    }
    const bool waiting = !m_lines.isEmpty();
    if (!m_lines.append(line)) {
        ++m_rowsNotPrinted; // this line
        stop(QStringLiteral("stdout fell more than %1 behind")
                 .arg(files::LineQueue::sizeText(m_lines.limit())));
        return;
    }
    // With bytes waiting, the reader is behind: they go out when it takes more.
    if (!waiting)
        flush();
}

void RowPrinter::end(bool hurried)
{
    if (m_ending)
        return;
    m_ending = true;
    if (m_lines.isEmpty()) {
        endNow();
        return;
    }
    m_hurried = hurried;
    m_giveUp.start(hurried ? kHurryMs : kEndPatienceMs);
}

void RowPrinter::hurry()
{
    if (!m_ending || m_hurried || m_state == State::Ended)
        return;
    m_hurried = true;
    const int left = m_giveUp.remainingTime();
    m_giveUp.start(left >= 0 ? std::min(left, kHurryMs) : kHurryMs);
}

void RowPrinter::flush()
{
    if (m_state == State::Ended)
        return;
    qint64 written = 0;
    if (!writePending(&written)) {
        if (m_ending)
            endNow();
        return;
    }
    const bool waiting = !m_lines.isEmpty();
    watchWritable(waiting);
    if (waiting) {
        // A reader still taking bytes at the end is waited for.
        if (m_ending && !m_hurried && written > 0)
            m_giveUp.start(kEndPatienceMs);
        return;
    }
    if (m_state == State::Stopped)
        closeOwn(); // the rest of the last line begun is out
    if (m_ending)
        endNow();
}

bool RowPrinter::writePending(qint64 *written)
{
    while (!m_lines.isEmpty()) {
        QString error;
        const qint64 n = writeSome(m_lines.waiting(), m_lines.waitingBytes(), &error);
        if (n < 0) {
            dropPending(error);
            m_state = State::Stopped;
            watchWritable(false);
            closeOwn();
            return false;
        }
        if (n == 0)
            break;
        m_lines.taken(n);
        *written += n;
    }
    return true;
}

#else // Q_OS_WIN: the console and files take what is printed as they always did.

void RowPrinter::setUp(int fd)
{
    m_fd = fd;
}

void RowPrinter::closeOwn() {}

qint64 RowPrinter::writeSome(const char *data, qint64 size, QString *)
{
    const size_t n = std::fwrite(data, 1, size_t(size), stdout);
    std::fflush(stdout);
    return qint64(n);
}

void RowPrinter::watchWritable(bool) {}

void RowPrinter::print(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    writeSome(text.constData(), text.size(), nullptr);
}

void RowPrinter::end(bool)
{
    m_ending = true;
    endNow();
}

void RowPrinter::hurry() {}

void RowPrinter::flush() {}

bool RowPrinter::writePending(qint64 *)
{
    return true;
}

#endif

void RowPrinter::stop(const QString &reason)
{
    // The rest of a line already begun stays, every line not begun goes.
    m_rowsNotPrinted += m_lines.dropNotBegun();
    m_state = State::Stopped;
    if (m_reason.isEmpty())
        m_reason = reason;
    if (m_lines.isEmpty()) {
        watchWritable(false);
        closeOwn();
    }
}

void RowPrinter::dropPending(const QString &reason)
{
    const qint64 lost = m_lines.dropAll();
    if (lost > 0) {
        m_rowsNotPrinted += lost;
        // The first reason stays: it is why rows were first lost.
        if (m_reason.isEmpty())
            m_reason = reason;
    }
}

void RowPrinter::endNow()
{
    if (m_state == State::Ended)
        return;
    m_state = State::Ended;
    m_giveUp.stop();
    watchWritable(false);
    closeOwn();
    emit ended();
}

} // namespace run
