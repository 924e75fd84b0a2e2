// The rules of a command row without a window: which texts are delays, what the CRC cell shows,
// and the cells of an empty, a delay and a loaded row.
#include "codec/framecodec.h"
#include "commandrow/commandrow.h"

#include <QTextCodec>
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

/// The CRC-16 of bytes as the CRC cell writes it: four hex digits, low byte first.
QString crcDigits(quint16 crc)
{
    return QString::asprintf("%02X%02X", crc & 0xFF, crc >> 8);
}

/// The two CRC bytes a frame ends with, as the CRC cell writes them.
QString frameCrc(const QByteArray &frame)
{
    return QString::fromLatin1(frame.right(2).toHex().toUpper());
}

/// Makes the named codec the local 8-bit encoding while it lives, then puts back the one before.
class LocalCodec
{
public:
    explicit LocalCodec(const QByteArray &name) : m_before(QTextCodec::codecForLocale())
    {
        QTextCodec *codec = QTextCodec::codecForName(name);
        QVERIFY2(codec, name.constData());
        QTextCodec::setCodecForLocale(codec);
    }
    ~LocalCodec() { QTextCodec::setCodecForLocale(m_before); }
    LocalCodec(const LocalCodec &) = delete;
    LocalCodec &operator=(const LocalCodec &) = delete;

private:
    QTextCodec *m_before;
};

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
    void crcCellShowsTheSentCrc_data();
    void crcCellShowsTheSentCrc();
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
    // (The odd "5" keeps it from making a frame, whatever the local 8-bit encoding.)
    QTest::newRow("no digits") << QString::fromUtf8("G1 0Z \xc3\xa9\xe4\xb8\xad 5") << "2000"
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

void TestCommandRow::crcCellShowsTheSentCrc_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codec"); // the local 8-bit encoding the text is sent in
    QTest::addColumn<bool>("sent");        // whether the text makes a frame
    QTest::addColumn<bool>("shown");       // whether the cell shows a CRC as the user types
    QTest::addColumn<QString>("known");    // the CRC worked out by hand, where given
    const QByteArray utf8("UTF-8");
    const QByteArray latin1("ISO-8859-1");
    // Every line of the README's notation table.
    QTest::newRow("pairs and blanks") << "01 03 0000 01" << utf8 << true << true << "D844";
    QTest::newRow("slash ends the command") << "0102/03" << utf8 << true << true << "81E1";
    QTest::newRow("quoted text") << "\"AB\" 01" << utf8 << true << true << "D0B4";
    QTest::newRow("odd digits at a blank") << "010 3" << utf8 << false << true << "4021";
    QTest::newRow("odd digits at a slash") << "010/" << utf8 << false << true << "0020";
    QTest::newRow("odd digits at the end") << "010" << utf8 << false << true << "7E80";
    QTest::newRow("nothing") << "" << utf8 << false << false << "FFFF";
    QTest::newRow("delay") << "++500" << utf8 << false << false << "018C";
    // More of the notation.
    QTest::newRow("slash and blank in quotes") << "\"A /B\" 01" << utf8 << true << true << "";
    QTest::newRow("quote left open") << "01 \"AB" << utf8 << true << true << "";
    QTest::newRow("digits before a quote dropped") << "0\"AB\"" << utf8 << true << true << "B1D1";
    QTest::newRow("slash first") << "/01" << utf8 << false << true << "BF40";
    QTest::newRow("empty quotes") << "\"\"" << utf8 << false << true << "BF40";
    QTest::newRow("tab between tokens") << "01\t02" << utf8 << true << true << "81E1";
    QTest::newRow("letters read as digits") << "G1 0Z" << utf8 << true << true << "0020";
    QTest::newRow("odd digits after a slash") << "01/0" << utf8 << true << true << "7E80";
    // Texts longer than a frame could ever need, told from their start or read whole.
    QTest::newRow("slash before a long tail")
        << "01/" + QString("ab ").repeated(30000) << utf8 << true << true << "7E80";
    QTest::newRow("slash after a long run of blanks")
        << QString(70000, ' ') + "\"AB\"/" << utf8 << true << true << "B1D1";
    QTest::newRow("long quoted text")
        << '"' + QString(70000, 'A') + '"' << utf8 << false << true << "";
    QTest::newRow("odd token before a long tail")
        << "010 " + QString("ab").repeated(40000) + "/" << utf8 << false << true << "";
    QTest::newRow("odd token at the end of a long text")
        << QString(70000, '\t') + "010" << utf8 << false << true << "";
    QTest::newRow("even start, odd end of a long text")
        << "01" + QString(70000, '\t') + "0" << utf8 << false << true << "";
    QTest::newRow("quotes open across a long text's start")
        << QString(65000, '\t') + "\"AB" + QString(1000, 'x') + "\" 0" << utf8 << false << true
        << "";
    // The bytes are the text's local 8-bit ones, as the frame is built from.
    QTest::newRow("non-ASCII between tokens, UTF-8")
        << QString::fromUtf8("01 \xe4\xb8\xad 02") << utf8 << true << true << "81E1";
    QTest::newRow("non-ASCII between tokens, Latin-1")
        << QString::fromUtf8("01 \xe4\xb8\xad 02") << latin1 << false << true << "0020";
    QTest::newRow("quoted non-ASCII, UTF-8")
        << QString::fromUtf8("\"\xc3\xa9\"") << utf8 << true << true << "";
    QTest::newRow("quoted non-ASCII, Latin-1")
        << QString::fromUtf8("\"\xc3\xa9\"") << latin1 << true << true << "";
    QTest::newRow("quoted pair of surrogates")
        << QString::fromUtf8("\"\xf0\x9f\x98\x80\" 01") << utf8 << true << true << "";
    QTest::newRow("half a surrogate pair at the end")
        << QString("01 \"A") + QChar(0xD83D) << latin1 << true << true << "";
    // A payload with its CRC fills a frame at most.
    const QString fits = '"' + QString(codec::kMaxPayloadWithCrc - codec::kCrcSize, 'A') + '"';
    QTest::newRow("longest quoted text") << fits << utf8 << true << true << "";
    QTest::newRow("quoted text too long")
        << QString(fits).insert(1, 'A') << utf8 << false << true << "";
}

void TestCommandRow::crcCellShowsTheSentCrc()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codec);
    QFETCH(bool, sent);
    QFETCH(bool, shown);
    QFETCH(QString, known);
    const LocalCodec local(codec);
    // The frame the window sends for this text; its CRC does not depend on the start bytes.
    const codec::EncodeResult frame =
        codec::encodeCommand(text.toLocal8Bit(), codec::kDefaultStartBytes, true);
    QCOMPARE(frame.ok(), sent);
    QString crc;
    if (sent) {
        crc = frameCrc(frame.frame);
        const codec::EncodeResult other =
            codec::encodeCommand(text.toLocal8Bit(), codec::kFallbackStartBytes, true);
        QCOMPARE(frameCrc(other.frame), crc);
    } else {
        // A text that makes no frame: the CRC of its character pairs, blanks left out.
        crc = crcDigits(codec::crcOfHexText(QString(text).remove(' ')));
    }
    if (!known.isEmpty())
        QCOMPARE(crc, known);
    const QString cell = shown ? crc : QString();
    QCOMPARE(crcText(text), crc);
    QCOMPARE(crcCellText(text), cell);
    // Read from a row's Order, Addr and Data cells, however the text is shared among them.
    QVector<int> cuts;
    for (int i = 0; i <= text.size(); ++i) {
        if (text.size() <= 40 || i < 3 || i == text.size() / 2 || i > text.size() - 3)
            cuts << i;
    }
    for (int i : cuts) {
        for (int j : cuts) {
            if (j < i)
                continue;
            const QString order = text.left(i);
            const QString addr = text.mid(i, j - i);
            const QString data = text.mid(j);
            QCOMPARE(crcText(order, addr, data), crc);
            QCOMPARE(crcCellText(order, addr, data), cell);
        }
    }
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
    // A loaded row shows the CRC its frame carries.
    QTest::newRow("quoted text") << QStringList{"q", "\"AB\"", "01", ""}
                                 << cells("q", "\"AB\"", "01", "", "D0B4");
    QTest::newRow("slash") << QStringList{"s", "01", "02/03", ""}
                           << cells("s", "01", "02/03", "", "81E1");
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
