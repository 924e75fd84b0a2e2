// Loop sending with a pty as the device: what goes out in which order and roughly when, the two
// modes, stopping, the controls, refusing a start while a stopped pass still runs, and a port
// that goes away. Timing is checked loosely here; bench/loop_timing measures it.

#include "sendfixture.h"
#include "support/modalcatcher.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Frames without CRC: A = 5A A5 02 0A 0A, B = 5A A5 02 0B 0B.
const QByteArray kA = QByteArray::fromHex("5AA5020A0A");
const QByteArray kB = QByteArray::fromHex("5AA5020B0B");

QList<QWidget *> loopLockedControls(TestDialog &w)
{
    return {w.ui->pushButton_LoadCommand, w.ui->pushButton_SaveCommand, w.ui->pushButton_OpenCom,
            w.ui->pushButton_SaveMessage, w.ui->checkBox_CRC_EN,        w.ui->pushButton_SendAll,
            w.ui->lineEdit_StepValue,     w.ui->lineEdit_CycleTime,     w.ui->lineEdit_SBytes};
}

QString names(const QVector<WireFrame> &frames)
{
    QStringList out;
    for (const WireFrame &f : frames)
        out << (f.bytes == kA ? "A" : f.bytes == kB ? "B" : QString::fromLatin1(f.bytes.toHex()));
    return out.join(QLatin1Char(' '));
}

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

/// A device that reads slowly: on a thread of its own it reads the master end a slice at a time
/// with a pause after each, so a run larger than the pty's buffer takes a while to leave the
/// port. Each read is stamped with the monotonic time it began and the offset of its first byte
/// in everything read.
class SlowReader
{
public:
    struct Read
    {
        qint64 atNs;
        qint64 offset;
        qint64 bytes;
    };

    /// Reads `sliceBytes` at a time, pausing `pauseUs` after each, and stops reading for good
    /// once `stopAt` bytes were read (never when it is negative).
    SlowReader(int fd, int sliceBytes, int pauseUs, qint64 stopAt = -1)
        : m_fd(fd), m_slice(sliceBytes), m_pauseUs(pauseUs), m_stopAt(stopAt),
          m_thread([this] { run(); })
    {}
    ~SlowReader()
    {
        m_stop = true;
        m_thread.join();
    }
    SlowReader(const SlowReader &) = delete;
    SlowReader &operator=(const SlowReader &) = delete;

    std::vector<Read> reads()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }
    /// The read that holds byte `offset`, or none yet.
    std::optional<Read> readHolding(qint64 offset)
    {
        for (const Read &r : reads())
            if (offset >= r.offset && offset < r.offset + r.bytes)
                return r;
        return std::nullopt;
    }

private:
    void run()
    {
        // The stamps should measure the program, not how soon a busy machine schedules this
        // thread: a real-time priority where it is granted (root), else a normal one.
        sched_param param{};
        param.sched_priority = 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        std::vector<char> chunk(static_cast<size_t>(m_slice));
        qint64 offset = 0;
        while (!m_stop) {
            if (m_stopAt >= 0 && offset >= m_stopAt) {
                usleep(10000);
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const qint64 at = monotonicNs();
            const ssize_t n = ::read(m_fd, chunk.data(), chunk.size());
            if (n <= 0)
                continue;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_reads.push_back({at, offset, qint64(n)});
            }
            offset += n;
            usleep(useconds_t(m_pauseUs));
        }
    }

    int m_fd;
    int m_slice;
    int m_pauseUs;
    qint64 m_stopAt;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Read> m_reads;
    std::thread m_thread;
};

/// Lets the program run until `done` holds or `ms` pass, and tells whether it holds. The
/// deadline is in time, however long a loop pass run inside one wait takes.
bool waitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer span;
    span.start();
    while (!done() && span.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

/// How many times the loop's box says its error was seen (1 when it says nothing).
int seenCount(const QMessageBox *box)
{
    const QString text = box->informativeText();
    if (text.isEmpty())
        return 1;
    const QStringList words = text.split(QLatin1Char(' '));
    return words.size() == 3 && words[0] == "Seen" && words[2] == "times." ? words[1].toInt() : 0;
}

/// A loop over rows A, optional delay, B, with the CRC off.
void prepare(SendFixture &f, const QString &interval, const QString &cycle, const QStringList &rows)
{
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    f.w->ui->lineEdit_StepValue->setText(interval);
    f.w->ui->lineEdit_CycleTime->setText(cycle);
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].startsWith("++"))
            f.setRow(i, "++", "", rows[i].mid(2), true);
        else
            f.setRow(i, rows[i], "", "", true);
    }
}
} // namespace

class TestLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }

    void perCommandTiming();
    void pausesCountFromWhenBytesLeft_data();
    void pausesCountFromWhenBytesLeft();
    void deviceStopsReadingWhileAGroupLeaves();
    void groupedLoopLogsFramesWhole();
    void loopBoxFoldsRepeatsAndShowsOthers();
    void startTellsBadStartBytesEachTime_data();
    void startTellsBadStartBytesEachTime();
    void groupedMode_data();
    void groupedMode();
    void stopInsidePass_data();
    void stopInsidePass();
    void controlsWhileLooping();
    void stopAndStartInsidePass();
    void refusedStarts_data();
    void refusedStarts();
    void removalOfOpenPortEndsLoop();
    void failingWriteEndsLoop_data();
    void writeFailureInsidePassEndsLoop_data() { failingWriteEndsLoop_data(); }
    void writeFailureInsidePassEndsLoop();
    void failingWriteEndsLoop();
    void closingTheWindowEndsLoop();
};

void TestLoop::perCommandTiming()
{
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "120", "200", {"0A0A", "++150", "0B0B"});
    const qint64 clickedAt = f.clock.elapsed();
    f.w->ui->pushButton_Start_Loop->click();
    const QVector<WireFrame> got = f.frames(1700);
    f.w->ui->pushButton_Start_Loop->click();

    // A pass: A, interval, delay, B, interval; then the cycle delay. About 590 ms per pass.
    QVERIFY2(names(got).startsWith("A B A B A"), qPrintable(names(got)));
    const auto gap = [&](int i) { return got[i].atMs - got[i - 1].atMs; };
    QVERIFY2(got[0].atMs - clickedAt >= 195, "the first pass waits the cycle delay");
    QVERIFY2(got[0].atMs - clickedAt < 600, "the first pass comes after the cycle delay");
    for (int i = 1; i < 5; ++i) {
        const int nominal = (i % 2) ? 120 + 150 : 120 + 200;
        QVERIFY2(gap(i) >= nominal - 15 && gap(i) < nominal + 250,
                 qPrintable(
                     QStringLiteral("gap %1: %2 ms, nominal %3").arg(i).arg(gap(i)).arg(nominal)));
    }
    QCOMPARE(boxes.count(), 0);
}

void TestLoop::pausesCountFromWhenBytesLeft_data()
{
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<QString>("delayRow"); // empty: no delay row after the slow group
    QTest::addColumn<int>("expectedMs");   // from the slow group's last Send row to what follows
    QTest::addColumn<int>("readPauseUs");  // the device's pause after each 512 bytes it reads
    // The group takes about 0.7 s to leave: within the write's own wait.
    QTest::newRow("circle delay") << "1500" << QString() << 1500 << 8000;
    QTest::newRow("delay row") << "1000"
                               << "1000" << 1000 << 8000;
    // About 2.5 s: longer than the write waits, so its last rows are logged from the event loop.
    QTest::newRow("circle delay, beyond the write's wait") << "2500" << QString() << 2500 << 40000;
}

void TestLoop::pausesCountFromWhenBytesLeft()
{
    // A grouped loop whose group takes about half a second to leave the port, because the device
    // reads slowly: what follows the group (the next pass, or the frame after a delay row) must
    // come its pause after the group's last Send row is logged, not after the write began.
    QFETCH(QString, cycle);
    QFETCH(QString, delayRow);
    QFETCH(int, expectedMs);
    QFETCH(int, readPauseUs);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    const int frames = 13; // 13 frames of 4003 bytes: about 32 KB more than the pty holds
    const QByteArray group = f.setLongRows(frames, 4000, 1);
    if (!delayRow.isEmpty()) {
        f.setRow(frames, "++", "", delayRow, true);
        f.setRow(frames + 1, "0B0B", "", "", true);
    }
    f.w->ui->lineEdit_StepValue->setText("0");
    f.w->ui->lineEdit_CycleTime->setText(cycle);
    std::vector<qint64> loggedAtNs;
    f.w->part<ui::MessageLogView>().setClock([&loggedAtNs] {
        loggedAtNs.push_back(monotonicNs());
        return QDateTime::currentMSecsSinceEpoch() * 1000;
    });
    f.holdDevice(true); // the slow reader below is the device now
    SlowReader device(f.pty.masterFd(), 512, readPauseUs);

    // Three passes: each gives one gap, from the group's last Send row to the next byte.
    const int passes = 3;
    const int rowsPerPass = frames + (delayRow.isEmpty() ? 0 : 1);
    const qint64 passBytes = group.size() + (delayRow.isEmpty() ? 0 : 5);
    f.w->ui->pushButton_Start_Loop->click();
    // A plain event loop: QTest's waits sleep up to 10 ms between turns, which would make the
    // loop timer late.
    {
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
            if (device.readHolding((passes - 1) * passBytes + group.size()))
                wait.quit();
        });
        poll.start(50);
        QTimer::singleShot(40000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(device.readHolding((passes - 1) * passBytes + group.size()));
    QCOMPARE(boxes.count(), 0);
    QVERIFY(loggedAtNs.size() >= size_t((passes - 1) * rowsPerPass + frames));

    std::vector<double> gaps;
    for (int pass = 0; pass < passes; ++pass) {
        const qint64 lastRowNs = loggedAtNs[size_t(pass * rowsPerPass + frames - 1)];
        const SlowReader::Read first = *device.readHolding(pass * passBytes);
        const qint64 next = pass * passBytes + group.size(); // the first byte after the group
        const SlowReader::Read after = *device.readHolding(next);
        const double leaveMs = double(lastRowNs - first.atNs) / 1e6;
        QVERIFY2(leaveMs >= 300,
                 qPrintable(QStringLiteral("the group left in %1 ms").arg(leaveMs)));
        // The device had read everything before and was waiting, so its stamp is the arrival.
        QCOMPARE(after.offset, next);
        gaps.push_back(double(after.atNs - lastRowNs) / 1e6);
        qInfo("pass %d: the group took %.1f ms to leave; %.2f ms from its last row to the next "
              "byte",
              pass + 1, leaveMs, gaps.back());
    }
    // How close to the millisecond is bench/loop_timing's to measure; here a loaded machine may
    // wake the window late, but a pause counted from when the write began would be the group's
    // whole time (half a second and more) early.
    std::sort(gaps.begin(), gaps.end());
    QVERIFY2(gaps.front() >= expectedMs - 3.0,
             qPrintable(QStringLiteral("%1 ms, expected %2 ms").arg(gaps.front()).arg(expectedMs)));
    const double median = gaps[gaps.size() / 2];
    QVERIFY2(
        median - expectedMs <= 100.0,
        qPrintable(QStringLiteral("median %1 ms, expected %2 ms").arg(median).arg(expectedMs)));
}

void TestLoop::deviceStopsReadingWhileAGroupLeaves()
{
    // A group that takes longer to leave than the write waits, and a device that stops reading
    // after that wait: the pass waits for the group, then finds the line taking nothing, ends
    // the loop and says so. Only frames that left are logged.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    const int frames = 20;
    f.setLongRows(frames, 4000, 1);
    f.w->ui->lineEdit_StepValue->setText("0");
    f.w->ui->lineEdit_CycleTime->setText("100");
    f.holdDevice(true);
    // About 12 KB/s: some 25 KB read when the write's wait ends, and reading stops at 28 KB.
    SlowReader device(f.pty.masterFd(), 512, 40000, 28000);
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(waitFor([&] { return boxes.count() > 0; }, 15000));
    QVERIFY2(boxes.last().text.startsWith("Send failed: the device is not reading; "),
             qPrintable(boxes.last().text));
    QCOMPARE(boxes.count(), 1);
    QVERIFY(!f.w->part<ui::LoopRunner>().isRunning());
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    QVERIFY(f.w->part<ui::PortPanel>().isOpen());
    QVERIFY2(f.sentRows().size() < frames, qPrintable(QString::number(f.sentRows().size())));
}

void TestLoop::groupedLoopLogsFramesWhole()
{
    // A register write of 0x5AA5 and a read, in one group: two Send rows per pass, each whole.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.setRow(0, "01", "0600", "01 5A A5", true);
    f.setRow(1, "01", "0300", "01 00 01", true);
    f.w->ui->lineEdit_StepValue->setText("0");
    f.w->ui->lineEdit_CycleTime->setText("100");
    f.w->ui->pushButton_Start_Loop->click();
    QTRY_VERIFY(f.sentRows().size() >= 4);
    f.w->ui->pushButton_Start_Loop->click();
    const QStringList pass{"5AA508010600015AA522D1", "5AA508010300010001D5CA"};
    QCOMPARE(f.sentRows().mid(0, 4), pass + pass);
    QCOMPARE(boxes.count(), 0);
}

void TestLoop::loopBoxFoldsRepeatsAndShowsOthers()
{
    // The loop's error box counts the repeats of its error; the user's own error raised while it
    // shows is shown all the same, and another loop error gets a box once this one is closed.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "100", "0", {"010", "0A0A"}); // "010": an odd number of digits at every pass
    f.setRow(2, "01", "0", " 03", false);    // the user's own row: odd digits at a blank
    f.setRow(3, "010/", "", "", true);       // another error at every pass: odd digits at a slash
    // Inside a pass's pause, after the loop's box has come up.
    f.afterNextFrame(30, [&] { f.clickSend(2); });
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(waitFor([&] { return boxes.count() > 0; }));
    QCOMPARE(boxes.texts(), QStringList{"Error1 command!"});

    const auto shownLoopBox = [] {
        QMessageBox *shown = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                shown = box;
        return shown;
    };
    QVERIFY(waitFor([&] { return shownLoopBox() && seenCount(shownLoopBox()) >= 3; }));
    QCOMPARE(shownLoopBox()->text(), QString("Error3 command!"));
    QCOMPARE(visibleMessageBoxes(), 1);

    // Another error of the passes waits for the box and is not lost.
    shownLoopBox()->button(QMessageBox::Ok)->click();
    QVERIFY(waitFor([&] { return shownLoopBox() && shownLoopBox()->text() == "Error2 command!"; }));
    QCOMPARE(visibleMessageBoxes(), 1);
    f.w->ui->pushButton_Start_Loop->click();
    shownLoopBox()->button(QMessageBox::Ok)->click();
    QCOMPARE(boxes.texts(), QStringList{"Error1 command!"});
}

void TestLoop::startTellsBadStartBytesEachTime_data()
{
    QTest::addColumn<QString>("interval");
    QTest::newRow("per command") << "100";
    QTest::newRow("grouped") << "0";
}

void TestLoop::startTellsBadStartBytesEachTime()
{
    // Each start click tells a malformed start-bytes text, though it was told before; the
    // passes read it too, and fold it: they add no box of their own.
    QFETCH(QString, interval);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, interval, "50", {"0A0A", "0B0B"});
    f.w->ui->lineEdit_SBytes->setText("5A,A5");
    for (int start = 1; start <= 2; ++start) {
        f.w->ui->pushButton_Start_Loop->click();
        QCOMPARE(boxes.count(), start);
        QVERIFY(f.w->part<ui::LoopRunner>().isRunning());
        const QVector<WireFrame> sent = f.frames(400);
        QVERIFY(!sent.isEmpty());
        QVERIFY(sent.first().bytes.startsWith(QByteArray::fromHex("A55A")));
        f.w->ui->pushButton_Start_Loop->click();
    }
    QCOMPARE(boxes.texts(), (QStringList{"Startbytes Length error", "Startbytes Length error"}));
    QCOMPARE(visibleMessageBoxes(), 0);
}

void TestLoop::groupedMode_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("startBytes");
    QTest::addColumn<QString>("firstPass"); // the writes of one pass, as the device sees them
    QTest::addColumn<int>("gapAfterFirst"); // ms between the pass's first and second write
    QTest::addColumn<int>("delay");         // the pass's delay row
    QTest::newRow("delay in the middle") << QStringList{"0A0A", "++150", "0B0B"} << "0x5A,0xA5"
                                         << "A B" << 150 << 150;
    // A delay of two digits counts too.
    QTest::newRow("short delay") << QStringList{"0A0A", "++60", "0B0B"} << "0x5A,0xA5"
                                 << "A B" << 60 << 60;
    QTest::newRow("delay first") << QStringList{"++150", "0A0A", "0B0B"} << "0x5A,0xA5"
                                 << "A B" << 0 << 150;
    // Frames that begin with '+' (0x2B) are frames, not delays.
    QTest::newRow("frames beginning with +") << QStringList{"0A0A", "++150", "0B0B"} << "0x2B,0x2B"
                                             << "2b2b020a0a 2b2b020b0b" << 150 << 150;
}

void TestLoop::groupedMode()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, startBytes);
    QFETCH(QString, firstPass);
    QFETCH(int, gapAfterFirst);
    QFETCH(int, delay);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "0", "100", rows);
    f.w->ui->lineEdit_SBytes->setText(startBytes);
    f.w->ui->pushButton_Start_Loop->click();
    const QVector<WireFrame> got = f.frames(900);
    f.w->ui->pushButton_Start_Loop->click();

    QVERIFY2(names(got).startsWith(firstPass + " " + firstPass), qPrintable(names(got)));
    const qint64 gap = got[1].atMs - got[0].atMs;
    if (gapAfterFirst > 0)
        QVERIFY2(gap >= gapAfterFirst - 15 && gap < gapAfterFirst + 250,
                 qPrintable(QString::number(gap)));
    else
        QVERIFY2(gap < 50, "commands without a delay between them go out in one write");
    // Each pass takes its delay plus the cycle delay.
    const qint64 pass = got[2].atMs - got[0].atMs;
    QVERIFY2(pass >= delay + 100 - 15, qPrintable(QString::number(pass)));
    QCOMPARE(boxes.count(), 0);
}

void TestLoop::stopInsidePass_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("per command, in the interval") << "300" << QStringList{"0A0A", "0B0B"};
    QTest::newRow("grouped, in a delay") << "0" << QStringList{"0A0A", "++300", "0B0B"};
}

void TestLoop::stopInsidePass()
{
    QFETCH(QString, interval);
    QFETCH(QStringList, rows);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, interval, "0", rows);
    // After A the pass waits; the stop click is handled inside that wait.
    bool stoppedInsidePass = false;
    f.afterNextFrame(50, [&] {
        stoppedInsidePass = f.w->part<ui::LoopRunner>().passActive();
        f.w->ui->pushButton_Start_Loop->click();
    });
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(names(f.frames(900)), QString("A"));
    QVERIFY(stoppedInsidePass);
    QVERIFY(!f.w->part<ui::LoopRunner>().isRunning());
    QVERIFY(!f.w->part<ui::LoopRunner>().passActive());
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    QCOMPARE(f.sentRows(), QStringList{"5AA5020A0A"});
}

void TestLoop::controlsWhileLooping()
{
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "100", "100", {"0A0A"});
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Stop Loop"));
    for (QWidget *control : loopLockedControls(*f.w))
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(f.w->ui->tableWidget_Register->isEnabled());
    QVERIFY(f.w->ui->pushButton_ClearMessage->isEnabled());
    QVERIFY(f.w->ui->pushButton_Start_Loop->isEnabled());
    QVERIFY(f.table()->viewport()->isEnabled()); // the Send buttons take clicks

    QVERIFY(!f.frames(350).isEmpty());
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    for (QWidget *control : loopLockedControls(*f.w))
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
}

void TestLoop::stopAndStartInsidePass()
{
    // Stop and start handled in one go inside a pass's pause: the stopped pass ends there and
    // sends nothing more; the new loop begins a pass of its own from its first command.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "400", "0", {"0A0A", "0B0B"});
    int runningAfterRestart = -1;
    f.afterNextFrame(50, [&] {
        f.w->ui->pushButton_Start_Loop->click(); // stop
        f.w->ui->pushButton_Start_Loop->click(); // start again at once
        runningAfterRestart = f.w->part<ui::LoopRunner>().isRunning() ? 1 : 0;
    });
    f.w->ui->pushButton_Start_Loop->click();
    // The old pass's B would come 400 ms after its A; the new pass's A comes at once.
    QCOMPARE(names(f.frames(300)), QString("A A"));
    QCOMPARE(runningAfterRestart, 1);
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(!f.w->part<ui::LoopRunner>().isRunning());
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    for (QWidget *control : loopLockedControls(*f.w))
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QCOMPARE(boxes.count(), 0);
}

void TestLoop::refusedStarts_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("message");
    QTest::newRow("port closed") << false << QStringList{"0A0B"} << "Please open the Com Port!";
    QTest::newRow("only two characters")
        << true << QStringList{"0A"} << "Not a Command was selected to send!";
    QTest::newRow("bare delay") << true << QStringList{"++"}
                                << "Not a Command was selected to send!";
}

void TestLoop::refusedStarts()
{
    QFETCH(bool, open);
    QFETCH(QStringList, rows);
    QFETCH(QString, message);
    SendFixture f;
    ModalCatcher boxes;
    if (open)
        QVERIFY(f.openPort());
    prepare(f, "100", "100", {});
    f.setRow(0, rows[0].startsWith("++") ? "++" : "", "", rows[0].startsWith("++") ? "" : rows[0],
             true);
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(boxes.texts(), QStringList{message});
    QVERIFY(!f.w->part<ui::LoopRunner>().isRunning());
    QVERIFY(!f.w->part<ui::LoopRunner>().passActive());
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    QVERIFY(f.w->ui->pushButton_SendAll->isEnabled());
}

void TestLoop::removalOfOpenPortEndsLoop()
{
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "200", "0", {"0A0A", "0B0B"});
    f.afterNextFrame(50, [&] { emit f.watch_->portRemoved(f.pty.slavePath()); });
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(names(f.frames(700)), QString("A"));
    QVERIFY(!f.w->part<ui::LoopRunner>().isRunning());
    QVERIFY(!f.w->part<ui::PortPanel>().isOpen());
    QVERIFY(!f.w->part<ui::LoopRunner>().passActive());
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    QCOMPARE(f.w->ui->pushButton_OpenCom->text(), QString("Open Com Port"));
    QCOMPARE(boxes.count(), 0);
}

void TestLoop::failingWriteEndsLoop_data()
{
    QTest::addColumn<QString>("interval");
    QTest::newRow("per command") << "200";
    QTest::newRow("grouped") << "0";
}

void TestLoop::failingWriteEndsLoop()
{
    // The device end goes away while the loop waits: the next write fails, the loop ends, the
    // port closes, and no Send row is logged for bytes that could not go out.
    QFETCH(QString, interval);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, interval, "0", {"0A0A", "++200", "0B0B"});
    f.afterNextFrame(50, [&] { f.closeDevice(); });
    f.w->ui->pushButton_Start_Loop->click();
    f.frames(800);
    QVERIFY(!f.w->part<ui::LoopRunner>().isRunning());
    QVERIFY(!f.w->part<ui::PortPanel>().isOpen());
    QVERIFY(!f.w->part<ui::LoopRunner>().passActive());
    QCOMPARE(f.sentRows(), QStringList{"5AA5020A0A"});
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
}

void TestLoop::writeFailureInsidePassEndsLoop()
{
    // The device end goes away before a pass writes: the loop ends, nothing is logged, and the
    // port closes.
    QFETCH(QString, interval);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, interval, "300", {"0A0A", "++100", "0B0B"});
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(f.w->part<ui::LoopRunner>().isRunning());
    // Gone before the first pass, which comes after the cycle delay.
    f.closeDevice();
    QTRY_VERIFY_WITH_TIMEOUT(!f.w->part<ui::LoopRunner>().isRunning(), 3000);
    QVERIFY(!f.w->part<ui::PortPanel>().isOpen());
    QVERIFY(!f.w->part<ui::LoopRunner>().passActive());
    QVERIFY(f.sentRows().isEmpty());
    // Nothing was handed to the port, so nothing is told as lost.
    QCOMPARE(boxes.count(), 0);
    for (QWidget *control : loopLockedControls(*f.w))
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
}

void TestLoop::closingTheWindowEndsLoop()
{
    // Quitting inside a pass's pause: the pass must not go on sending from a closed window.
    QGuiApplication::setQuitOnLastWindowClosed(false); // the test goes on after the close
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "300", "0", {"0A0A", "0B0B"});
    f.w->show();
    boxes.queueAnswer(QMessageBox::Yes); // "Do you want to quit?"
    boxes.queueAnswer(QMessageBox::No);  // "Do you want to save your command?"
    bool closed = false;
    f.afterNextFrame(50, [&] { closed = f.w->close(); });
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(names(f.frames(900)), QString("A"));
    QVERIFY(closed);
    QVERIFY(!f.w->part<ui::LoopRunner>().isRunning());
    QVERIFY(!f.w->part<ui::LoopRunner>().passActive());
}

QTEST_MAIN(TestLoop)
#include "tst_loop.moc"
