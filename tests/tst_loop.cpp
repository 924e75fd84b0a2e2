// Loop sending with a pty as the device: what goes out in which order and after which pauses,
// the two modes, stopping, the controls, refusing a start while a stopped pass still runs, and a
// port that goes away. A pause is judged here by order and cause (see PauseWatch), so a loaded
// machine cannot fail it; the engine's tests hold the exact schedule on a fake clock and
// bench/loop_timing measures how close to it the real loop comes.

#include "sendfixture.h"
#include "support/modalcatcher.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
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

constexpr qint64 kNsPerMs = 1000000;

/// The program's own account of a loop's writes, to judge its pauses by order and cause rather
/// than by the machine's pace.
///
/// Every Send row the link reports gets the moment the engine counts the following pause from
/// (the link's lastRowsSentNs) and the report it came in (one write's rows come in one report
/// when its bytes leave together). A frame cannot be written before the pause in front of it has
/// ended, so "the device read the next frame at least the pause after this row left" holds
/// however slowly the machine runs.
///
/// That a pause is not too long is judged by order. The watch follows the pause stage by stage
/// (the interval, a delay row, the circle delay) with precise timers of its own, each set after
/// the engine's wake-up for the same stage and due no earlier than it; the last one is due
/// kLateMs after the pause's end. However late a loaded machine runs the event loop, a wake-up
/// that is due is handled before a timer due later: Qt fires due timers in the order they are
/// due, and in each turn handles ready descriptors (the engine may wake by one) before timers.
/// So that last timer finds the next write handed to the port unless the pause was too long (or
/// the window was held up kLateMs between reading its clock and setting its wake-up, a few
/// instructions).
class PauseWatch : public QObject
{
public:
    static constexpr int kLateMs = 100;
    using Stages = QVector<int>;
    /// `pauseAfter(row)`: the stages (ms) of the pause after the write that ends with Send row
    /// `row` (from 0); none when the next row goes out in the same write, or is not judged.
    PauseWatch(serial::SerialLink &link, std::function<Stages(int row)> pauseAfter)
        : m_link(link), m_pauseAfter(std::move(pauseAfter))
    {
        connect(&link, &serial::SerialLink::rowsSent, this, &PauseWatch::onRowsSent);
    }

    Stages pauseAfter(int row) const { return m_pauseAfter(row); }
    int rows() const { return int(m_rows.size()); }
    /// When the bytes of Send row `row` were seen to leave (the steady clock, ns).
    qint64 sentNs(int row) const { return m_rows.at(size_t(row)).sentNs; }
    /// The report of rows that `row` came in.
    int reportOf(int row) const { return m_rows.at(size_t(row)).report; }
    /// Whether the write after `row` was handed to the port within kLateMs of the pause's end;
    /// unknown until the watch's last timer for that pause has fired.
    std::optional<bool> inTime(int row) const
    {
        const auto found = m_inTime.find(row);
        return found == m_inTime.end() ? std::nullopt : std::optional<bool>(found->second);
    }

private:
    struct Row
    {
        qint64 sentNs;
        int report;
    };
    struct Probe
    {
        int row;
        qint64 handed; ///< the bytes handed to the port when the pause began
        Stages stages;
        int stage;
        qint64 endNs; ///< when the current stage ends at the earliest
        QTimer *timer;
    };
    /// An earlier stage's timer is due this long after the engine's wake-up, which a timer may
    /// round up to the next millisecond.
    static constexpr int kStageMarginMs = 2;

    void onRowsSent(const QVector<QByteArray> &rows)
    {
        // This runs after the engine took the report: a pause that follows has its wake-up set.
        const qint64 sentNs = m_link.lastRowsSentNs();
        for (int i = 0; i < rows.size(); ++i)
            m_rows.push_back({sentNs, m_reports});
        ++m_reports;
        const int last = int(m_rows.size()) - 1;
        const Stages stages = m_pauseAfter(last);
        if (stages.isEmpty())
            return;
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        const int id = int(m_probes.size());
        m_probes.push_back(
            {last, m_link.bytesHanded(), stages, 0, sentNs + stages.first() * kNsPerMs, timer});
        connect(timer, &QTimer::timeout, this, [this, id] { fire(id); });
        schedule(m_probes.back());
    }

    void schedule(const Probe &probe)
    {
        const bool last = probe.stage + 1 == probe.stages.size();
        const qint64 due = probe.endNs + (last ? kLateMs : kStageMarginMs) * kNsPerMs;
        const qint64 left = due - monotonicNs();
        probe.timer->start(int(qMax<qint64>(0, (left + kNsPerMs - 1) / kNsPerMs)));
    }

    void fire(int id)
    {
        Probe &probe = m_probes.at(size_t(id));
        if (probe.stage + 1 < probe.stages.size()) {
            // The engine's wake-up for this stage has come: its next stage counts from this
            // one's end, or from later when the window woke late.
            ++probe.stage;
            probe.endNs =
                qMax(probe.endNs, monotonicNs()) + probe.stages.at(probe.stage) * kNsPerMs;
            schedule(probe);
            return;
        }
        m_inTime[probe.row] = m_link.bytesHanded() > probe.handed;
    }

    serial::SerialLink &m_link;
    std::function<Stages(int)> m_pauseAfter;
    std::vector<Row> m_rows;
    int m_reports = 0;
    std::deque<Probe> m_probes;
    std::map<int, bool> m_inTime;
};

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
bool waitFor(const std::function<bool()> &done, int ms = 10000)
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

/// The stages of the pauses of a pass, as a test table writes them: for each frame of the pass,
/// separated by ';', the stages of the pause after it joined by '+' ("120+150;120+200"); nothing
/// when the next frame goes out in the same write.
PauseWatch::Stages stagesOf(const QString &pauses, int frame)
{
    const QStringList perFrame = pauses.split(QLatin1Char(';'));
    PauseWatch::Stages stages;
    for (const QString &ms : perFrame.at(frame % perFrame.size()).split(QLatin1Char('+')))
        if (!ms.isEmpty())
            stages << ms.toInt();
    return stages;
}

/// Judges the pauses between the first `count` frames the device read: frames with no pause
/// between them left in one write; after a pause, the next frame came no earlier than the pause
/// after the frame before had left, and was handed to the port in time (see PauseWatch).
void checkPauses(const PauseWatch &watch, const QVector<WireFrame> &frames, int count)
{
    QVERIFY2(frames.size() >= count, qPrintable(QString::number(frames.size())));
    // Every frame the device read is reported sent, if maybe a moment later.
    QVERIFY(waitFor([&] { return watch.rows() >= count; }));
    for (int row = 0; row + 1 < count; ++row) {
        const PauseWatch::Stages stages = watch.pauseAfter(row);
        const QString where = QStringLiteral("after frame %1").arg(row + 1);
        if (stages.isEmpty()) {
            QVERIFY2(watch.reportOf(row) == watch.reportOf(row + 1),
                     qPrintable(where + ": commands without a pause go out in one write"));
            continue;
        }
        const qint64 pauseNs = std::accumulate(stages.begin(), stages.end(), 0) * kNsPerMs;
        const qint64 gapNs = frames.at(row + 1).atNs - watch.sentNs(row);
        // A millisecond for the clocks' rounding.
        QVERIFY2(gapNs >= pauseNs - kNsPerMs, qPrintable(QStringLiteral("%1: %2 ms, at least %3 ms")
                                                             .arg(where)
                                                             .arg(double(gapNs) / 1e6)
                                                             .arg(pauseNs / kNsPerMs)));
        QVERIFY2(waitFor([&] { return watch.inTime(row).has_value(); }), qPrintable(where));
        QVERIFY2(watch.inTime(row).value_or(false),
                 qPrintable(QStringLiteral("%1: the next write was not handed to the port "
                                           "within %2 ms of the end of the %3 ms pause")
                                .arg(where)
                                .arg(PauseWatch::kLateMs)
                                .arg(pauseNs / kNsPerMs)));
    }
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
    // The window reads the interval, the circle delay and the delay row into the loop. A pass:
    // A, the interval and the delay, B, the interval; the circle delay before each pass.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "120", "200", {"0A0A", "++150", "0B0B"});
    const QString pauses = "120+150;120+200";
    PauseWatch watch(f.link(), [&](int row) { return stagesOf(pauses, row); });
    const qint64 clickedNs = monotonicNs();
    f.w->ui->pushButton_Start_Loop->click();
    const QVector<WireFrame> got = f.framesUntil(5);
    f.w->ui->pushButton_Start_Loop->click();

    QVERIFY2(names(got).startsWith("A B A B A"), qPrintable(names(got)));
    QVERIFY2(got.first().atNs - clickedNs >= (200 - 1) * kNsPerMs,
             "the first pass waits the circle delay");
    checkPauses(watch, got, 5);
    if (QTest::currentTestFailed())
        return;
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
    const int rowsPerPass = frames + (delayRow.isEmpty() ? 0 : 1);
    // The pause after each group's last row is judged.
    PauseWatch watch(f.link(), [&](int row) {
        return row % rowsPerPass == frames - 1 ? PauseWatch::Stages{expectedMs}
                                               : PauseWatch::Stages{};
    });
    f.holdDevice(true); // the slow reader below is the device now
    SlowReader device(f.pty.masterFd(), 512, readPauseUs);

    // Three passes: each gives one gap, from the group's last Send row to the next byte.
    const int passes = 3;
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
    const int lastRow = (passes - 1) * rowsPerPass + frames - 1;
    QVERIFY(waitFor([&] { return watch.inTime(lastRow).has_value(); }));

    for (int pass = 0; pass < passes; ++pass) {
        const int row = pass * rowsPerPass + frames - 1;
        const qint64 lastRowNs = watch.sentNs(row);
        const SlowReader::Read first = *device.readHolding(pass * passBytes);
        const qint64 next = pass * passBytes + group.size(); // the first byte after the group
        const SlowReader::Read after = *device.readHolding(next);
        const double leaveMs = double(lastRowNs - first.atNs) / 1e6;
        QVERIFY2(leaveMs >= 300,
                 qPrintable(QStringLiteral("the group left in %1 ms").arg(leaveMs)));
        // The device had read everything before and was waiting, so its stamp is the arrival.
        QCOMPARE(after.offset, next);
        const double gapMs = double(after.atNs - lastRowNs) / 1e6;
        qInfo("pass %d: the group took %.1f ms to leave; %.2f ms from its last row to the next "
              "byte",
              pass + 1, leaveMs, gapMs);
        // How close to the millisecond is bench/loop_timing's to measure. A pause counted from
        // when the write began would be the group's whole time (half a second and more) early;
        // one counted from later would find the next write not handed when the watch looks.
        QVERIFY2(gapMs >= expectedMs - 1.0,
                 qPrintable(QStringLiteral("%1 ms, expected %2 ms").arg(gapMs).arg(expectedMs)));
        const std::optional<bool> inTime = watch.inTime(row);
        QVERIFY(inTime.has_value());
        QVERIFY2(*inTime, qPrintable(QStringLiteral("pass %1: more than %2 ms late")
                                         .arg(pass + 1)
                                         .arg(PauseWatch::kLateMs)));
    }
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
    QVERIFY(waitFor([&] { return boxes.count() > 0; }, 30000));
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
    f.afterNextSendRow([&] { f.clickSend(2); });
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
        const QVector<WireFrame> sent = f.framesUntil(1);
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
    QTest::addColumn<QString>("firstPass"); // the frames of one pass, as the device sees them
    QTest::addColumn<QString>("pauses");    // after each frame of a pass (see stagesOf)
    // A pass: its writes and delays; the circle delay of 100 ms before each pass.
    QTest::newRow("delay in the middle") << QStringList{"0A0A", "++150", "0B0B"} << "0x5A,0xA5"
                                         << "A B"
                                         << "150;100";
    // A delay of two digits counts too.
    QTest::newRow("short delay") << QStringList{"0A0A", "++60", "0B0B"} << "0x5A,0xA5"
                                 << "A B"
                                 << "60;100";
    // Commands without a delay between them go out in one write.
    QTest::newRow("delay first") << QStringList{"++150", "0A0A", "0B0B"} << "0x5A,0xA5"
                                 << "A B"
                                 << ";100+150";
    // Frames that begin with '+' (0x2B) are frames, not delays.
    QTest::newRow("frames beginning with +") << QStringList{"0A0A", "++150", "0B0B"} << "0x2B,0x2B"
                                             << "2b2b020a0a 2b2b020b0b"
                                             << "150;100";
}

void TestLoop::groupedMode()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, startBytes);
    QFETCH(QString, firstPass);
    QFETCH(QString, pauses);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "0", "100", rows);
    f.w->ui->lineEdit_SBytes->setText(startBytes);
    PauseWatch watch(f.link(), [&](int row) { return stagesOf(pauses, row); });
    f.w->ui->pushButton_Start_Loop->click();
    const QVector<WireFrame> got = f.framesUntil(4);
    f.w->ui->pushButton_Start_Loop->click();

    QVERIFY2(names(got).startsWith(firstPass + " " + firstPass), qPrintable(names(got)));
    checkPauses(watch, got, 4);
    if (QTest::currentTestFailed())
        return;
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
    bool clicked = false;
    f.afterNextSendRow([&] {
        stoppedInsidePass = f.loop().passActive();
        f.w->ui->pushButton_Start_Loop->click();
        clicked = true;
    });
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(waitFor([&] { return clicked; }));
    QVERIFY(stoppedInsidePass);
    QVERIFY(f.settle());
    // B would come 300 ms after A left.
    QCOMPARE(names(f.frames(600)), QString("A"));
    QVERIFY(!f.loop().isRunning());
    QVERIFY(!f.loop().passActive());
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

    QVERIFY(!f.framesUntil(1).isEmpty());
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
    bool stopped = false;
    f.afterNextSendRow([&] {
        f.w->ui->pushButton_Start_Loop->click(); // stop
        f.w->ui->pushButton_Start_Loop->click(); // start again at once
        runningAfterRestart = f.loop().isRunning() ? 1 : 0;
        // The new pass's A: stop inside its pause too.
        f.afterNextSendRow([&] {
            f.w->ui->pushButton_Start_Loop->click();
            stopped = true;
        });
    });
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(waitFor([&] { return stopped; }));
    QCOMPARE(runningAfterRestart, 1);
    QVERIFY(f.settle());
    // The old pass's B would come 400 ms after its A.
    QCOMPARE(names(f.frames(700)), QString("A A"));
    QVERIFY(!f.loop().isRunning());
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
    bool removed = false;
    f.afterNextSendRow([&] {
        emit f.watch_->portRemoved(f.pty.slavePath());
        removed = true;
    });
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(waitFor([&] { return removed; }));
    QVERIFY(f.settle());
    // B would come 200 ms after A left.
    QCOMPARE(names(f.frames(500)), QString("A"));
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
    f.afterNextSendRow([&] { f.closeDevice(); });
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(waitFor([&] { return !f.loop().isRunning(); }));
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
    QTRY_VERIFY_WITH_TIMEOUT(!f.w->part<ui::LoopRunner>().isRunning(), 10000);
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
    // The pass goes on while the two quit boxes are answered: B is due long after they have
    // been, however slowly the machine shows them.
    prepare(f, "1500", "0", {"0A0A", "0B0B"});
    f.w->show();
    boxes.queueAnswer(QMessageBox::Yes); // "Do you want to quit?"
    boxes.queueAnswer(QMessageBox::No);  // "Do you want to save your command?"
    bool closed = false;
    bool asked = false;
    f.afterNextSendRow([&] {
        closed = f.w->close();
        asked = true;
    });
    f.w->ui->pushButton_Start_Loop->click();
    QVERIFY(waitFor([&] { return asked; }));
    QVERIFY(closed);
    QVERIFY(!f.loop().isRunning());
    QVERIFY(!f.loop().passActive());
    QVERIFY(f.settle());
    // B would come 1.5 s after A left.
    QCOMPARE(names(f.frames(2000)), QString("A"));
}

QTEST_MAIN(TestLoop)
#include "tst_loop.moc"
