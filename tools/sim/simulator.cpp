#include "simulator.h"

#include "codec/hextext.h"
#include "serial/virtualports.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

qint64 monotonicMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

qint64 wallMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

Simulator::Simulator(const Options &options)
    : m_options(options), m_device(options.startBytes, options.crc)
{
    if (!options.writeLog.isEmpty()) {
        m_writeLog = std::fopen(QFile::encodeName(options.writeLog).constData(), "a");
        if (!m_writeLog)
            std::fprintf(stderr, "portolan-sim: cannot write %s\n", qPrintable(options.writeLog));
    }
}

Simulator::~Simulator()
{
    if (m_writeLog)
        std::fclose(m_writeLog);
    removeLink();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool Simulator::start(QString *error)
{
    char slaveName[256] = {};
    if (openpty(&m_master, &m_slave, slaveName, nullptr, nullptr) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(strerror(errno));
        return false;
    }
    // Raw: the line discipline must pass every byte unchanged and echo nothing. The slave
    // stays open here too, so the line is up while the program has the port closed.
    for (int fd : {m_master, m_slave}) {
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(slaveName);

    if (!publishLink(error))
        return false;

    if (!m_options.timestamps.isEmpty()) {
        m_timestamps.setFileName(m_options.timestamps);
        if (!m_timestamps.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot write %1: %2")
                         .arg(m_options.timestamps, m_timestamps.errorString());
            return false;
        }
    }

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
        m_writeNotifier->setEnabled(false);
        pump();
    });
    m_paceTimer.setSingleShot(true);
    m_paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_paceTimer, &QTimer::timeout, this, [this] { pump(); });
    m_delayTimer.setSingleShot(true);
    m_delayTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_delayTimer, &QTimer::timeout, this, [this] { releaseDue(); });
    if (m_options.talkEveryMs > 0) {
        // A device that talks on its own, whatever the program is doing.
        connect(&m_talkTimer, &QTimer::timeout, this, [this] {
            queue(m_device.floodFrame(quint32(m_talked++)), 0);
            pump();
        });
        m_talkTimer.setTimerType(Qt::PreciseTimer);
        m_talkTimer.start(m_options.talkEveryMs);
    }

    if (m_options.flood > 0 && m_options.floodDelayMs >= 0)
        QTimer::singleShot(m_options.floodDelayMs, this, [this] { startFlood(); });

    std::printf("portolan-sim: port %s (%s)\n", qPrintable(m_linkPath), qPrintable(m_slavePath));
    std::fflush(stdout);
    return true;
}

bool Simulator::publishLink(QString *error)
{
    const QString folder = serial::virtualPortFolder();
    if (folder.isEmpty()) {
        *error = QStringLiteral("no runtime folder for the virtual ports");
        return false;
    }
    m_linkPath = folder + QLatin1Char('/') + m_options.name;
    const QFileInfo existing(m_linkPath);
    if (existing.isSymLink() || existing.exists()) {
        if (serial::isLiveLink(m_linkPath)) { // another device has this name
            *error = QStringLiteral("%1 is in use; choose another --name").arg(m_linkPath);
            m_linkPath.clear();
            return false;
        }
        QFile::remove(m_linkPath); // left by a device that did not end cleanly
    }
    // Made under a temporary name and renamed, so the program never sees a half link.
    const QByteArray temp = QFile::encodeName(m_linkPath + QStringLiteral(".tmp%1").arg(getpid()));
    ::unlink(temp.constData());
    if (::symlink(slaveNameBytes().constData(), temp.constData()) != 0 ||
        ::rename(temp.constData(), QFile::encodeName(m_linkPath).constData()) != 0) {
        *error = QStringLiteral("cannot make the link %1: %2").arg(m_linkPath, strerror(errno));
        ::unlink(temp.constData());
        m_linkPath.clear();
        return false;
    }
    return true;
}

void Simulator::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    // Only our own link: another device may have taken the name since.
    const QByteArray link = QFile::encodeName(m_linkPath);
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QByteArray(target, int(n)) == slaveNameBytes())
        ::unlink(link.constData());
    m_linkPath.clear();
}

void Simulator::onReadable()
{
    // Each read is stamped as it returns: a frame counts as received when the read that brought
    // its last byte did, however many reads follow in this turn.
    char chunk[4096];
    ssize_t n;
    const quint64 skippedBefore = m_device.skippedBytes();
    QVector<SimFrame> frames;
    QVector<qint64> times;
    while ((n = ::read(m_master, chunk, sizeof chunk)) > 0) {
        const qint64 now = monotonicMicroseconds();
        const QVector<SimFrame> taken = m_device.take(QByteArray(chunk, int(n)));
        frames += taken;
        times.insert(times.size(), taken.size(), now);
    }
    if (m_device.skippedBytes() != skippedBefore)
        std::fprintf(stderr, "portolan-sim: skipped %llu bytes that begin no frame\n",
                     static_cast<unsigned long long>(m_device.skippedBytes() - skippedBefore));
    for (int i = 0; i < frames.size(); ++i)
        onFrame(frames.at(i), times.at(i));
}

void Simulator::onFrame(const SimFrame &frame, qint64 now)
{
    const QString hex = codec::hexBytes(frame.bytes).trimmed();
    if (m_timestamps.isOpen()) {
        m_timestamps.write(QByteArray::number(now) + ' ' + hex.toLatin1() + '\n');
        m_timestamps.flush();
    }
    if (!frame.crcOk) {
        std::fprintf(stderr, "portolan-sim: bad CRC, no answer: %s\n", qPrintable(hex));
        return;
    }
    if (m_options.verbose)
        std::fprintf(stderr, "portolan-sim: received %s\n", qPrintable(hex));
    if (++m_goodFrames == m_options.noAnswerTo) {
        std::fprintf(stderr, "portolan-sim: frame %lld left unanswered: %s\n",
                     static_cast<long long>(m_goodFrames), qPrintable(hex));
        return;
    }
    if (m_options.flood > 0 && m_options.floodDelayMs < 0 && !m_floodStarted) {
        startFlood(); // the first frame asks for the flood
        return;
    }
    QByteArray payload = m_device.answer(frame.payload);
    ++m_answers;
    if (m_options.wrongEvery > 0 && m_answers % quint64(m_options.wrongEvery) == 0)
        payload = SimDevice::wrongAnswer(payload);
    QByteArray answer = m_device.frame(payload);
    if (m_options.badCrcEvery > 0 && m_answers % quint64(m_options.badCrcEvery) == 0) {
        // Both CRC bytes inverted: the answer keeps its length and no longer matches.
        answer[answer.size() - 1] = char(~answer.at(answer.size() - 1));
        answer[answer.size() - 2] = char(~answer.at(answer.size() - 2));
    }
    QVector<Chunk> chunks;
    if (m_options.split && answer.size() > 4) {
        // Three pieces, far enough apart for the program to read them one by one.
        chunks = {Chunk{answer.left(2), 0, 30}, Chunk{answer.mid(2, 2), 0, 30},
                  Chunk{answer.mid(4), 0, 0}};
    } else {
        chunks = {Chunk{answer, 0, 0}};
    }
    if (m_options.strayEvery > 0 && m_answers % quint64(m_options.strayEvery) == 0)
        chunks.append(Chunk{QByteArray(1, char(0xEE)), 0, 0});
    if (m_options.latencyMs <= 0) {
        for (const Chunk &c : chunks)
            m_queue.enqueue(c);
        pump();
        return;
    }
    // The latency is the same for every frame and frames come in order, so the due times only
    // grow: the first waiting answer is always the next one due.
    m_delayed.enqueue(Delayed{now + m_options.latencyMs * qint64{1000}, chunks});
    if (!m_delayTimer.isActive())
        releaseDue();
}

void Simulator::releaseDue()
{
    const qint64 now = monotonicMicroseconds();
    bool released = false;
    while (!m_delayed.isEmpty() && m_delayed.head().dueUs <= now) {
        for (const Chunk &c : m_delayed.dequeue().chunks)
            m_queue.enqueue(c);
        released = true;
    }
    if (!m_delayed.isEmpty()) // rounded up: an answer never leaves early
        m_delayTimer.start(int((m_delayed.head().dueUs - now + 999) / 1000));
    if (released)
        pump();
}

void Simulator::startFlood()
{
    if (m_floodStarted)
        return;
    m_floodStarted = true;
    m_floodNext = 0;
    m_floodClock = monotonicMicroseconds();
    std::fprintf(stderr, "portolan-sim: flood of %lld frames started\n",
                 static_cast<long long>(m_options.flood));
    pump();
}

void Simulator::queue(const QByteArray &bytes, int pauseAfterMs)
{
    m_queue.enqueue(Chunk{bytes, 0, pauseAfterMs});
}

void Simulator::pump()
{
    for (;;) {
        if (m_queue.isEmpty() && !refillFlood())
            return;
        const qint64 now = monotonicMicroseconds();
        if (now < m_holdUntil) {
            m_paceTimer.start(int((m_holdUntil - now + 999) / 1000));
            return;
        }
        qint64 allowed = std::numeric_limits<qint64>::max();
        if (m_options.rate > 0) {
            // The bytes due since pacing began, less those sent: exact over any span. A
            // late turn (a busy machine) is caught up, but at most 20 ms of bytes at once,
            // so a long stall (the line full) does not end in a burst.
            if (m_paceStart == 0)
                m_paceStart = now;
            const qint64 due = (now - m_paceStart) * m_options.rate / 1000000;
            const qint64 maxBurst = qMax<qint64>(64, m_options.rate / 50);
            if (due - m_paceSent > maxBurst)
                m_paceSent = due - maxBurst;
            if (due <= m_paceSent) {
                m_paceTimer.start(1);
                return;
            }
            allowed = due - m_paceSent;
            // As a USB adapter delivers: a full packet as soon as one is due, else what is
            // due when its latency timer runs out.
            if (m_options.packet > 0 || m_options.flushMs > 0) {
                if (m_lastFlush == 0)
                    m_lastFlush = now;
                const bool flushDue =
                    m_options.flushMs > 0 && now - m_lastFlush >= m_options.flushMs * qint64{1000};
                if (m_options.packet > 0 && allowed >= m_options.packet) {
                    allowed = m_options.packet;
                } else if (!flushDue) {
                    m_paceTimer.start(1);
                    return;
                }
                m_lastFlush = now;
            }
        }
        Chunk &chunk = m_queue.head();
        const qint64 left = chunk.bytes.size() - chunk.offset;
        const ssize_t n =
            ::write(m_master, chunk.bytes.constData() + chunk.offset, size_t(qMin(left, allowed)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) { // the line is full: wait until the program reads
                m_writeNotifier->setEnabled(true);
                return;
            }
            std::fprintf(stderr, "portolan-sim: write failed: %s\n", strerror(errno));
            m_queue.clear();
            return;
        }
        chunk.offset += int(n);
        m_paceSent += n;
        m_written += n;
        if (m_writeLog)
            std::fprintf(m_writeLog, "%lld %lld\n", static_cast<long long>(m_written),
                         static_cast<long long>(wallMicroseconds()));
        if (chunk.offset == chunk.bytes.size()) {
            if (chunk.pauseAfterMs > 0)
                m_holdUntil = monotonicMicroseconds() + chunk.pauseAfterMs * qint64{1000};
            m_queue.dequeue();
        }
    }
}

bool Simulator::refillFlood()
{
    if (!m_floodStarted || m_floodNext >= m_options.flood)
        return false;
    QByteArray block;
    const qint64 end = qMin(m_options.flood, m_floodNext + 512);
    for (; m_floodNext < end; ++m_floodNext)
        block += m_device.floodFrame(quint32(m_floodNext));
    queue(block, 0);
    if (m_floodNext >= m_options.flood) {
        // Reported once the last block is queued; it is on the line a moment later.
        QTimer::singleShot(0, this, [this] { reportFloodWhenSent(); });
    }
    return true;
}

void Simulator::reportFloodWhenSent()
{
    if (!m_queue.isEmpty()) {
        QTimer::singleShot(1, this, [this] { reportFloodWhenSent(); });
        return;
    }
    // The moment on the machine's monotonic clock, for a watcher that compares it with its own.
    const qint64 now = monotonicMicroseconds();
    const double seconds = double(now - m_floodClock) / 1e6;
    std::fprintf(stderr,
                 "portolan-sim: flood done: %lld frames in %.3f s (%.0f bytes/s), last byte at "
                 "%lld us\n",
                 static_cast<long long>(m_options.flood), seconds,
                 seconds > 0 ? double(m_options.flood) * 11 / seconds : 0.0,
                 static_cast<long long>(now));
}
