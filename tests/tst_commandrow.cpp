// The rules of a command row without a window: which texts are delays, what the CRC cell shows,
// and the cells of an empty, a delay and a loaded row.
#include "codec/framecodec.h"
#include "commandrow/commandrow.h"

#include <QtTest>

using namespace commandrow;

Q_DECLARE_METATYPE(commandrow::RowCells)

namespace QTest {
template <> char *toString(const RowCells &cells)
{
    return qstrdup(qPrintable(QStringLiteral("{%1|%2|%3|%4|%5|%6}")
                                  .arg(cells.name, cells.checked ? "checked" : "unchecked",
                                       cells.order, cells.addr, cells.data, cells.crc)));
}
} // namespace QTest

namespace {

RowCells cells(const QString &name, const QString &order, const QString &addr, const QString &data,
               const QString &crc)
{
    RowCells row;
    row.name = name;
    row.order = order;
    row.addr = addr;
    row.data = data;
    row.crc = crc;
    return row;
}

} // namespace

class TestCommandRow : public QObject
{
    Q_OBJECT

private slots:
    void columns();
    void delayText_data();
    void delayText();
    void delayOrder_data();
    void delayOrder();
    void crcCell_data();
    void crcCell();
    void crcOfALongCommand();
    void newRows();
    void rowFromFields_data();
    void rowFromFields();
};

void TestCommandRow::columns()
{
    // The order the table's headers name them in; Select and Send are controls, not texts.
    QCOMPARE(int(NameColumn), 0);
    QCOMPARE(int(SelectColumn), 1);
    QCOMPARE(int(OrderColumn), 2);
    QCOMPARE(int(AddrColumn), 3);
    QCOMPARE(int(DataColumn), 4);
    QCOMPARE(int(CrcColumn), 5);
    QCOMPARE(int(SendColumn), 6);
    QCOMPARE(int(ColumnCount), 7);
    for (Column c : {NameColumn, OrderColumn, AddrColumn, DataColumn})
        QVERIFY2(isEditable(c), qPrintable(QString::number(c)));
    for (Column c : {SelectColumn, CrcColumn, SendColumn})
        QVERIFY2(!isEditable(c), qPrintable(QString::number(c)));
}

void TestCommandRow::delayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("delay");
    QTest::addColumn<bool>("withPause");
    QTest::addColumn<int>("ms");
    QTest::newRow("bare prefix") << "++" << true << false << 0;
    QTest::newRow("one digit") << "++5" << true << true << 5;
    QTest::newRow("long pause") << "++10000" << true << true << 10000;
    QTest::newRow("letters after the prefix") << "++ab" << true << true << 0;
    QTest::newRow("blank before the number") << "++ 5" << true << true << 5;
    QTest::newRow("one plus") << "+" << false << false << 0;
    QTest::newRow("one plus and digits") << "+500" << false << false << 0;
    QTest::newRow("empty") << "" << false << false << 0;
    QTest::newRow("blank before the prefix") << " ++" << false << false << 0;
    QTest::newRow("split prefix") << "+ +5" << false << false << 0;
    QTest::newRow("prefix later") << "01++" << false << false << 0;
    QTest::newRow("command") << "010300000001" << false << false << 0;
}

void TestCommandRow::delayText()
{
    QFETCH(QString, text);
    QFETCH(bool, delay);
    QFETCH(bool, withPause);
    QFETCH(int, ms);
    QCOMPARE(delayPrefix(), QLatin1String("++"));
    QCOMPARE(isDelayRow(text), delay);
    QCOMPARE(isDelayWithPause(text), withPause);
    if (withPause)
        QCOMPARE(delayMilliseconds(text), ms);
}

void TestCommandRow::delayOrder_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("delay");
    // Only an Order of exactly the prefix lays a row out as a delay row.
    QTest::newRow("prefix") << "++" << true;
    QTest::newRow("prefix and pause") << "++5" << false;
    QTest::newRow("blank before") << " ++" << false;
    QTest::newRow("blank after") << "++ " << false;
    QTest::newRow("one plus") << "+" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCommandRow::delayOrder()
{
    QFETCH(QString, order);
    QFETCH(bool, delay);
    QCOMPARE(isDelayOrder(order), delay);
}

void TestCommandRow::crcCell_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell"); // what the CRC cell shows as the user types
    QTest::addColumn<QString>("crc");  // the CRC a loaded row shows
    // CRC-16 (Modbus) of the digit pairs, low byte first.
    QTest::newRow("command") << "010300000001"
                             << "840A"
                             << "840A";
    QTest::newRow("blanks ignored") << "01 03 00 00 00 01"
                                    << "840A"
                                    << "840A";
    QTest::newRow("lower case digits") << "abcd"
                                       << "BF15"
                                       << "BF15";
    QTest::newRow("upper case digits") << "ABCD"
                                       << "BF15"
                                       << "BF15";
    QTest::newRow("odd digit left out") << "0103000"
                                        << "20F0"
                                        << "20F0";
    QTest::newRow("no digits") << QString::fromUtf8("G1 0Z \xc3\xa9\xe4\xb8\xad") << "2000"
                               << "2000";
    QTest::newRow("one character") << "5"
                                   << "FFFF"
                                   << "FFFF";
    QTest::newRow("one plus") << "+"
                              << "FFFF"
                              << "FFFF";
    // Empty texts and delays show no CRC while typed; loaded rows always show one (a pair that
    // is no hex digits counts as a zero byte).
    QTest::newRow("empty") << ""
                           << ""
                           << "FFFF";
    QTest::newRow("only blanks") << "   "
                                 << ""
                                 << "FFFF";
    QTest::newRow("bare delay") << "++"
                                << ""
                                << "BF40";
    QTest::newRow("delay") << "++5"
                           << ""
                           << "BF40";
    QTest::newRow("blank before the prefix") << " ++5"
                                             << ""
                                             << "BF40";
    QTest::newRow("prefix split by a blank") << "+ +1"
                                             << ""
                                             << "BF40";
}

void TestCommandRow::crcCell()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QFETCH(QString, crc);
    QCOMPARE(crcCellText(text), cell);
    QCOMPARE(crcText(text), crc);
    // Read from a row's Order, Addr and Data cells, however the text is shared among them.
    for (int i = 0; i <= text.size(); ++i) {
        for (int j = i; j <= text.size(); ++j) {
            const QString order = text.left(i);
            const QString addr = text.mid(i, j - i);
            const QString data = text.mid(j);
            QCOMPARE(crcCellText(order, addr, data), cell);
            QCOMPARE(crcText(order, addr, data), crc);
        }
    }
}

void TestCommandRow::crcOfALongCommand()
{
    // A command of many thousand bytes (the CRC takes them a piece at a time).
    QByteArray bytes;
    QString data;
    for (int i = 0; i < 20000; ++i) {
        bytes.append(char(i * 7 + i / 256));
        data += QString::asprintf("%02x ", quint8(bytes.back()));
    }
    const quint16 crc = codec::crc16(QByteArray::fromHex("010300") + bytes);
    const QString expected = QString::asprintf("%02X%02X", crc & 0xFF, crc >> 8);
    QCOMPARE(crcText("01", "0300", data), expected);
    QCOMPARE(crcCellText("01", "0300", data), expected);
    QCOMPARE(crcText("010300" + data), expected);
}

void TestCommandRow::newRows()
{
    QCOMPARE(emptyRow(), cells("", "", "", "", ""));
    QVERIFY(!emptyRow().checked);
    QCOMPARE(delayRow(), cells("Daley(ms)", "++", "", "1000", ""));
    QVERIFY(!delayRow().checked);
    // A delay row reads as one to every rule that asks.
    const RowCells delay = delayRow();
    QVERIFY(isDelayOrder(delay.order));
    QVERIFY(isDelayWithPause(delay.order + delay.addr + delay.data));
    QCOMPARE(delayMilliseconds(delay.order + delay.addr + delay.data), 1000);
    QCOMPARE(delay.text(DataColumn), QString("1000"));
    QCOMPARE(delay.text(SelectColumn), QString());
    QCOMPARE(delay.text(SendColumn), QString());
}

void TestCommandRow::rowFromFields_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<RowCells>("row");
    QTest::newRow("command") << QStringList{"Read", "01", "03", "00 00 00 01"}
                             << cells("Read", "01", "03", "00 00 00 01", "840A");
    QTest::newRow("empty command shows FFFF")
        << QStringList{"Note"} << cells("Note", "", "", "", "FFFF");
    QTest::newRow("no fields") << QStringList{} << cells("", "", "", "", "FFFF");
    // A delay row takes its pause from the third field and has no Addr and no CRC.
    QTest::newRow("delay") << QStringList{"Wait", "++", "500", "ignored"}
                           << cells("Wait", "++", "", "500", "");
    QTest::newRow("delay without pause")
        << QStringList{"Wait", "++"} << cells("Wait", "++", "", "", "");
    // Any other Order is a command row, even one that begins with the prefix.
    QTest::newRow("order with a pause")
        << QStringList{"w", "++5", "", ""} << cells("w", "++5", "", "", "BF40");
    QTest::newRow("parts joined") << QStringList{"w", "01", "03", ""}
                                  << cells("w", "01", "03", "", "4021");
}

void TestCommandRow::rowFromFields()
{
    QFETCH(QStringList, fields);
    QFETCH(RowCells, row);
    QCOMPARE(commandrow::rowFromFields(fields), row);
    QVERIFY(!commandrow::rowFromFields(fields).checked);
}

QTEST_APPLESS_MAIN(TestCommandRow)
#include "tst_commandrow.moc"
