// Loop sending with a pty as the device: what goes out in which order and roughly when, the two
// modes, stopping, the controls, refusing a start while a stopped pass still runs, and a port
// that goes away. Timing is checked loosely here; bench/loop_timing measures it.

#include "sendfixture.h"
#include "support/modalcatcher.h"

#include <QLineEdit>
#include <QTimer>
#include <QtTest>

namespace {
// Frames without CRC: A = 5A A5 02 0A 0A, B = 5A A5 02 0B 0B.
const QByteArray kA = QByteArray::fromHex("5AA5020A0A");
const QByteArray kB = QByteArray::fromHex("5AA5020B0B");

QList<QWidget *> loopLockedControls(Dialog &w)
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
    void groupedMode_data();
    void groupedMode();
    void stopInsidePass_data();
    void stopInsidePass();
    void controlsWhileLooping();
    void startRefusedWhileStoppedPassRuns();
    void refusedStarts_data();
    void refusedStarts();
    void emptiedListEndsLoop();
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
        stoppedInsidePass = !f.w->timer2->isActive() && f.w->loopRunning == 1;
        f.w->ui->pushButton_Start_Loop->click();
    });
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(names(f.frames(900)), QString("A"));
    QVERIFY(stoppedInsidePass);
    QCOMPARE(f.w->loopRunning, 0);
    QVERIFY(!f.w->timer2->isActive());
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

void TestLoop::startRefusedWhileStoppedPassRuns()
{
    // Stop and start handled in one go inside a pass's wait: the stopped pass has not returned
    // yet, so the start is refused rather than letting that pass run on with new commands.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "400", "0", {"0A0A", "0B0B"});
    int runningAfterRestart = -1;
    f.afterNextFrame(50, [&] {
        f.w->ui->pushButton_Start_Loop->click(); // stop
        f.w->ui->pushButton_Start_Loop->click(); // start again at once: refused
        runningAfterRestart = f.w->loopRunning;
    });
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(names(f.frames(900)), QString("A"));
    QCOMPARE(runningAfterRestart, 0);
    QCOMPARE(f.w->loopRunning, 0);
    QVERIFY(!f.w->timer2->isActive());
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    for (QWidget *control : loopLockedControls(*f.w))
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));

    // Once that pass has returned, a start works.
    f.afterNextFrame(50, [&] { f.w->ui->pushButton_Start_Loop->click(); });
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(f.w->loopRunning, 1);
    QCOMPARE(names(f.frames(600)), QString("A"));
    QCOMPARE(f.w->loopRunning, 0);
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
    QCOMPARE(f.w->loopRunning, 0);
    QVERIFY(!f.w->timer2->isActive());
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    QVERIFY(f.w->ui->pushButton_SendAll->isEnabled());
}

void TestLoop::emptiedListEndsLoop()
{
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, "100", "50", {"0A0B"});
    f.w->ui->pushButton_Start_Loop->click();
    f.w->loopList.clear();
    QTRY_COMPARE(boxes.texts(), QStringList{"No thing to loop"});
    QCOMPARE(f.w->loopRunning, 0);
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
    QCOMPARE(f.wire(1, 200), QByteArray());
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
    QCOMPARE(f.w->loopRunning, 0);
    QVERIFY(!f.w->serialPort->isOpen());
    QVERIFY(!f.w->timer2->isActive());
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
    QCOMPARE(f.w->loopRunning, 0);
    QVERIFY(!f.w->serialPort->isOpen());
    QVERIFY(!f.w->timer2->isActive());
    QCOMPARE(f.sentRows(), QStringList{"5AA5020A0A"});
    QCOMPARE(f.w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
}

void TestLoop::writeFailureInsidePassEndsLoop()
{
    // The device end is gone the moment a pass writes: the pass reports it once, logs nothing,
    // ends the loop and closes the port.
    QFETCH(QString, interval);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    prepare(f, interval, "10000", {"0A0A", "++100", "0B0B"});
    f.w->ui->pushButton_Start_Loop->click();
    QCOMPARE(f.w->loopRunning, 1);
    f.closeDevice();
    QVERIFY(QMetaObject::invokeMethod(f.w.get(), "Timer2_Out_Event", Qt::DirectConnection));
    QCOMPARE(f.w->loopRunning, 0);
    QVERIFY(!f.w->serialPort->isOpen());
    QVERIFY(!f.w->timer2->isActive());
    QVERIFY(f.sentRows().isEmpty());
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.startsWith("Send failed"), qPrintable(boxes.last().text));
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
    QCOMPARE(f.w->loopRunning, 0);
    QVERIFY(!f.w->timer2->isActive());
}

QTEST_MAIN(TestLoop)
#include "tst_loop.moc"
