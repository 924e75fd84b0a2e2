// The Time and Text columns from the log header's context menu: off at start (the model has its
// six columns), shown and hidden one by one, Time with microseconds and the gap to the row shown
// before it, Text with the Data bytes as text; and the six cells, the saved log and the copy do
// not change.

#include "app/dialog.h"
#include "files/messagelogmodel.h"
#include "support/testwindow.h"
#include "ui/logcolumns.h"
#include "ui/messagelogview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QtTest>

namespace {

// Sends the context menu event straight to the header's viewport and takes the menu to be the
// popup then active, so the handler has to return with its menu still open. Gives null when no
// popup is open or the popup is not a QMenu.
QMenu *openHeaderMenu(QTableView *view)
{
    QWidget *header = view->horizontalHeader()->viewport();
    const QPoint at(20, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->mapToGlobal(at));
    QApplication::sendEvent(header, &event);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

void toggle(QTableView *view, const QString &entry)
{
    QMenu *menu = openHeaderMenu(view);
    QVERIFY(menu);
    QAction *found = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == entry)
            found = action;
    QVERIFY2(found, qPrintable(entry));
    found->trigger();
    // Triggering an action from code leaves the popup open; closed here, it cannot be taken for
    // the menu of the next toggle.
    menu->close();
}

// Built from local time, so the clock text the tests expect holds in any time zone. `us` is added
// on top and may pass 999: 1750 after 09:05:01 shows as 09:05:01.001750.
qint64 localTimeUs(int h, int m, int s, int us)
{
    return QDateTime(QDate(2026, 3, 14), QTime(h, m, s)).toMSecsSinceEpoch() * 1000 + us;
}

} // namespace

class TestLogColumns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void columnsFromTheHeaderMenu();
    void textShowsDataBytes_data();
    void textShowsDataBytes();
};

void TestLogColumns::columnsFromTheHeaderMenu()
{
    auto w = makeTestWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto &log = w->part<ui::MessageLogView>();
    QTableView *view = w->ui->tableWidget_Message;
    // The gaps follow from these: 1750 - 250 is 1500 us, shown as +0.001500, and from
    // 09:05:01.001750 to 09:05:03.000120 is +1.998370. The clock takes one value off the list per
    // call, and there is one for each of the three rows.
    QList<qint64> times{localTimeUs(9, 5, 1, 250), localTimeUs(9, 5, 1, 1750),
                        localTimeUs(9, 5, 3, 120)};
    log.setClock([&] { return times.takeFirst(); });
    log.setCrcEnabled(true);
    log.addSendRow("5A A5 06 01 4F 4B 00 AB CD ");
    log.addReceiveRow("5A A5 06 01 02 03 04 AB CD ");
    log.addSendRow("5A A5 06 01 41 42 43 AB CD ");
    QAbstractItemModel *model = messageLogModel(*w);
    const QString savedBefore = log.model()->logLine(0);
    QCOMPARE(model->columnCount(), 6);

    toggle(view, "Time");
    // One entry brings both extra columns into the model, 6 to 8; the header hides the one not
    // asked for.
    QCOMPARE(model->columnCount(), 8);
    QHeaderView *header = view->horizontalHeader();
    QVERIFY(!header->isSectionHidden(6));
    QVERIFY(header->isSectionHidden(7));
    QCOMPARE(header->visualIndex(6), 0); // first, before Type
    QCOMPARE(model->headerData(6, Qt::Horizontal).toString(), QString("Time"));
    QCOMPARE(model->index(0, 6).data().toString(), QString("09:05:01.000250"));
    QCOMPARE(model->index(1, 6).data().toString(), QString("09:05:01.001750 +0.001500"));
    QCOMPARE(model->index(2, 6).data().toString(), QString("09:05:03.000120 +1.998370"));
    // Row 2 carries a gap after its time, so the column has to be wide enough for more than the
    // bare time.
    QVERIFY(view->columnWidth(6) >=
            view->fontMetrics().horizontalAdvance(model->index(2, 6).data().toString()));

    toggle(view, "Text");
    QVERIFY(!header->isSectionHidden(7));
    // 4F 4B are "OK", and the 00 after them shows as a dot.
    QCOMPARE(model->index(0, 7).data().toString(), QString("OK."));
    QCOMPARE(model->index(2, 7).data().toString(), QString("ABC"));
    // The six cells and the saved log's line are as they were.
    QCOMPARE(model->index(0, 4).data().toString(), QString(" 4F 4B 00 "));
    QCOMPARE(log.model()->logLine(0), savedBefore);

    toggle(view, "Time");
    // Text is still shown, so both columns stay in the model; only with both off does it go back
    // to six.
    QCOMPARE(model->columnCount(), 8);
    QVERIFY(header->isSectionHidden(6));
    toggle(view, "Text");
    QCOMPARE(model->columnCount(), 6);
    // And on again: Time is first again.
    toggle(view, "Time");
    // The columns left the model in between, so Time has to be moved to the front anew, pushing
    // column 0 to second place.
    QCOMPARE(header->visualIndex(6), 0);
    QCOMPARE(header->visualIndex(0), 1);
}

void TestLogColumns::textShowsDataBytes_data()
{
    QTest::addColumn<int>("kind"); // 0 Send, 1 Receive, 2 unframed
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QString>("hexText");
    QTest::addColumn<QString>("text");
    // 48 69 read "Hi", 0D and 0A become dots, and the closing 11 22 is left out as the CRC.
    QTest::newRow("CRC on") << 0 << true << "5A A5 07 01 48 69 0D 0A 11 22 "
                            << "Hi..";
    QTest::newRow("CRC off: the last bytes are data") << 1 << false << "5A A5 05 01 48 69 21 "
                                                      << "Hi!";
    // 7E is the last printable ASCII character and stays "~", while 7F becomes a dot. Though CRC
    // is on, nothing is cut from an unframed row.
    QTest::newRow("unframed: all of it") << 2 << true << "41 00 7E 7F "
                                         << "A.~.";
    // With the CRC bytes AB CD set aside nothing follows the 01, so the text is empty.
    QTest::newRow("no data") << 0 << true << "5A A5 03 01 AB CD "
                             << "";
}

void TestLogColumns::textShowsDataBytes()
{
    QFETCH(int, kind);
    QFETCH(bool, crc);
    QFETCH(QString, hexText);
    QFETCH(QString, text);
    auto w = makeTestWindow();
    auto &log = w->part<ui::MessageLogView>();
    log.setCrcEnabled(crc);
    log.setReceiveCrcEnabled(crc);
    if (kind == 0)
        log.addSendRow(hexText);
    else if (kind == 1)
        log.addReceiveRow(hexText);
    else
        log.addUnframedRow(hexText);
    // Turned on after the row was added, so a row already in the log must get its text too. Text
    // is column 7 even when Time is not shown.
    log.columns()->setTextShown(true);
    QCOMPARE(messageLogModel(*w)->index(0, 7).data().toString(), text);
}

QTEST_MAIN(TestLogColumns)
#include "tst_logcolumns.moc"
