// The frame settings: the Start Bytes field, its message, "CRC Enable", and the frames the
// sender builds with them.
#include "app/dialog.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "ui/framesettings.h"
#include "ui/messagelogview.h"
#include "ui/sender.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

class TestFrameSettings : public QObject
{
    Q_OBJECT

private slots:
    void startBytesField_data();
    void startBytesField();
    void badStartBytesToldOncePerText();
    void receivedRowsTellOncePerText();
    void startBytesHandedOnChange();
    void crcFlagAndBuildFrame();
    void textErrorsShowNothing();
};

void TestFrameSettings::startBytesField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("begin");
    QTest::addColumn<bool>("told");

    QTest::newRow("default") << "0x5A,0xA5" << QByteArray::fromHex("5AA5") << false;
    QTest::newRow("0x12,0x34") << "0x12,0x34" << QByteArray::fromHex("1234") << false;
    QTest::newRow("blank separator") << "0x12 0x34" << QByteArray::fromHex("1234") << false;
    QTest::newRow("too short") << "5A,A5" << QByteArray::fromHex("A55A") << true;
    QTest::newRow("too long") << "0x5A, 0xA5" << QByteArray::fromHex("A55A") << true;
    QTest::newRow("empty") << "" << QByteArray::fromHex("A55A") << true;
    // Non-ASCII text becomes several local 8-bit bytes and so overflows the 9-byte limit.
    QTest::newRow("non-ascii") << QString::fromUtf8("0x5A\xC3\xA9\xC3\xA9xA5")
                               << QByteArray::fromHex("A55A") << true;
}

void TestFrameSettings::startBytesField()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, begin);
    QFETCH(bool, told);

    TestDialog w;
    ModalCatcher boxes;
    w.ui->lineEdit_SBytes->setText(field);
    const QByteArray frame = w.part<ui::Sender>().buildFrame("01 03 00 00 00 01");
    QCOMPARE(frame.left(2).toHex(' '), begin.toHex(' '));
    QCOMPARE(frame.mid(2).toHex(' '), QByteArray("08 01 03 00 00 00 01 84 0a"));
    QCOMPARE(boxes.count(), told ? 1 : 0);
    if (told) {
        QCOMPARE(boxes.last().text, QString("Startbytes Length error"));
        QCOMPARE(boxes.last().title, QString("Message"));
    }
}

void TestFrameSettings::badStartBytesToldOncePerText()
{
    // Readings outside the user's clicks (receiving, loop passes) tell each malformed text once;
    // the clicks that send tell it every time (tst_send, tst_loop).
    TestDialog w;
    ModalCatcher boxes;
    auto &frame = w.part<ui::FrameSettings>();
    auto &sender = w.part<ui::Sender>();
    w.ui->lineEdit_SBytes->setText("5A,A5");
    QCOMPARE(frame.startBytes(), quint16(0x5AA5));
    QCOMPARE(boxes.count(), 1);
    // Further readings of the same text use the fallback without another box.
    QVERIFY(!sender.buildFrame("01").isEmpty());
    QCOMPARE(sender.buildFrame("02").left(2), QByteArray::fromHex("A55A"));
    QCOMPARE(boxes.count(), 1);

    // Another malformed text is told once again.
    w.ui->lineEdit_SBytes->setText("0x5A");
    QCOMPARE(frame.startBytes(), quint16(0x5AA5));
    QCOMPARE(frame.startBytes(), quint16(0x5AA5));
    QCOMPARE(boxes.count(), 2);

    // The field is read anew each time: fixing it takes effect with the next frame.
    w.ui->lineEdit_SBytes->setText("0x12,0x34");
    QCOMPARE(sender.buildFrame("02").left(2), QByteArray::fromHex("1234"));
    QCOMPARE(boxes.count(), 2);

    // Once a good text was read, typing the first bad text again is told again.
    w.ui->lineEdit_SBytes->setText("5A,A5");
    QVERIFY(!sender.buildFrame("03").isEmpty());
    QCOMPARE(boxes.texts(), (QStringList{"Startbytes Length error", "Startbytes Length error",
                                         "Startbytes Length error"}));
}

void TestFrameSettings::receivedRowsTellOncePerText()
{
    TestDialog w;
    ModalCatcher boxes;
    auto &frame = w.part<ui::FrameSettings>();
    frame.noteReceived(); // a good text tells nothing
    QCOMPARE(boxes.count(), 0);
    w.ui->lineEdit_SBytes->setText("5A,A5");
    for (int pass = 0; pass < 3; ++pass)
        frame.noteReceived();
    QCOMPARE(boxes.count(), 0); // never inside the receive pass: from the event loop
    QTRY_COMPARE(boxes.texts(), QStringList{"Startbytes Length error"});
    QTest::qWait(20);
    QCOMPARE(boxes.count(), 1);
    w.ui->lineEdit_SBytes->setText("0x5A,0xA5");
    frame.noteReceived();
    w.ui->lineEdit_SBytes->setText("5A,A5");
    frame.noteReceived(); // told again once a good text was framed with
    QTRY_COMPARE(boxes.count(), 2);
}

void TestFrameSettings::startBytesHandedOnChange()
{
    // What the link frames with follows the text as it is typed, without a box: a text being
    // typed passes through malformed states.
    TestDialog w;
    ModalCatcher boxes;
    auto &frame = w.part<ui::FrameSettings>();
    QSignalSpy handed(&frame, &ui::FrameSettings::startBytesChanged);
    w.ui->lineEdit_SBytes->setText("0x12,0x3");
    w.ui->lineEdit_SBytes->setText("0x12,0x34");
    QCOMPARE(handed.count(), 2);
    QCOMPARE(handed.at(0).at(0).value<quint16>(), quint16(0x5AA5)); // the fallback
    QCOMPARE(handed.at(1).at(0).value<quint16>(), quint16(0x3412));
    QCOMPARE(frame.currentStartBytes(), quint16(0x3412));
    QCOMPARE(boxes.count(), 0);
}

void TestFrameSettings::crcFlagAndBuildFrame()
{
    // "CRC Enable" is read when a send action begins, and the log's rows follow it from there.
    TestDialog w;
    ModalCatcher boxes;
    auto &frame = w.part<ui::FrameSettings>();
    auto &sender = w.part<ui::Sender>();
    QSignalSpy crc(&frame, &ui::FrameSettings::crcChanged);
    w.ui->checkBox_CRC_EN->setChecked(false);
    QCOMPARE(sender.buildFrame("01 03 00 00 00 01"), QByteArray::fromHex("5AA5080103000000"
                                                                         "01840A"));
    frame.beginAction();
    QCOMPARE(sender.buildFrame("01 03 00 00 00 01"), QByteArray::fromHex("5AA506010300000001"));
    QCOMPARE(crc.count(), 1);
    w.ui->checkBox_CRC_EN->setChecked(true);
    frame.beginAction();
    frame.beginAction();
    QCOMPARE(sender.buildFrame("01 03 00 00 00 01"), QByteArray::fromHex("5AA508010300000001840A"));
    QCOMPARE(crc.count(), 2);
    QCOMPARE(boxes.count(), 0);
}

void TestFrameSettings::textErrorsShowNothing()
{
    TestDialog w;
    ModalCatcher boxes;
    for (const QString &text : {QString("010 3"), QString("010/"), QString("010"), QString(),
                                QString(5000, QLatin1Char('7')) + "7"})
        QCOMPARE(w.part<ui::Sender>().buildFrame(text), QByteArray());
    QCOMPARE(boxes.count(), 0);
}

QTEST_MAIN(TestFrameSettings)
#include "tst_framesettings.moc"
