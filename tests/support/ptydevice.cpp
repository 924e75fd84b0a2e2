#include "ptydevice.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

/// Runs the event loop until `fd` is ready for `type` or `ms` milliseconds passed, so the
/// program under test (in the same process) goes on reading and writing its end meanwhile.
void waitFor(int fd, QSocketNotifier::Type type, int ms)
{
    QEventLoop loop;
    QSocketNotifier notifier(fd, type);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(qMax(0, ms));
    loop.exec();
}

} // namespace

PtyDevice::PtyDevice()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Raw both ways: the line discipline must neither echo nor translate the device's bytes.
    for (int fd : {m_master, m_slave}) {
        termios tio{};
        if (tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
}

PtyDevice::~PtyDevice()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyDevice::isOpen() const
{
    return m_master >= 0;
}

QString PtyDevice::slavePath() const
{
    return m_slavePath;
}

int PtyDevice::masterFd() const
{
    return m_master;
}

bool PtyDevice::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // The line is full: let the program read some of it.
        if (clock.elapsed() > 10000)
            return false;
        waitFor(m_master, QSocketNotifier::Write, 20);
    }
    return true;
}

QByteArray PtyDevice::read(int minBytes, int timeoutMs)
{
    QByteArray got;
    if (m_master < 0)
        return got;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_master, chunk, sizeof chunk)) > 0)
            got.append(chunk, int(n));
        const qint64 left = timeoutMs - clock.elapsed();
        if (got.size() >= minBytes || left <= 0)
            return got;
        waitFor(m_master, QSocketNotifier::Read, int(left));
    }
}

void PtyDevice::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}
