// The command table's row menu: its entries, where it opens, and each row operation with its
// boundary message, the row it selects, the Send buttons' rows and the rows' remarks afterwards.
#include "app/dialog.h"
#include "support/commandcells.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "table/directeditor.h"
#include "ui/commandtable.h"
#include "ui/rowmenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {

/// Everything a row shows, for comparing rows before and after an operation.
struct RowView
{
    // Columns 0, 2, 3, 4 and 5 of the table, in that order. Column 1 holds the Select box, read as
    // the checked flag, and column 6 the Send button, which has its own check.
    QString name, order, addr, data, crc;
    bool checked = false;
    // Lets QCOMPARE compare single rows and, through QVector, whole tables.
    bool operator==(const RowView &o) const
    {
        return name == o.name && order == o.order && addr == o.addr && data == o.data &&
               crc == o.crc && checked == o.checked;
    }
};

QString text(QTableWidget *t, int row, int column)
{
    const QTableWidgetItem *item = t->item(row, column);
    // A cell without an item reads differently from one with empty text, so a test that expects ""
    // also proves that the item exists.
    return item ? item->text() : QStringLiteral("<no item>");
}

RowView rowView(TestDialog &w, int row)
{
    QTableWidget *t = w.ui->tableWidget_Register;
    return {text(t, row, 0), text(t, row, 2), text(t, row, 3),
            text(t, row, 4), text(t, row, 5), w.part<ui::CommandTable>().isChecked(row)};
}

QVector<RowView> tableView(TestDialog &w)
{
    QVector<RowView> rows;
    for (int r = 0; r < w.ui->tableWidget_Register->rowCount(); ++r)
        rows << rowView(w, r);
    return rows;
}

/// Shown by QCOMPARE when two rows differ.
char *toString(const RowView &v)
{
    // Qt Test frees the returned text with delete[], so it has to be a copy made by qstrdup.
    // QCOMPARE finds this overload through the namespace of its argument, so it must stay beside
    // RowView.
    return qstrdup(qPrintable(QString("{%1|%2|%3|%4|%5|%6}")
                                  .arg(v.name, v.order, v.addr, v.data, v.crc)
                                  .arg(v.checked ? "checked" : "unchecked")));
}

/// Five rows r0..r4. Row 3 is checked, and each CRC text is a marker that a recomputation
/// would not produce, so a copied CRC shows that it travelled unchanged.
void fiveRows(TestDialog &w)
{
    QTableWidget *t = w.ui->tableWidget_Register;
    t->setRowCount(5);
    for (int r = 0; r < 5; ++r) {
        // Row 2, for example, becomes name r2, order 02, address 03 and data 00 02.
        w.part<ui::CommandTable>().fillRow(
            {QString("r%1").arg(r), QString("0%1").arg(r), "03", QString("00 0%1").arg(r)}, r);
        // The marker is written with the table's signals blocked, so that nothing listening for
        // cell changes can replace it. Row 3 gets C3C3.
        const QSignalBlocker blocker(t);
        t->item(r, 5)->setText(QString("C%1C%1").arg(r));
    }
    w.part<ui::CommandTable>().setChecked(3, true);
    // Leaves no cell current, so a test that works on the current row has to choose one first.
    t->setCurrentCell(-1, -1);
}

// Gives -1 for no selected row and also for several, so comparing with a row number demands that
// this row alone is selected.
int selectedRow(QTableWidget *t)
{
    const QModelIndexList rows = t->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

/// Right-clicks `pos` (viewport coordinates) as the mouse does: a context-menu event on the
/// table's viewport, which the table turns into its menu request. Says whether the row menu
/// opened; an opened menu is closed without a choice.
bool rowMenuOpensAt(TestDialog &w, const QPoint &pos)
{
    QTableWidget *t = w.ui->tableWidget_Register;
    bool opened = false;
    // An open menu runs its own event loop, and sending the event does not return until the menu
    // closes. The timer fires inside that loop, where it can see the menu and close it.
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Other popups, or none at all, do not count as the row menu.
        if (QApplication::activePopupWidget() != w.part<ui::RowMenu>().menu())
            return;
        opened = true;
        w.part<ui::RowMenu>().menu()->hide();
    });
    watcher.start();
    // Takes the position twice, in the viewport's coordinates and in those of the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, t->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(t->viewport(), &event);
    return opened;
}

/// Each Send button sends its own row, whatever moved.
void checkSendButtons(TestDialog &w)
{
    // Clicks the button of every row and compares the row it reports. A button that kept its old
    // number after an insert, a delete or a move would be found here.
    QTableWidget *t = w.ui->tableWidget_Register;
    for (int r = 0; r < t->rowCount(); ++r)
        QCOMPARE(sendClickReportsRow(w, t, r), r);
}

} // namespace

// Every test builds its own dialog, so no rows, selection or open editor carry over from one to
// the next.
class TestRowMenu : public QObject
{
    Q_OBJECT

private slots:
    void entries();
    void insert_data();
    void insert();
    void cloneCarriesSelectAndCrc();
    void deleteRow();
    void deleteLastRemainingRow();
    void up();
    void down();
    void boundaries_data();
    void boundaries();
    void delay();
    void remarksTravelWithRows_data();
    void remarksTravelWithRows();
    void edit();
    void actionWithoutMenuUsesCurrentRow();
    void whereTheMenuOpens();
    void menuRunsOnClickedRow();
};

void TestRowMenu::entries()
{
    TestDialog w;
    QStringList texts;
    for (QAction *a : w.part<ui::RowMenu>().menu()->actions())
        texts << a->text();
    // Compares the order as well as the texts. The checks below then tie the first and the last
    // two places to their enum values.
    QCOMPARE(texts, (QStringList{"insert", "clone", "delete", "up", "down", "delay", "edit"}));
    QCOMPARE(w.part<ui::RowMenu>().menu()->actions().at(0),
             w.part<ui::RowMenu>().action(ui::RowMenu::Insert));
    QCOMPARE(w.part<ui::RowMenu>().menu()->actions().at(5),
             w.part<ui::RowMenu>().action(ui::RowMenu::Delay));
    QCOMPARE(w.part<ui::RowMenu>().menu()->actions().at(6),
             w.part<ui::RowMenu>().action(ui::RowMenu::Edit));
    // The actions and the menu are children of the window, which therefore deletes them.
    QCOMPARE(w.part<ui::RowMenu>().action(ui::RowMenu::Edit)->parent(), &w);
    QCOMPARE(w.part<ui::RowMenu>().menu()->parent(), &w);
}

void TestRowMenu::insert_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << 2;
    QTest::newRow("last") << 4;
}

void TestRowMenu::insert()
{
    QFETCH(int, row);
    TestDialog w;
    fiveRows(w);
    QTableWidget *t = w.ui->tableWidget_Register;
    const QVector<RowView> before = tableView(w);
    w.part<ui::RowMenu>().run(ui::RowMenu::Insert, row);
    QCOMPARE(t->rowCount(), 6);
    // The new row has empty texts, not missing items, in all five text columns.
    QCOMPARE(rowView(w, row), (RowView{"", "", "", "", "", false}));
    // Rows above the new one keep their place and the others move down by one. Inserting at 2
    // leaves r0 and r1 alone and puts r2 at 3.
    for (int r = 0; r < 5; ++r)
        QCOMPARE(rowView(w, r < row ? r : r + 1), before[r]);
    QCOMPARE(selectedRow(t), row);
    checkSendButtons(w);
}

void TestRowMenu::cloneCarriesSelectAndCrc()
{
    TestDialog w;
    fiveRows(w);
    QTableWidget *t = w.ui->tableWidget_Register;
    // Created after the rows are filled, so that it counts the changes made by the clone alone.
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    w.part<ui::RowMenu>().run(ui::RowMenu::Clone, 3);
    QVERIFY(changed.count() > 0); // clone writes with the signals on
    QCOMPARE(t->rowCount(), 6);
    // The marker C3C3 is still there although cell changes were signalled, so the CRC was copied
    // and not computed again.
    QCOMPARE(rowView(w, 3), (RowView{"r3", "03", "03", "00 03", "C3C3", true}));
    QCOMPARE(rowView(w, 4), rowView(w, 3));
    QCOMPARE(rowView(w, 5).name, QString("r4"));
    // The copy goes below its original and is the one selected.
    QCOMPARE(selectedRow(t), 4);
    checkSendButtons(w);
}

void TestRowMenu::deleteRow()
{
    TestDialog w;
    fiveRows(w);
    ModalCatcher boxes;
    QTableWidget *t = w.ui->tableWidget_Register;
    // Selects a row other than the one deleted, to show that deleting leaves the selection where
    // it was.
    t->selectRow(0);
    const QVector<RowView> before = tableView(w);
    w.part<ui::RowMenu>().run(ui::RowMenu::Delete, 2);
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(tableView(w), (QVector<RowView>{before[0], before[1], before[3], before[4]}));
    QCOMPARE(selectedRow(t), 0); // selection not changed
    QCOMPARE(boxes.count(), 0);
    checkSendButtons(w);
}

void TestRowMenu::deleteLastRemainingRow()
{
    TestDialog w;
    // Collects the message boxes, and so must exist before the operation that shows one.
    ModalCatcher boxes;
    QTableWidget *t = w.ui->tableWidget_Register;
    // The table refuses to lose its last row, so the test starts with just one.
    t->setRowCount(1);
    w.part<ui::CommandTable>().fillRow({"only", "01", "", ""}, 0);
    w.part<ui::RowMenu>().run(ui::RowMenu::Delete, 0);
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(rowView(w, 0).name, QString("only"));
    QCOMPARE(boxes.texts(), QStringList{"Keep at least one line!"});
    QCOMPARE(boxes.last().title, QString("Message"));
}

void TestRowMenu::up()
{
    TestDialog w;
    fiveRows(w);
    QTableWidget *t = w.ui->tableWidget_Register;
    const QVector<RowView> before = tableView(w);
    // The spy starts after the rows are filled, because filling them may signal changes of its
    // own.
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    w.part<ui::RowMenu>().run(ui::RowMenu::Up, 3);
    QCOMPARE(changed.count(), 0); // moving never recomputes a CRC
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(tableView(w),
             (QVector<RowView>{before[0], before[1], before[3], before[2], before[4]}));
    // The selection follows the moved row from 3 to 2.
    QCOMPARE(selectedRow(t), 2);
    checkSendButtons(w);
}

void TestRowMenu::down()
{
    TestDialog w;
    fiveRows(w);
    QTableWidget *t = w.ui->tableWidget_Register;
    const QVector<RowView> before = tableView(w);
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    w.part<ui::RowMenu>().run(ui::RowMenu::Down, 3);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(tableView(w),
             (QVector<RowView>{before[0], before[1], before[2], before[4], before[3]}));
    QCOMPARE(selectedRow(t), 4);
    checkSendButtons(w);

    // From the first row too: the neighbours swap.
    w.part<ui::RowMenu>().run(ui::RowMenu::Down, 0);
    QCOMPARE(rowView(w, 1), before[0]);
    QCOMPARE(rowView(w, 0), before[1]);
    QCOMPARE(selectedRow(t), 1);
}

void TestRowMenu::boundaries_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("message");

    QTest::newRow("up from the top") << "up" << 0 << "Has reached the top!";
    // Row 4 is the last of the five.
    QTest::newRow("down from the bottom") << "down" << 4 << "Has reached the bottom!";
}

void TestRowMenu::boundaries()
{
    QFETCH(QString, action);
    QFETCH(int, row);
    QFETCH(QString, message);

    TestDialog w;
    fiveRows(w);
    ModalCatcher boxes;
    QTableWidget *t = w.ui->tableWidget_Register;
    // Row 2 is neither end of the table, so a selection that jumped to the refused row would show.
    t->selectRow(2);
    const QVector<RowView> before = tableView(w);
    QSignalSpy changed(t, &QTableWidget::cellChanged);
    w.part<ui::RowMenu>().run(action == "up" ? ui::RowMenu::Up : ui::RowMenu::Down, row);
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(tableView(w), before);
    QCOMPARE(selectedRow(t), 2);
    QCOMPARE(changed.count(), 0);
    checkSendButtons(w);
}

void TestRowMenu::delay()
{
    TestDialog w;
    fiveRows(w);
    QTableWidget *t = w.ui->tableWidget_Register;
    const QVector<RowView> before = tableView(w);
    w.part<ui::RowMenu>().run(ui::RowMenu::Delay, 0);
    QCOMPARE(t->rowCount(), 6);
    // The name is spelled this way in the program, and the test holds it to that spelling.
    QCOMPARE(rowView(w, 0), (RowView{"Daley(ms)", "++", "", "1000", "", false}));
    // The command text joins the order and the data. The empty address adds nothing between them.
    QCOMPARE(w.part<ui::CommandTable>().commandText(0), QString("++1000"));
    // Enabled but neither selectable nor editable, so a user cannot type a CRC into a delay row.
    QCOMPARE(t->item(0, 5)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
    // The other text cells keep the flags of a newly made item, and so remain editable.
    for (int c : {0, 2, 3, 4})
        QCOMPARE(t->item(0, c)->flags(), QTableWidgetItem().flags());
    QCOMPARE(rowView(w, 1), before[0]);
    QCOMPARE(selectedRow(t), 0);
    checkSendButtons(w);

    // In the middle, with the delay row current: its CRC cell stays empty.
    w.part<ui::RowMenu>().run(ui::RowMenu::Delay, 3);
    QCOMPARE(rowView(w, 3).order, QString("++"));
    QCOMPARE(rowView(w, 3).crc, QString());
    // The first delay row has already moved everything down by one, so r2 stood at row 3. The
    // second one pushes it to row 4.
    QCOMPARE(rowView(w, 4), before[2]);
}

void TestRowMenu::remarksTravelWithRows_data()
{
    // Rows r0..r4; r1 expects a reply, r3 has a free remark. After the operation, each row's
    // name and remarks ("" for none).
    QTest::addColumn<int>("action");
    // The action travels as a plain int, which spares declaring the enum to Qt's type system. The
    // test casts it back.
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("remarks");
    const QString e = "(expect 01 03 * within 200)";
    const QString n = "(note)";
    QTest::newRow("insert") << int(ui::RowMenu::Insert) << 1
                            << QStringList{"r0", "", "r1", "r2", "r3", "r4"}
                            << QStringList{"", "", e, "", n, ""};
    // Both the original and the copy keep the expectation.
    QTest::newRow("clone") << int(ui::RowMenu::Clone) << 1
                           << QStringList{"r0", "r1", "r1", "r2", "r3", "r4"}
                           << QStringList{"", e, e, "", n, ""};
    QTest::newRow("delete") << int(ui::RowMenu::Delete) << 1 << QStringList{"r0", "r2", "r3", "r4"}
                            << QStringList{"", "", n, ""};
    QTest::newRow("up") << int(ui::RowMenu::Up) << 1 << QStringList{"r1", "r0", "r2", "r3", "r4"}
                        << QStringList{e, "", "", n, ""};
    QTest::newRow("down") << int(ui::RowMenu::Down) << 1
                          << QStringList{"r0", "r2", "r1", "r3", "r4"}
                          << QStringList{"", "", e, n, ""};
    QTest::newRow("up onto a remark")
        << int(ui::RowMenu::Up) << 3 << QStringList{"r0", "r1", "r3", "r2", "r4"}
        << QStringList{"", e, n, "", ""};
    QTest::newRow("delay") << int(ui::RowMenu::Delay) << 1
                           << QStringList{"r0", "Daley(ms)", "r1", "r2", "r3", "r4"}
                           << QStringList{"", "", e, "", n, ""};
}

// A row's remarks, and so its expected reply, go wherever the row goes; new rows have none.
void TestRowMenu::remarksTravelWithRows()
{
    QFETCH(int, action);
    QFETCH(int, row);
    QFETCH(QStringList, names);
    QFETCH(QStringList, remarks);
    TestDialog w;
    fiveRows(w);
    ui::CommandTable &table = w.part<ui::CommandTable>();
    table.setRemarks(1, "(expect 01 03 * within 200)");
    table.setRemarks(3, "(note)");
    w.part<ui::RowMenu>().run(ui::RowMenu::Action(action), row);

    QStringList gotNames;
    QStringList gotRemarks;
    for (int r = 0; r < w.ui->tableWidget_Register->rowCount(); ++r) {
        gotNames << rowView(w, r).name;
        gotRemarks << table.remarks(r);
        const std::optional<commandrow::Expectation> expectation = table.expectation(r);
        // A free remark such as (note) is kept as text but yields no expectation.
        QCOMPARE(expectation.has_value(), remarks.at(r).startsWith("(expect"));
        if (expectation)
            QCOMPARE(expectation->description(), QString("01 03 * within 200 ms"));
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotRemarks, remarks);
}

void TestRowMenu::edit()
{
    TestDialog w;
    fiveRows(w);
    QVERIFY(!w.part<ui::RowMenu>().editor()->isVisible());
    w.part<ui::RowMenu>().run(ui::RowMenu::Edit, 2);
    // Order 02, address 03 and data 00 02 joined without separators. The space comes from the
    // data.
    QCOMPARE(w.part<ui::RowMenu>().editor()->rowText(), QString("020300 02"));
    QVERIFY(w.part<ui::RowMenu>().editor()->isVisible());
    // The editor leaves the window usable while it is open, and run returns without waiting for
    // it.
    QVERIFY(!w.part<ui::RowMenu>().editor()->isModal());
    QCOMPARE(w.ui->tableWidget_Register->rowCount(), 5);
    w.part<ui::RowMenu>().editor()->hide();
}

void TestRowMenu::actionWithoutMenuUsesCurrentRow()
{
    // Triggering an action with no menu open works on the current row, or on nothing.
    TestDialog w;
    fiveRows(w);
    QTableWidget *t = w.ui->tableWidget_Register;
    // No cell is current after fiveRows, so there is no row to edit and the editor stays hidden.
    w.part<ui::RowMenu>().action(ui::RowMenu::Edit)->trigger();
    QVERIFY(!w.part<ui::RowMenu>().editor()->isVisible());
    t->setCurrentCell(1, 0);
    w.part<ui::RowMenu>().action(ui::RowMenu::Edit)->trigger();
    QCOMPARE(w.part<ui::RowMenu>().editor()->rowText(), QString("010300 01"));
    w.part<ui::RowMenu>().editor()->hide();
    w.part<ui::RowMenu>()
        .action(ui::RowMenu::Insert)
        ->trigger(); // through the menu's triggered signal
    QCOMPARE(t->rowCount(), 6);
    QCOMPARE(rowView(w, 1).name, QString());
    // Out-of-range rows change nothing.
    w.part<ui::RowMenu>().run(ui::RowMenu::Delete, 6);
    w.part<ui::RowMenu>().run(ui::RowMenu::Clone, -1);
    QCOMPARE(t->rowCount(), 6);
}

void TestRowMenu::whereTheMenuOpens()
{
    TestDialog w;
    // The window has to be on screen, as the clicks are aimed at the positions of laid-out cells.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget *t = w.ui->tableWidget_Register;
    t->setRowCount(3);
    const auto centre = [t](int row, int column) {
        return t->visualRect(t->model()->index(row, column)).center();
    };
    // The five text columns. Columns 1 and 6 hold widgets and are tried separately.
    for (int c : {0, 2, 3, 4, 5})
        QVERIFY2(rowMenuOpensAt(w, centre(1, c)), qPrintable(QString::number(c)));
    QVERIFY(!rowMenuOpensAt(w, centre(1, 1))); // the Select box
    QVERIFY(!rowMenuOpensAt(w, centre(1, 6))); // the Send button
    // Ten pixels under the bottom edge of the last row.
    const QPoint below(centre(2, 0).x(), t->rowViewportPosition(2) + t->rowHeight(2) + 10);
    // Makes sure that the point still lies inside the viewport. Outside it, a menu that stays
    // closed would prove nothing.
    QVERIFY(below.y() < t->viewport()->height());
    QVERIFY(!rowMenuOpensAt(w, below));
}

void TestRowMenu::menuRunsOnClickedRow()
{
    // The real slot opens the real menu; a watcher picks an entry as a user would.
    TestDialog w;
    fiveRows(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableWidget *t = w.ui->tableWidget_Register;
    const auto centre = [t](int row, int column) {
        return t->visualRect(t->model()->index(row, column)).center();
    };

    int opened = 0;
    // The watcher reads this variable when the menu opens, so setting it before a click decides
    // which entry is picked. Null closes the menu without picking one.
    QAction *choice = nullptr;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() != w.part<ui::RowMenu>().menu())
            return;
        ++opened;
        w.part<ui::RowMenu>()
            .menu()
            ->hide(); // the menu closes before it reports the entry, as on a click
        if (choice)
            choice->trigger();
    });
    watcher.start();
    // Emits the table's menu request directly instead of sending a mouse event. The call returns
    // once the menu has closed, so the results can be checked on the next line.
    const auto rightClick = [&](QPoint pos) { emit t->customContextMenuRequested(pos); };

    choice = w.part<ui::RowMenu>().action(ui::RowMenu::Up);
    rightClick(centre(3, 4));
    QCOMPARE(opened, 1);
    // The rows are now r0, r1, r3, r2, r4.
    QCOMPARE(rowView(w, 2).name, QString("r3"));
    QCOMPARE(selectedRow(t), 2);

    choice = w.part<ui::RowMenu>().action(ui::RowMenu::Delete);
    rightClick(centre(0, 0));
    QCOMPARE(opened, 2);
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(rowView(w, 0).name, QString("r1"));

    // No menu over the widget cells or below the last row.
    choice = w.part<ui::RowMenu>().action(ui::RowMenu::Delete);
    rightClick(centre(1, 1));
    rightClick(centre(1, 6));
    rightClick(QPoint(centre(3, 0).x(), t->rowViewportPosition(3) + t->rowHeight(3) + 10));
    QCOMPARE(opened, 2);
    QCOMPARE(t->rowCount(), 4);

    // A menu closed without a choice changes nothing.
    choice = nullptr;
    rightClick(centre(1, 2));
    QCOMPARE(opened, 3);
    QCOMPARE(t->rowCount(), 4);
    // The row the menu was opened on is forgotten once it closed: an entry triggered without the
    // menu works on the current row.
    t->setCurrentCell(2, 0);
    w.part<ui::RowMenu>().action(ui::RowMenu::Clone)->trigger();
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(rowView(w, 3).name, rowView(w, 2).name);
    checkSendButtons(w);
}

QTEST_MAIN(TestRowMenu)
#include "tst_rowmenu.moc"
