// portolan-sim: a simulated serial device on a pseudo-terminal. It publishes the pty as a link
// in the virtual-port folder, where Portolan's port box finds it, and answers the frames that
// the program sends. See --help.

#include "simdevice.h"

#include "codec/framecodec.h"
#include "codec/hextext.h"
#include "serial/virtualports.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QQueue>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char kDescription[] = R"(A simulated serial device for Portolan.

It opens a pseudo-terminal and publishes its port as a link in the virtual-port folder
  $XDG_RUNTIME_DIR/portolan/ports/<name>
where Portolan lists it as <name>. The link is removed when the simulator ends (also on
Ctrl+C or SIGTERM), so the program sees the port go away.

Frames, both ways: start bytes (5A A5), length byte (the bytes after it), payload, CRC-16/MODBUS
of the payload (low byte first). Every frame received is checked: one with a wrong CRC gets no
answer (and a note on stderr). A good frame is answered with a frame:
  payload  uu 03 aa aa nn nn   read nn registers from address aa (16-bit, high byte first)
           -> uu 03 <2*nn> <values, high byte first>
  payload  uu 06 aa aa vv vv   write value vv to register aa -> the same payload back
  anything else                -> the payload back (echo)
There are 64 registers (0..63), register i starting at value i. A read or write outside them
gives uu 83 02 / uu 86 02; a read of 0 or more than 125 registers gives uu 83 03.
Example: the command 01 03 00 02 00 01 (frame 5A A5 08 01 03 00 02 00 01 25 CA) is answered
with 5A A5 07 01 03 02 00 02 <CRC>.

Flood frames (--flood) are 11 bytes: 5A A5 08 F1 s s s s f <CRC>: the sequence number from 0
in four 7-bit bytes (high first) and a free byte f chosen so that the start bytes occur
nowhere else in the frame.)";

volatile sig_atomic_t g_signalled = 0;
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    g_signalled = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

qint64 monotonicMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Options
{
    QString name = QStringLiteral("portolan-sim");
    quint16 startBytes = 0xA55A;
    bool crc = true;
    qint64 flood = 0;
    int floodDelayMs = -1;
    qint64 rate = 0; // bytes per second; 0: as fast as the pty takes them
    bool split = false;
    int strayEvery = 0;
    int talkEveryMs = 0; // unsolicited frames; 0: none
    QString timestamps;
    bool verbose = false;
    bool exitWithParent = false;
};

/// The simulated device on its pty: reads the program's frames, answers them and sends floods.
class Simulator : public QObject
{
public:
    explicit Simulator(const Options &options)
        : m_options(options), m_device(options.startBytes, options.crc)
    {}

    ~Simulator() override
    {
        removeLink();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    bool start(QString *error)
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

        std::printf("portolan-sim: port %s (%s)\n", qPrintable(m_linkPath),
                    qPrintable(m_slavePath));
        std::fflush(stdout);
        return true;
    }

private:
    bool publishLink(QString *error)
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
        const QByteArray temp =
            QFile::encodeName(m_linkPath + QStringLiteral(".tmp%1").arg(getpid()));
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

    QByteArray slaveNameBytes() const { return QFile::encodeName(m_slavePath); }

    void removeLink()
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

    void onReadable()
    {
        char chunk[4096];
        ssize_t n;
        QByteArray bytes;
        while ((n = ::read(m_master, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, int(n));
        if (bytes.isEmpty())
            return;
        const qint64 now = monotonicMicroseconds();
        const quint64 skippedBefore = m_device.skippedBytes();
        const QVector<SimFrame> frames = m_device.take(bytes);
        if (m_device.skippedBytes() != skippedBefore)
            std::fprintf(stderr, "portolan-sim: skipped %llu bytes that begin no frame\n",
                         static_cast<unsigned long long>(m_device.skippedBytes() - skippedBefore));
        for (const SimFrame &frame : frames)
            onFrame(frame, now);
    }

    void onFrame(const SimFrame &frame, qint64 now)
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
        if (m_options.flood > 0 && m_options.floodDelayMs < 0 && !m_floodStarted) {
            startFlood(); // the first frame asks for the flood
            return;
        }
        const QByteArray answer = m_device.frame(m_device.answer(frame.payload));
        ++m_answers;
        if (m_options.split && answer.size() > 4) {
            // Three pieces, far enough apart for the program to read them one by one.
            queue(answer.left(2), 30);
            queue(answer.mid(2, 2), 30);
            queue(answer.mid(4), 0);
        } else {
            queue(answer, 0);
        }
        if (m_options.strayEvery > 0 && m_answers % quint64(m_options.strayEvery) == 0)
            queue(QByteArray(1, char(0xEE)), 0);
        pump();
    }

    void startFlood()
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

    void queue(const QByteArray &bytes, int pauseAfterMs)
    {
        m_queue.enqueue(Chunk{bytes, 0, pauseAfterMs});
    }

    /// Writes what is queued, at the line rate when one is set, without ever blocking.
    void pump()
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
            }
            Chunk &chunk = m_queue.head();
            const qint64 left = chunk.bytes.size() - chunk.offset;
            const ssize_t n = ::write(m_master, chunk.bytes.constData() + chunk.offset,
                                      size_t(qMin(left, allowed)));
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
            if (chunk.offset == chunk.bytes.size()) {
                if (chunk.pauseAfterMs > 0)
                    m_holdUntil = monotonicMicroseconds() + chunk.pauseAfterMs * 1000;
                m_queue.dequeue();
            }
        }
    }

    /// Queues the next flood frames; false when there is nothing more to send.
    bool refillFlood()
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

    void reportFloodWhenSent()
    {
        if (!m_queue.isEmpty()) {
            QTimer::singleShot(1, this, [this] { reportFloodWhenSent(); });
            return;
        }
        const double seconds = double(monotonicMicroseconds() - m_floodClock) / 1e6;
        std::fprintf(stderr, "portolan-sim: flood done: %lld frames in %.3f s (%.0f bytes/s)\n",
                     static_cast<long long>(m_options.flood), seconds,
                     seconds > 0 ? double(m_options.flood) * 11 / seconds : 0.0);
    }

    struct Chunk
    {
        QByteArray bytes;
        int offset = 0;
        int pauseAfterMs = 0;
    };

    Options m_options;
    SimDevice m_device;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    QFile m_timestamps;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer m_paceTimer;
    QTimer m_talkTimer;
    quint64 m_talked = 0;
    QQueue<Chunk> m_queue;
    qint64 m_holdUntil = 0;
    qint64 m_paceStart = 0;
    qint64 m_paceSent = 0;
    bool m_floodStarted = false;
    qint64 m_floodNext = 0;
    qint64 m_floodClock = 0;
    quint64 m_answers = 0;
};

bool parseOptions(const QCoreApplication &app, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("Name of the port in the virtual-port folder "
                                                 "(default portolan-sim)."),
                                  QStringLiteral("name"));
    const QCommandLineOption start(QStringLiteral("start-bytes"),
                                   QStringLiteral("Start bytes, written as in Portolan's Start "
                                                  "Bytes field (default 0x5A,0xA5)."),
                                   QStringLiteral("text"));
    const QCommandLineOption noCrc(QStringLiteral("no-crc"),
                                   QStringLiteral("Frames carry no CRC: received frames are not "
                                                  "checked and answers have none."));
    const QCommandLineOption flood(
        QStringLiteral("flood"),
        QStringLiteral("Send N flood frames of 11 bytes. They start when the first frame "
                       "arrives from the program (it gets no other answer), or after "
                       "--flood-delay. Afterwards frames are answered as usual."),
        QStringLiteral("N"));
    const QCommandLineOption floodDelay(
        QStringLiteral("flood-delay"),
        QStringLiteral("Start the flood this many milliseconds after start, without waiting "
                       "for a frame."),
        QStringLiteral("ms"));
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("Send at most this many bytes per second, as a serial line would "
                       "(1382400 bit/s is 138240 bytes/s at 10 bits a byte). Default: as fast "
                       "as the pty takes them."),
        QStringLiteral("bytes-per-second"));
    const QCommandLineOption split(QStringLiteral("split"),
                                   QStringLiteral("Send each answer in three pieces, 30 ms "
                                                  "apart: two bytes, two bytes, the rest."));
    const QCommandLineOption stray(QStringLiteral("stray"),
                                   QStringLiteral("Send a stray byte EE after every N-th "
                                                  "answer."),
                                   QStringLiteral("N"));
    const QCommandLineOption talk(
        QStringLiteral("talk"),
        QStringLiteral("Send an unsolicited frame (like a flood frame) every this many "
                       "milliseconds, while answering as usual."),
        QStringLiteral("ms"));
    const QCommandLineOption timestamps(
        QStringLiteral("timestamps"),
        QStringLiteral("Write one line per frame received: the time it was read "
                       "(CLOCK_MONOTONIC, microseconds) and its hex text."),
        QStringLiteral("file"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Print every frame received on stderr."));
    const QCommandLineOption withParent(
        QStringLiteral("exit-with-parent"),
        QStringLiteral("End (removing the port) when the process that started it ends, even "
                       "if that one crashed: for tests and scripts."));
    parser.addOptions({name, start, noCrc, flood, floodDelay, rate, split, stray, talk, timestamps,
                       verbose, withParent});
    parser.process(app);

    auto number = [&parser](const QCommandLineOption &option, qint64 *out, qint64 min) {
        bool ok = false;
        const qint64 value = parser.value(option).toLongLong(&ok);
        if (!ok || value < min) {
            std::fprintf(stderr, "portolan-sim: --%s needs a whole number of at least %lld\n",
                         qPrintable(option.names().first()), static_cast<long long>(min));
            return false;
        }
        *out = value;
        return true;
    };

    if (parser.isSet(name)) {
        options->name = parser.value(name);
        if (options->name.isEmpty() || options->name.contains(QLatin1Char('/')) ||
            options->name.startsWith(QLatin1Char('.'))) {
            std::fprintf(stderr, "portolan-sim: --name must be a plain file name\n");
            return false;
        }
    }
    if (parser.isSet(start)) {
        const auto value = codec::parseStartBytes(parser.value(start).toLocal8Bit());
        if (!value) {
            std::fprintf(stderr, "portolan-sim: --start-bytes: write them like 0x5A,0xA5\n");
            return false;
        }
        options->startBytes = *value;
    }
    options->crc = !parser.isSet(noCrc);
    qint64 value = 0;
    if (parser.isSet(flood)) {
        if (!number(flood, &value, 1))
            return false;
        options->flood = value;
    }
    if (parser.isSet(floodDelay)) {
        if (!number(floodDelay, &value, 0))
            return false;
        options->floodDelayMs = int(qMin<qint64>(value, 1 << 30));
    }
    if (parser.isSet(talk)) {
        if (!number(talk, &value, 1))
            return false;
        options->talkEveryMs = int(qMin<qint64>(value, 1 << 30));
    }
    if (parser.isSet(rate)) {
        if (!number(rate, &value, 1))
            return false;
        options->rate = value;
    }
    options->split = parser.isSet(split);
    if (parser.isSet(stray)) {
        if (!number(stray, &value, 1))
            return false;
        options->strayEvery = int(qMin<qint64>(value, 1 << 30));
    }
    options->timestamps = parser.value(timestamps);
    options->verbose = parser.isSet(verbose);
    options->exitWithParent = parser.isSet(withParent);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("portolan-sim"));

    Options options;
    if (!parseOptions(app, &options))
        return 2;

    // Signals end the event loop through a pipe, so the link is removed on the way out.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (options.exitWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1) // the parent ended before the line above
            return 1;
    }

    Simulator simulator(options);
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "portolan-sim: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
