// Real traffic against devices that behave like real ones: they talk while we write, read late
// or slowly, never read, or go away mid-write. First through SerialLink with no window, then
// through the window's own buttons.

#include "codec/hextext.h"
#include "sendfixture.h"
#include "serial/platform/linuxplatform.h"
#include "serial/seriallink.h"
#include "serial/virtualports.h"
#include "support/modalcatcher.h"
#include "support/ptydevice.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"

#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

/// A device on the master end of a pty, on a thread of its own as a real device is: it goes on
/// reading and talking while the program's thread waits inside a write. It reads
/// `readBytesPerTick` bytes every `tickMs` (everything there is when 0) from `firstReadAfterMs`
/// on, and sends `talk` every `talkEveryMs` (never when 0).
class BusyDevice
{
public:
    explicit BusyDevice(PtyDevice &pty) : m_pty(pty) {}
    ~BusyDevice() { stop(); }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void stopTalking() { m_talk = false; }
    /// What the device has read so far.
    QByteArray received() const
    {
        const QMutexLocker locker(&m_lock);
        return m_received;
    }

    int firstReadAfterMs = 0;
    int tickMs = 1;
    int readBytesPerTick = 0;
    int talkEveryMs = 0;
    QByteArray talk;

private:
    void run()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 nextTalk = talkEveryMs;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
            if (clock.elapsed() >= firstReadAfterMs)
                readSome();
            if (talkEveryMs > 0 && m_talk && clock.elapsed() >= nextTalk) {
                nextTalk += talkEveryMs;
                (void)::write(m_pty.masterFd(), talk.constData(), size_t(talk.size()));
            }
        }
    }
    void readSome()
    {
        char chunk[65536];
        int want = readBytesPerTick > 0 ? readBytesPerTick : int(sizeof chunk);
        for (;;) {
            pollfd ready{m_pty.masterFd(), POLLIN, 0};
            if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN))
                return;
            const ssize_t n =
                ::read(m_pty.masterFd(), chunk, size_t(qMin<int>(want, sizeof chunk)));
            if (n <= 0)
                return;
            {
                const QMutexLocker locker(&m_lock);
                m_received.append(chunk, int(n));
            }
            if (readBytesPerTick > 0 && (want -= int(n)) <= 0)
                return;
        }
    }

    PtyDevice &m_pty;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_talk{true};
    mutable QMutex m_lock;
    QByteArray m_received;
};

/// A run of `count` frames of `payload` bytes each, its frames, and the sizes of its rows.
struct Run
{
    QByteArray bytes;
    QVector<QByteArray> frames;
    QVector<int> rows;
};

Run makeRun(int count, int payload)
{
    Run run;
    for (int i = 0; i < count; ++i) {
        const QByteArray frame = QByteArray::fromHex("5AA5") + char(payload % 256) +
                                 QByteArray(payload, char('a' + i % 26));
        run.bytes += frame;
        run.frames.append(frame);
        run.rows.append(frame.size());
    }
    return run;
}

QVector<QByteArray> collected(const QSignalSpy &spy)
{
    QVector<QByteArray> all;
    for (const QList<QVariant> &call : spy)
        all += call.at(0).value<QVector<QByteArray>>();
    return all;
}

/// The bytes waiting to be read in the driver behind `fd` (the port's side of the pty).
int waitingIn(int fd)
{
    int bytes = 0;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

/// Waits, running no event loop, until at least `bytes` wait in the driver behind `fd`: what a
/// pty's device end writes reaches the port's side a moment later, on the kernel's own time.
bool waitInDriver(int fd, int bytes, int timeoutMs = 10000)
{
    QElapsedTimer span;
    span.start();
    while (waitingIn(fd) < bytes && span.elapsed() < timeoutMs)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return waitingIn(fd) >= bytes;
}

/// The hex text of every received row so far, in order.
QStringList collectedReceived(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &signal : spy) {
        for (const serial::ReceivedRow &row : signal.at(0).value<serial::ReceivedRows>().toVector())
            texts << codec::hexBytes(row.bytes);
    }
    return texts;
}

} // namespace

class TestTraffic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // SerialLink alone
    void writeAmidTraffic_data();
    void writeAmidTraffic();
    void passingErrorsKeepThePort_data();
    void passingErrorsKeepThePort();
    void otherEndClosesMidWrite();
    void quietLineShowsTrailingBytes();
    void gatherJoinsCloseBursts_data();
    void gatherJoinsCloseBursts();
    void streamingLineIsReadInHolds();
    void hangUpWhileStreamingIsReported();
    void receiveNowTakesWhatAHoldKeeps();

    // Through the window
    void sendOneWithDeviceDataWaiting();
    void slowReaderTakesLongRun();
    void badStartBytesWithStreamingDevice();
    void loopWithErroneousRowStops();
    void portGoneMidWriteIsReported();
    void hangUpAfterStallTellsWhatWaited_data();
    void hangUpAfterStallTellsWhatWaited();

    // Virtual ports
    void staleLinkOverReusedPty();
    void folderMadePrivate();

private:
    QTemporaryDir m_runtime;
};

void TestTraffic::initTestCase()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestTraffic::writeAmidTraffic_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("payload");
    QTest::addColumn<int>("firstReadAfterMs");
    QTest::addColumn<int>("readBytesPerTick"); // every ms; 0: all there is
    QTest::addColumn<int>("talkEveryMs");      // the device's own frames; 0: silent

    QTest::newRow("device data waiting") << 1 << 6 << 0 << 0 << 1;
    QTest::newRow("talks during a long run") << 20 << 1000 << 0 << 0 << 2;
    QTest::newRow("reads late, answers meanwhile") << 20 << 1000 << 300 << 0 << 2;
    QTest::newRow("reads slowly, answers meanwhile") << 40 << 1000 << 100 << 512 << 2;
    QTest::newRow("reads in small bites") << 10 << 200 << 0 << 64 << 3;
}

void TestTraffic::writeAmidTraffic()
{
    // Whatever the device does meanwhile, a run whose bytes left is sent: every row is
    // reported in order, no byte is lost or repeated, and the port stays open.
    QFETCH(int, frames);
    QFETCH(int, payload);
    QFETCH(int, firstReadAfterMs);
    QFETCH(int, readBytesPerTick);
    QFETCH(int, talkEveryMs);

    PtyDevice pty;
    QVERIFY(pty.isOpen());
    serial::SerialLink link;
    QSignalSpy sent(&link, &serial::SerialLink::rowsSent);
    QSignalSpy received(&link, &serial::SerialLink::rowsReceived);
    QSignalSpy lost(&link, &serial::SerialLink::portLost);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));

    BusyDevice device(pty);
    device.firstReadAfterMs = firstReadAfterMs;
    device.readBytesPerTick = readBytesPerTick;
    device.talkEveryMs = talkEveryMs;
    device.talk = QByteArray::fromHex("5AA503010203");
    device.start();
    QTest::qWait(20); // the device has talked before we write

    const Run run = makeRun(frames, payload);
    QCOMPARE(int(link.write(run.bytes, run.rows)), int(sending::WriteStatus::Handed));
    QTRY_COMPARE_WITH_TIMEOUT(device.received().size(), run.bytes.size(), 10000);
    QCOMPARE(device.received(), run.bytes);
    QTRY_COMPARE(collected(sent), run.frames);
    device.stopTalking();
    QTRY_VERIFY(received.count() > 0);
    QVERIFY(link.isOpen());
    QTest::qWait(50);
    QCOMPARE(lost.count(), 0);
}

void TestTraffic::passingErrorsKeepThePort_data()
{
    QTest::addColumn<int>("error");
    // EAGAIN comes as a resource error, the code a dead device also gets; a wait that ends
    // comes as a time-out.
    QTest::newRow("resource (EAGAIN)") << int(QSerialPort::ResourceError);
    QTest::newRow("time-out") << int(QSerialPort::TimeoutError);
    QTest::newRow("read") << int(QSerialPort::ReadError);
    QTest::newRow("write") << int(QSerialPort::WriteError);
    QTest::newRow("unknown") << int(QSerialPort::UnknownError);
}

void TestTraffic::passingErrorsKeepThePort()
{
    // An error while the device is still there is passing: it is cleared, the port stays
    // open, nothing is reported lost, and reading and writing go on.
    QFETCH(int, error);
    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy received(&link, &serial::SerialLink::rowsReceived);
    QSignalSpy lost(&link, &serial::SerialLink::portLost);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    emit link.port()->errorOccurred(QSerialPort::SerialPortError(error));
    QCOMPARE(int(link.port()->error()), int(QSerialPort::NoError));
    QVERIFY(pty.write(QByteArray::fromHex("5AA50101")));
    QTRY_COMPARE(received.count(), 1);
    const Run run = makeRun(3, 10);
    QCOMPARE(int(link.write(run.bytes, run.rows)), int(sending::WriteStatus::Handed));
    QCOMPARE(pty.read(run.bytes.size(), 10000), run.bytes);
    QVERIFY(link.isOpen());
    QCOMPARE(lost.count(), 0);

    // The same error once the device has hung up is the loss of the port, told once.
    pty.closeMaster();
    emit link.port()->errorOccurred(QSerialPort::SerialPortError(error));
    emit link.port()->errorOccurred(QSerialPort::SerialPortError(error));
    QTRY_COMPARE(lost.count(), 1);
    QTest::qWait(50);
    QCOMPARE(lost.count(), 1);
}

void TestTraffic::otherEndClosesMidWrite()
{
    // The device reads part of a long run and then goes away: the rows reported are exactly
    // the frames that left in whole, and the loss is reported once with what never left.
    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy sent(&link, &serial::SerialLink::rowsSent);
    QSignalSpy lost(&link, &serial::SerialLink::portLost);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));

    const Run run = makeRun(100, 1000);
    // The device acts while the bytes leave from the event loop.
    QByteArray gotBeforeClose;
    std::thread device([&] {
        pollfd ready{pty.masterFd(), POLLIN, 0};
        (void)::poll(&ready, 1, 10000);
        char chunk[65536];
        const ssize_t n = ::read(pty.masterFd(), chunk, sizeof chunk);
        if (n > 0)
            gotBeforeClose = QByteArray(chunk, int(n));
        pty.closeMaster();
    });
    QCOMPARE(int(link.write(run.bytes, run.rows)), int(sending::WriteStatus::Handed));
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    device.join();
    const qint64 unsent = lost.at(0).at(0).toLongLong();
    QVERIFY2(unsent > 0 && unsent < run.bytes.size(), qPrintable(QString::number(unsent)));

    // Every reported row left in whole; none of what never left is reported.
    const QVector<QByteArray> rows = collected(sent);
    int bytesOfRows = 0;
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i), run.frames.at(i));
        bytesOfRows += rows.at(i).size();
    }
    QVERIFY(bytesOfRows <= run.bytes.size() - unsent);
    QVERIFY(gotBeforeClose.size() > 0);
    QVERIFY(run.bytes.startsWith(gotBeforeClose));
    link.close();
    QVERIFY(!link.isOpen());
}

void TestTraffic::quietLineShowsTrailingBytes()
{
    // Frames ending with CR LF: each is shown while the line stays quiet, before the next comes
    // (the next is written only once it has shown), cut as the next frame would have cut it
    // (the CR LF at the end of its row).
    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy received(&link, &serial::SerialLink::rowsReceived);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    for (int i = 0; i < 5; ++i) {
        QVERIFY(pty.write(QByteArray::fromHex("5AA503010203") + char(i) + "\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), i + 1, 10000);
        const auto rows = received.at(i).at(0).value<serial::ReceivedRows>().toVector();
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.at(0).framed);
        QCOMPARE(codec::hexBytes(rows.at(0).bytes),
                 QStringLiteral("5A A5 03 01 02 03 0%1 0D 0A ").arg(i));
        QTest::qWait(10);
    }
    // A tail that may begin the next frame waits one quiet period more, then shows with its
    // frame when nothing follows.
    QVERIFY(pty.write(QByteArray::fromHex("5AA50100FF5A")));
    QTRY_COMPARE(received.count(), 6);
    auto rows = received.at(5).at(0).value<serial::ReceivedRows>().toVector();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).bytes, QByteArray::fromHex("5AA50100FF5A"));
    // A lone byte shows by itself once the line is quiet.
    QVERIFY(pty.write(QByteArray::fromHex("06")));
    QTRY_COMPARE(received.count(), 7);
    rows = received.at(6).at(0).value<serial::ReceivedRows>().toVector();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).framed, false);
    QCOMPARE(rows.at(0).bytes, QByteArray::fromHex("06"));
}

void TestTraffic::gatherJoinsCloseBursts_data()
{
    QTest::addColumn<bool>("whileGathering");
    QTest::addColumn<QStringList>("rows");

    // A burst that arrives while the link gathers the first joins it; one that comes after the
    // first was shown makes its own row. How long gathering lasts is the gathering policy's to
    // hold, on a clock of its own; here the real port, judged by what came first.
    QTest::newRow("while the first is gathered") << true << QStringList{"11 22 33 44 55 "};
    QTest::newRow("after the first was shown") << false << QStringList{"11 22 33 ", "44 55 "};
}

void TestTraffic::gatherJoinsCloseBursts()
{
    QFETCH(bool, whileGathering);
    QFETCH(QStringList, rows);

    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy received(&link, &serial::SerialLink::rowsReceived);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    QSignalSpy told(link.port(), &QSerialPort::readyRead);
    QVERIFY(pty.write(QByteArray::fromHex("112233")));
    if (whileGathering) {
        // One event-loop turn at a time, until the port has told the link of the first burst:
        // gathering has begun and nothing is shown yet.
        QElapsedTimer span;
        span.start();
        while (told.isEmpty() && span.elapsed() < 10000) {
            QCoreApplication::processEvents();
            if (told.isEmpty())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        QVERIFY(!told.isEmpty());
        QCOMPARE(received.count(), 0);
        // No turn until the second burst waits in the driver: however long that takes,
        // gathering cannot end meanwhile.
        QVERIFY(pty.write(QByteArray::fromHex("4455")));
        QVERIFY(waitInDriver(int(link.port()->handle()), 2));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
        QVERIFY(pty.write(QByteArray::fromHex("4455")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(collectedReceived(received).join(QString()).size() == 15, 10000);
    QCOMPARE(collectedReceived(received), rows);
}

namespace {

/// A 6-byte frame carrying `n` (start bytes 5A A5).
QByteArray numberedFrame(int n)
{
    return QByteArray::fromHex("5AA503") + char(0x10) + char(n >> 8) + char(n & 0xFF);
}

} // namespace

void TestTraffic::streamingLineIsReadInHolds()
{
    // A device that streams (a frame each millisecond) is read in holds, a few passes a
    // second instead of one every few milliseconds, and every frame arrives whole and in
    // order. The stream ends in a first start byte, which the quiet rule logs with its frame
    // once the line has stayed quiet. Then a lone answer is read as before.
    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy received(&link, &serial::SerialLink::rowsReceived);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    constexpr int kFrames = 600;
    const QByteArray tail = numberedFrame(kFrames - 1) + char(0x5A);
    QElapsedTimer clock;
    clock.start();
    std::thread device([&] {
        for (int n = 0; n < kFrames; ++n) {
            pty.write(n + 1 < kFrames ? numberedFrame(n) : tail);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // A plain event loop: the test's own waits would sleep between turns.
    QEventLoop loop;
    QByteArray got;
    qint64 streamMs = 0;
    connect(&link, &serial::SerialLink::rowsReceived, &loop,
            [&](const serial::ReceivedRows &batch) {
                for (int i = 0; i < batch.size(); ++i)
                    got += batch.bytes(i);
                if (got.endsWith(tail))
                    loop.quit();
                else
                    streamMs = clock.elapsed(); // the last pass of the stream itself
            });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    device.join();
    const QStringList rows = collectedReceived(received);
    QVERIFY2(rows.size() >= kFrames, qPrintable(QString::number(rows.size())));
    for (int n = 0; n + 1 < kFrames; ++n)
        QCOMPARE(rows.at(n), codec::hexBytes(numberedFrame(n)));
    // One row, unless a read came between the frame and its last byte.
    QCOMPARE(rows.mid(kFrames - 1).join(QString()), codec::hexBytes(tail));
    // Read every 2-7 ms, the stream would take a pass per few frames. Read in holds it takes
    // one per hold, and no hold is shorter than a check hold (10 ms) whatever the device's pace:
    // a device too slow to stream is read once per frame, each more than the busy gap (10 ms)
    // after the read before.
    constexpr int kShortestHoldMs = 10;
    const int passes = received.count();
    QVERIFY2(passes <= streamMs / kShortestHoldMs + 3,
             qPrintable(QStringLiteral("%1 passes in %2 ms").arg(passes).arg(streamMs)));

    QTest::qWait(200);
    received.clear();
    pty.write(numberedFrame(kFrames));
    QTRY_COMPARE(collectedReceived(received), QStringList{codec::hexBytes(numberedFrame(kFrames))});
}

void TestTraffic::hangUpWhileStreamingIsReported()
{
    // The device goes away in the middle of a stream, while the port's reading is held: the
    // loss is still reported, once.
    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy received(&link, &serial::SerialLink::rowsReceived);
    QSignalSpy lost(&link, &serial::SerialLink::portLost);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    std::thread device([&] {
        for (int n = 0; n < 200; ++n) {
            pty.write(numberedFrame(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pty.closeMaster();
    });
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    device.join();
    QVERIFY(received.count() > 0);
    QTest::qWait(100);
    QCOMPARE(lost.count(), 1);
    link.close();
}

void TestTraffic::receiveNowTakesWhatAHoldKeeps()
{
    // While a stream is read in holds, the driver keeps what comes; a caller that takes in
    // what waits before closing (portolan-run at its end) gets that too.
    PtyDevice pty;
    serial::SerialLink link;
    QSignalSpy received(&link, &serial::SerialLink::rowsReceived);
    QSignalSpy streaming(&link, &serial::SerialLink::streamingChanged);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    std::atomic<bool> stop{false};
    std::thread device([&] {
        for (int n = 0; n < 10000 && !stop; ++n) {
            pty.write(numberedFrame(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto endDevice = qScopeGuard([&] {
        stop = true;
        device.join();
    });
    {
        // A plain event loop: the test's own waits sleep between turns.
        QEventLoop loop;
        connect(&link, &serial::SerialLink::streamingChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QVERIFY(!streaming.isEmpty());
    QCOMPARE(streaming.first().at(0).toBool(), true);
    // No event-loop turn from here on: the hold's own end cannot come, and what the device
    // writes waits in the driver. Once some frames wait there, whatever the machine's pace,
    // receiveNow takes at least what waited.
    const int port = int(link.port()->handle());
    QVERIFY(waitInDriver(port, 60));
    const int before = collectedReceived(received).join(QString()).size() / 3;
    const int waited = waitingIn(port);
    link.receiveNow();
    const int took = collectedReceived(received).join(QString()).size() / 3 - before;
    // An unfinished frame (the driver may hold part of the one being written) is kept back.
    QVERIFY2(took >= waited - 5,
             qPrintable(QStringLiteral("%1 of %2 bytes").arg(took).arg(waited)));
    link.close();
}

void TestTraffic::sendOneWithDeviceDataWaiting()
{
    // Data from the device waits in the port each time Send One runs: every frame is sent and
    // logged, and no box is shown.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    f.setRow(0, "01", "03", "00 00 00 01", false);
    const QByteArray frame = bytesOf("5AA506010300000001");
    for (int i = 0; i < 20; ++i) {
        QVERIFY(f.pty.write(bytesOf("5AA5020102")));
        QTest::qWait(1);
        f.clickSend(0);
    }
    QCOMPARE(f.wire(20 * frame.size()).toHex(), frame.repeated(20).toHex());
    QCOMPARE(boxes.texts(), QStringList());
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected << QString::fromLatin1(frame.toHex().toUpper());
    QVERIFY(f.settle());
    QCOMPARE(f.sentRows(), expected);
    QVERIFY(f.w->part<ui::PortPanel>().isOpen());
}

void TestTraffic::slowReaderTakesLongRun()
{
    // A reader at the pace of a 9600 bit/s line (960 bytes a second) takes a 40 KB Send All:
    // the line is slow, not dead. No box; every byte arrives, in order; every frame is logged.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    const QByteArray run = f.setLongRows(40, 1021);
    // The device reads on a thread of its own, as a real device would, also while the
    // window's thread waits for a write: every 100 ms what the line brought since the last
    // read, so a loaded machine that wakes it late does not make the line slower. Bytes it
    // could have read while nothing waited are not made up for.
    f.holdDevice(true);
    QByteArray got;
    QMutex gotLock;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        constexpr qint64 kBytesPerSecond = 960;
        QElapsedTimer clock;
        clock.start();
        qint64 taken = 0; // the bytes the line has brought, read or not waiting
        char chunk[4096];
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 due = clock.elapsed() * kBytesPerSecond / 1000;
            const qint64 want = qMin<qint64>(due - taken, qint64(sizeof chunk));
            if (want <= 0)
                continue;
            const ssize_t n = ::read(f.pty.masterFd(), chunk, size_t(want));
            if (n > 0) {
                const QMutexLocker locker(&gotLock);
                got.append(chunk, int(n));
            }
            taken = n < want ? due : taken + n;
        }
    });
    const auto endReader = qScopeGuard([&] {
        done = true;
        reader.join();
    });
    const auto gotSize = [&] {
        const QMutexLocker locker(&gotLock);
        return got.size();
    };
    f.w->ui->pushButton_SendAll->click();
    QCOMPARE(boxes.texts(), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(gotSize(), run.size(), 60000);
    {
        const QMutexLocker locker(&gotLock);
        QCOMPARE(got.toHex(), run.toHex());
    }
    QTRY_COMPARE(f.sentRows().size(), 40);
    QCOMPARE(f.sentRows().join(QString()), QString::fromLatin1(run.toHex().toUpper()));
    QCOMPARE(boxes.texts(), QStringList());
}

void TestTraffic::badStartBytesWithStreamingDevice()
{
    // A malformed start-bytes text while the device streams: one box for the text, framing
    // goes on with the fallback start bytes, and the window stays usable.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->lineEdit_SBytes->setText(QStringLiteral("5A,A5")); // fallback A5 5A
    BusyDevice device(f.pty);
    device.firstReadAfterMs = 1 << 30; // the window's fixture reads what is sent
    device.talkEveryMs = 2;
    device.talk = bytesOf("A55A020102");
    device.start();
    QTRY_VERIFY_WITH_TIMEOUT(f.w->part<ui::MessageLogView>().loggedRows() > 20, 10000);
    QCOMPARE(boxes.texts(), QStringList{"Startbytes Length error"});
    f.w->ui->pushButton_OpenCom->click();
    QVERIFY(!f.w->part<ui::PortPanel>().isOpen());
    device.stopTalking();
}

void TestTraffic::loopWithErroneousRowStops()
{
    // A per-command loop at Interval 1 and Circle Delay 0 with a row whose text gives no
    // frame: the error is shown in one box at most, and "Stop Loop" stops the loop while the
    // box is showing.
    SendFixture f;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    f.setRow(0, "01", "03", "00 00 00 01", true);
    f.setRow(1, "01", "0300", "0", true); // an odd number of digits
    f.w->ui->lineEdit_StepValue->setText("1");
    f.w->ui->lineEdit_CycleTime->setText("0");
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(f.w->part<ui::LoopRunner>().isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBoxes() > 0, 10000);
    // Passes go on while the box shows, each telling the error again: none adds a box.
    int mostAtOnce = 0;
    int passes = 0;
    QElapsedTimer span;
    span.start();
    while (passes < 20 && span.elapsed() < 10000) {
        QTest::qWait(5);
        mostAtOnce = qMax(mostAtOnce, visibleMessageBoxes());
        passes += f.frames(0).size();
    }
    QVERIFY2(passes >= 20, qPrintable(QString::number(passes)));
    QCOMPARE(mostAtOnce, 1);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeWindow());
    if (!box) {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QMessageBox *>(widget); found && found->isVisible())
                box = found;
    }
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Error3 command!"));

    f.w->ui->pushButton_Start_Loop->click();
    QTRY_VERIFY(!f.w->part<ui::LoopRunner>().isRunning());
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QStringLiteral("Start Loop"));
    // Once what was under way has left and reached the device, nothing more comes.
    QVERIFY(f.settle());
    f.frames(0);
    QVERIFY2(f.frames(300).isEmpty(), "the loop went on after Stop Loop");
    box->close();
}

void TestTraffic::portGoneMidWriteIsReported()
{
    // The device reads part of a Send All and goes away: the port is closed, the user is told
    // how many bytes never left, and only frames that left in whole are logged.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    const QByteArray run = f.setLongRows(60, 2000);
    // The device reads part of the run on a thread of its own as it leaves, then hangs up.
    f.holdDevice(true);
    std::thread device([&] {
        // Once the run has begun to arrive, take a little of it and hang up.
        pollfd ready{f.pty.masterFd(), POLLIN, 0};
        (void)::poll(&ready, 1, 10000);
        char chunk[8192];
        (void)::read(f.pty.masterFd(), chunk, sizeof chunk);
        f.pty.closeMaster();
    });
    f.w->ui->pushButton_SendAll->click();
    // The bytes leave from the event loop, which the wait runs.
    QTRY_VERIFY_WITH_TIMEOUT(!f.w->part<ui::PortPanel>().isOpen(), 15000);
    device.join();
    QTRY_COMPARE(boxes.count(), 1);
    const QRegularExpression said(
        QStringLiteral("^Send failed: the Com Port stopped working and was closed; (\\d+) bytes "
                       "never left"));
    const QRegularExpressionMatch match = said.match(boxes.last().text);
    QVERIFY2(match.hasMatch(), qPrintable(boxes.last().text));
    const int unsent = match.captured(1).toInt();
    QVERIFY(unsent > 0 && unsent < run.size());
    const QStringList rows = f.sentRows();
    QVERIFY(rows.size() < 60);
    QVERIFY(QString::fromLatin1(run.toHex().toUpper()).startsWith(rows.join(QString())));
    QCOMPARE(f.w->ui->pushButton_OpenCom->text(), QStringLiteral("Open Com Port"));
}

void TestTraffic::hangUpAfterStallTellsWhatWaited_data()
{
    QTest::addColumn<bool>("removalFirst");
    QTest::newRow("hang-up") << false;
    // A pulled adapter, or a virtual port whose publisher ends, is reported as removed too,
    // often before the port itself finds the hang-up.
    QTest::newRow("removal noticed first") << true;
}

void TestTraffic::hangUpAfterStallTellsWhatWaited()
{
    // A device that never reads: Send One of a long frame, five times, fills the line and the
    // user is told it is not reading. Then the device goes away: the user is told how many
    // bytes never left, as when it hangs up during a write.
    QFETCH(bool, removalFirst);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    f.setLongRows(1, 3995);
    f.holdDevice(true);
    for (int i = 0; i < 5; ++i)
        f.clickSend(0);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.count() >= 1, 15000);
    QVERIFY2(boxes.last().text.startsWith("Send failed: the device is not reading; "),
             qPrintable(boxes.last().text));
    const int told = boxes.count();
    const QRegularExpression stalled(QStringLiteral("not reading; (\\d+) bytes wait"));
    const qint64 waiting = stalled.match(boxes.last().text).captured(1).toLongLong();
    QVERIFY2(waiting > 0, qPrintable(boxes.last().text));
    if (removalFirst)
        emit f.watch_->portRemoved(f.pty.slavePath());
    f.closeDevice();
    QTRY_VERIFY(!f.w->part<ui::PortPanel>().isOpen());
    QTRY_COMPARE(boxes.count(), told + 1);
    const QRegularExpression said(
        QStringLiteral("^Send failed: the Com Port stopped working and was closed; (\\d+) bytes "
                       "never left"));
    const QRegularExpressionMatch match = said.match(boxes.last().text);
    QVERIFY2(match.hasMatch(), qPrintable(boxes.last().text));
    QCOMPARE(match.captured(1).toLongLong(), waiting);
}

void TestTraffic::staleLinkOverReusedPty()
{
    // A publisher made a link and died without removing it; its pty number is then taken by
    // another program's terminal. The link is neither listed nor opened.
    const QString folder = serial::virtualPortFolder();
    QVERIFY(!folder.isEmpty());
    int master = -1;
    int slave = -1;
    char name[256];
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    const QString target = QString::fromLocal8Bit(name);
    const QString link = folder + QStringLiteral("/dev-that-died");
    QTest::qWait(20); // the link is younger than its pty, as a publisher makes them
    QVERIFY(QFile::link(target, link));
    QVERIFY(serial::isLiveLink(link));
    QVERIFY(virtualPorts(folder).contains(QStringLiteral("dev-that-died")));
    QCOMPARE(serial::portSystemLocation(QStringLiteral("dev-that-died")), link);

    // The publisher dies: its pty goes. The link is dead, then stale once the number returns.
    ::close(slave);
    ::close(master);
    QVERIFY(!serial::isLiveLink(link));
    QTest::qWait(20);
    int otherMaster = -1;
    int otherSlave = -1;
    char otherName[256];
    QVERIFY(::openpty(&otherMaster, &otherSlave, otherName, nullptr, nullptr) == 0);
    if (QString::fromLocal8Bit(otherName) != target) {
        ::close(otherMaster);
        ::close(otherSlave);
        QSKIP("the kernel gave the new terminal another number");
    }
    QVERIFY(QFileInfo::exists(link));   // it points at a live terminal again ...
    QVERIFY(!serial::isLiveLink(link)); // ... that is not the publisher's
    QVERIFY(!virtualPorts(folder).contains(QStringLiteral("dev-that-died")));
    QSerialPort port(serial::portSystemLocation(QStringLiteral("dev-that-died")));
    QVERIFY(!port.open(QIODevice::ReadWrite));
    ::close(otherMaster);
    ::close(otherSlave);
    QFile::remove(link);
}

void TestTraffic::folderMadePrivate()
{
    // The folder and its parent are made again with mode 0700 when they were removed.
    const QString folder = serial::virtualPortFolder();
    const QString parent = QFileInfo(folder).absolutePath();
    QVERIFY(QDir(parent).removeRecursively());
    QVERIFY(serial::ensureVirtualPortFolder(folder));
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                     QFile::ExeOther;
    QCOMPARE(QFileInfo(parent).permissions() & all, owner);
    QCOMPARE(QFileInfo(folder).permissions() & all, owner);
}

QTEST_MAIN(TestTraffic)
#include "tst_traffic.moc"
