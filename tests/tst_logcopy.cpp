// Copying from the message log through real keys, clicks and the clipboard: Ctrl+C copies the
// selected rows as the lines Save Message writes (rows chosen with Shift, Ctrl and Ctrl+A), the
// context menu's "Copy bytes" copies their bytes as hex text, and a right click keeps the
// selection its menu works on.

#include "app/dialog.h"
#include "files/messagelogmodel.h"
#include "support/testwindow.h"
#include "ui/messagelogview.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTableView>
#include <QtTest>

namespace {

/// Frames that differ in every field, so a row copied in the wrong place shows.
QString frame(int i)
{
    // Row 1 gives "5A A5 06 01 07 03 04 AB CD " and row 2 has 02 0E in place of 01 07. Both
    // varying bytes wrap at 256, so up to 256 rows stay distinct.
    return QString("5A A5 06 %1 %2 03 04 AB CD ")
        .arg(i % 256, 2, 16, QChar('0'))
        .arg((i * 7) % 256, 2, 16, QChar('0'))
        .toUpper();
}

/// The lines Save Message writes for the whole log.
QStringList savedLines(const files::MessageLogModel &log)
{
    // Written to memory by the model's own writer, so the copy is compared with real saved lines
    // rather than with a format repeated here. The tests index the result by row number.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    log.writeLog(&buffer, log.loggedRows());
    return QString::fromLocal8Bit(buffer.data()).split('\n');
}

// The point is in viewport coordinates, as the mouse events need, and the row has to be in view
// for a click there to reach it.
QPoint rowCentre(QTableView *view, int row)
{
    return view->visualRect(view->model()->index(row, 2)).center();
}

/// The window with `count` logged rows, shown, after the log followed its latest row.
std::unique_ptr<TestDialog> windowWithRows(int count)
{
    auto w = makeTestWindow();
    // Tall, so that the rows the tests click are in view without scrolling.
    w->resize(1100, 900);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    auto &log = w->part<ui::MessageLogView>();
    log.setCrcEnabled(true);
    for (int i = 0; i < count; ++i) {
        // Rows 2, 5, 8 and so on are received and the others sent, so a selection of a few rows
        // spans both kinds.
        if (i % 3 == 2)
            log.addReceiveRow(frame(i));
        else
            log.addSendRow(frame(i));
    }
    QTableView *view = w->ui->tableWidget_Message;
    // The log makes its latest row current some time after the rows are added. A click before that
    // could have its selection changed under it, so wait up to five seconds; on a timeout the
    // caller gets null and its QVERIFY fails.
    if (!QTest::qWaitFor([&] { return view->currentIndex().row() == count - 1; }, 5000))
        return nullptr;
    view->setFocus();
    return w;
}

// Sends only the menu event, without the right button press that comes first for a user. Tests
// that depend on what the press does to the selection send it themselves before calling this.
QMenu *openContextMenu(QTableView *view, int row)
{
    const QPoint at = rowCentre(view, row);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The text has to match in full, so "Copy" does not find "Copy bytes". Null when no entry matches.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestLogCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void ctrlCCopiesSelectedRowsAsSavedLines_data();
    void ctrlCCopiesSelectedRowsAsSavedLines();
    void copyBytesFromTheContextMenu();
    void rightClickKeepsTheSelection();
    void nothingSelectedLeavesTheClipboard();
};

// `how` is a small script of steps parted by ", ", each a verb and mostly a number. `rows` is in
// log order, not click order: clicking 1, 5, 3 must still copy 1, 3, 5.
void TestLogCopy::ctrlCCopiesSelectedRowsAsSavedLines_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("one row clicked") << "click 4" << QList<int>{4};
    QTest::newRow("shift click") << "click 2, shift-click 6" << QList<int>{2, 3, 4, 5, 6};
    QTest::newRow("shift click upwards") << "click 6, shift-click 3" << QList<int>{3, 4, 5, 6};
    QTest::newRow("ctrl click") << "click 1, ctrl-click 5, ctrl-click 3" << QList<int>{1, 3, 5};
    QTest::newRow("ctrl click unselects")
        << "click 1, shift-click 3, ctrl-click 2" << QList<int>{1, 3};
    // Here the number counts key presses and is not a row: three presses from row 7 extend the
    // selection to row 10.
    QTest::newRow("shift down") << "click 7, shift-down 3" << QList<int>{7, 8, 9, 10};
    QList<int> all;
    // Has to match the number of rows the test asks windowWithRows for.
    for (int i = 0; i < 20; ++i)
        all << i;
    QTest::newRow("ctrl+a") << "ctrl-a" << all;
}

void TestLogCopy::ctrlCCopiesSelectedRowsAsSavedLines()
{
    QFETCH(QString, how);
    QFETCH(QList<int>, rows);
    auto w = windowWithRows(20);
    QVERIFY(w);
    QTableView *view = w->ui->tableWidget_Message;
    QWidget *cells = view->viewport();
    for (const QString &step : how.split(", ")) {
        const QStringList words = step.split(' ');
        // "ctrl-a" has no second word; value() then gives an empty string and n is 0, which that
        // step does not use.
        const int n = words.value(1).toInt();
        if (words[0] == "click")
            QTest::mouseClick(cells, Qt::LeftButton, {}, rowCentre(view, n));
        else if (words[0] == "shift-click")
            QTest::mouseClick(cells, Qt::LeftButton, Qt::ShiftModifier, rowCentre(view, n));
        else if (words[0] == "ctrl-click")
            QTest::mouseClick(cells, Qt::LeftButton, Qt::ControlModifier, rowCentre(view, n));
        else if (words[0] == "shift-down")
            for (int i = 0; i < n; ++i)
                QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        else if (words[0] == "ctrl-a")
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    }
    // A known text, so a Ctrl+C that copies nothing fails the comparison instead of passing on
    // what an earlier data row left.
    QApplication::clipboard()->setText("before");
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);

    const QStringList saved = savedLines(*w->part<ui::MessageLogView>().model());
    QString expected;
    // Every copied line ends with a line feed, the last one too.
    for (int row : rows)
        expected += saved.at(row) + '\n';
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

void TestLogCopy::copyBytesFromTheContextMenu()
{
    auto w = windowWithRows(6);
    QVERIFY(w);
    QTableView *view = w->ui->tableWidget_Message;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(view, 2));
    QMenu *menu = openContextMenu(view, 2);
    QVERIFY(menu);
    QAction *bytes = menuAction(menu, "Copy bytes");
    QVERIFY(bytes);
    QVERIFY(menuAction(menu, "Copy"));
    bytes->trigger();
    menu->close();
    // Row 1 was sent and row 2 received, yet both come out alike: the whole frame, header and CRC
    // included, without the trailing space the rows were added with.
    QCOMPARE(QApplication::clipboard()->text(),
             QString("5A A5 06 01 07 03 04 AB CD\n5A A5 06 02 0E 03 04 AB CD\n"));
}

void TestLogCopy::rightClickKeepsTheSelection()
{
    auto w = windowWithRows(10);
    QVERIFY(w);
    QTableView *view = w->ui->tableWidget_Message;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCentre(view, 5));
    // The press that opens the menu on a selected row, then the menu's "Copy".
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, rowCentre(view, 4));
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, rowCentre(view, 4));
    // Rows 2 to 5 are four; a press that selected as a left click does would leave only row 4.
    QCOMPARE(view->selectionModel()->selectedRows().size(), 4);
    QMenu *menu = openContextMenu(view, 4);
    QVERIFY(menu);
    menuAction(menu, "Copy")->trigger();
    menu->close();
    // Each copied line ends with one line feed, so four of them mean that all four rows were
    // copied.
    QCOMPARE(QApplication::clipboard()->text().count('\n'), 4);
}

void TestLogCopy::nothingSelectedLeavesTheClipboard()
{
    auto w = windowWithRows(3);
    QVERIFY(w);
    QTableView *view = w->ui->tableWidget_Message;
    // Clearing the selection leaves the current row set, so this also shows that Ctrl+C goes by
    // the selected rows and not by the current one.
    view->selectionModel()->clearSelection();
    QApplication::clipboard()->setText("kept");
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
    QMenu *menu = openContextMenu(view, 1);
    QVERIFY(menu);
    // The menu was opened over row 1 without a press, so still nothing is selected and the entry
    // has to be disabled.
    QVERIFY(!menuAction(menu, "Copy")->isEnabled());
    menu->close();
    // A right click on a row that is not selected selects it, as a click does.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, rowCentre(view, 1));
    // Opened anew after the press, since the first menu was made while nothing was selected.
    menu = openContextMenu(view, 1);
    QVERIFY(menu);
    QVERIFY(menuAction(menu, "Copy")->isEnabled());
    menu->close();
}

QTEST_MAIN(TestLogCopy)
#include "tst_logcopy.moc"
