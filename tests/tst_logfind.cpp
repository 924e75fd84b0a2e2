// The log's find bar through real keys: it does not exist until Ctrl+F, it counts the rows that
// hold a pattern (also across cells, and as rows are logged), Enter, F3 and Shift+F3 go to the
// next and previous match round the log's end, a malformed pattern says why, and Escape closes
// the bar, not the window.

#include "app/dialog.h"
#include "codec/framecodec.h"
#include "codec/hextext.h"
#include "files/messagelogmodel.h"
#include "support/testwindow.h"
#include "ui/logfind.h"
#include "ui/messagelogview.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

namespace {

const QString kSend = QStringLiteral("5A A5 06 01 02 03 04 AB CD ");
const QString kOther = QStringLiteral("5A A5 06 02 11 22 33 AB CD ");

struct FindWindow
{
    std::unique_ptr<TestDialog> w;
    QTableView *view = nullptr;
    ui::MessageLogView *log = nullptr;

    QLineEdit *field() const { return w->findChild<QLineEdit *>("lineEdit_LogFind"); }
    QString count() const
    {
        const auto *label = w->findChild<QLabel *>("label_LogFindCount");
        return label ? label->text() : QString("<no bar>");
    }
    int currentRow() const { return view->currentIndex().row(); }
};

/// A shown window whose log holds `rows`: "S" a Send row of kSend, "o" one of kOther.
FindWindow windowWith(const QString &rows)
{
    FindWindow f;
    f.w = makeTestWindow();
    f.w->show();
    if (!QTest::qWaitForWindowExposed(f.w.get()))
        return {};
    f.view = f.w->ui->tableWidget_Message;
    f.log = &f.w->part<ui::MessageLogView>();
    f.log->setCrcEnabled(true);
    for (const QChar c : rows)
        f.log->addSendRow(c == 'S' ? kSend : kOther);
    const int last = rows.size() - 1;
    if (!QTest::qWaitFor([&] { return f.view->currentIndex().row() == last; }, 5000))
        return {};
    f.view->setFocus();
    return f;
}

} // namespace

class TestLogFind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void barIsMadeByCtrlF();
    void countsAndGoesRoundTheLog();
    void patternAcrossCellsIsFound();
    void malformedPatternSaysWhy();
    void rowsLoggedLaterAreCounted();
    void escapeClosesTheBarNotTheWindow();
    void filterShowsOneKindWhileTheLogRecordsAll();
};

void TestLogFind::barIsMadeByCtrlF()
{
    FindWindow f = windowWith("So");
    QVERIFY(f.w);
    // Until asked, the window holds no part of the bar.
    QVERIFY(!f.w->findChild<QWidget *>("widget_LogFind"));
    QTest::keyClick(f.view, Qt::Key_F, Qt::ControlModifier);
    QWidget *bar = f.w->findChild<QWidget *>("widget_LogFind");
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.field()));
    // Under the log, in its panel.
    QVERIFY(bar->geometry().top() >= f.view->geometry().bottom());
}

void TestLogFind::countsAndGoesRoundTheLog()
{
    FindWindow f = windowWith("SoSooSo");
    QVERIFY(f.w);
    QTest::keyClick(f.view, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(f.field(), "01 02");
    QCOMPARE(f.count(), QString("3 matches"));
    // The log stands on its last row: the next match is round the end, the first.
    QTest::keyClick(f.field(), Qt::Key_Return);
    QCOMPARE(f.currentRow(), 0);
    QCOMPARE(f.count(), QString("1 of 3"));
    QTest::keyClick(f.field(), Qt::Key_Return);
    QCOMPARE(f.currentRow(), 2);
    QTest::keyClick(f.field(), Qt::Key_F3);
    QCOMPARE(f.currentRow(), 5);
    QCOMPARE(f.count(), QString("3 of 3"));
    QTest::keyClick(f.field(), Qt::Key_F3);
    QCOMPARE(f.currentRow(), 0);
    QTest::keyClick(f.field(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(f.currentRow(), 5);
    QTest::keyClick(f.field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(f.currentRow(), 2);
    // The match alone is selected, though Shift was held.
    QCOMPARE(f.view->selectionModel()->selectedRows().size(), 1);
    // F3 from the log itself.
    f.view->setFocus();
    QTest::keyClick(f.view, Qt::Key_F3);
    QCOMPARE(f.currentRow(), 5);
}

void TestLogFind::patternAcrossCellsIsFound()
{
    FindWindow f = windowWith("oSo");
    QVERIFY(f.w);
    QTest::keyClick(f.view, Qt::Key_F, Qt::ControlModifier);
    // "06 01 02" runs from the Length cell through Order into Data; "04 AB" from Data into CRC.
    for (const char *pattern : {"06 01 02", "04 AB", "A5 ?? 01 ?? 03"}) {
        f.field()->clear();
        QTest::keyClicks(f.field(), pattern);
        QCOMPARE(f.count(), QString("1 match"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        QCOMPARE(f.currentRow(), 1);
        f.view->setCurrentIndex(f.view->model()->index(2, 0));
    }
    f.field()->clear();
    QTest::keyClicks(f.field(), "06 01 02 03 04 AB CD 00");
    QCOMPARE(f.count(), QString("no match"));
}

void TestLogFind::malformedPatternSaysWhy()
{
    FindWindow f = windowWith("S");
    QVERIFY(f.w);
    QTest::keyClick(f.view, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(f.field(), "5A Z1");
    QCOMPARE(f.count(), QString("Z1 is not a hex byte"));
    QTest::keyClick(f.field(), Qt::Key_Return); // goes nowhere
    QCOMPARE(f.currentRow(), 0);
}

void TestLogFind::rowsLoggedLaterAreCounted()
{
    FindWindow f = windowWith("So");
    QVERIFY(f.w);
    QTest::keyClick(f.view, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(f.field(), "11 22");
    // The log stands on its last row, the match.
    QCOMPARE(f.count(), QString("1 of 1"));
    f.log->addSendRow(kOther);
    f.log->addSendRow(kOther);
    QTRY_COMPARE(f.count(), QString("3 of 3"));
    // Rows logged again after a clear are looked through again.
    f.w->ui->pushButton_ClearMessage->click();
    QTRY_COMPARE(f.count(), QString("no match"));
    f.log->addSendRow(kOther);
    f.log->addSendRow(kSend);
    QTRY_COMPARE(f.count(), QString("1 match"));
}

void TestLogFind::escapeClosesTheBarNotTheWindow()
{
    FindWindow f = windowWith("S");
    QVERIFY(f.w);
    QTest::keyClick(f.view, Qt::Key_F, Qt::ControlModifier);
    QWidget *bar = f.w->findChild<QWidget *>("widget_LogFind");
    QTest::keyClick(f.field(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QVERIFY(f.w->isVisible());
    QTRY_VERIFY(f.view->hasFocus());
    // Open again from the log's menu entry's path: the same bar, the pattern kept.
    QTest::keyClicks(f.view, "x"); // typing in the log does not open it
    QVERIFY(!bar->isVisible());
    f.log->finder()->open();
    QVERIFY(bar->isVisible());
}

void TestLogFind::filterShowsOneKindWhileTheLogRecordsAll()
{
    FindWindow f = windowWith("SoS");
    QVERIFY(f.w);
    f.log->addReceiveRow("5A A5 06 01 02 03 04 00 00 "); // a bad CRC
    f.log->addUnframedRow("11 22 33 ");
    f.log->addReceiveRow(codec::hexBytes(codec::frameOf(QByteArray::fromHex("02112233"), 0x5AA5,
                                                        true))); // a good one
    QTRY_COMPARE(f.currentRow(), 5);
    QTest::keyClick(f.view, Qt::Key_F, Qt::ControlModifier);
    auto *filter = f.w->findChild<QComboBox *>("comboBox_LogFilter");
    QVERIFY(filter);
    QTest::keyClicks(f.field(), "11 22");
    QCOMPARE(f.count(), QString("3 of 3")); // the last row holds it
    // Down from "All rows" to "Send", "Receive", as a user steps through the box.
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_Down);
    QCOMPARE(f.view->model()->rowCount(), 3); // not the log's empty rows
    QTest::keyClick(filter, Qt::Key_Down);
    QCOMPARE(filter->currentText(), QString("Receive"));
    QAbstractItemModel *rows = f.view->model();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(rows->index(1, 4).data().toString(), QString(" 11 22 33 "));
    // The find counts what is shown.
    QCOMPARE(f.count(), QString("1 match"));
    // The row the user is on stays current from filter to filter when both show it.
    QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {},
                      f.view->visualRect(rows->index(0, 1)).center());
    filter->setFocus();
    QTest::keyClicks(filter, "B"); // straight to it by its first letter
    QCOMPARE(filter->currentText(), QString("Bad CRC"));
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(f.currentRow(), 0);
    QCOMPARE(rows->index(0, 5).data().toString(), QString("00 00 "));
    // Rows logged under the filter: only the bad one shows; the log records both.
    f.log->addReceiveRow("5A A5 06 01 09 09 09 00 00 ");
    f.log->addSendRow(kSend);
    QTRY_COMPARE(rows->rowCount(), 2);
    QCOMPARE(f.log->loggedRows(), 8);
    // Copy takes the rows as logged.
    QTest::keyClick(f.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text().count('\n'), 2);
    QVERIFY(QApplication::clipboard()->text().contains(" 09 09 09 "));
    // Closing the bar shows every row again.
    f.field()->setFocus();
    QTest::keyClick(f.field(), Qt::Key_Escape);
    QCOMPARE(f.view->model()->rowCount(), 15);
}

QTEST_MAIN(TestLogFind)
#include "tst_logfind.moc"
