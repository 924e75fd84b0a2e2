// The command table: its set-up, its cells, the command text of a row, the CRC cell that
// follows the user's typing, rows written from a command file, and the mark and tooltip of a row
// that expects a reply.
#include "app/dialog.h"
#include "support/commandcells.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "table/wholetextdelegate.h"
#include "ui/commandtable.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

namespace {

QString textAt(QTableWidget *t, int row, int column)
{
    const QTableWidgetItem *item = t->item(row, column);
    return item ? item->text() : QStringLiteral("<no item>");
}

/// Types into a cell the way a committed edit does: through the model, signals live.
void type(QTableWidget *t, int row, int column, const QString &text)
{
    t->model()->setData(t->model()->index(row, column), text);
}

/// The table's text delegate, noting the longest text it has handed the style to draw or
/// measure.
class CountingDelegate : public table::WholeTextDelegate
{
public:
    using WholeTextDelegate::WholeTextDelegate;
    mutable int longest = 0;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        WholeTextDelegate::initStyleOption(option, index);
        longest = qMax(longest, option->text.size());
    }
};

/// The pixels of one cell as the table draws it.
QImage cellImage(QTableWidget *t, int row, int column)
{
    return t->viewport()->grab(t->visualRect(t->model()->index(row, column))).toImage();
}

/// Hex pairs "00 01 02 ..." (wrapping at FF) of `characters` characters.
QString hexPairs(int characters)
{
    QString text;
    for (int i = 0; text.size() < characters; ++i)
        text += QString::asprintf("%02X ", i % 256);
    text.truncate(characters);
    return text;
}

/// The cell editor now open on the table, or null.
QLineEdit *openEditor(QTableWidget *t)
{
    for (QLineEdit *line : t->viewport()->findChildren<QLineEdit *>()) {
        if (line->isVisible())
            return line;
    }
    return nullptr;
}

} // namespace

class TestCommandTable : public QObject
{
    Q_OBJECT

private slots:
    void setUp();
    void cells();
    void crcFollowsTyping_data();
    void crcFollowsTyping();
    void crcFollowsCurrentRow();
    void editingNameKeepsCrc();
    void editorKeepsLongCells_data();
    void editorKeepsLongCells();
    void editorKeepsCellsTooLongToShow();
    void longCellsDrawOnlyWhatShows_data();
    void longCellsDrawOnlyWhatShows();
    void fillRowOrdinary_data();
    void fillRowOrdinary();
    void fillRowAppendsAndOverwrites();
    void fillRowDelay();
    void fillRowShortOrFarFields();
    void insertEmptyRow();
    void expectationMarksRow_data();
    void expectationMarksRow();
    void sendButtonSendsItsRow();
    void controlsActLikeWidgets();
    void keysReachControls_data();
    void keysReachControls();
    void controlsDescribedToAssistiveTools();
    void descriptionsFollowRows();
    void earlyDescriptionReplaced();
};

void TestCommandTable::setUp()
{
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    QCOMPARE(w.ui->tableWidget_Register, t);
    QCOMPARE(t->columnCount(), 7);
    QCOMPARE(t->rowCount(), 15);
    QStringList labels;
    for (int c = 0; c < 7; ++c)
        labels << t->horizontalHeaderItem(c)->text();
    QCOMPARE(labels,
             (QStringList{"System Function", "Select", "Order", "Addr", "Data", "CRC", "Send"}));
    const int widths[] = {200, 63, 75, 75, 245, 75, 63};
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(c),
                 c == 4 ? QHeaderView::Stretch : QHeaderView::Fixed);
        if (c != 4)
            QCOMPARE(t->columnWidth(c), widths[c]);
    }
    QVERIFY(!t->verticalHeader()->isVisible());
    QCOMPARE(t->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(t->rowHeight(0), 36);
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!t->showGrid());
    QCOMPARE(t->contextMenuPolicy(), Qt::CustomContextMenu);

    const Qt::ItemFlags editable = QTableWidgetItem().flags();
    for (int r = 0; r < 15; ++r) {
        for (int c : {0, 2, 3, 4}) {
            QCOMPARE(textAt(t, r, c), QString());
            QCOMPARE(t->item(r, c)->flags(), editable);
        }
        QCOMPARE(textAt(t, r, 5), QString());
        QCOMPARE(t->item(r, 5)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
        // The Select cell holds the box's state, the Send cell nothing: both are drawn.
        QCOMPARE(t->item(r, 1)->type(), int(table::CommandCellControls::kSelectItemType));
        QVERIFY(t->item(r, 1)->text().isEmpty());
        QVERIFY(!t->item(r, 6));
        QVERIFY(!w.part<ui::CommandTable>().isChecked(r));
    }
    table::CommandCellControls *controls = commandCellControls(t);
    QVERIFY(controls);
    QCOMPARE(t->itemDelegateForColumn(1), controls);
    QCOMPARE(t->itemDelegateForColumn(6), controls);
    QCOMPARE(sendClickReportsRow(w, t, 14), 14);
}

void TestCommandTable::cells()
{
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;

    // A text item: centred, only slant and weight set, read-only when asked.
    w.part<ui::CommandTable>().setText(2, 0, "name");
    QTableWidgetItem *item = t->item(2, 0);
    QCOMPARE(item->text(), QString("name"));
    QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(item->font().italic(), false);
    QCOMPARE(item->font().weight(), 50);
    QCOMPARE(item->font().resolve(), uint(QFont::StyleResolved | QFont::WeightResolved));
    w.part<ui::CommandTable>().setText(2, 5, "ABCD"); // the CRC cell: read-only
    QCOMPARE(t->item(2, 5)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
    // Outside the table nothing is written (and nothing leaks or crashes).
    w.part<ui::CommandTable>().setText(99, 0, "x");
    w.part<ui::CommandTable>().setChecked(99, true);
    QCOMPARE(t->rowCount(), 15);

    // Select boxes: set, then toggled by a click.
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    w.part<ui::CommandTable>().setChecked(4, true);
    QVERIFY(w.part<ui::CommandTable>().isChecked(4));
    QVERIFY(clickSelectBox(t, 4));
    QVERIFY(!w.part<ui::CommandTable>().isChecked(4));
    QVERIFY(clickSelectBox(t, 4));
    QVERIFY(w.part<ui::CommandTable>().isChecked(4));
    QCOMPARE(changed.count(), 0); // a box is no edit of the row
    w.part<ui::CommandTable>().setChecked(4, false);
    QVERIFY(!w.part<ui::CommandTable>().isChecked(50));

    // The command text joins Order, Addr and Data as typed, spaces kept.
    w.part<ui::CommandTable>().setText(1, 2, "01");
    w.part<ui::CommandTable>().setText(1, 3, "03");
    w.part<ui::CommandTable>().setText(1, 4, "00 00 00 01");
    w.part<ui::CommandTable>().setText(1, 0, "ignored");
    QCOMPARE(w.part<ui::CommandTable>().commandText(1), QString("010300 00 00 01"));
    delete t->takeItem(1, 3);
    QCOMPARE(w.part<ui::CommandTable>().commandText(1), QString("0100 00 00 01"));
    QCOMPARE(w.part<ui::CommandTable>().commandText(200), QString());
}

void TestCommandTable::crcFollowsTyping_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("crc");

    QTest::newRow("modbus read") << "01"
                                 << "03"
                                 << "00 00 00 01"
                                 << "840A";
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "";
    QTest::newRow("lone 1") << "1"
                            << ""
                            << ""
                            << "FFFF";
    QTest::newRow("delay prefix") << "++"
                                  << "01"
                                  << "1000"
                                  << "";
    QTest::newRow("prefix across cells") << "+"
                                         << "+1"
                                         << ""
                                         << "";
    QTest::newRow("blank before prefix") << " ++"
                                         << ""
                                         << "500"
                                         << "";
    QTest::newRow("one plus is a command") << "+1"
                                           << ""
                                           << ""
                                           << "7E80";
    QTest::newRow("lower case digits") << "0a"
                                       << ""
                                       << ""
                                       << "3F47";
    QTest::newRow("spaces removed") << "0 1"
                                    << " "
                                    << "0 3"
                                    << "4021";
}

void TestCommandTable::crcFollowsTyping()
{
    QFETCH(QString, order);
    QFETCH(QString, addr);
    QFETCH(QString, data);
    QFETCH(QString, crc);

    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    // Start from a loaded row (CRC FFFF) so that an empty result shows the cell was rewritten.
    w.part<ui::CommandTable>().fillRow({"", "x", "", ""}, 3);
    QVERIFY(!textAt(t, 3, 5).isEmpty());
    t->setCurrentCell(3, 2);
    type(t, 3, 2, order);
    type(t, 3, 3, addr);
    type(t, 3, 4, data);
    QCOMPARE(textAt(t, 3, 5), crc);
    QCOMPARE(t->item(3, 5)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
}

void TestCommandTable::crcFollowsCurrentRow()
{
    // The recomputation serves the table's current row, and does nothing without one.
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    t->setCurrentCell(-1, -1);
    type(t, 0, 2, "01");
    QCOMPARE(textAt(t, 0, 5), QString());
    t->setCurrentCell(0, 0);
    type(t, 0, 3, "03");
    QCOMPARE(textAt(t, 0, 5), QString("4021"));
    // An edit of another row recomputes the current row, here row 0.
    type(t, 1, 2, "FF");
    QCOMPARE(textAt(t, 1, 5), QString());
    type(t, 0, 4, "/");
    QCOMPARE(textAt(t, 0, 5), QString("4021")); // "0103/": the odd "/" is ignored
}

void TestCommandTable::editingNameKeepsCrc()
{
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    t->setCurrentCell(5, 0);
    type(t, 5, 2, "01");
    type(t, 5, 3, "03");
    type(t, 5, 4, "00 00 00 01");
    QCOMPARE(textAt(t, 5, 5), QString("840A"));
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    type(t, 5, 0, "Read one register");
    QCOMPARE(changed.count(), 1); // the CRC write itself raises nothing
    QCOMPARE(textAt(t, 5, 5), QString("840A"));
}

void TestCommandTable::editorKeepsLongCells_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("Order") << 2;
    QTest::newRow("Addr") << 3;
    QTest::newRow("Data") << 4;
}

void TestCommandTable::editorKeepsLongCells()
{
    // Opening a cell's editor and leaving it unchanged keeps the whole text, however long.
    QFETCH(int, column);
    TestDialog w;
    w.show();
    QTableWidget *t = w.ui->tableWidget_Register;
    const QString longText = QString(QStringLiteral("01 ")).repeated(13334); // 40,002 characters
    type(t, 2, column, longText);
    t->setCurrentCell(2, column);
    t->editItem(t->item(2, column));
    auto *editor = t->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->text().size(), longText.size());
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(textAt(t, 2, column), longText);
}

void TestCommandTable::editorKeepsCellsTooLongToShow()
{
    // A text too long for a line edit to lay out at once is not put into the cell's editor: the
    // editor says how long it is, and the cell keeps it unless something new is typed.
    TestDialog w;
    w.show();
    QTableWidget *t = w.ui->tableWidget_Register;
    const QString longText = hexPairs(table::kLongestEditedText + 1001);
    type(t, 2, 4, longText);
    t->setCurrentCell(2, 4);
    t->editItem(t->item(2, 4));
    QLineEdit *editor = openEditor(t);
    QVERIFY(editor);
    QVERIFY(editor->text().isEmpty());
    QVERIFY(editor->placeholderText().contains(QString::number(longText.size())));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!openEditor(t)); // the editor's data is committed on the next turn
    QCOMPARE(textAt(t, 2, 4), longText);

    t->editItem(t->item(2, 4));
    editor = openEditor(t);
    QVERIFY(editor);
    QTest::keyClicks(editor, "01 02");
    QVERIFY(editor->placeholderText().isEmpty());
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!openEditor(t)); // the editor's data is committed on the next turn
    QCOMPARE(textAt(t, 2, 4), QString("01 02"));
    QCOMPARE(textAt(t, 2, 5), commandrow::crcCellText("01 02"));

    // Typed and taken back to nothing, the field means an empty cell.
    type(t, 2, 4, longText);
    t->editItem(t->item(2, 4));
    editor = openEditor(t);
    QVERIFY(editor);
    QTest::keyClicks(editor, "7");
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!openEditor(t)); // the editor's data is committed on the next turn
    QCOMPARE(textAt(t, 2, 4), QString());
}

void TestCommandTable::longCellsDrawOnlyWhatShows_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selected");
    const QString hex = hexPairs(60000);
    QTest::newRow("Data of hex pairs") << 4 << hex << false;
    QTest::newRow("selected") << 4 << hex << true;
    QTest::newRow("Order, narrow") << 2 << hex << false;
    QTest::newRow("one long word") << 4 << QString("0123456789ABCDEF").repeated(4000) << false;
    QTest::newRow("a word of thousands of letters")
        << 4 << "01 02 " + QString(3000, 'A') + " " + hex << false;
    QTest::newRow("line break") << 4 << "01 02\n03 04 " + hex << false;
    QTest::newRow("many lines") << 4 << QString("01\n").repeated(20000) << false;
    QTest::newRow("ideographs") << 0
                                << QString::fromUtf8("\xe8\xaf\xbb\xe5\x8f\x96 ").repeated(20000)
                                << false;
    QTest::newRow("surrogate pairs")
        << 0 << QString::fromUtf8("\xf0\x9f\x98\x80").repeated(20000) << false;
}

void TestCommandTable::longCellsDrawOnlyWhatShows()
{
    // The style is handed only the start of a long text that the cell shows, and draws the cell
    // exactly as it draws the whole text.
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, selected);
    TestDialog w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget *t = w.ui->tableWidget_Register;
    QVERIFY(dynamic_cast<table::WholeTextDelegate *>(t->itemDelegate()));
    w.part<ui::CommandTable>().setText(2, column, text);
    if (selected)
        t->selectRow(2);

    auto *counting = new CountingDelegate(t);
    t->setItemDelegate(counting);
    const QImage shown = cellImage(t, 2, column);
    QVERIFY(counting->longest > 0);
    QVERIFY2(counting->longest <= table::kWholeText,
             qPrintable(QString::number(counting->longest)));

    t->setItemDelegate(new QStyledItemDelegate(t));
    QCOMPARE(shown, cellImage(t, 2, column));
}

void TestCommandTable::fillRowOrdinary_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("crc");

    QTest::newRow("empty command shows FFFF") << QStringList{"", "", "", ""} << "FFFF";
    QTest::newRow("modbus read") << QStringList{"Read", "01", "03", "00 00 00 01"} << "840A";
    // "+" then "+1" joins to "++1", yet only an Order of exactly "++" makes a delay row.
    QTest::newRow("plus is not the prefix") << QStringList{"p", "+", "+1", ""} << "BF40";
}

void TestCommandTable::fillRowOrdinary()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, crc);

    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    w.part<ui::CommandTable>().fillRow(fields, 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(textAt(t, 0, 0), fields[0]);
    QCOMPARE(textAt(t, 0, 2), fields[1]);
    QCOMPARE(textAt(t, 0, 3), fields[2]);
    QCOMPARE(textAt(t, 0, 4), fields[3]);
    QCOMPARE(textAt(t, 0, 5), crc);
    QCOMPARE(t->item(0, 5)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
    QVERIFY(!w.part<ui::CommandTable>().isChecked(0));
    QVERIFY(!t->item(0, 6)); // the Send button is drawn in the empty cell
}

void TestCommandTable::fillRowAppendsAndOverwrites()
{
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;

    // Below the row count: the cells are replaced, the Select box comes back unchecked.
    w.part<ui::CommandTable>().setChecked(3, true);
    t->setItem(3, 6, new QTableWidgetItem("stray")); // whatever was there goes
    w.part<ui::CommandTable>().fillRow({"n", "01", "02", "03"}, 3);
    QCOMPARE(t->rowCount(), 15);
    QVERIFY(!w.part<ui::CommandTable>().isChecked(3));
    QVERIFY(!t->item(3, 6));
    QCOMPARE(w.part<ui::CommandTable>().commandText(3), QString("010203"));

    // At the row count: one row is appended, complete.
    w.part<ui::CommandTable>().fillRow({"last", "AA", "", "BB"}, 15);
    QCOMPARE(t->rowCount(), 16);
    QCOMPARE(textAt(t, 15, 0), QString("last"));
    QCOMPARE(w.part<ui::CommandTable>().commandText(15), QString("AABB"));
    QCOMPARE(textAt(t, 15, 5).size(), 4);
    QVERIFY(t->item(15, 1) && !w.part<ui::CommandTable>().isChecked(15));
    QCOMPARE(sendClickReportsRow(w, t, 15), 15);
}

void TestCommandTable::fillRowDelay()
{
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    w.part<ui::CommandTable>().fillRow({"Wait", "++", "500", "ignored"}, 2);
    QCOMPARE(textAt(t, 2, 0), QString("Wait"));
    QCOMPARE(textAt(t, 2, 2), QString("++"));
    QCOMPARE(textAt(t, 2, 3), QString());
    QCOMPARE(textAt(t, 2, 4), QString("500"));
    QCOMPARE(textAt(t, 2, 5), QString());
    QCOMPARE(w.part<ui::CommandTable>().commandText(2), QString("++500"));
    QCOMPARE(t->item(2, 3)->flags(), QTableWidgetItem().flags());
    // Only the exact prefix makes a delay row.
    w.part<ui::CommandTable>().fillRow({"Not", "++ ", "500", "x"}, 1);
    QCOMPARE(textAt(t, 1, 3), QString("500"));
    QCOMPARE(textAt(t, 1, 5).size(), 4);
}

void TestCommandTable::fillRowShortOrFarFields()
{
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    // Missing fields read as empty rather than failing.
    w.part<ui::CommandTable>().fillRow({"only name"}, 0);
    QCOMPARE(textAt(t, 0, 0), QString("only name"));
    QCOMPARE(w.part<ui::CommandTable>().commandText(0), QString());
    QCOMPARE(textAt(t, 0, 5), QString("FFFF"));
    w.part<ui::CommandTable>().fillRow({"d", "++"}, 1);
    QCOMPARE(w.part<ui::CommandTable>().commandText(1), QString("++"));
    // A row far past the end is appended at the end; a negative row is ignored.
    w.part<ui::CommandTable>().fillRow({"far", "01", "", ""}, 40);
    QCOMPARE(t->rowCount(), 16);
    QCOMPARE(textAt(t, 15, 0), QString("far"));
    w.part<ui::CommandTable>().fillRow({"neg", "01", "", ""}, -1);
    QCOMPARE(t->rowCount(), 16);
}

void TestCommandTable::insertEmptyRow()
{
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    w.part<ui::CommandTable>().fillRow({"keep", "01", "", ""}, 0);
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    w.part<ui::CommandTable>().insertEmptyRow(0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(t->rowCount(), 16);
    QCOMPARE(textAt(t, 1, 0), QString("keep"));
    for (int c : {0, 2, 3, 4, 5})
        QCOMPARE(textAt(t, 0, c), QString());
    QCOMPARE(t->item(0, 5)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
    QVERIFY(t->item(0, 1) && !w.part<ui::CommandTable>().isChecked(0));
    QCOMPARE(sendClickReportsRow(w, t, 0), 0);
    w.part<ui::CommandTable>().insertEmptyRow(16); // at the end
    QCOMPARE(t->rowCount(), 17);
    QVERIFY(t->item(16, 5));
    w.part<ui::CommandTable>().insertEmptyRow(18); // past the end: nothing
    w.part<ui::CommandTable>().insertEmptyRow(-1);
    QCOMPARE(t->rowCount(), 17);

    // Load Command empties the table and inserts its rows at the top.
    t->setRowCount(0);
    for (int i = 0; i < 15; ++i)
        w.part<ui::CommandTable>().insertEmptyRow(0);
    QCOMPARE(t->rowCount(), 15);
    QVERIFY(t->item(14, 5) && t->item(14, 1) && !t->item(14, 6));
}

void TestCommandTable::expectationMarksRow_data()
{
    QTest::addColumn<QString>("earlier"); // remarks the row had before
    QTest::addColumn<QString>("remarks");
    QTest::addColumn<QString>("tooltip"); // of its cells; empty for none, and then no mark
    QTest::newRow("none") << ""
                          << ""
                          << "";
    QTest::newRow("free remark") << ""
                                 << "(note)"
                                 << "";
    QTest::newRow("expected reply") << ""
                                    << "(expect 01 03 02 ?? ?? within 200)"
                                    << "expects 01 03 02 ?? ?? within 200 ms";
    QTest::newRow("beside a free remark") << ""
                                          << "(note) (expect 01 *)"
                                          << "expects 01 * within 500 ms";
    QTest::newRow("taken away again") << "(expect 01)"
                                      << ""
                                      << "";
    QTest::newRow("replaced by a free remark") << "(expect 01)"
                                               << "(note)"
                                               << "";
}

// A row that expects a reply carries a mark in its Name cell and tells the reply over its text
// cells; any other row is drawn as it always was, pixel for pixel.
void TestCommandTable::expectationMarksRow()
{
    QFETCH(QString, earlier);
    QFETCH(QString, remarks);
    QFETCH(QString, tooltip);
    TestDialog w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget *t = w.ui->tableWidget_Register;
    ui::CommandTable &table = w.part<ui::CommandTable>();
    table.fillRow({"Read", "01", "0300", "00 01"}, 2);
    const QImage plainName = cellImage(t, 2, 0);
    const QImage plainData = cellImage(t, 2, 4);
    table.setRemarks(2, earlier);
    table.setRemarks(2, remarks);

    QCOMPARE(table.remarks(2), remarks);
    QCOMPARE(table.expectation(2).has_value(), !tooltip.isEmpty());
    QCOMPARE(cellImage(t, 2, 0) != plainName, !tooltip.isEmpty());
    QCOMPARE(cellImage(t, 2, 4), plainData);
    QCOMPARE(t->item(2, 0)->data(Qt::ToolTipRole).toString(), tooltip);
    QCOMPARE(cellImage(t, 3, 0), cellImage(t, 4, 0)); // no other row is marked
    if (tooltip.isEmpty())
        return;
    // Over the row's Data cell too.
    const QRect data = t->visualRect(t->model()->index(2, 4));
    QHelpEvent help(QEvent::ToolTip, data.center(), t->viewport()->mapToGlobal(data.center()));
    QApplication::sendEvent(t->viewport(), &help);
    QCOMPARE(QToolTip::text(), tooltip);
    QToolTip::hideText();
}

void TestCommandTable::sendButtonSendsItsRow()
{
    // The button sends its row: with no port open, the window tells the user so.
    TestDialog w;
    ModalCatcher boxes;
    QTableWidget *t = w.ui->tableWidget_Register;
    w.part<ui::CommandTable>().fillRow({"n", "01", "", ""}, 7);
    QVERIFY(clickSendButton(t, 7));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QString("Please open the Com Port!"));
}

void TestCommandTable::controlsActLikeWidgets()
{
    // Only a left click on the box itself toggles it, and only a left click that is pressed and
    // released on the same Send button clicks it, as with the widgets these stand for.
    TestDialog w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget *t = w.ui->tableWidget_Register;
    table::CommandCellControls *controls = commandCellControls(t);
    QVERIFY(controls);
    QWidget *viewport = t->viewport();
    ModalCatcher boxes;

    const QRect box = controls->selectBoxRect(2);
    const QRect cell = t->visualRect(t->model()->index(2, 1));
    QVERIFY(cell.contains(box) && box.width() < cell.width());
    QTest::mouseClick(viewport, Qt::RightButton, {}, box.center());
    QVERIFY(!w.part<ui::CommandTable>().isChecked(2));
    for (int x : {cell.left() + 2, cell.left() + 9, box.left() - 2}) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(x, cell.center().y()));
        QVERIFY(
            !w.part<ui::CommandTable>().isChecked(2)); // beside the box: the row is chosen instead
    }
    t->setCurrentCell(5, 0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, box.center());
    QVERIFY(w.part<ui::CommandTable>().isChecked(2));
    QCOMPARE(t->currentRow(), 5); // the box took the click

    // A press on a Send button released on another one sends nothing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, controls->sendButtonRect(3).center());
    QTest::mouseMove(viewport, controls->sendButtonRect(4).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, controls->sendButtonRect(4).center());
    QCOMPARE(boxes.count(), 0);
    t->setCurrentCell(4, 6);
    QTest::keyClick(t, Qt::Key_F2);
    QVERIFY(!t->item(4, 6)); // nothing to edit in a Send cell
    t->setCurrentCell(5, 0);
    QVERIFY(clickSendButton(t, 4));
    QCOMPARE(boxes.texts(), QStringList{"Please open the Com Port!"});
    QCOMPARE(t->currentRow(), 5);
}

void TestCommandTable::keysReachControls_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("toggles");
    QTest::addColumn<bool>("sends");

    const int none = Qt::NoModifier;
    QTest::newRow("Space on a box") << 1 << int(Qt::Key_Space) << none << false << true << false;
    QTest::newRow("Enter on a box") << 1 << int(Qt::Key_Return) << none << false << false << false;
    QTest::newRow("Ctrl+Space on a box keeps its table meaning")
        << 1 << int(Qt::Key_Space) << int(Qt::ControlModifier) << false << false << false;
    QTest::newRow("Space on a button") << 6 << int(Qt::Key_Space) << none << false << false << true;
    QTest::newRow("Return on a button")
        << 6 << int(Qt::Key_Return) << none << false << false << true;
    QTest::newRow("keypad Enter on a button")
        << 6 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << false << true;
    QTest::newRow("Shift+Enter on a button")
        << 6 << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << false << false;
    QTest::newRow("the repeats of a held Enter send nothing")
        << 6 << int(Qt::Key_Return) << none << true << false << false;
    QTest::newRow("the repeats of a held Space toggle nothing")
        << 1 << int(Qt::Key_Space) << none << true << false << false;
    QTest::newRow("Space on the CRC cell")
        << 5 << int(Qt::Key_Space) << none << false << false << false;
}

void TestCommandTable::keysReachControls()
{
    // The keyboard reaches the drawn controls through the table's current cell, as it reached
    // the widgets they stand for.
    QFETCH(int, column);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, toggles);
    QFETCH(bool, sends);

    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    table::CommandCellControls *controls = commandCellControls(t);
    QVERIFY(controls);
    w.part<ui::CommandTable>().fillRow({"n", "01", "03", ""}, 3);
    QList<int> sent;
    QObject::connect(&w.part<ui::CommandTable>(), &ui::CommandTable::sendRequested, controls,
                     [&](int row) { sent << row; });
    ModalCatcher boxes; // sending tells that no port is open
    QSignalSpy changed(t, &QTableWidget::cellChanged);

    t->setCurrentCell(3, column);
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
    QApplication::sendEvent(t, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), QString(),
                      autoRepeat);
    QApplication::sendEvent(t, &release);

    QCOMPARE(w.part<ui::CommandTable>().isChecked(3), toggles);
    QCOMPARE(sent, sends ? QList<int>{3} : QList<int>{});
    QCOMPARE(boxes.texts(), sends ? QStringList{"Please open the Com Port!"} : QStringList{});
    if (toggles) {
        QCOMPARE(changed.count(), 0); // a box is no edit of the row
        QApplication::sendEvent(t, &press);
        QVERIFY(!w.part<ui::CommandTable>().isChecked(3)); // and Space toggles it back
    }
}

void TestCommandTable::controlsDescribedToAssistiveTools()
{
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    table::CommandCellControls *controls = commandCellControls(t);
    w.part<ui::CommandTable>().fillRow({"read", "01", "03", "00 00 00 01"}, 2);
    QList<int> sent;
    QObject::connect(&w.part<ui::CommandTable>(), &ui::CommandTable::sendRequested, controls,
                     [&](int row) { sent << row; });

    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(t);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->role(), QAccessible::Table);
    QAccessibleTableInterface *cells = table->tableInterface();
    QCOMPARE(cells->rowCount(), 15);
    QCOMPARE(cells->columnCount(), 7);
    QCOMPARE(cells->columnDescription(6), QString("Send"));

    // The Select box: named by its row as the user counts, checkable, toggled by its action.
    QAccessibleInterface *box = cells->cellAt(2, 1);
    QVERIFY(box);
    QCOMPARE(box->text(QAccessible::Name), QString("Select row 3"));
    QCOMPARE(box->role(), QAccessible::CheckBox);
    QVERIFY(box->state().checkable);
    QVERIFY(!box->state().checked);
    QCOMPARE(box->parent(), table);
    QVERIFY(box->tableCellInterface());
    QCOMPARE(box->tableCellInterface()->rowIndex(), 2);
    QCOMPARE(box->tableCellInterface()->columnIndex(), 1);
    QAccessibleActionInterface *toggle = box->actionInterface();
    QVERIFY(toggle);
    QCOMPARE(toggle->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    toggle->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(w.part<ui::CommandTable>().isChecked(2));
    QVERIFY(box->state().checked);
    QCOMPARE(changed.count(), 0);
    toggle->doAction(QAccessibleActionInterface::pressAction()); // not one of its actions
    QVERIFY(w.part<ui::CommandTable>().isChecked(2));

    // The Send button: a button named by its row, whose press sends that row.
    QAccessibleInterface *send = cells->cellAt(2, 6);
    QVERIFY(send);
    QCOMPARE(send->text(QAccessible::Name), QString("Send row 3"));
    QCOMPARE(send->role(), QAccessible::Button);
    QVERIFY(!send->state().checkable);
    QCOMPARE(send->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
    {
        ModalCatcher boxes;
        send->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(boxes.texts(), QStringList{"Please open the Com Port!"});
    }
    QCOMPARE(sent, QList<int>{2});
    QCOMPARE(cells->cellAt(14, 6)->text(QAccessible::Name), QString("Send row 15"));

    // Text cells read as their text; the CRC cell cannot be edited.
    QAccessibleInterface *order = cells->cellAt(2, 2);
    QCOMPARE(order->text(QAccessible::Name), QString("01"));
    QCOMPARE(order->role(), QAccessible::Cell);
    QVERIFY(order->state().editable);
    QCOMPARE(cells->cellAt(2, 5)->text(QAccessible::Name), QString("840A"));
    QVERIFY(cells->cellAt(2, 5)->state().readOnly);
    QVERIFY(!cells->cellAt(15, 0));
    QVERIFY(!cells->cellAt(0, 7));

    // The current cell is the focused one, and where the view's notices say it is.
    t->setCurrentCell(2, 6);
    QVERIFY(send->state().focused);
    QVERIFY(!box->state().focused);
    QCOMPARE(table->indexOfChild(send), (2 + 1) * 8 + 6 + 1);
    QCOMPARE(table->child(table->indexOfChild(send)), send);
    QCOMPARE(table->childCount(), 16 * 8);
}

void TestCommandTable::descriptionsFollowRows()
{
    // A tool that holds a cell's description keeps the cell's own, by its new row, when rows
    // are inserted above it; a removed row's description goes.
    TestDialog w;
    QTableWidget *t = w.ui->tableWidget_Register;
    QAccessibleTableInterface *cells = QAccessible::queryAccessibleInterface(t)->tableInterface();
    QAccessibleInterface *box = cells->cellAt(2, 1);
    const QAccessible::Id boxId = QAccessible::uniqueId(box);
    w.part<ui::CommandTable>().setChecked(2, true);
    w.part<ui::CommandTable>().insertEmptyRow(0);
    QCOMPARE(box->text(QAccessible::Name), QString("Select row 4"));
    QVERIFY(box->state().checked);
    QCOMPARE(cells->cellAt(3, 1), box);
    QAccessibleInterface *above = cells->cellAt(2, 1);
    QVERIFY(above != box);
    QCOMPARE(above->text(QAccessible::Name), QString("Select row 3"));
    QVERIFY(!above->state().checked);

    t->removeRow(3);
    // The notice a listening tool's table gets: the description goes at once.
    QAccessibleTableModelChangeEvent removed(t, QAccessibleTableModelChangeEvent::RowsRemoved);
    removed.setFirstRow(3);
    removed.setLastRow(3);
    cells->modelChange(&removed);
    QVERIFY(!QAccessible::accessibleInterface(boxId));
    QAccessibleInterface *now = cells->cellAt(3, 1);
    QVERIFY(now);
    QCOMPARE(now->text(QAccessible::Name), QString("Select row 4"));

    // Without a notice, the table catches up at the next question.
    const QAccessible::Id nowId = QAccessible::uniqueId(now);
    t->removeRow(3);
    QCOMPARE(cells->cellAt(2, 1), above); // asked before any new description is made
    QVERIFY(!QAccessible::accessibleInterface(nowId));
    QCOMPARE(cells->cellAt(3, 1)->text(QAccessible::Name), QString("Select row 4"));
}

void TestCommandTable::earlyDescriptionReplaced()
{
    // A tool may ask about the table before its controls are there; once they are, it is told
    // of them.
    QTableWidget t(2, 7);
    QAccessibleInterface *plain = QAccessible::queryAccessibleInterface(&t);
    QVERIFY(plain);
    t.setItem(1, 1, table::CommandCellControls::newSelectItem(true));
    new table::CommandCellControls(&t, 1, 6, QString(), QString(), QIcon());
    QAccessibleInterface *described = QAccessible::queryAccessibleInterface(&t);
    QVERIFY(described && described->tableInterface());
    QAccessibleInterface *box = described->tableInterface()->cellAt(1, 1);
    QCOMPARE(box->text(QAccessible::Name), QString("Select row 2"));
    QVERIFY(box->state().checked);
    QCOMPARE(described->tableInterface()->cellAt(0, 1)->role(), QAccessible::Cell); // no box
}

QTEST_MAIN(TestCommandTable)
#include "tst_commandtable.moc"
