// Whatever a device says reaches the log, and soon: a stream whose reads end mid-frame (as a USB
// adapter's do), a port closed or hung up with bytes still waiting, and a length byte that lies.
// The link is tested on its own against a real pty; the test plays the device on the master end,
// on a thread of its own where the device must go on while the program runs.

#include "codec/framecodec.h"
#include "codec/hextext.h"
#include "serial/seriallink.h"
#include "support/ptydevice.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

QByteArray bytesOf(const QString &spacedHex)
{
    return QByteArray::fromHex(spacedHex.toLatin1());
}

/// A reply to a register read: `5A A5 07 01 03 02 00 kk` and its CRC, 10 bytes.
QByteArray reply(int k)
{
    return codec::frameOf(QByteArray::fromHex("01030200") + char(k), codec::kDefaultStartBytes,
                          true);
}

/// The rows a link emitted, as hex text, in order.
class Rows : public QObject
{
public:
    explicit Rows(serial::SerialLink &link)
    {
        connect(&link, &serial::SerialLink::rowsReceived, this,
                [this](const serial::ReceivedRows &rows) {
                    for (int i = 0; i < rows.size(); ++i)
                        texts << codec::hexBytes(rows.bytes(i)).trimmed();
                    count = texts.size();
                });
        connect(&link, &serial::SerialLink::portLost, this, [this] { rowsAtLoss = texts.size(); });
    }
    QStringList texts;
    std::atomic<int> count{0};
    int rowsAtLoss = -1;
};

QString hex(const QByteArray &bytes)
{
    return codec::hexBytes(bytes).trimmed();
}

} // namespace

class TestDeviceWords : public QObject
{
    Q_OBJECT

private slots:
    void streamShowsFramesAsTheyComplete_data();
    void streamShowsFramesAsTheyComplete();
    void closeLogsABegunFrame();
    void hangUpKeepsLastWords_data();
    void hangUpKeepsLastWords();
    void lyingLengthByteHidesNothing();
    void slowFrameIsNotCut();
};

void TestDeviceWords::streamShowsFramesAsTheyComplete_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("offset"); // where the first piece ends past a frame's start
    QTest::newRow("10-byte pieces ending mid-frame") << 10 << 5;
    QTest::newRow("7-byte pieces") << 7 << 3;
    QTest::newRow("pieces ending one byte into a frame") << 10 << 1;
}

void TestDeviceWords::streamShowsFramesAsTheyComplete()
{
    // Replies of 10 bytes, written in pieces every 20 ms that never end on a frame's end: the
    // line never falls quiet, yet each frame shows while the stream goes on. The device goes on
    // until the first 40 replies have shown; held back until the line fell quiet, none would
    // show while it streams, and the device would run out of its 800 replies (16 s) first.
    QFETCH(int, pieceSize);
    QFETCH(int, offset);
    PtyDevice pty;
    serial::SerialLink link;
    Rows rows(link);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    constexpr int kShown = 40;
    constexpr int kMostFrames = 800;
    constexpr int kFrameSize = 10;
    QByteArray stream;
    for (int k = 0; k < kMostFrames; ++k)
        stream += reply(k % 200);
    std::atomic<int> frames{0}; // replies the device wrote whole
    std::atomic<bool> shownWhileStreaming{false};
    std::atomic<bool> done{false};
    std::thread device([&] {
        int at = 0;
        int size = offset;
        while (at < stream.size() && !shownWhileStreaming) {
            pty.write(stream.mid(at, size));
            at += size;
            size = pieceSize;
            shownWhileStreaming = rows.count.load() >= kShown;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The reply begun last is finished, and the device falls silent.
        const int end = qMin<int>(stream.size(), (at + kFrameSize - 1) / kFrameSize * kFrameSize);
        pty.write(stream.mid(at, end - at));
        frames = end / kFrameSize;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
    device.join();
    QVERIFY2(shownWhileStreaming, qPrintable(QString("%1 of %2 replies shown while streaming")
                                                 .arg(rows.count.load())
                                                 .arg(frames.load())));
    QTRY_COMPARE_WITH_TIMEOUT(rows.count.load(), frames.load(), 10000);
    QStringList want;
    for (int k = 0; k < frames; ++k)
        want << hex(reply(k % 200));
    QCOMPARE(rows.texts, want);
}

void TestDeviceWords::closeLogsABegunFrame()
{
    // The device sends the start of a frame, the port is closed and opened again, and the
    // device sends two frames: three rows, none spliced from two openings.
    PtyDevice pty;
    serial::SerialLink link;
    Rows rows(link);
    QSignalSpy arrived(link.port(), &QIODevice::readyRead);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    QVERIFY(pty.write(bytesOf("5A A5 09 01")));
    // The link has taken the bytes from the port (a close discards what the port still holds).
    QTRY_VERIFY(!arrived.isEmpty() && link.port()->bytesAvailable() == 0);
    // A frame that has begun waits for its rest: it shows before the close only once the line
    // has been silent long enough to cut it.
    const bool shownBeforeClose = !rows.texts.isEmpty();
    if (sinceWrite.elapsed() < serial::SerialLink::kStaleMs * 9 / 10)
        QVERIFY2(!shownBeforeClose, qPrintable(rows.texts.join('|')));
    link.close();
    QCOMPARE(rows.texts, QStringList{"5A A5 09 01"});
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    QVERIFY(pty.write(bytesOf("5A A5 03 01 02 03")));
    QVERIFY(pty.write(bytesOf("5A A5 03 04 05 06")));
    QTRY_COMPARE(rows.texts,
                 (QStringList{"5A A5 09 01", "5A A5 03 01 02 03", "5A A5 03 04 05 06"}));
    link.close();
}

void TestDeviceWords::hangUpKeepsLastWords_data()
{
    QTest::addColumn<int>("hangUpAfterMs"); // after the port took the bytes from the line
    // (A pty's hang-up discards what its driver still holds, so the device hangs up only once
    // the port has read the bytes.)
    QTest::newRow("at once") << 0;
    QTest::newRow("after 20 ms") << 20;
    QTest::newRow("after 40 ms") << 40;
}

void TestDeviceWords::hangUpKeepsLastWords()
{
    // Two good frames and an ACK, then the device hangs up before the line has been quiet long
    // enough to show the ACK: all of it is logged before the loss is reported.
    QFETCH(int, hangUpAfterMs);
    PtyDevice pty;
    serial::SerialLink link;
    Rows rows(link);
    QSignalSpy lost(&link, &serial::SerialLink::portLost);
    QSignalSpy arrived(link.port(), &QIODevice::readyRead);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    QVERIFY(pty.write(reply(1) + reply(2) + bytesOf("06")));
    QTRY_VERIFY(!arrived.isEmpty());
    QTest::qWait(hangUpAfterMs);
    pty.closeMaster();
    QTRY_COMPARE(lost.count(), 1);
    const QStringList want{hex(reply(1)), hex(reply(2) + bytesOf("06"))};
    QCOMPARE(rows.texts, want);
    QCOMPARE(rows.rowsAtLoss, 2);
    link.close();
    QCOMPARE(rows.texts, want); // nothing twice
}

void TestDeviceWords::lyingLengthByteHidesNothing()
{
    // Noise turned a length byte into 200, then five good replies came. Once the line has been
    // silent long enough, the false start is a row of its own and the replies are theirs.
    PtyDevice pty;
    serial::SerialLink link;
    Rows rows(link);
    QVERIFY(link.open({pty.slavePath(), 115200, QSerialPort::NoParity}));
    QByteArray replies;
    QStringList want{"5A A5 C8 01"};
    for (int k = 0; k < 5; ++k) {
        replies += reply(k);
        want << hex(reply(k));
    }
    QVERIFY(pty.write(bytesOf("5A A5 C8 01") + replies));
    QTRY_COMPARE_WITH_TIMEOUT(rows.texts, want, 10000);

    // The line is read as before afterwards.
    QVERIFY(pty.write(reply(9)));
    want << hex(reply(9));
    QTRY_COMPARE(rows.texts, want);
    link.close();
}

void TestDeviceWords::slowFrameIsNotCut()
{
    // A frame that comes slowly but steadily, a piece every 150 ms (three times the quiet rule's
    // wait, a third of the silence that cuts a frame, and the frame takes over a second): it is
    // one row.
    PtyDevice pty;
    serial::SerialLink link;
    Rows rows(link);
    QVERIFY(link.open({pty.slavePath(), 9600, QSerialPort::NoParity}));
    QByteArray payload;
    for (int i = 0; i < 198; ++i)
        payload += char(0x20 + i % 64);
    const QByteArray frame = codec::frameOf(payload, codec::kDefaultStartBytes, true);
    QCOMPARE(frame.size(), 203);
    for (int at = 0; at < frame.size(); at += 25) {
        QVERIFY(pty.write(frame.mid(at, 25)));
        QTest::qWait(150);
    }
    QTRY_COMPARE(rows.texts, QStringList{hex(frame)});
    link.close();
}

QTEST_MAIN(TestDeviceWords)
#include "tst_devicewords.moc"
