// Send One and Send All with a pty as the device: the bytes on the wire, the Send rows logged,
// the messages, and what happens when the port does not take the bytes.

#include "sendfixture.h"
#include "serial/seriallink.h"
#include "support/modalcatcher.h"
#include "ui/portpanel.h"
#include "ui/sender.h"

#include <QMetaObject>
#include <QSignalSpy>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

namespace {
// 01 03 00 00 00 01 framed with the default start bytes, with and without the CRC.
const char *const kReadWithCrc = "5AA508010300000001840A";
const char *const kReadNoCrc = "5AA506010300000001";
} // namespace

class TestSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }

    void sendOneSendsItsOwnRow_data();
    void sendOneSendsItsOwnRow();
    void sendRowOutsideTableSendsNothing();
    void sendAllGathersCheckedRows();
    void sendAllLogsFramesWhole();
    void badStartBytesToldAtEveryAction_data();
    void badStartBytesToldAtEveryAction();
    void rowWithoutFrame();
    void portClosed_data();
    void portClosed();
    void nothingChecked();
    void crcBoxTakesEffectAtNextSend();
    void sendAllClickedAgainWhileItsBytesLeave();
    void sendAllHasNoFixedLimit();
    void deviceThatNeverReads();
    void failingWrite_data();
    void failingWrite();
};

void TestSend::sendOneSendsItsOwnRow_data()
{
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("CRC on") << true << bytesOf(kReadWithCrc);
    QTest::newRow("CRC off") << false << bytesOf(kReadNoCrc);
}

void TestSend::sendOneSendsItsOwnRow()
{
    QFETCH(bool, crc);
    QFETCH(QByteArray, frame);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(crc);
    f.setRow(0, "01", "03", "00 00 00 01", false); // unchecked: Send One does not care
    f.setRow(4, "01", "06", "00 10 00 FF", true);
    f.table()->setCurrentCell(4, 2); // another row is current: the button still sends its own

    f.clickSend(0);

    QCOMPARE(f.wire(frame.size()).toHex(), frame.toHex());
    QVERIFY(f.settle());
    QCOMPARE(f.sentRows(), QStringList{QString::fromLatin1(frame.toHex().toUpper())});
    QCOMPARE(f.wire(1, 100), QByteArray()); // and nothing more
    QCOMPARE(boxes.count(), 0);
}

void TestSend::sendRowOutsideTableSendsNothing()
{
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.setRow(2, "01", "03", "00 00 00 01", false);

    // A row that is gone (a Send button whose row was removed): nothing is sent or asked.
    auto &sender = f.w->part<ui::Sender>();
    sender.sendRow(-1);
    sender.sendRow(f.table()->rowCount());
    QCOMPARE(f.wire(1, 200), QByteArray());
    QCOMPARE(boxes.count(), 0);

    sender.sendRow(2);
    // Anything the rows that are gone had sent would come first.
    QCOMPARE(f.wire(11).toHex(), bytesOf(kReadWithCrc).toHex());
    QVERIFY(f.settle());
    QCOMPARE(f.wire(1, 100), QByteArray());
}

void TestSend::sendAllGathersCheckedRows()
{
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    f.setRow(0, "01", "03", "00 00 00 01", true);
    f.setRow(1, "02", "", "AA", true);
    f.setRow(2, "03", "", "BB", false); // unchecked between: not sent
    f.setRow(3, "04", " ", "\"hi\"", true);
    f.setRow(5, "01", "0", " 03", true); // odd digits at a blank: left out silently

    QSignalSpy writes(f.w->part<serial::SerialLink>().port(), &QSerialPort::bytesWritten);
    f.w->ui->pushButton_SendAll->click();

    const QByteArray expected =
        bytesOf(kReadNoCrc) + bytesOf("5AA50202AA") + bytesOf("5AA503046869");
    QCOMPARE(f.wire(expected.size()).toHex(), expected.toHex());
    QVERIFY(f.settle());
    QCOMPARE(f.sentRows(), (QStringList{kReadNoCrc, "5AA50202AA", "5AA503046869"}));
    QCOMPARE(f.wire(1, 100), QByteArray());
    // One write: the port reports the whole run taken at once.
    QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 1, 10000);
    QCOMPARE(writes.at(0).at(0).toLongLong(), qint64(expected.size()));
    QCOMPARE(boxes.count(), 0);
}

void TestSend::sendAllLogsFramesWhole()
{
    // A register write of 0x5AA5: its payload holds the start bytes, yet it is one frame and
    // one Send row; the frame after it keeps its own row.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.setRow(0, "01", "0600", "01 5A A5", true);
    f.setRow(1, "01", "0300", "01 00 01", true);
    f.w->ui->pushButton_SendAll->click();

    const QStringList frames{"5AA508010600015AA522D1", "5AA508010300010001D5CA"};
    const QByteArray run = bytesOf(qPrintable(frames.join(QString())));
    QCOMPARE(f.wire(run.size()).toHex(), run.toHex());
    QVERIFY(f.settle());
    QCOMPARE(f.sentRows(), frames);
    QCOMPARE(f.wire(1, 100), QByteArray());
    QCOMPARE(boxes.count(), 0);
}

void TestSend::badStartBytesToldAtEveryAction_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("Send One") << false;
    QTest::newRow("Send All") << true;
}

void TestSend::badStartBytesToldAtEveryAction()
{
    // A malformed start-bytes text is told at every click that builds frames, however often
    // it was told: the frames go out with the fallback start bytes (A5 5A). A Send All over
    // two rows tells it once.
    QFETCH(bool, all);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    f.w->ui->lineEdit_SBytes->setText("5A,A5");
    f.setRow(0, "0A", "", "", true);
    f.setRow(1, "0B", "", "", true);
    const QByteArray run = all ? bytesOf("A55A010AA55A010B") : bytesOf("A55A010A");
    for (int click = 1; click <= 3; ++click) {
        if (all)
            f.w->ui->pushButton_SendAll->click();
        else
            f.clickSend(0);
        QCOMPARE(boxes.count(), click);
        QCOMPARE(boxes.last().text, QString("Startbytes Length error"));
        // A click that sent more would show here, or at the next click.
        QCOMPARE(f.wire(run.size()).toHex(), run.toHex());
    }
    QVERIFY(f.settle());
    QCOMPARE(f.sentRows().size(), all ? 6 : 3);
    QCOMPARE(f.wire(1, 100), QByteArray());
}

void TestSend::rowWithoutFrame()
{
    // The row Send All skips silently tells its error when sent on its own.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.setRow(0, "01", "0", " 03", true);
    f.clickSend(0);
    QCOMPARE(boxes.texts(), QStringList{"Error1 command!"});
    f.w->ui->pushButton_SendAll->click();
    QCOMPARE(boxes.texts(), (QStringList{"Error1 command!", "Not thing to send!"}));
    QCOMPARE(f.wire(1, 200), QByteArray());
    QVERIFY(f.sentRows().isEmpty());
}

void TestSend::portClosed_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("Send One") << false;
    QTest::newRow("Send All") << true;
}

void TestSend::portClosed()
{
    QFETCH(bool, all);
    SendFixture f;
    ModalCatcher boxes;
    f.setRow(0, "01", "03", "00 00 00 01", true);
    if (all)
        f.w->ui->pushButton_SendAll->click();
    else
        f.clickSend(0);
    QCOMPARE(boxes.texts(), QStringList{"Please open the Com Port!"});
    QVERIFY(f.sentRows().isEmpty());
}

void TestSend::nothingChecked()
{
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.setRow(0, "01", "03", "00 00 00 01", false);
    f.w->ui->pushButton_SendAll->click();
    QCOMPARE(boxes.texts(), QStringList{"Not thing to send!"});
    QCOMPARE(f.wire(1, 200), QByteArray());
}

void TestSend::crcBoxTakesEffectAtNextSend()
{
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.setRow(0, "01", "03", "00 00 00 01", true);
    f.clickSend(0);
    QCOMPARE(f.wire(11).toHex(), bytesOf(kReadWithCrc).toHex());

    f.w->ui->checkBox_CRC_EN->setChecked(false);
    f.w->ui->pushButton_SendAll->click();
    QCOMPARE(f.wire(9).toHex(), bytesOf(kReadNoCrc).toHex());

    f.w->ui->checkBox_CRC_EN->setChecked(true);
    f.clickSend(0);
    QCOMPARE(f.wire(11).toHex(), bytesOf(kReadWithCrc).toHex());
    QVERIFY(f.settle());
    QCOMPARE(f.sentRows(), (QStringList{kReadWithCrc, kReadNoCrc, kReadWithCrc}));
    QCOMPARE(f.wire(1, 100), QByteArray());
}

void TestSend::sendAllClickedAgainWhileItsBytesLeave()
{
    // Send All hands its frames to the port and returns; clicks that come while they leave each
    // send the checked rows again, every run whole and in order, every frame one Send row.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    f.setRow(0, "0A", "", "", true);
    f.setRow(1, "0B", "", "", true);
    f.setRow(2, "0C", "", "", true);
    QMetaObject::invokeMethod(f.w->ui->pushButton_SendAll, "click", Qt::QueuedConnection);
    QMetaObject::invokeMethod(f.w->ui->pushButton_SendAll, "click", Qt::QueuedConnection);
    f.w->ui->pushButton_SendAll->click();

    const QByteArray run = bytesOf("5AA5010A5AA5010B5AA5010C");
    QCOMPARE(f.wire(3 * run.size()).toHex(), (run + run + run).toHex());
    QVERIFY(f.settle());
    QCOMPARE(f.sentRows().size(), 9);
    QCOMPARE(f.sentRows().mid(6), (QStringList{"5AA5010A", "5AA5010B", "5AA5010C"}));
    QCOMPARE(f.wire(1, 100), QByteArray());
    QCOMPARE(boxes.count(), 0);
}

void TestSend::sendAllHasNoFixedLimit()
{
    // Far more than 4096 bytes, and frames over 512 bytes: all go out, every frame logged.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    const int rows = 12;
    QByteArray expected = f.setLongRows(rows, 600, 1);
    f.w->ui->pushButton_SendAll->click();
    QCOMPARE(f.wire(expected.size()).toHex(), expected.toHex());
    QVERIFY(f.settle());
    const QStringList logged = f.sentRows();
    QCOMPARE(logged.size(), rows);
    QCOMPARE(logged.join(QString()), QString::fromLatin1(expected.toHex().toUpper()));
    QCOMPARE(boxes.count(), 0);
}

void TestSend::deviceThatNeverReads()
{
    // The device stops reading and the line fills up: after the wait the user is told, only
    // frames that left are logged, and nothing the port took is thrown away: once the device
    // reads again, the whole run arrives and every frame is logged, in order.
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.w->ui->checkBox_CRC_EN->setChecked(false);
    const QByteArray run = f.setLongRows(40, 2000);
    // The line is already full when the run is written (filled through a second handle on the
    // port), so nothing of it can leave until the device reads.
    f.holdDevice(true);
    QByteArray filler;
    {
        const int fd = ::open(QFile::encodeName(f.pty.slavePath()).constData(),
                              O_WRONLY | O_NONBLOCK | O_NOCTTY);
        QVERIFY(fd >= 0);
        const QByteArray chunk(1024, '\0');
        ssize_t n;
        while ((n = ::write(fd, chunk.constData(), size_t(chunk.size()))) > 0)
            filler.append(chunk.constData(), int(n));
        ::close(fd);
    }
    QVERIFY(!filler.isEmpty());
    f.w->ui->pushButton_SendAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 15000);
    QVERIFY2(boxes.last().text.startsWith("Send failed: the device is not reading; "),
             qPrintable(boxes.last().text));
    const int loggedEarly = f.sentRows().size();
    QCOMPARE(loggedEarly, 0);
    QVERIFY(f.w->part<ui::PortPanel>().isOpen());

    f.holdDevice(false);
    QCOMPARE(f.wire(filler.size() + run.size()).toHex(), (filler + run).toHex());
    QTRY_COMPARE_WITH_TIMEOUT(f.sentRows().size(), 40, 10000);
    QCOMPARE(f.sentRows().join(QString()), QString::fromLatin1(run.toHex().toUpper()));
    QCOMPARE(boxes.count(), 1);
}

void TestSend::failingWrite_data()
{
    QTest::addColumn<bool>("all");
    QTest::newRow("Send One") << false;
    QTest::newRow("Send All") << true;
}

void TestSend::failingWrite()
{
    // The device end goes away under an open port; the write is reported, nothing is logged
    // as sent and the dead port is closed.
    QFETCH(bool, all);
    SendFixture f;
    ModalCatcher boxes;
    QVERIFY(f.openPort());
    f.setRow(0, "01", "03", "00 00 00 01", true);
    f.closeDevice();
    if (all)
        f.w->ui->pushButton_SendAll->click();
    else
        f.clickSend(0);
    qDebug() << boxes.texts();
    QTRY_VERIFY(!f.w->part<ui::PortPanel>().isOpen());
    QVERIFY(f.sentRows().isEmpty());
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.startsWith("Send failed"), qPrintable(boxes.last().text));
    QCOMPARE(f.w->ui->pushButton_OpenCom->text(), QString("Open Com Port"));
}

QTEST_MAIN(TestSend)
#include "tst_send.moc"
