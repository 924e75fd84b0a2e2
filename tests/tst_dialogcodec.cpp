// The window's codec members: the start-bytes field, its message, the CRC flag and buildFrame.
#include "app/dialog.h"
#include "forms/ui_dialog.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"

#include <QLineEdit>
#include <QtTest>

class TestDialogCodec : public QObject
{
    Q_OBJECT

private slots:
    void startBytesField_data();
    void startBytesField();
    void badStartBytesToldOncePerText();
    void crcFlagAndBuildFrame();
    void textErrorsShowNothing();
};

void TestDialogCodec::startBytesField_data()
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

void TestDialogCodec::startBytesField()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, begin);
    QFETCH(bool, told);

    TestDialog w;
    ModalCatcher boxes;
    w.ui->lineEdit_SBytes->setText(field);
    w.crcEnabled = 1;
    const codec::EncodeResult r = w.encodeCommand("01 03 00 00 00 01");
    QVERIFY(r.ok());
    QCOMPARE(r.frame.left(2).toHex(' '), begin.toHex(' '));
    QCOMPARE(r.frame.mid(2).toHex(' '), QByteArray("08 01 03 00 00 00 01 84 0a"));
    QCOMPARE(boxes.count(), told ? 1 : 0);
    if (told) {
        QCOMPARE(boxes.last().text, QString("Startbytes Length error"));
        QCOMPARE(boxes.last().title, QString("Message"));
    }
}

void TestDialogCodec::badStartBytesToldOncePerText()
{
    // Readings outside the user's clicks (receiving, loop passes) tell each malformed text once;
    // the clicks that send tell it every time (tst_send, tst_loop).
    TestDialog w;
    ModalCatcher boxes;
    w.ui->lineEdit_SBytes->setText("5A,A5");
    QCOMPARE(w.readStartBytes(), quint16(0x5AA5));
    QCOMPARE(boxes.count(), 1);
    QByteArray out;
    // Further readings of the same text use the fallback without another box.
    QVERIFY(w.buildFrame("01", out) > 0);
    QVERIFY(w.buildFrame("02", out) > 0);
    QCOMPARE(out.left(2), QByteArray::fromHex("A55A"));
    QCOMPARE(boxes.count(), 1);

    // Another malformed text is told once again.
    w.ui->lineEdit_SBytes->setText("0x5A");
    QCOMPARE(w.readStartBytes(), quint16(0x5AA5));
    QCOMPARE(w.readStartBytes(), quint16(0x5AA5));
    QCOMPARE(boxes.count(), 2);

    // The field is read anew each time: fixing it takes effect with the next frame.
    w.ui->lineEdit_SBytes->setText("0x12,0x34");
    QVERIFY(w.buildFrame("02", out) > 0);
    QCOMPARE(out.left(2), QByteArray::fromHex("1234"));
    QCOMPARE(boxes.count(), 2);

    // Once a good text was read, typing the first bad text again is told again.
    w.ui->lineEdit_SBytes->setText("5A,A5");
    QVERIFY(w.buildFrame("03", out) > 0);
    QCOMPARE(boxes.texts(), (QStringList{"Startbytes Length error", "Startbytes Length error",
                                         "Startbytes Length error"}));
}

void TestDialogCodec::crcFlagAndBuildFrame()
{
    TestDialog w;
    ModalCatcher boxes;
    QByteArray out;
    w.crcEnabled = 0;
    QCOMPARE(w.buildFrame("01 03 00 00 00 01", out), 9);
    QCOMPARE(out, QByteArray::fromHex("5AA506010300000001"));
    w.crcEnabled = 1;
    QCOMPARE(w.buildFrame("01 03 00 00 00 01", out), 11);
    QCOMPARE(out, QByteArray::fromHex("5AA508010300000001840A"));
    QCOMPARE(boxes.count(), 0);

    // The member helpers forward to the codec.
    QCOMPARE(Dialog::crcOfHexText("010300000001"), quint16(0x0A84));
    QCOMPARE(Dialog::hexBytes(out.left(3)), QString("5A A5 08 "));
    QCOMPARE(Dialog::hexNumber(0x0A, 2), QString("0A"));
    QCOMPARE(Dialog::stripCommandText("01 03 (x)"), QString("0103"));
    QCOMPARE(Dialog::hexPairToByte('x', 'F'), quint8(0x0F));
    const unsigned char check[] = "123456789";
    QCOMPARE(Dialog::crc16(check, 9), quint16(0x4B37));
}

void TestDialogCodec::textErrorsShowNothing()
{
    TestDialog w;
    ModalCatcher boxes;
    const QByteArray before = QByteArray::fromHex("DEADBEEF");
    for (const QString &text : {QString("010 3"), QString("010/"), QString("010"), QString(),
                                QString(5000, QLatin1Char('7')) + "7"}) {
        QByteArray out = before;
        QCOMPARE(w.buildFrame(text, out), 0);
        QCOMPARE(out, before); // untouched on error
    }
    QCOMPARE(w.encodeCommand("010").error, codec::EncodeError::OddDigitsAtEnd);
    QCOMPARE(boxes.count(), 0);
}

QTEST_MAIN(TestDialogCodec)
#include "tst_dialogcodec.moc"
