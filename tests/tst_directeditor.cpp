// The command editor: text to bytes in each encoding and back, and the editor on a real window:
// what it opens with, what "ok" writes to which row (its cells and its expected reply), what it
// refuses, and "cancel".
#include "app/dialog.h"
#include "codec/framecodec.h"
#include "codec/hextext.h"
#include "codec/textencoding.h"
#include "forms/ui_directeditor.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "table/directeditor.h"
#include "table/wholetextdelegate.h"
#include "ui/commandtable.h"
#include "ui/rowmenu.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTextCodec>
#include <QtTest>

using codec::TextEncoding;

// Lets QVariant carry the enum, which addColumn<TextEncoding> and QFETCH need to pass it from a
// _data slot to its test. The macro specialises a Qt template, so it has to stand at global scope
// with the qualified name, ahead of the first use as a column type.
Q_DECLARE_METATYPE(codec::TextEncoding)

namespace {

/// Five rows "r0".."r4": Order 0r, Addr 03, Data "00 0r", CRC as loaded.
void fiveRows(TestDialog &w)
{
    QTableWidget *t = w.ui->tableWidget_Register;
    // The rows have to exist before fillRow is given their indexes. For r = 2 the loop writes name
    // "r2", Order "02", Addr "03" and Data "00 02", which the tests below rely on.
    t->setRowCount(5);
    for (int r = 0; r < 5; ++r)
        w.part<ui::CommandTable>().fillRow(
            {QString("r%1").arg(r), QString("0%1").arg(r), "03", QString("00 0%1").arg(r)}, r);
    // An invalid index leaves the table with no current cell, so the tests start without a
    // selected row and name the row they act on themselves.
    t->setCurrentCell(-1, -1);
}

// The cells of a row as name, Order, Addr, Data and CRC. Column 1 is left out, so list places and
// column numbers differ: Data is column 4 but place 3 here, and a change in column 1 goes
// unnoticed by every comparison built on this.
QStringList rowTexts(TestDialog &w, int row)
{
    QTableWidget *t = w.ui->tableWidget_Register;
    return {cellText(t, row, 0), cellText(t, row, 2), cellText(t, row, 3), cellText(t, row, 4),
            cellText(t, row, 5)};
}

// A snapshot of the whole table. Because it has one entry per row, comparing two of them also
// catches a row that was added, removed or moved, not just a changed cell.
QVector<QStringList> tableTexts(TestDialog &w)
{
    QVector<QStringList> rows;
    for (int r = 0; r < w.ui->tableWidget_Register->rowCount(); ++r)
        rows << rowTexts(w, r);
    return rows;
}

/// The CRC cell text of a command as the table shows it: CRC-16 low byte first.
QString crcCell(const QString &commandText)
{
    // Takes Order, Addr and Data run together, with or without blanks. For "01 03 00 00 00 01" the
    // CRC is 0x0A84, so the low byte 84 comes first and the cell reads "840A"; the width of 2
    // keeps the leading zero of 0A.
    QString t = commandText;
    t.remove(' ');
    const quint16 crc = codec::crcOfHexText(t);
    return codec::hexNumber(crc & 0xFF, 2) + codec::hexNumber(crc >> 8, 2);
}

// The place of an encoding in the editor's encoding box (comboBox_2). These numbers must follow
// the order of the entries there: 0 GB2312, 1 GBK, 2 Unicode. If the entries are reordered, the
// tests would enter text under the wrong encoding.
int encodingIndex(TextEncoding e)
{
    return e == TextEncoding::Gb2312 ? 0 : e == TextEncoding::Gbk ? 1 : 2;
}

/// Types a text into the editor's Data field as a string of `encoding`.
void enterText(DirectEditor *editor, TextEncoding encoding, const QString &text)
{
    // The order of these steps matters. Switching to "string" decodes what the field holds, and a
    // row's "00 01" is control bytes, which are refused with a box and a return to "number". So
    // the field is emptied first, and the text goes in last, once the field is read as text rather
    // than hex.
    editor->ui->lineEdit_Data->clear();
    editor->ui->comboBox_2->setCurrentIndex(encodingIndex(encoding));
    editor->ui->comboBox->setCurrentIndex(1); // "string"
    editor->ui->lineEdit_Data->setText(text);
}

} // namespace

// QtTest runs the private slots in the order declared, and a slot named like another plus _data
// fills the table of rows the other is run with, once per row. The tests that need a window make a
// new one each time, so no table or editor state passes from one to the next.
class TestDirectEditor : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the other slots, so the dialogs they bring up are Qt's own
    // widgets and not the platform's, whose texts and buttons are out of reach of Qt code.
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }

    // plain code
    void encode_data();
    void encode();
    void gb2312HasItsCharacters();
    void windowsEuroOverAnyGbk_data();
    void windowsEuroOverAnyGbk();
    void decode_data();
    void decode();
    void hexPairs_data();
    void hexPairs();

    // the editor on the window
    void opensWithTheRow();
    void stringWritesBytes_data();
    void stringWritesBytes();
    void refusesWhatTheEncodingLacks();
    void switchingDataType();
    void writesToTheMovedRow();
    void deletedRowIsNotWritten();
    void cancelChangesNothing();
    void longFieldsAreNotCut_data();
    void longFieldsAreNotCut();
    void keepsADataTooLongToShow();
    void delayRowStaysADelayRow();
    void expectedReply_data();
    void expectedReply();
    void reopeningRetargets();
    void closesWithTheWindow();
};

void TestDirectEditor::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("bytes");   // hex pairs
    QTest::addColumn<QString>("refused"); // the character refused, or empty

    // One line per text, with the bytes expected in each encoding. A leading "!" means the
    // encoding must refuse the text, and what follows is the character it must name. Unicode here
    // is UTF-16 with the low byte first: U+4E2D gives "2D 4E", and an emoji gives the two halves
    // of its surrogate pair, "3D D8 00 DE".
    const struct
    {
        const char *name;
        QString text;
        QString gb2312, gbk, unicode;
    } rows[] = {
        {"ASCII", "AT+1", "41 54 2B 31", "41 54 2B 31", "41 00 54 00 2B 00 31 00"},
        {"zhongwen", QString::fromUtf8("中文"), "D6 D0 CE C4", "D6 D0 CE C4", "2D 4E 87 65"},
        {"wendu", QString::fromUtf8("温度"), "CE C2 B6 C8", "CE C2 B6 C8", "29 6E A6 5E"},
        {"degrees", QString::fromUtf8("25℃"), "32 35 A1 E6", "32 35 A1 E6", "32 00 35 00 03 21"},
        {"euro", QString::fromUtf8("€"), "!€", "80", "AC 20"},
        {"emoji", QString::fromUtf8("ok😀"), "!😀", "!😀", "6F 00 6B 00 3D D8 00 DE"},
        {"traditional", QString::fromUtf8("們"), "!們", "82 83", "11 50"},
        {"small roman one", QString::fromUtf8("ⅰ"), "!ⅰ", "A2 A1", "70 21"},
        {"empty", QString(), "", "", ""},
    };
    for (const auto &row : rows) {
        const QString expected[] = {row.gb2312, row.gbk, row.unicode};
        const TextEncoding encodings[] = {TextEncoding::Gb2312, TextEncoding::Gbk,
                                          TextEncoding::Unicode};
        const char *names[] = {"GB2312", "GBK", "Unicode"};
        // Splits each line into three test rows. "!€" under GB2312 becomes empty bytes with "€"
        // refused, while "80" under GBK becomes those bytes with nothing refused. For "ok😀" the
        // expected bytes are empty too, so a refusal may not hand back the "ok" that did encode.
        for (int e = 0; e < 3; ++e) {
            const bool refused = expected[e].startsWith('!');
            QTest::addRow("%s %s", row.name, names[e])
                << row.text << encodings[e] << (refused ? QString() : expected[e])
                << (refused ? expected[e].mid(1) : QString());
        }
    }
}

void TestDirectEditor::encode()
{
    QFETCH(QString, text);
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, bytes);
    QFETCH(QString, refused);
    const codec::TextBytes result = codec::encodeText(text, encoding);
    // The refused character and ok() are checked against each other as well: a result is good
    // exactly when it names no character. The emoji must come back whole, both halves of its
    // surrogate pair, not as a lone half.
    QCOMPARE(result.refused, refused);
    QCOMPARE(result.ok(), refused.isEmpty());
    QCOMPARE(codec::hexPairs(result.bytes), bytes);
    // What was encoded must also decode to the same text, which ties encodeText and decodeText
    // together for each encoding. The empty text is left out of this round trip.
    if (result.ok() && !text.isEmpty())
        QCOMPARE(codec::decodeText(result.bytes, encoding), std::optional<QString>(text));
}

void TestDirectEditor::windowsEuroOverAnyGbk_data()
{
    // GB18030 writes the euro sign as A2 E3, as the toolkit's own GBK does where it is built
    // without ICU (the Windows program): over it, the euro sign must still be 0x80.
    QTest::addColumn<QByteArray>("base");
    QTest::addRow("GBK") << QByteArray("GBK");
    QTest::addRow("GB18030") << QByteArray("GB18030");
}

void TestDirectEditor::windowsEuroOverAnyGbk()
{
    QFETCH(QByteArray, base);
    QTextCodec *gbk = QTextCodec::codecForName(base);
    // codecForName returns null for a name Qt does not know in this build, so this stops the row
    // before the codec is wrapped.
    QVERIFY(gbk);
    QTextCodec *cp936 = codec::withWindowsEuro(gbk);
    // Two euro signs, one between an ASCII letter and a Chinese character and one at the end, so
    // that the single byte 80 has to be told from the two-byte D6 D0 beside it: 41, 80, D6 D0, 80.
    const QString text = QString::fromUtf8("A\u20AC\u4E2D\u20AC");
    const QByteArray bytes = QByteArray::fromHex("4180D6D080");
    QCOMPARE(cp936->fromUnicode(text).toHex(' '), bytes.toHex(' '));
    QCOMPARE(cp936->toUnicode(bytes), text);
    // Read in pieces that cut a character in two: the lead byte waits for its trail.
    QTextDecoder decoder(cp936);
    // The five bytes arrive as "41 80 D6", "D0" and "80". The decoder has to keep D6 between
    // calls; taken alone, D0 would look like the lead byte of another character and swallow the 80
    // after it.
    QString pieces;
    for (const QByteArray &piece : {bytes.left(3), bytes.mid(3, 1), bytes.mid(4)})
        pieces += decoder.toUnicode(piece);
    QCOMPARE(pieces, text);
    // The program's own GBK always has it.
    const QChar euro(0x20AC);
    QCOMPARE(codec::gbkCodec()->fromUnicode(&euro, 1), QByteArray(1, char(0x80)));
    QCOMPARE(codec::gbkCodec()->toUnicode(QByteArray(1, char(0x80))), QString(euro));
}

void TestDirectEditor::gb2312HasItsCharacters()
{
    // GB2312 holds 7445 characters; each of its codes reads in GBK as a character of its own,
    // and no GBK code outside it passes as GB2312.
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    QVERIFY(gbk);
    int count = 0;
    // Walks the double-byte range of GBK, which is wider than that of GB2312, so a code that
    // isGb2312Code wrongly lets through raises the count or fails a check in the loop.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            QByteArray code;
            code.append(char(lead)).append(char(trail));
            if (!codec::isGb2312Code(code))
                continue;
            ++count;
            const QString text = gbk->toUnicode(code);
            // A code without a character of its own can decode to the replacement character or to
            // the private use area U+E000 to U+F8FF. Both are ruled out here, so a code is not
            // counted just because the codec returned something for it.
            QVERIFY2(text.size() == 1 && text.at(0) != QChar::ReplacementCharacter &&
                         !(text.at(0).unicode() >= 0xE000 && text.at(0).unicode() <= 0xF8FF),
                     code.toHex().constData());
            // Encoding the character must give back the very code it came from. Two codes that
            // read as the same character could not both pass, so this also proves that the counted
            // codes stand for different characters.
            QCOMPARE(codec::encodeText(text, TextEncoding::Gb2312).bytes, code);
        }
    }
    QCOMPARE(count, 7445);
    // The function judges the code of a single character: one ASCII byte passes, a lone 0x80 does
    // not, and neither do three bytes, even though the first two of them form a pair in the GB2312
    // range.
    QVERIFY(codec::isGb2312Code("A"));
    QVERIFY(!codec::isGb2312Code("\x80"));
    QVERIFY(!codec::isGb2312Code(QByteArray("\xA1\xA1\xA1")));
}

void TestDirectEditor::decode_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("GB2312 zhongwen")
        << "D6 D0 CE C4" << TextEncoding::Gb2312 << QString::fromUtf8("中文") << true;
    // The same two bytes are refused as GB2312 and read as GBK in the next row, so decoding as
    // GB2312 must check each code against the smaller set and not lean on a GBK codec alone.
    QTest::newRow("GBK only code in GB2312") << "82 83" << TextEncoding::Gb2312 << "" << false;
    QTest::newRow("GBK only code in GBK")
        << "82 83" << TextEncoding::Gbk << QString::fromUtf8("們") << true;
    // The last byte, CE, is a lead byte without its trail. The whole text is refused; the complete
    // character before it is not returned on its own.
    QTest::newRow("GBK cut character") << "D6 D0 CE" << TextEncoding::Gbk << "" << false;
    QTest::newRow("Unicode") << "2D 4E 87 65" << TextEncoding::Unicode << QString::fromUtf8("中文")
                             << true;
    QTest::newRow("Unicode emoji")
        << "3D D8 00 DE" << TextEncoding::Unicode << QString::fromUtf8("😀") << true;
    QTest::newRow("Unicode odd length") << "2D 4E 87" << TextEncoding::Unicode << "" << false;
    // D83D is the first half of a surrogate pair with no second half after it. The length is even,
    // so only a check of the characters themselves can refuse it.
    QTest::newRow("Unicode lone surrogate") << "3D D8" << TextEncoding::Unicode << "" << false;
    // Both bytes are valid in GBK, but as control characters U+0000 and U+0002, which a line of
    // text cannot show. This is why most plain register data does not turn into text in the
    // editor.
    QTest::newRow("control bytes") << "00 02" << TextEncoding::Gbk << "" << false;
}

void TestDirectEditor::decode()
{
    QFETCH(QString, hex);
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, text);
    QFETCH(bool, decodes);
    const std::optional<QByteArray> bytes = codec::parseHexPairs(hex);
    // The hex must parse before decoding is tried. Without this, a typing error in the table could
    // pass for bytes that are rightly not text. Where decoding is expected to fail, the text
    // column is not looked at.
    QVERIFY(bytes);
    const std::optional<QString> decoded = codec::decodeText(*bytes, encoding);
    QCOMPARE(decoded.has_value(), decodes);
    if (decodes)
        QCOMPARE(*decoded, text);
}

void TestDirectEditor::hexPairs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    // Double blanks, lower case and a trailing blank are all accepted, as is the form without
    // blanks in the next row.
    QTest::newRow("blank separated") << "D6 D0  ce c4 " << true << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("run together") << "D6D0CEC4" << true << QByteArray("\xD6\xD0\xCE\xC4");
    // Empty text is valid and gives no bytes. The optional therefore holds an empty array, which
    // callers must tell from an optional without a value, the sign of text that is not hex.
    QTest::newRow("empty") << "" << true << QByteArray();
    // The lone "D" is neither padded to 0D nor dropped; one bad token makes the whole text
    // invalid.
    QTest::newRow("odd token") << "D6 D" << false << QByteArray();
    QTest::newRow("not hex") << "ZZ" << false << QByteArray();
    QTest::newRow("quoted text") << "\"AB\"" << false << QByteArray();
}

void TestDirectEditor::hexPairs()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> parsed = codec::parseHexPairs(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, bytes);
}

void TestDirectEditor::opensWithTheRow()
{
    auto w = makeTestWindow();
    fiveRows(*w);
    QStringList menu;
    for (QAction *a : w->part<ui::RowMenu>().menu()->actions())
        menu << a->text();
    QCOMPARE(menu.last(), QString("edit"));

    // The editor is not modal, so run() returns while it is still open. The tests depend on this:
    // they fill in fields and use the row menu between opening the editor and pressing "ok".
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 2);
    DirectEditor *e = w->part<ui::RowMenu>().editor();
    QVERIFY(e->isVisible());
    QVERIFY(!e->isModal());
    QCOMPARE(e->ui->lineEdit_Od->text(), QString("02"));
    QCOMPARE(e->ui->lineEdit_Addr->text(), QString("03"));
    QCOMPARE(e->ui->lineEdit_Data->text(), QString("00 02"));
    QCOMPARE(e->ui->comboBox->currentText(), QString("number"));
    QVERIFY(!e->ui->lineEdit_Od->isReadOnly());
    QVERIFY(e->ui->groupBox->isEnabled());
    // rowText joins Order, Addr and Data without separators but leaves the blanks inside Data as
    // they are: "02", "03" and "00 02" give "020300 02".
    QCOMPARE(e->rowText(), QString("020300 02"));

    // Number: the Data field goes back as typed, and the row's CRC follows.
    QSignalSpy edited(&w->part<ui::RowMenu>(), &ui::RowMenu::rowEdited);
    // Order 01, the unchanged Addr 03 and Data 00 00 00 01 make the command 01 03 00 00 00 01,
    // whose CRC is 0x0A84 and whose cell is "840A". The name "r2" is not a field of this check's
    // typing and must stay.
    e->ui->lineEdit_Od->setText("01");
    e->ui->lineEdit_Data->setText("00 00 00 01");
    e->ui->pushButton_ok->click();
    QVERIFY(!e->isVisible());
    QCOMPARE(rowTexts(*w, 2), (QStringList{"r2", "01", "03", "00 00 00 01", "840A"}));
    QCOMPARE(edited.count(), 1);
}

void TestDirectEditor::stringWritesBytes_data()
{
    QTest::addColumn<TextEncoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("data");
    QTest::newRow("GB2312") << TextEncoding::Gb2312 << QString::fromUtf8("温度") << "CE C2 B6 C8";
    QTest::newRow("GBK") << TextEncoding::Gbk << QString::fromUtf8("們") << "82 83";
    // The letter takes two bytes and the emoji four, so the row shows that Data is built from
    // UTF-16 units and not from one unit per visible character.
    QTest::newRow("Unicode") << TextEncoding::Unicode << QString::fromUtf8("A😀")
                             << "41 00 3D D8 00 DE";
}

void TestDirectEditor::stringWritesBytes()
{
    QFETCH(TextEncoding, encoding);
    QFETCH(QString, text);
    QFETCH(QString, data);
    auto w = makeTestWindow();
    ModalCatcher boxes;
    fiveRows(*w);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 1);
    enterText(w->part<ui::RowMenu>().editor(), encoding, text);
    w->part<ui::RowMenu>().editor()->ui->pushButton_ok->click();
    // The list of texts is compared instead of the count, so an unexpected box shows its message
    // in the failure. The row then has to hold the bytes as hex pairs, with a CRC over those bytes
    // and not over the typed text.
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(rowTexts(*w, 1), (QStringList{"r1", "01", "03", data, crcCell("0103" + data)}));
}

void TestDirectEditor::refusesWhatTheEncodingLacks()
{
    auto w = makeTestWindow();
    ModalCatcher boxes;
    fiveRows(*w);
    const QVector<QStringList> before = tableTexts(*w);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 1);
    DirectEditor *e = w->part<ui::RowMenu>().editor();
    // The first two characters exist in GB2312 and only the third does not, so the test also shows
    // that "ok" writes nothing at all when part of the text could be encoded.
    enterText(e, TextEncoding::Gb2312, QString::fromUtf8("温度們"));
    e->ui->pushButton_ok->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().title, QString("Message"));
    QVERIFY(boxes.last().hasParent);
    QVERIFY2(boxes.last().text.contains(QString::fromUtf8("們")) &&
                 boxes.last().text.contains("GB2312"),
             qPrintable(boxes.last().text));
    QVERIFY(e->isVisible()); // the user can mend it
    QCOMPARE(tableTexts(*w), before);

    // The same text in GBK is fine.
    e->ui->comboBox_2->setCurrentIndex(1);
    e->ui->pushButton_ok->click();
    // Still the one box from the refusal: the second "ok" went through without a message, and the
    // text did not have to be typed again after the encoding was changed.
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(rowTexts(*w, 1).at(3), QString("CE C2 B6 C8 82 83"));
}

void TestDirectEditor::switchingDataType()
{
    auto w = makeTestWindow();
    ModalCatcher boxes;
    fiveRows(*w);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 0);
    DirectEditor *e = w->part<ui::RowMenu>().editor();
    QLineEdit *data = e->ui->lineEdit_Data;

    // Hex that is text in the chosen encoding shows as the text, and back.
    data->setText("D6 D0 CE C4");
    // Changing the type converts the field's content on the spot, using the encoding chosen at
    // that moment, here still GB2312.
    e->ui->comboBox->setCurrentIndex(1);
    QCOMPARE(data->text(), QString::fromUtf8("中文"));
    e->ui->comboBox_2->setCurrentIndex(2); // the text stays; "ok" encodes in the new choice
    e->ui->comboBox->setCurrentIndex(0);
    // The bytes are those of the encoding chosen now, not the one the text was read in: D6 D0 CE
    // C4 went in as GB2312, and the same two characters come out as 2D 4E 87 65 in Unicode.
    QCOMPARE(data->text(), QString("2D 4E 87 65"));
    e->ui->comboBox->setCurrentIndex(1);
    QCOMPARE(data->text(), QString::fromUtf8("中文"));
    QCOMPARE(boxes.count(), 0);

    // Bytes that are no text keep the field as it is, in "number", and say why.
    e->ui->comboBox->setCurrentIndex(0);
    data->setText("01 00"); // U+0001, a control character
    e->ui->comboBox->setCurrentIndex(1);
    // The editor itself puts the type back to "number". Left on "string", the hex digits would be
    // taken as text by the next "ok" and encoded once more.
    QCOMPARE(e->ui->comboBox->currentIndex(), 0);
    QCOMPARE(data->text(), QString("01 00"));
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains("Unicode"), qPrintable(boxes.last().text));

    // Text the encoding lacks stays text.
    e->ui->comboBox_2->setCurrentIndex(0);
    // Emptied so that the switch to "string" has no bytes to decode and cannot be refused like the
    // one before; the euro sign is then entered as text.
    data->clear();
    e->ui->comboBox->setCurrentIndex(1);
    data->setText(QString::fromUtf8("€"));
    e->ui->comboBox->setCurrentIndex(0);
    // The refusal works in this direction too: GB2312 has no euro sign, so the type returns to
    // "string", the text stays as typed, and a second box is shown.
    QCOMPARE(e->ui->comboBox->currentIndex(), 1);
    QCOMPARE(data->text(), QString::fromUtf8("€"));
    QCOMPARE(boxes.count(), 2);
    e->reject();
}

void TestDirectEditor::writesToTheMovedRow()
{
    auto w = makeTestWindow();
    ModalCatcher boxes;
    fiveRows(*w);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 3);
    // Meanwhile the row moves up (to 2), a row is inserted above it (to 3), and it moves down
    // (to 4); a clone of it appears below it.
    w->part<ui::RowMenu>().run(ui::RowMenu::Up, 3);
    w->part<ui::RowMenu>().run(ui::RowMenu::Insert, 0);
    w->part<ui::RowMenu>().run(ui::RowMenu::Down, 3);
    // Up takes r3 from 3 to 2, the inserted row pushes it to 3, and Down brings it to 4. This
    // confirms the moves before the clone is made, so a wrong row later on is the fault of the
    // tracking and not of the set-up.
    QCOMPARE(rowTexts(*w, 4).at(0), QString("r3"));
    w->part<ui::RowMenu>().run(ui::RowMenu::Clone, 4);
    // Taken after the moves and with the clone in place. Only entry 4 is changed in the
    // expectation below, so writing to the clone, to the old index 3 or to a neighbour would fail
    // the comparison.
    const QVector<QStringList> before = tableTexts(*w);

    DirectEditor *e = w->part<ui::RowMenu>().editor();
    e->ui->lineEdit_Addr->setText("06");
    e->ui->lineEdit_Data->setText("00 01 00 05");
    e->ui->pushButton_ok->click();
    QCOMPARE(boxes.count(), 0);
    QVector<QStringList> expected = before;
    // Order is still "03", as read from the row when the editor opened, since only Addr and Data
    // were typed anew.
    expected[4] = QStringList{"r3", "03", "06", "00 01 00 05", crcCell("030600 01 00 05")};
    QCOMPARE(tableTexts(*w), expected);
}

void TestDirectEditor::deletedRowIsNotWritten()
{
    auto w = makeTestWindow();
    ModalCatcher boxes;
    fiveRows(*w);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 2);
    w->part<ui::RowMenu>().run(ui::RowMenu::Delete, 2);
    // Taken after the deletion, so it holds the four rows left. Row 2 is now the former row 3,
    // which a bare row index would have overwritten.
    const QVector<QStringList> before = tableTexts(*w);
    QSignalSpy edited(&w->part<ui::RowMenu>(), &ui::RowMenu::rowEdited);
    w->part<ui::RowMenu>().editor()->ui->lineEdit_Data->setText("11 22");
    w->part<ui::RowMenu>().editor()->ui->pushButton_ok->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains("no longer"), qPrintable(boxes.last().text));
    QCOMPARE(tableTexts(*w), before);
    QCOMPARE(edited.count(), 0);
    // Here the editor closes after its message, unlike after a refused text: with the row gone
    // there is nothing left to correct.
    QVERIFY(!w->part<ui::RowMenu>().editor()->isVisible());
}

void TestDirectEditor::cancelChangesNothing()
{
    auto w = makeTestWindow();
    ModalCatcher boxes;
    fiveRows(*w);
    const QVector<QStringList> before = tableTexts(*w);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 1);
    DirectEditor *e = w->part<ui::RowMenu>().editor();
    e->ui->lineEdit_Od->setText("99");
    e->ui->lineEdit_Data->setText("11 22");
    e->ui->pushButton_cancel->click();
    QVERIFY(!e->isVisible());
    QCOMPARE(tableTexts(*w), before);
    // A later "ok" without reopening (it cannot come from the hidden editor) writes nothing.
    emit e->commandAccepted("98", "", "", QString());
    QCOMPARE(tableTexts(*w), before);
    // A single box over the whole test. An accept that has no row to go to is told to the user, as
    // it is for a deleted row, and not dropped without a word.
    QCOMPARE(boxes.count(), 1);
}

void TestDirectEditor::longFieldsAreNotCut_data()
{
    // The index of the field in fillRow's list, which is also its place in rowTexts.
    QTest::addColumn<int>("field");
    QTest::newRow("Data") << 3;
    QTest::newRow("Order") << 1;
    QTest::newRow("Addr") << 2;
}

void TestDirectEditor::longFieldsAreNotCut()
{
    QFETCH(int, field);
    auto w = makeTestWindow();
    ModalCatcher boxes;
    // Longer than a line edit holds unless told otherwise (32,767 characters).
    const QString longText = QString("5A ").repeated(13333) + "A5";
    // 13,333 times the three characters "5A " is 39,999, and "A5" makes 40,001, well past the
    // 32,767 at which a QLineEdit cuts by default.
    QCOMPARE(longText.size(), 40001);
    QStringList fields{"long", "01", "03", "00 01"};
    // Only the field under test gets the long text; the others keep short values, so each row of
    // the table shows which line edit needs its limit raised.
    fields[field] = longText;
    w->ui->tableWidget_Register->setRowCount(1);
    w->part<ui::CommandTable>().fillRow(fields, 0);
    const QStringList before = rowTexts(*w, 0);
    // Makes sure that the table itself holds the text in full. A shorter text after "ok" can then
    // come only from the way through the editor.
    QCOMPARE(before.at(field), longText);

    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 0);
    DirectEditor *e = w->part<ui::RowMenu>().editor();
    QVERIFY(e->isVisible());
    // "ok" with no change writes the row back as it was.
    e->ui->pushButton_ok->click();
    QVERIFY(!e->isVisible());
    // The length is compared ahead of the cells, so a cut is reported as two numbers before the
    // long texts are set against each other.
    QCOMPARE(rowTexts(*w, 0).at(field).size(), longText.size());
    QCOMPARE(rowTexts(*w, 0), before);
    QCOMPARE(boxes.count(), 0);
}

void TestDirectEditor::keepsADataTooLongToShow()
{
    // A Data too long for a line edit to lay out at once is not put into the field: the field
    // says how long it is, and the row keeps it unless a new Data is typed.
    auto w = makeTestWindow();
    ModalCatcher boxes;
    // The division drops a remainder of at most 2, and the extra 1,000 repeats add 3,000
    // characters, so the text is over the limit whatever value the constant has.
    const QString longData = QString("5A ").repeated(table::kLongestEditedText / 3 + 1000) + "A5";
    w->ui->tableWidget_Register->setRowCount(1);
    w->part<ui::CommandTable>().fillRow({"long", "01", "03", longData}, 0);
    ui::RowMenu &menu = w->part<ui::RowMenu>();
    // One editor object serves every opening here, and the menu hands it out even before the first
    // one. State from an earlier row, such as the kept Data or disabled fields, therefore has to
    // be reset each time a row is opened.
    DirectEditor *e = menu.editor();

    menu.run(ui::RowMenu::Edit, 0);
    QVERIFY(e->isVisible());
    QVERIFY(e->ui->lineEdit_Data->text().isEmpty());
    QVERIFY(e->ui->lineEdit_Data->placeholderText().contains(QString::number(longData.size())));
    QVERIFY(!e->ui->groupBox->isEnabled()); // a kept Data is not turned into text
    QCOMPARE(e->ui->lineEdit_Od->text(), QString("01"));
    // The field is empty, yet rowText still returns the full Data. Code that needs the command has
    // to ask rowText and not read the line edit.
    QCOMPARE(e->rowText(), "0103" + longData);
    e->ui->lineEdit_Od->setText("02");
    e->ui->pushButton_ok->click();
    // The new Order is combined with the kept Data, and the CRC is worked out anew over both. An
    // empty field must not be taken for an emptied Data here.
    QCOMPARE(rowTexts(*w, 0),
             (QStringList{"long", "02", "03", longData, crcCell("0203" + longData)}));

    // Typed into, the field is the new Data.
    menu.run(ui::RowMenu::Edit, 0);
    // Sent as key presses because QLineEdit emits textEdited for them but not for setText, so this
    // takes the path of a user's typing. From then on the kept Data is given up: the type can be
    // changed again and the note about the length is gone.
    QTest::keyClicks(e->ui->lineEdit_Data, "00 01");
    QVERIFY(e->ui->groupBox->isEnabled());
    QVERIFY(e->ui->lineEdit_Data->placeholderText().isEmpty());
    e->ui->pushButton_ok->click();
    QCOMPARE(rowTexts(*w, 0), (QStringList{"long", "02", "03", "00 01", crcCell("020300 01")}));

    // A Data that fits is shown as it is, also after a long one.
    menu.run(ui::RowMenu::Edit, 0);
    QCOMPARE(e->ui->lineEdit_Data->text(), QString("00 01"));
    QVERIFY(e->ui->groupBox->isEnabled());
    e->ui->pushButton_cancel->click();
    QCOMPARE(boxes.count(), 0);
}

void TestDirectEditor::delayRowStaysADelayRow()
{
    auto w = makeTestWindow();
    ModalCatcher boxes;
    fiveRows(*w);
    // Turns the row into a delay: Order becomes the marker "++" and Data the time, 1000 ms at
    // first.
    w->part<ui::RowMenu>().run(ui::RowMenu::Delay, 1);
    // The delay row is given an expectation on purpose. Its reply fields are disabled, so "ok"
    // must leave the remarks alone instead of writing back what those fields hold.
    w->part<ui::CommandTable>().setRemarks(1, "(expect 01) (settle)");
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 1);
    DirectEditor *e = w->part<ui::RowMenu>().editor();
    QCOMPARE(e->ui->lineEdit_Od->text(), QString("++"));
    QCOMPARE(e->ui->lineEdit_Data->text(), QString("1000"));
    QVERIFY(e->ui->lineEdit_Od->isReadOnly());
    QVERIFY(!e->ui->lineEdit_Addr->isEnabled());
    QVERIFY(!e->ui->groupBox->isEnabled());
    QVERIFY(!e->ui->lineEdit_ExpectReply->isEnabled());
    QVERIFY(!e->ui->spinBox_ExpectMs->isEnabled());
    QVERIFY(e->editsDelayRow());

    // The time has to be a plain whole number; with a unit and a fraction it is refused, and the
    // editor stays open for another try.
    e->ui->lineEdit_Data->setText("1.5 s");
    e->ui->pushButton_ok->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY(e->isVisible());

    e->ui->lineEdit_Data->setText(" 250 ");
    e->ui->pushButton_ok->click();
    QCOMPARE(boxes.count(), 1);
    // The blanks around 250 are gone, and the Addr and CRC cells stay empty, since a delay row is
    // not a command to the device.
    QCOMPARE(rowTexts(*w, 1), (QStringList{"Daley(ms)", "++", "", "250", ""}));
    QCOMPARE(w->part<ui::CommandTable>().commandText(1), QString("++250"));
    // The remarks are the same to the letter. "(expect 01)" has not gained the "within" part that
    // writing an expectation adds, as the rows of expectedReply show.
    QCOMPARE(w->part<ui::CommandTable>().remarks(1), QString("(expect 01) (settle)"));

    // An ordinary row opened next is editable again.
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 0);
    QVERIFY(!e->ui->lineEdit_Od->isReadOnly());
    QVERIFY(e->ui->lineEdit_Addr->isEnabled());
    QVERIFY(e->ui->groupBox->isEnabled());
    QVERIFY(e->ui->lineEdit_ExpectReply->isEnabled());
    QVERIFY(e->ui->spinBox_ExpectMs->isEnabled());
    e->reject();
}

void TestDirectEditor::expectedReply_data()
{
    QTest::addColumn<QString>("before");  // the row's remarks
    QTest::addColumn<QString>("shown");   // the reply field as the editor opens
    QTest::addColumn<int>("shownMs");     // its time
    QTest::addColumn<QString>("typed");   // the reply field as "ok" finds it
    QTest::addColumn<int>("typedMs");     // its time, or -1 for as shown
    QTest::addColumn<QString>("after");   // the row's remarks after "ok"
    QTest::addColumn<QString>("refusal"); // what the editor tells instead, when it refuses

    // With no expectation in the row, the time field opens at 500, and that value alone must not
    // create a remark: an empty pattern means that no reply is expected.
    QTest::newRow("none stays none") << ""
                                     << "" << 500 << "" << -1 << ""
                                     << "";
    QTest::newRow("set") << ""
                         << "" << 500 << "01 03 02 ?? ??" << 200
                         << "(expect 01 03 02 ?? ?? within 200)"
                         << "";
    QTest::newRow("set, written as a pattern is")
        << ""
        << "" << 500 << " 01 ab??* " << -1 << "(expect 01 AB ?? * within 500)"
        << "";
    // A new expectation goes in front of the remarks already there, whereas a changed one, in the
    // next row, keeps its place among them.
    QTest::newRow("set beside a free remark")
        << "(note)"
        << "" << 500 << "01 *" << -1 << "(expect 01 * within 500) (note)"
        << "";
    QTest::newRow("changed") << "(read) (expect 01 within 20) (x)"
                             << "01" << 20 << "01 83" << 30 << "(read) (expect 01 83 within 30) (x)"
                             << "";
    // The remark names no time, so the field shows 500. Emptying the pattern removes the whole
    // remark along with the blank before it and leaves "(note)".
    QTest::newRow("taken out") << "(note) (expect 01)"
                               << "01" << 500 << "" << -1 << "(note)"
                               << "";
    // A pattern that does not parse is still shown as it stands, with its time, so the user can
    // correct the one wrong digit instead of finding an empty field.
    QTest::newRow("one that did not read, mended")
        << "(expect 01 0G within 300)"
        << "01 0G" << 300 << "01 0F" << -1 << "(expect 01 0F within 300)"
        << "";
    // For a refused pattern the "after" column is not read; the test checks that the remarks still
    // equal "before".
    QTest::newRow("bad pair refused")
        << "(note)"
        << "" << 500 << "01 0G" << -1 << ""
        << "The expected reply does not read: \"0G\" is not a pair of hex digits or \"??\"!";
    QTest::newRow("star amid refused")
        << ""
        << "" << 500 << "01 * 02" << -1 << ""
        << "The expected reply does not read: \"*\" stands only at the end of a pattern!";
}

// The reply fields open with the row's expected reply; "ok" writes it into the row's remarks,
// keeping the others, or tells why the pattern does not read and stays open.
void TestDirectEditor::expectedReply()
{
    QFETCH(QString, before);
    QFETCH(QString, shown);
    QFETCH(int, shownMs);
    QFETCH(QString, typed);
    QFETCH(int, typedMs);
    QFETCH(QString, after);
    QFETCH(QString, refusal);
    auto w = makeTestWindow();
    ModalCatcher boxes;
    fiveRows(*w);
    ui::CommandTable &table = w->part<ui::CommandTable>();
    // Set before the editor is opened, because the reply fields are filled in on opening.
    table.setRemarks(2, before);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 2);
    DirectEditor *e = w->part<ui::RowMenu>().editor();
    QCOMPARE(e->ui->lineEdit_ExpectReply->text(), shown);
    QCOMPARE(e->ui->spinBox_ExpectMs->value(), shownMs);
    QCOMPARE(e->ui->spinBox_ExpectMs->minimum(), 1);
    QCOMPARE(e->ui->spinBox_ExpectMs->maximum(), 3600000);

    // The remarks are not among these cells, so the snapshot shows that changing an expectation
    // leaves name, Order, Addr, Data and CRC untouched.
    const QVector<QStringList> cells = tableTexts(*w);
    e->ui->lineEdit_ExpectReply->setText(typed);
    // With -1 the time field is left alone, so the time written must be the one shown: "01 0F"
    // typed over a remark with 300 ms gives "within 300".
    if (typedMs > 0)
        e->ui->spinBox_ExpectMs->setValue(typedMs);
    e->ui->pushButton_ok->click();
    if (!refusal.isEmpty()) {
        // The refusal must be exactly this one message. The editor stays open and the row
        // unchanged, and the test ends here, since the checks below are for an accepted pattern.
        QCOMPARE(boxes.texts(), QStringList{refusal});
        QVERIFY(e->isVisible());
        QCOMPARE(table.remarks(2), before);
        e->reject();
        return;
    }
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(!e->isVisible());
    QCOMPARE(table.remarks(2), after);
    QCOMPARE(tableTexts(*w), cells);
    const std::optional<commandrow::Expectation> expectation = table.expectation(2);
    // The row must have an expectation exactly when a pattern was typed. This reads the written
    // remark back through the table, so text that looks right but does not parse fails here.
    QCOMPARE(expectation.has_value(), !typed.isEmpty());
    // Opened again, the editor shows what the row now expects.
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 2);
    QCOMPARE(e->ui->lineEdit_ExpectReply->text(),
             expectation ? expectation->pattern.text() : QString());
    QCOMPARE(e->ui->spinBox_ExpectMs->value(), expectation ? expectation->withinMs : 500);
    e->reject();
}

void TestDirectEditor::reopeningRetargets()
{
    auto w = makeTestWindow();
    fiveRows(*w);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 1);
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 3);
    // The second opening comes while the editor is still open for row 1. It moves on to row 3, and
    // what is typed next must reach that row only.
    QCOMPARE(w->part<ui::RowMenu>().editedRow(), 3);
    w->part<ui::RowMenu>().editor()->ui->lineEdit_Data->setText("AA");
    w->part<ui::RowMenu>().editor()->ui->pushButton_ok->click();
    QCOMPARE(rowTexts(*w, 1).at(3), QString("00 01"));
    QCOMPARE(rowTexts(*w, 3).at(3), QString("AA"));
    // After "ok" the editor has no row any more, and -1 says so. A later accept then finds no
    // target, as cancelChangesNothing checks.
    QCOMPARE(w->part<ui::RowMenu>().editedRow(), -1);
}

void TestDirectEditor::closesWithTheWindow()
{
    auto w = makeTestWindow();
    ModalCatcher boxes;
    w->show();
    w->part<ui::RowMenu>().run(ui::RowMenu::Edit, 0);
    QVERIFY(w->part<ui::RowMenu>().editor()->isVisible());
    // Both answers are queued before close(), which asks its questions inside the call and returns
    // only after they are answered. They are used in this order: first whether to quit, then
    // whether to save.
    boxes.queueAnswer(QMessageBox::Yes); // quit
    boxes.queueAnswer(QMessageBox::No);  // without saving
    QVERIFY(w->close());
    // The editor is a window of its own and not modal, so hiding the main window is not proof
    // enough that it went too.
    QVERIFY(!w->part<ui::RowMenu>().editor()->isVisible());
}

// Supplies main() with a QApplication, which the windows need. The .moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header; without it the class's
// meta-object code would be missing at link time.
QTEST_MAIN(TestDirectEditor)
#include "tst_directeditor.moc"
