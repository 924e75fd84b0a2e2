// The simulated device (PORTOLAN_SIM) with the window: it shows up in the port box, answers
// frames (register map, echo), checks CRCs, splits answers, adds stray bytes, spoils CRCs,
// leaves a frame unanswered, floods, talks on its own, writes time stamps, and its port goes
// away with it. Its latency and wrong answers are measured on the port directly.

#include "app/dialog.h"
#include "codec/framecodec.h"
#include "serial/platform/linuxplatform.h"
#include "serial/virtualports.h"
#include "support/modalcatcher.h"
#include "support/simdevice.h"
#include "support/testwindow.h"
#include "ui/framesettings.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"
#include "ui/sender.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

/// A frame with CRC around a payload given as hex, as hex text without the trailing blank.
QString answerFrame(const QString &payloadHex)
{
    const QByteArray payload = QByteArray::fromHex(payloadHex.toLatin1());
    QByteArray frame = QByteArray::fromHex("5AA5");
    frame.append(char(payload.size() + 2));
    frame += payload;
    const quint16 crc = codec::crc16(payload);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return QString::fromLatin1(frame.toHex(' ').toUpper());
}

/// The same frame as answerFrame with both CRC bytes inverted, as --bad-crc spoils it.
QString spoiledAnswerFrame(const QString &payloadHex)
{
    QByteArray frame = QByteArray::fromHex(answerFrame(payloadHex).toLatin1());
    frame[frame.size() - 1] = char(~frame.at(frame.size() - 1));
    frame[frame.size() - 2] = char(~frame.at(frame.size() - 2));
    return QString::fromLatin1(frame.toHex(' ').toUpper());
}

/// The clock the device stamps the frames it reads with (CLOCK_MONOTONIC), in microseconds:
/// one clock for every process of the machine.
qint64 monotonicMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

/// The test's own end of a device's port, opened raw: writes frames and stamps each frame that
/// comes back with the moment the read that completed it returned.
class PortLine
{
public:
    struct Arrival
    {
        QByteArray frame;
        qint64 at = 0; ///< monotonicMicroseconds()
    };

    explicit PortLine(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (m_fd < 0)
            return;
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(m_fd, TCSANOW, &tio);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { onReadable(); });
    }
    ~PortLine()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PortLine(const PortLine &) = delete;
    PortLine &operator=(const PortLine &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    /// Writes the frames around `payloads` (hex) in one write, as a grouped write sends them;
    /// returns the clock read just before, or -1 when not all bytes went.
    qint64 write(const QStringList &payloads)
    {
        QByteArray bytes;
        for (const QString &payload : payloads)
            bytes += codec::frameOf(QByteArray::fromHex(payload.toLatin1()),
                                    codec::kDefaultStartBytes, true);
        const qint64 before = monotonicMicroseconds();
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size() ? before : -1;
    }

    const QVector<Arrival> &arrivals() const { return m_arrivals; }
    QStringList frames() const
    {
        QStringList hex;
        for (const Arrival &a : m_arrivals)
            hex << QString::fromLatin1(a.frame.toHex(' ').toUpper());
        return hex;
    }

private:
    void onReadable()
    {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_fd, chunk, sizeof chunk)) > 0) {
            const qint64 now = monotonicMicroseconds();
            m_pending.append(chunk, int(n));
            // Answers only come here: each starts with the start bytes and its length byte.
            while (m_pending.size() >= 3 && m_pending.size() >= quint8(m_pending.at(2)) + 3) {
                const int size = quint8(m_pending.at(2)) + 3;
                m_arrivals.append(Arrival{m_pending.left(size), now});
                m_pending.remove(0, size);
            }
        }
    }

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_pending;
    QVector<Arrival> m_arrivals;
};

} // namespace

class TestSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void badCrcGetsNoAnswer();
    void floodArrivesWhole();
    void timestamps();
    void talksWhileAnswering();
    void latency_data();
    void latency();
    void wrongAnswers_data();
    void wrongAnswers();
    void refusesBadValues_data();
    void refusesBadValues();
    void portGoesAwayWithTheDevice();

private:
    /// Starts the device with `args` under `name` and a window on the real port list and
    /// watch, with the device's port opened.
    bool startDevice(QProcess &sim, const QString &name, const QStringList &args);
    std::unique_ptr<TestDialog> openWindow(const QString &name);
    static QStringList receiveRows(const TestDialog &w);
    /// The flood's frames, in order: order F1, a 28-bit sequence number counting from 0 in
    /// seven-bit bytes, and the CRC.
    static void checkFloodFrames(const QStringList &rows);

    QTemporaryDir m_runtime;
    QString m_folder;
    QString m_simPath;
};

void TestSim::initTestCase()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    m_simPath = qEnvironmentVariable("PORTOLAN_SIM");
    if (m_simPath.isEmpty() || !QFileInfo(m_simPath).isExecutable())
        QSKIP("PORTOLAN_SIM does not name the simulated device");
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    m_folder = serial::virtualPortFolder();
}

bool TestSim::startDevice(QProcess &sim, const QString &name, const QStringList &args)
{
    return startSimDevice(sim, m_simPath, name, args);
}

std::unique_ptr<TestDialog> TestSim::openWindow(const QString &name)
{
    auto w = std::make_unique<TestDialog>(std::make_unique<LinuxPortList>(m_folder));
    w->part<ui::PortPanel>().scanTimer()->stop();
    w->part<ui::PortPanel>().refreshPortList();
    const int index = w->ui->comboBox_Comm->findText(name);
    if (index < 0)
        return w;
    w->ui->comboBox_Comm->setCurrentIndex(index);
    w->ui->pushButton_OpenCom->click();
    return w;
}

void TestSim::checkFloodFrames(const QStringList &rows)
{
    for (int i = 0; i < rows.size(); ++i) {
        const QByteArray frame = QByteArray::fromHex(rows.at(i).toLatin1());
        QCOMPARE(frame.size(), 11);
        QCOMPARE(frame.left(4), QByteArray::fromHex("5AA508F1"));
        int sequence = 0;
        for (int k = 4; k < 8; ++k)
            sequence = sequence << 7 | (frame.at(k) & 0x7F);
        QCOMPARE(sequence, i);
        QCOMPARE(codec::frameOf(frame.mid(3, 6), codec::kDefaultStartBytes, true), frame);
    }
}

QStringList TestSim::receiveRows(const TestDialog &w)
{
    const QString type = QStringLiteral("Receive ");
    QStringList rows;
    for (const QString &row : loggedRows(w)) {
        if (row.startsWith(type))
            rows << row.mid(type.size());
    }
    return rows;
}

void TestSim::answers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVector<int>>("rowsAfter"); // rows shown once each command is answered

    QTest::newRow("read registers")
        << QStringList{} << QStringList{"01 03 00 02 00 02"}
        << QStringList{answerFrame("01 03 04 00 02 00 03")} << QVector<int>{1};
    QTest::newRow("write, then read back")
        << QStringList{} << QStringList{"07 06 00 05 12 34", "07 03 00 05 00 01"}
        << QStringList{answerFrame("07 06 00 05 12 34"), answerFrame("07 03 02 12 34")}
        << QVector<int>{1, 2};
    QTest::newRow("read outside the registers")
        << QStringList{} << QStringList{"01 03 00 3F 00 02"} << QStringList{answerFrame("01 83 02")}
        << QVector<int>{1};
    QTest::newRow("echo") << QStringList{} << QStringList{"\"hello\""}
                          << QStringList{answerFrame("68 65 6C 6C 6F")} << QVector<int>{1};
    QTest::newRow("answers in pieces") << QStringList{"--split"} << QStringList{"AA BB CC"}
                                       << QStringList{answerFrame("AA BB CC")} << QVector<int>{1};
    // A stray byte after every second answer stays with that answer's row.
    QTest::newRow("stray bytes") << QStringList{"--stray", "2"} << QStringList{"11", "22", "33"}
                                 << QStringList{answerFrame("11"), answerFrame("22") + " EE",
                                                answerFrame("33")}
                                 << QVector<int>{1, 2, 3};
    QTest::newRow("bad CRC in every second answer")
        << QStringList{"--bad-crc", "2"} << QStringList{"11", "22", "33", "44"}
        << QStringList{answerFrame("11"), spoiledAnswerFrame("22"), answerFrame("33"),
                       spoiledAnswerFrame("44")}
        << QVector<int>{1, 2, 3, 4};
    QTest::newRow("the second frame unanswered")
        << QStringList{"--no-answer", "2"} << QStringList{"11", "22", "33"}
        << QStringList{answerFrame("11"), answerFrame("33")} << QVector<int>{1, 1, 2};
}

void TestSim::answers()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, rows);
    QFETCH(QVector<int>, rowsAfter);

    QProcess sim;
    QVERIFY(startDevice(sim, "answers", args));
    std::unique_ptr<TestDialog> w = openWindow("answers");
    QVERIFY(w->part<ui::PortPanel>().isOpen());
    ModalCatcher boxes;
    // One answer at a time: each command goes once the answers before it are shown whole.
    for (int i = 0; i < commands.size(); ++i) {
        w->part<ui::Sender>().sendCommand(commands.at(i));
        QTRY_COMPARE(receiveRows(*w), rows.mid(0, rowsAfter.at(i)));
    }
    QTRY_COMPARE(receiveRows(*w), rows);
    QCOMPARE(boxes.count(), 0);
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

void TestSim::badCrcGetsNoAnswer()
{
    QProcess sim;
    QVERIFY(startDevice(sim, "crc", {}));
    std::unique_ptr<TestDialog> w = openWindow("crc");
    QVERIFY(w->part<ui::PortPanel>().isOpen());
    // Frames without CRC: the device's check fails. "CRC Enable" is read as a send action begins.
    w->ui->checkBox_CRC_EN->setChecked(false);
    w->part<ui::FrameSettings>().beginAction();
    w->part<ui::Sender>().sendCommand("01 02 03 04");
    QTest::qWait(300);
    QCOMPARE(receiveRows(*w), QStringList());
    w->ui->checkBox_CRC_EN->setChecked(true);
    w->part<ui::FrameSettings>().beginAction();
    w->part<ui::Sender>().sendCommand("01 02 03 04");
    QTRY_COMPARE(receiveRows(*w), QStringList{answerFrame("01 02 03 04")});
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

void TestSim::floodArrivesWhole()
{
    // 2000 frames at the 1382400 bit/s line rate: every one logged once, in order, whole.
    QProcess sim;
    QVERIFY(startDevice(sim, "flood", {"--flood", "2000", "--rate", "138240"}));
    std::unique_ptr<TestDialog> w = openWindow("flood");
    QVERIFY(w->part<ui::PortPanel>().isOpen());
    w->part<ui::Sender>().sendCommand("01");
    QTRY_COMPARE_WITH_TIMEOUT(receiveRows(*w).size(), 2000, 10000);
    checkFloodFrames(receiveRows(*w));
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

void TestSim::timestamps()
{
    // Each stamp is the moment the device read its frame, on the clock this test reads too: after
    // the send began and before its answer was seen here. The second send waits 100 ms after the
    // first answer was seen, so the stamps lie at least that far apart however late either
    // process ran.
    QTemporaryDir dir;
    const QString file = dir.path() + "/stamps.txt";
    QProcess sim;
    QVERIFY(startDevice(sim, "stamps", {"--timestamps", file}));
    std::unique_ptr<TestDialog> w = openWindow("stamps");
    QVERIFY(w->part<ui::PortPanel>().isOpen());
    const qint64 firstSent = monotonicMicroseconds();
    w->part<ui::Sender>().sendCommand("01");
    QTRY_COMPARE(receiveRows(*w).size(), 1);
    const qint64 firstAnswered = monotonicMicroseconds();
    QTest::qWait(100);
    const qint64 secondSent = monotonicMicroseconds();
    w->part<ui::Sender>().sendCommand("02 03");
    QTRY_COMPARE(receiveRows(*w).size(), 2);
    const qint64 secondAnswered = monotonicMicroseconds();
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    QFile stamps(file);
    QVERIFY(stamps.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = stamps.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const qint64 first = lines.at(0).split(' ').at(0).toLongLong();
    const qint64 second = lines.at(1).split(' ').at(0).toLongLong();
    const auto within = [](qint64 stamp, qint64 from, qint64 to) {
        return QString("%1 us after the send, %2 us before the answer was seen")
            .arg(stamp - from)
            .arg(to - stamp)
            .toUtf8();
    };
    QVERIFY2(firstSent <= first && first <= firstAnswered,
             within(first, firstSent, firstAnswered).constData());
    QVERIFY2(secondSent <= second && second <= secondAnswered,
             within(second, secondSent, secondAnswered).constData());
    QVERIFY2(second - first >= 100000, qPrintable(QString::number(second - first)));
    QCOMPARE(QString(lines.at(0).mid(lines.at(0).indexOf(' ') + 1)), answerFrame("01"));
    QCOMPARE(QString(lines.at(1).mid(lines.at(1).indexOf(' ') + 1)), answerFrame("02 03"));
}

void TestSim::talksWhileAnswering()
{
    // --talk 40: unsolicited frames (numbered like flood frames, from 0) keep coming, and a
    // command in between is still answered.
    QProcess sim;
    QVERIFY(startDevice(sim, "talk", {"--talk", "40"}));
    std::unique_ptr<TestDialog> w = openWindow("talk");
    QVERIFY(w->part<ui::PortPanel>().isOpen());
    ModalCatcher boxes;
    QTRY_VERIFY(receiveRows(*w).size() >= 2);
    w->part<ui::Sender>().sendCommand("01 03 00 02 00 02");
    const QString answer = answerFrame("01 03 04 00 02 00 03");
    QTRY_VERIFY(receiveRows(*w).contains(answer));
    QTRY_VERIFY(receiveRows(*w).size() >= 6); // it goes on talking after the answer
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    QStringList rows = receiveRows(*w);
    QCOMPARE(rows.count(answer), 1);
    rows.removeAll(answer);
    checkFloodFrames(rows);
    QCOMPARE(boxes.count(), 0);
}

void TestSim::latency_data()
{
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<QList<QStringList>>("writes"); // each a grouped write of payloads
    QTest::addColumn<int>("gapMs");                 // between the writes
    QTest::addColumn<QStringList>("answers");       // payloads, in order

    QTest::newRow("one command") << 200 << QList<QStringList>{{"01 03 00 02 00 01"}} << 0
                                 << QStringList{"01 03 02 00 02"};
    QTest::newRow("grouped write of four")
        << 200 << QList<QStringList>{{"11", "22 33", "07 06 00 05 12 34", "07 03 00 05 00 01"}} << 0
        << QStringList{"11", "22 33", "07 06 00 05 12 34", "07 03 02 12 34"};
    // The second frame comes in while the first answer waits: it gets its own full wait.
    QTest::newRow("a second write during the wait")
        << 300 << QList<QStringList>{{"11"}, {"22"}} << 150 << QStringList{"11", "22"};
}

void TestSim::latency()
{
    // Every answer arrives here at least the latency after its command was written (never
    // early; a busy machine may only make it later). The answers of one grouped write wait
    // side by side: they arrive close together, not a latency apart.
    QFETCH(int, latencyMs);
    QFETCH(QList<QStringList>, writes);
    QFETCH(int, gapMs);
    QFETCH(QStringList, answers);

    QProcess sim;
    QVERIFY(startDevice(sim, "latency", {"--latency", QString::number(latencyMs)}));
    PortLine line(m_folder + "/latency");
    QVERIFY(line.isOpen());
    QVector<qint64> writtenAt; // per answer: when its command's write began
    QVector<int> firstOfWrite; // per write: the index of its first answer
    for (int i = 0; i < writes.size(); ++i) {
        if (i > 0)
            QTest::qWait(gapMs);
        const qint64 at = line.write(writes.at(i));
        QVERIFY(at >= 0);
        firstOfWrite << writtenAt.size();
        writtenAt.insert(writtenAt.size(), writes.at(i).size(), at);
    }
    QStringList expected;
    for (const QString &answer : answers)
        expected << answerFrame(answer);
    QTRY_COMPARE_WITH_TIMEOUT(line.frames(), expected, 10000);
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    const QVector<PortLine::Arrival> &arrivals = line.arrivals();
    for (int i = 0; i < arrivals.size(); ++i) {
        const qint64 waited = arrivals.at(i).at - writtenAt.at(i);
        QVERIFY2(waited >= latencyMs * qint64{1000},
                 qPrintable(QString("answer %1 came %2 us after its write").arg(i).arg(waited)));
    }
    firstOfWrite << arrivals.size();
    for (int w = 0; w + 1 < firstOfWrite.size(); ++w) {
        const int first = firstOfWrite.at(w);
        const int last = firstOfWrite.at(w + 1) - 1;
        const qint64 spread = arrivals.at(last).at - arrivals.at(first).at;
        // One after another's wait would spread them by (count - 1) latencies.
        QVERIFY2(
            spread < qint64{last - first} * latencyMs * 1000 / 2 + 1,
            qPrintable(QString("the answers of write %1 came %2 us apart").arg(w).arg(spread)));
    }
}

void TestSim::wrongAnswers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("commands"); // payloads, in one grouped write
    QTest::addColumn<QStringList>("answers");  // payloads, in order

    // A wrong answer is the illegal-address exception reply: unit, function code with its top
    // bit flipped, 02. The device still does what it was asked (the write is written).
    QTest::newRow("every third answer")
        << QStringList{"--wrong", "3"}
        << QStringList{"01 03 00 02 00 01", "11", "01 03 00 02 00 01", "22 33", "44",
                       "07 06 00 05 12 34", "55", "07 03 00 05 00 01"}
        << QStringList{"01 03 02 00 02", "11", "01 83 02",      "22 33", "44",
                       "07 86 02",       "55", "07 03 02 12 34"};
    QTest::newRow("every answer, exception and short ones too")
        << QStringList{"--wrong", "1"} << QStringList{"01 03 00 3F 00 02", "11 22 33", "11", ""}
        << QStringList{"01 03 02", "11 A2 02", "91", ""};
    // Answers are counted, not frames: the unanswered first frame does not count.
    QTest::newRow("unanswered frames do not count")
        << QStringList{"--wrong", "2", "--no-answer", "1"} << QStringList{"11", "22", "33", "44"}
        << QStringList{"22", "B3", "44"};
    QTest::newRow("late and wrong") << QStringList{"--wrong", "2", "--latency", "50"}
                                    << QStringList{"01 03 00 02 00 01", "01 03 00 02 00 01"}
                                    << QStringList{"01 03 02 00 02", "01 83 02"};
}

void TestSim::wrongAnswers()
{
    // Each answer is a whole frame with a good CRC (compared byte for byte); the wrong ones
    // differ in their payload only.
    QFETCH(QStringList, args);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, answers);

    QProcess sim;
    QVERIFY(startDevice(sim, "wrong", args));
    PortLine line(m_folder + "/wrong");
    QVERIFY(line.isOpen());
    QVERIFY(line.write(commands) >= 0);
    QStringList expected;
    for (const QString &answer : answers)
        expected << answerFrame(answer);
    QTRY_COMPARE(line.frames(), expected);
    QTest::qWait(100); // and nothing more
    QCOMPARE(line.frames(), expected);
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
}

void TestSim::refusesBadValues_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    const QString latency = "--latency needs a whole number of at least 0";
    const QString wrong = "--wrong needs a whole number of at least 1";
    QTest::newRow("negative latency") << QStringList{"--latency", "-1"} << latency;
    QTest::newRow("latency in words") << QStringList{"--latency", "soon"} << latency;
    QTest::newRow("latency with a unit") << QStringList{"--latency", "20ms"} << latency;
    QTest::newRow("wrong zero") << QStringList{"--wrong", "0"} << wrong;
    QTest::newRow("wrong negative") << QStringList{"--wrong", "-3"} << wrong;
    QTest::newRow("wrong in words") << QStringList{"--wrong", "third"} << wrong;
}

void TestSim::refusesBadValues()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    QProcess sim;
    sim.start(m_simPath, QStringList{"--exit-with-parent", "--name", "refused"} + args);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    QCOMPARE(QString::fromLocal8Bit(sim.readAllStandardError()).trimmed(),
             "portolan-sim: " + message);
    QVERIFY(sim.readAllStandardOutput().isEmpty()); // no port published
    QVERIFY(!QFileInfo(m_folder + "/refused").isSymLink());
}

void TestSim::portGoesAwayWithTheDevice()
{
    QProcess sim;
    QVERIFY(startDevice(sim, "leaving", {}));
    std::unique_ptr<TestDialog> w = openWindow("leaving");
    QVERIFY(w->part<ui::PortPanel>().isOpen());
    ModalCatcher boxes;
    sim.terminate(); // SIGTERM: the device removes its link on the way out
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY(!QFileInfo(m_folder + "/leaving").isSymLink());
    QTRY_VERIFY(!w->part<ui::PortPanel>().isOpen());
    QCOMPARE(w->ui->pushButton_OpenCom->text(), QStringLiteral("Open Com Port"));
    QTRY_COMPARE(w->ui->comboBox_Comm->findText("leaving"), -1);
    QCOMPARE(boxes.count(), 0);
}

QTEST_MAIN(TestSim)
#include "tst_sim.moc"
