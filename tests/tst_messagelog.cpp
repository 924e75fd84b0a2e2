// The message log in the window: the view's set-up, which row each logged frame fills, the
// cells of Send, Receive and unframed rows against the plain cut, the view following the
// latest row, time stamps, Clear, Save and the live capture.

#include "app/dialog.h"
#include "files/messagelogmodel.h"
#include "files/messagerow.h"
#include "forms/stylesheets.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "table/uniformrowview.h"
#include "ui/filedialogs.h"
#include "ui/messagelogview.h"

#include <QScreen>

#include <QDateTime>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

int logRows(const TestDialog &w)
{
    return messageLogModel(w)->rowCount();
}

void editCell(const TestDialog &w, int row, int column, const QString &text)
{
    QAbstractItemModel *model = messageLogModel(w);
    QVERIFY(model->setData(model->index(row, column), text));
}

const QString kFrame9 = QStringLiteral("5A A5 06 01 02 03 04 AB CD ");

/// Counts the paint events of a widget and the area they cover.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int events = 0;
    qint64 area = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++events;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += qint64(rect.width()) * rect.height();
        }
        return false;
    }
};

/// Lets the window finish what it has begun, such as a follow's repaint: a pause, then a few
/// turns of the event loop however long the pause took (a busy machine may give the pause a
/// single turn).
void settle()
{
    QTest::qWait(150);
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestMessageLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }

    void setUp();
    void rowsFillInPlaceThenAppend();
    void clearMakesAllRowsReusable();
    void modelReusesRowsOfTheLastClear();
    void cellsOfLoggedFrames_data();
    void cellsOfLoggedFrames();
    void crcOffLeavesCrcCellAlone();
    void loggedCellsLookLikeTableCells();
    void logLooksLikeTheCommandTable();
    void receivedLineFeedsDropped();
    void latestRowSelectedAfterEventLoopTurns();
    void followRepaintsOnlyWhatChanged();
    void streamFollowedAtOnceWhenItStops();
    void longLogKeepsNoRecordPerRow();
    void uniformRowsActAsTableRows_data();
    void uniformRowsActAsTableRows();
    void scrollBarRepaintsOnlyWhenItsHandleMoves_data();
    void scrollBarRepaintsOnlyWhenItsHandleMoves();
    void saveWritesOneLinePerLoggedRow();
    void saveAfterClearWritesEmptyFile();
    void saveCancelledDoesNothing();
    void failedSaveShowsMessage();
    void saveMatchesFixture();
    void captureAppendsEveryRow();
    void captureOnFullDiskStopsWithOneMessage();
    void captureFileThatCannotBeOpened();
};

void TestMessageLog::setUp()
{
    auto w = makeTestWindow();
    QTableView *view = w->ui->tableWidget_Message;
    QCOMPARE(view->objectName(), QString("tableWidget_Message"));
    QAbstractItemModel *model = view->model();
    QCOMPARE(model->columnCount(), 6);
    QCOMPARE(model->rowCount(), 15);
    QCOMPARE(w->part<ui::MessageLogView>().loggedRows(), 0);

    QStringList headers;
    QList<int> widths;
    for (int column = 0; column < 6; ++column) {
        headers << model->headerData(column, Qt::Horizontal).toString();
        widths << view->columnWidth(column);
        QCOMPARE(view->horizontalHeader()->sectionResizeMode(column),
                 column == 4 ? QHeaderView::Stretch : QHeaderView::Fixed);
    }
    QCOMPARE(headers, (QStringList{"Type", "Header", "Length", "Order", "Data", "CRC"}));
    QCOMPARE(widths.mid(0, 4), (QList<int>{150, 75, 75, 75}));
    QCOMPARE(widths.at(5), 63);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view->verticalHeader()->defaultSectionSize(), 36);
    QCOMPARE(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QVERIFY(!view->verticalHeader()->isVisible());

    for (int row = 0; row < 15; ++row)
        QCOMPARE(loggedCells(*w, row), (QStringList{"", "", "", "", "", ""}));
}

void TestMessageLog::rowsFillInPlaceThenAppend()
{
    auto w = makeTestWindow();
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    for (int i = 0; i < 15; ++i) {
        w->part<ui::MessageLogView>().addSendRow(kFrame9);
        QCOMPARE(logRows(*w), 15);
        QCOMPARE(loggedCell(*w, i, 0), QString("Send"));
        QCOMPARE(w->part<ui::MessageLogView>().loggedRows(), i + 1);
    }
    w->part<ui::MessageLogView>().addReceiveRow(kFrame9);
    QCOMPARE(logRows(*w), 16);
    QCOMPARE(loggedCell(*w, 15, 0), QString("Receive"));
    QCOMPARE(w->part<ui::MessageLogView>().loggedRows(), 16);
}

void TestMessageLog::clearMakesAllRowsReusable()
{
    auto w = makeTestWindow();
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    for (int i = 0; i < 40; ++i)
        w->part<ui::MessageLogView>().addSendRow(kFrame9);
    QCOMPARE(logRows(*w), 40);

    w->ui->pushButton_ClearMessage->click();
    QCOMPARE(logRows(*w), 40);
    QCOMPARE(w->part<ui::MessageLogView>().loggedRows(), 0);
    QCOMPARE(loggedCells(*w, 0), (QStringList{"", "", "", "", "", ""}));
    QCOMPARE(loggedCells(*w, 39), (QStringList{"", "", "", "", "", ""}));
    QVERIFY(messageLogModel(*w)->index(0, 0).data(Qt::ToolTipRole).isNull());

    for (int i = 0; i < 40; ++i) {
        w->part<ui::MessageLogView>().addReceiveRow(kFrame9);
        QCOMPARE(loggedCell(*w, i, 0), QString("Receive"));
    }
    QCOMPARE(logRows(*w), 40);
    w->part<ui::MessageLogView>().addReceiveRow(kFrame9);
    QCOMPARE(logRows(*w), 41);
    QCOMPARE(loggedCell(*w, 40, 0), QString("Receive"));
}

void TestMessageLog::modelReusesRowsOfTheLastClear()
{
    // The log's own counters, without a window: the rows there were at the last clear are
    // logged into first, then rows are added; a clear starts from the top over all of them.
    files::MessageLogModel model;
    model.growTo(2);
    model.clearCells();
    QCOMPARE(model.loggedRows(), 0);
    QList<int> taken;
    for (int i = 0; i < 4; ++i)
        taken << model.takeRow();
    QCOMPARE(taken, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(model.rows(), 4);
    QCOMPARE(model.loggedRows(), 4);
    model.clearCells();
    QCOMPARE(model.loggedRows(), 0);
    QCOMPARE(model.takeRow(), 0);
    QCOMPARE(model.rows(), 4); // reused, not added
    for (int i = 1; i < 4; ++i)
        QCOMPARE(model.takeRow(), i);
    QCOMPARE(model.takeRow(), 4);
    QCOMPARE(model.rows(), 5);
}

// Every cell of every kind of row is the plain cut of its text.
void TestMessageLog::cellsOfLoggedFrames_data()
{
    QTest::addColumn<int>("kind"); // 0 Send, 1 Receive, 2 unframed
    QTest::addColumn<int>("crc");
    QTest::addColumn<QString>("hexText");
    QTest::addColumn<QStringList>("cells");

    // Spelled out: the cuts keep the blanks of the hex text.
    QTest::newRow("send, CRC on") << 0 << 1 << kFrame9
                                  << QStringList{"Send", "5A A5",      " 06",
                                                 " 01",  " 02 03 04 ", "AB CD "};
    QTest::newRow("receive, CRC off")
        << 1 << 0 << kFrame9
        << QStringList{"Receive", "5A A5", " 06", " 01", " 02 03 04 AB CD ", ""};
    QTest::newRow("short frame, CRC off")
        << 0 << 0 << "5A A5 02 01 02 " << QStringList{"Send", "5A A5", " 02", " 0", "1 02 ", ""};
    QTest::newRow("unframed") << 2 << 1 << "11 22 33 "
                              << QStringList{"Receive", "", "", "", "11 22 33 ", ""};

    // Against the plain cut: frames of every length up to 12 bytes, a long one, texts that
    // are not in hex form, in every kind and both CRC settings.
    QStringList texts;
    QString frame;
    for (int n = 0; n <= 12; ++n) {
        texts << frame;
        frame += QString("%1 ").arg(0xA0 + n, 2, 16).toUpper();
    }
    QString longFrame;
    for (int i = 0; i < 1000; ++i)
        longFrame += QString("%1 ").arg(i % 256, 2, 16, QChar('0')).toUpper();
    texts << longFrame << "5a a5 06 01 02 03 04 ab cd "
          << "5A A5 06"
          << "5A/A5 06 01 02 03 04 "
          << "Ünïcode text, not hex";
    const char *kinds[] = {"Send", "Receive", "unframed"};
    for (int kind = 0; kind < 3; ++kind) {
        for (int crc = 0; crc < 2; ++crc) {
            for (const QString &text : texts) {
                QStringList cells{kind == 0 ? "Send" : "Receive"};
                if (kind == 2) {
                    cells << ""
                          << ""
                          << "" << text << "";
                } else {
                    const files::MessageCells cut = files::messageCellsOfText(text, crc);
                    cells << cut.header << cut.length << cut.order << cut.data
                          << (crc ? cut.crc : QString());
                }
                QTest::addRow("%s, CRC %d, %d characters: %s", kinds[kind], crc, text.size(),
                              qPrintable(text.left(20)))
                    << kind << crc << text << cells;
            }
        }
    }
}

void TestMessageLog::cellsOfLoggedFrames()
{
    QFETCH(int, kind);
    QFETCH(int, crc);
    QFETCH(QString, hexText);
    QFETCH(QStringList, cells);

    auto w = makeTestWindow();
    w->part<ui::MessageLogView>().setCrcEnabled(crc);
    for (int row = 0; row < 20; ++row) { // reused rows and appended rows
        if (kind == 0)
            w->part<ui::MessageLogView>().addSendRow(hexText);
        else if (kind == 1)
            w->part<ui::MessageLogView>().addReceiveRow(hexText);
        else
            w->part<ui::MessageLogView>().addUnframedRow(hexText);
    }
    QCOMPARE(loggedCells(*w, 0), cells);
    QCOMPARE(loggedCells(*w, 19), cells);
}

void TestMessageLog::crcOffLeavesCrcCellAlone()
{
    auto w = makeTestWindow();
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addSendRow(kFrame9);
    w->ui->pushButton_ClearMessage->click();
    w->part<ui::MessageLogView>().setCrcEnabled(false);
    w->part<ui::MessageLogView>().addSendRow(kFrame9);
    QCOMPARE(loggedCell(*w, 0, 5), QString()); // cleared, and not written again
    editCell(*w, 1, 5, "typed");
    w->part<ui::MessageLogView>().addSendRow(
        kFrame9); // with the CRC off, what the user typed there stays
    QCOMPARE(loggedCells(*w, 1),
             (QStringList{"Send", "5A A5", " 06", " 01", " 02 03 04 AB CD ", "typed"}));
    editCell(*w, 2, 5, "typed");
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addSendRow(
        kFrame9); // with the CRC on, the CRC is written over it
    QCOMPARE(loggedCell(*w, 2, 5), QString("AB CD "));
}

// Logged cells are centred and editable; the Type cell's tooltip tells when the row was logged.
void TestMessageLog::loggedCellsLookLikeTableCells()
{
    auto w = makeTestWindow();
    const QDateTime at(QDate(2026, 3, 1), QTime(12, 4, 31));
    w->part<ui::MessageLogView>().setClock([&] { return at.toMSecsSinceEpoch() * 1000 + 123456; });
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addSendRow(kFrame9);
    const QAbstractItemModel *model = messageLogModel(*w);
    for (int column = 0; column < 6; ++column) {
        const QModelIndex index = model->index(0, column);
        QVERIFY(index.flags().testFlag(Qt::ItemIsEditable));
        QVERIFY(index.flags().testFlag(Qt::ItemIsSelectable));
        QCOMPARE(index.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QVERIFY(index.data(Qt::FontRole).isNull()); // the view's own font, normal and upright
        if (column > 0)
            QVERIFY(index.data(Qt::ToolTipRole).isNull());
    }
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), QString("12:04:31.123456"));
    QVERIFY(model->index(1, 0).data(Qt::ToolTipRole).isNull()); // not logged yet
    const QFont font = w->ui->tableWidget_Message->font();
    QVERIFY(!font.italic() && font.weight() == QFont::Normal);

    // Edited, the row keeps its time.
    editCell(*w, 0, 0, "Sent!");
    QCOMPARE(loggedCell(*w, 0, 0), QString("Sent!"));
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), QString("12:04:31.123456"));
}

void TestMessageLog::logLooksLikeTheCommandTable()
{
    // Each cell of the log, selected or not, must look as the same text does in a table widget
    // under the tables' style sheets: white, a faint line under each row, no selection bar.
    auto w = makeTestWindow();
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableView *view = w->ui->tableWidget_Message;
    w->part<ui::MessageLogView>().addSendRow(kFrame9);
    w->part<ui::MessageLogView>().addReceiveRow("5A A5 " + QString("00 ").repeated(120) + "AB CD ");
    w->part<ui::MessageLogView>().addUnframedRow("11 22 33 ");
    w->part<ui::MessageLogView>().addSendRow("5A A5 02 01 02 ");
    QTRY_COMPARE(view->currentIndex().row(), 3);
    view->clearFocus(); // a focused log frames its current cell, as a focused table does
    const QAbstractItemModel *model = view->model();

    QTableWidget table(model->rowCount(), model->columnCount());
    table.setStyleSheet(forms::styleSheet("table"));
    table.verticalScrollBar()->setStyleSheet(forms::styleSheet("scrollbar"));
    table.horizontalHeader()->setStyleSheet(forms::styleSheet("header"));
    table.setShowGrid(false);
    table.setWordWrap(false); // the log keeps each frame on one line
    table.verticalHeader()->setVisible(false);
    table.verticalHeader()->setDefaultSectionSize(36);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setFont(view->font());
    table.resize(view->size());
    QFont plain;
    plain.setItalic(false);
    plain.setWeight(QFont::Normal);
    for (int column = 0; column < model->columnCount(); ++column) {
        table.setColumnWidth(column, view->columnWidth(column));
        for (int row = 0; row < model->rowCount(); ++row) {
            auto *item = new QTableWidgetItem(model->index(row, column).data().toString());
            item->setTextAlignment(Qt::AlignCenter);
            item->setFont(plain);
            table.setItem(row, column, item);
        }
    }
    table.selectRow(3);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.clearFocus();

    const QImage log = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage sheet = table.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int compared = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QRect cell = view->visualRect(model->index(row, column));
            if (!view->viewport()->rect().contains(cell))
                continue;
            QCOMPARE(table.visualRect(table.model()->index(row, column)), cell);
            QVERIFY2(log.copy(cell) == sheet.copy(cell),
                     qPrintable(QString("row %1, column %2").arg(row).arg(column)));
            ++compared;
        }
    }
    QVERIFY2(compared >= 4 * model->columnCount(), qPrintable(QString::number(compared)));
}

void TestMessageLog::receivedLineFeedsDropped()
{
    auto w = makeTestWindow();
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addReceiveRow("5A A5 \n06 01 02\n 03 04 AB CD \n");
    QCOMPARE(loggedCells(*w, 0),
             (QStringList{"Receive", "5A A5", " 06", " 01", " 02 03 04 ", "AB CD "}));
    // A sent text is logged as it is.
    w->part<ui::MessageLogView>().addSendRow("5A A5\n 06 01 02 03 04 AB CD ");
    QCOMPARE(loggedCell(*w, 1, 1), QString("5A A5"));
    QCOMPARE(loggedCell(*w, 1, 2), QString("\n 0"));
}

void TestMessageLog::latestRowSelectedAfterEventLoopTurns()
{
    auto w = makeTestWindow();
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableView *view = w->ui->tableWidget_Message;

    for (int i = 0; i < 60; ++i) // one burst, as from a device that streams
        i % 2 ? w->part<ui::MessageLogView>().addReceiveRow(kFrame9)
              : w->part<ui::MessageLogView>().addSendRow(kFrame9);
    QCOMPARE(view->model()->rowCount(), 15); // the view learns of the burst when the loop turns
    QTRY_COMPARE(view->currentIndex().row(), 59);
    QCOMPARE(view->model()->rowCount(), 60);
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 59);
    const QRect shown = view->visualRect(view->model()->index(59, 0));
    QVERIFY2(view->viewport()->rect().contains(shown),
             qPrintable(QString("row 59 at y %1..%2, viewport height %3")
                            .arg(shown.top())
                            .arg(shown.bottom())
                            .arg(view->viewport()->height())));

    // An unframed row is shown but not selected.
    w->part<ui::MessageLogView>().addUnframedRow("11 22 33 ");
    QTRY_COMPARE(view->model()->rowCount(), 61);
    QTest::qWait(20);
    QCOMPARE(view->currentIndex().row(), 59);

    w->part<ui::MessageLogView>().addSendRow(kFrame9);
    QTRY_COMPARE(view->currentIndex().row(), 61);
}

void TestMessageLog::followRepaintsOnlyWhatChanged()
{
    // A log that follows a stream repaints at every new row; what it repaints decides what a
    // long capture costs with the window shown.
    auto w = makeTestWindow();
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableView *view = w->ui->tableWidget_Message;
    for (int i = 0; i < 40; ++i)
        w->part<ui::MessageLogView>().addSendRow(kFrame9);
    QTRY_COMPARE(view->currentIndex().row(), 39);
    settle(); // the follow and its repaint are done

    PaintCounter header(view->horizontalHeader()->viewport());
    PaintCounter cells(view->viewport());
    int maximum = view->verticalScrollBar()->maximum();
    for (int row = 40; row < 43; ++row) {
        w->part<ui::MessageLogView>().addReceiveRow(kFrame9);
        QTRY_COMPARE(view->currentIndex().row(), row);
        QTRY_VERIFY(cells.events > 0);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
        QVERIFY(view->verticalScrollBar()->maximum() > maximum);
        maximum = view->verticalScrollBar()->maximum();
    }
    QTest::qWait(50);
    // The header shows no selection and does not change.
    QCOMPARE(header.events, 0);
    // Each new row scrolls the log by one row: the row that comes in and the two whose
    // selection changed are painted, not all the rows in view.
    const qint64 viewportArea = qint64(view->viewport()->width()) * view->viewport()->height();
    QVERIFY2(cells.area <= 3 * viewportArea / 2,
             qPrintable(QString("painted %1 px for 3 rows; the viewport has %2 px")
                            .arg(cells.area)
                            .arg(viewportArea)));

    // Rows that are not selected (unframed bytes) still lengthen the scroll range.
    w->part<ui::MessageLogView>().addUnframedRow("11 22 33 ");
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > maximum);
    QCOMPARE(view->currentIndex().row(), 42);
}

void TestMessageLog::streamFollowedAtOnceWhenItStops()
{
    // While a device streams the view follows once a second; the stream's last rows show as
    // soon as it stops, without waiting for that second.
    auto w = makeTestWindow();
    auto &log = w->part<ui::MessageLogView>();
    log.setCrcEnabled(true);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableView *view = w->ui->tableWidget_Message;
    log.addSendRow(kFrame9);
    QTRY_COMPARE(view->currentIndex().row(), 0);

    log.setStreaming(true);
    for (int i = 0; i < 30; ++i)
        log.addReceiveRow(kFrame9);
    QCOMPARE(view->currentIndex().row(), 0);
    log.setStreaming(false);
    QCOMPARE(view->model()->rowCount(), 31);
    QCOMPARE(view->currentIndex().row(), 30);
    QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
    // A stream that stops with every row shown follows no more.
    log.setStreaming(true);
    log.setStreaming(false);
    QCOMPARE(view->currentIndex().row(), 30);
}

void TestMessageLog::longLogKeepsNoRecordPerRow()
{
    // A table view's vertical header keeps a record for every row and places every row again
    // after rows are added: following a long log would cost more the longer it grew. The log's
    // view places rows by arithmetic, and its header holds nothing.
    auto w = makeTestWindow();
    auto &log = w->part<ui::MessageLogView>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableView *view = w->ui->tableWidget_Message;
    const QByteArray frame = QByteArray::fromHex("5AA5080103000000018A0B");
    serial::ReceivedRows batch;
    for (int i = 0; i < 200000; ++i)
        batch.append(frame.constData(), frame.size(), true);
    log.addReceived(batch);
    QTRY_COMPARE(view->currentIndex().row(), 199999);
    QCOMPARE(view->verticalHeader()->count(), 0);

    // The newest row shows whole at the bottom, and the range ends there.
    const QRect last = view->visualRect(view->currentIndex());
    QVERIFY(view->viewport()->rect().contains(last));
    QVERIFY(last.bottom() + 1 + last.height() > view->viewport()->height());
    const int fit = view->viewport()->height() / 36;
    QCOMPARE(view->verticalScrollBar()->maximum(), 200000 - fit);
    QCOMPARE(view->verticalScrollBar()->value(), 200000 - fit);
    QCOMPARE(view->indexAt(last.center()), view->currentIndex());
}

// The log's view places its rows by arithmetic; it must act and look as a table view does.
// Each step is done on both, side by side over the same rows, and compared.
void TestMessageLog::uniformRowsActAsTableRows_data()
{
    QTest::addColumn<bool>("perPixel");
    QTest::addColumn<bool>("alternate");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("keys down the rows")
        << false << false
        << QStringList{"Down", "Down", "PgDown", "PgDown", "Up", "PgUp", "PgUp", "PgUp"};
    QTest::newRow("to the end and back")
        << false << true << QStringList{"Ctrl+End", "Up", "PgDown", "Ctrl+Home", "End", "Home"};
    QTest::newRow("sideways") << false << false << QStringList{"Right", "Right",   "Right", "Right",
                                                               "Tab",   "Backtab", "Left"};
    QTest::newRow("clicks") << false << false
                            << QStringList{"click 30 50", "click 200 250", "Down", "click 5 5"};
    QTest::newRow("scrolled to rows")
        << false << false << QStringList{"bottom 500", "top 700",     "center 300",
                                         "visible 2",  "visible 999", "click 100 100"};
    QTest::newRow("by pixel") << true << false
                              << QStringList{"PgDown",      "bottom 500", "center 300", "Ctrl+End",
                                             "click 30 50", "Up",         "visible 0"};
}

void TestMessageLog::uniformRowsActAsTableRows()
{
    QFETCH(bool, perPixel);
    QFETCH(bool, alternate);
    QFETCH(QStringList, steps);
    QStandardItemModel model(1000, 4);
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column)
            model.setItem(row, column, new QStandardItem(QString("%1:%2").arg(row).arg(column)));
    }
    // Side by side in one window: both active, neither focused (the current cell of a focused
    // view is drawn framed).
    QWidget window;
    QTableView plain(&window);
    table::UniformRowView uniform(&window);
    QTableView *const views[] = {&plain, &uniform};
    for (QTableView *view : views) {
        view->setModel(&model);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(36);
        view->verticalHeader()->setVisible(false);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setAlternatingRowColors(alternate);
        if (perPixel)
            view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int column = 0; column < model.columnCount(); ++column)
            view->setColumnWidth(column, 130);
        view->setFocusPolicy(Qt::NoFocus);
        view->setCurrentIndex(model.index(0, 0));
        view->setGeometry(view == &plain ? 0 : 410, 0, 400, 300);
    }
    window.resize(810, 300);
    window.setFocusPolicy(Qt::StrongFocus);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setFocus();
    QVERIFY(!plain.hasFocus() && !uniform.hasFocus());

    const QList<QPoint> probes{{1, 1}, {150, 40}, {399, 200}, {20, 262}, {300, 299}};
    for (const QString &step : steps) {
        const QStringList words = step.split(' ');
        for (QTableView *view : views) {
            if (words.first() == "click") {
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                                  QPoint(words.at(1).toInt(), words.at(2).toInt()));
            } else if (words.size() == 2) {
                const QMap<QString, QAbstractItemView::ScrollHint> hints{
                    {"top", QAbstractItemView::PositionAtTop},
                    {"bottom", QAbstractItemView::PositionAtBottom},
                    {"center", QAbstractItemView::PositionAtCenter},
                    {"visible", QAbstractItemView::EnsureVisible}};
                view->scrollTo(model.index(words.at(1).toInt(), 1), hints.value(words.first()));
            } else {
                const QKeySequence keys(step);
                QTest::keyClick(view, Qt::Key(keys[0] & ~Qt::KeyboardModifierMask),
                                Qt::KeyboardModifiers(keys[0] & Qt::KeyboardModifierMask));
            }
        }
        const QString at = QString("after %1").arg(step);
        QCOMPARE(uniform.currentIndex(), plain.currentIndex());
        QCOMPARE(uniform.selectionModel()->selectedIndexes(),
                 plain.selectionModel()->selectedIndexes());
        const QScrollBar *bars[] = {plain.verticalScrollBar(), uniform.verticalScrollBar()};
        QVERIFY2(bars[1]->value() == bars[0]->value(), qPrintable(at));
        QVERIFY2(bars[1]->maximum() == bars[0]->maximum(), qPrintable(at));
        QVERIFY2(bars[1]->pageStep() == bars[0]->pageStep(), qPrintable(at));
        QVERIFY2(bars[1]->singleStep() == bars[0]->singleStep(), qPrintable(at));
        QCOMPARE(uniform.horizontalScrollBar()->value(), plain.horizontalScrollBar()->value());
        QCOMPARE(uniform.visualRect(uniform.currentIndex()),
                 plain.visualRect(plain.currentIndex()));
        for (const QPoint &probe : probes)
            QCOMPARE(uniform.indexAt(probe), plain.indexAt(probe));
        // What the screen shows: each view repainted what the step changed, and only that.
        QApplication::processEvents();
        const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
        const auto shown = [&](QTableView *view) {
            const QRect place(view->viewport()->mapTo(&window, QPoint(0, 0)),
                              view->viewport()->size());
            return screen.copy(QRect(place.topLeft() * screen.devicePixelRatio(),
                                     place.size() * screen.devicePixelRatio()));
        };
        const QImage plainLook = shown(&plain);
        QVERIFY(!plainLook.isNull());
        QVERIFY2(shown(&uniform) == plainLook, qPrintable(at));
    }
}

void TestMessageLog::scrollBarRepaintsOnlyWhenItsHandleMoves_data()
{
    QTest::addColumn<int>("rows");   // logged before
    QTest::addColumn<int>("more");   // logged then, in one pass
    QTest::addColumn<bool>("moves"); // whether the handle moves

    // Its track is clear, so each repaint of the bar repaints everything under it.
    QTest::newRow("a long log gains a second's frames") << 60000 << 12500 << false;
    QTest::newRow("a short log doubles") << 20 << 20 << true;
}

void TestMessageLog::scrollBarRepaintsOnlyWhenItsHandleMoves()
{
    QFETCH(int, rows);
    QFETCH(int, more);
    QFETCH(bool, moves);
    auto w = makeTestWindow();
    auto &log = w->part<ui::MessageLogView>();
    const QByteArray frame = QByteArray::fromHex("5AA5080103000000018A0B");
    const auto logFrames = [&](int count) {
        serial::ReceivedRows batch;
        for (int i = 0; i < count; ++i)
            batch.append(frame.constData(), frame.size(), true);
        log.addReceived(batch);
    };
    logFrames(rows);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableView *view = w->ui->tableWidget_Message;
    QScrollBar *bar = view->verticalScrollBar();
    QTRY_COMPARE(view->currentIndex().row(), rows - 1);
    settle(); // the follow and its repaint are done

    PaintCounter paints(bar);
    const int maximum = bar->maximum();
    logFrames(more);
    QTRY_COMPARE(view->currentIndex().row(), rows + more - 1);
    settle();
    QVERIFY(bar->maximum() > maximum);
    QCOMPARE(paints.events > 0, moves);
    // What the screen shows of the bar is what the bar draws now.
    const QImage screen = w->screen()->grabWindow(w->winId()).toImage();
    const QRect place(bar->mapTo(w.get(), QPoint(0, 0)), bar->size());
    const qreal ratio = screen.devicePixelRatio();
    const QImage shown = screen.copy(QRect(place.topLeft() * ratio, place.size() * ratio))
                             .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = w->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), drawn.size());
    QVERIFY(shown == drawn);
}

void TestMessageLog::saveWritesOneLinePerLoggedRow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto w = makeTestWindow();
    FileChoices files;
    const QString first = dir.filePath("log1.txt");
    const QString second = dir.filePath("log2.txt");
    files.names = QStringList{first, second};
    w->setSaveFileChooser(files.chooser());
    const QString startPath = w->part<ui::FileDialogs>().lastPath;

    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addSendRow("5A A5 08 01 03 00 00 00 01 84 0A ");
    w->part<ui::MessageLogView>().setCrcEnabled(false);
    w->part<ui::MessageLogView>().addReceiveRow("5A A5 02 01 02 ");
    w->part<ui::MessageLogView>().addUnframedRow("11 22 33 ");
    editCell(*w, 0, 0, "Sent!"); // cells edited by the user are saved as edited

    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(readFile(first), savedText("Sent! 5A A5  08  01  03 00 00 00 01  84 0A \n"
                                        "Receive 5A A5  02  0 1 02  \n"
                                        "Receive    11 22 33  \n"));
    QCOMPARE(files.asked.first(),
             (QStringList{"Save command txt files", startPath, "file(*.txt)"}));
    QCOMPARE(w->part<ui::FileDialogs>().lastPath, first);

    // The second save starts where the first one saved.
    w->ui->pushButton_SaveMessage->click();
    QCOMPARE(files.asked.size(), 2);
    QCOMPARE(files.asked.at(1).at(1), first);
    QCOMPARE(readFile(second), readFile(first));
}

void TestMessageLog::saveAfterClearWritesEmptyFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    QVERIFY(writeFile(path, "old contents\n"));
    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path, dir.filePath("fresh.txt")};
    w->setSaveFileChooser(files.chooser());
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addSendRow(kFrame9);
    w->ui->pushButton_ClearMessage->click();

    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(readFile(path), QByteArray());

    // Before anything was logged: the file is created, empty.
    auto fresh = makeTestWindow();
    fresh->setSaveFileChooser(files.chooser());
    fresh->ui->pushButton_SaveMessage->click();
    QVERIFY(QFileInfo::exists(dir.filePath("fresh.txt")));
    QCOMPARE(readFile(dir.filePath("fresh.txt")), QByteArray());
    QCOMPARE(boxes.count(), 0);
}

void TestMessageLog::saveCancelledDoesNothing()
{
    auto w = makeTestWindow();
    FileChoices files; // no names: the user cancels
    w->setSaveFileChooser(files.chooser());
    const QString startPath = w->part<ui::FileDialogs>().lastPath;
    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    QCOMPARE(files.asked.size(), 1);
    QCOMPARE(w->part<ui::FileDialogs>().lastPath, startPath);
    QCOMPARE(boxes.count(), 0);
}

// A save that fails tells the user; what stays on disk then is the file code's to keep
// (tst_fileaccess, failedSaveKeepsOldFile).
void TestMessageLog::failedSaveShowsMessage()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/log.txt");
    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path};
    w->setSaveFileChooser(files.chooser());
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addSendRow(kFrame9);

    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    QCOMPARE(boxes.texts(), QStringList{"Save the file failed"});
    QCOMPARE(boxes.last().title, QString("Message"));
    QCOMPARE(w->part<ui::FileDialogs>().lastPath, path);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList()); // nothing made
}

// A mixed log (CRC on and off, short, empty, long and unframed rows, a text that is not hex
// text, rows past the 15 reused ones, edited cells, a clear and a refill) saves exactly the
// bytes in tests/data/messagelog_saved.txt.
void TestMessageLog::saveMatchesFixture()
{
    QTemporaryDir dir;
    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{dir.filePath("a.txt"), dir.filePath("b.txt")};
    w->setSaveFileChooser(files.chooser());
    QString longFrame = "5A A5 C6 22 ";
    for (int i = 0; i < 196; ++i)
        longFrame += QString("%1 ").arg(i, 2, 16, QChar('0')).toUpper();
    longFrame += "12 34 ";

    auto unframed = [&](const QString &text) {
        w->part<ui::MessageLogView>().addUnframedRow(text);
    };
    auto edit = [&](int row, int column, const QString &text) { editCell(*w, row, column, text); };
    // Cells edited before their row is logged: the CRC cell stays when the row is logged with
    // the CRC off (row 6), and is overwritten when it is logged with the CRC on (row 3).
    edit(3, 5, "early3");
    edit(6, 5, "early6");
    for (int round = 0; round < 2; ++round) {
        w->part<ui::MessageLogView>().setCrcEnabled(true);
        w->part<ui::MessageLogView>().addSendRow("5A A5 08 01 03 00 00 00 01 84 0A ");
        w->part<ui::MessageLogView>().setCrcEnabled(false);
        w->part<ui::MessageLogView>().addReceiveRow("5A A5 02 01 02 ");
        unframed("11 22 33 ");
        w->part<ui::MessageLogView>().setCrcEnabled(true);
        w->part<ui::MessageLogView>().addReceiveRow("5A A5 \n06 01 02\n 03 04 AB CD \n");
        w->part<ui::MessageLogView>().addSendRow("5A A5 03 01 AB CD ");
        w->part<ui::MessageLogView>().setCrcEnabled(false);
        w->part<ui::MessageLogView>().addSendRow(kFrame9);
        w->part<ui::MessageLogView>().addSendRow("5A A5 ");
        w->part<ui::MessageLogView>().addSendRow("");
        w->part<ui::MessageLogView>().addReceiveRow(longFrame);
        w->part<ui::MessageLogView>().setCrcEnabled(true);
        w->part<ui::MessageLogView>().addReceiveRow(longFrame);
        w->part<ui::MessageLogView>().addSendRow("5A A5\n 06 01 02 03 04 AB CD ");
        w->part<ui::MessageLogView>().addSendRow("5a a5 01 00 ");
        for (int i = 0; i < 6; ++i) {
            w->part<ui::MessageLogView>().setCrcEnabled(i % 2 != 0);
            i % 3 ? w->part<ui::MessageLogView>().addReceiveRow(kFrame9)
                  : w->part<ui::MessageLogView>().addSendRow(kFrame9);
        }
        unframed("5A ");
        edit(0, 0, "Sent!");
        edit(2, 2, "edited");
        edit(16, 5, "x y");
        if (round == 0) {
            w->ui->pushButton_SaveMessage->click();
            w->ui->pushButton_ClearMessage->click();
            edit(1, 5, "kept");        // the refilled row 1 has the CRC off
            edit(5, 3, "overwritten"); // the refilled row 5 writes its Order cell
        }
    }
    w->ui->pushButton_SaveMessage->click();
    const QByteArray saved =
        readFile(dir.filePath("a.txt")) + "--\n" + readFile(dir.filePath("b.txt"));
    if (qEnvironmentVariableIsSet("PORTOLAN_WRITE_FIXTURE"))
        writeFile(qEnvironmentVariable("PORTOLAN_WRITE_FIXTURE"), saved);
    QByteArray expected = readFile(QFINDTESTDATA("data/messagelog_saved.txt"));
#ifdef Q_OS_WIN
    expected.replace("\n", "\r\n"); // text files end their lines as the platform does
    expected.replace("--\r\n", "--\n");
#endif
    QCOMPARE(saved, expected);
}

void TestMessageLog::captureAppendsEveryRow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.txt");
    QVERIFY(writeFile(path, "earlier run\n"));
    auto w = makeTestWindow();
    qint64 now = QDateTime(QDate(2026, 3, 1), QTime(12, 4, 31)).toMSecsSinceEpoch() * 1000 + 5;
    w->part<ui::MessageLogView>().setClock([&] { return now += 250000; });
    QString error;
    QVERIFY(w->startCapture(path, &error));
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addSendRow(kFrame9);
    w->part<ui::MessageLogView>().addUnframedRow("11 22 33 ");
    w->part<ui::MessageLogView>().setCrcEnabled(false);
    w->part<ui::MessageLogView>().addReceiveRow("5A A5 02 01 02 ");

    const QDateTime at(QDate(2026, 3, 1), QTime(12, 4, 31));
    const int seconds = at.offsetFromUtc();
    const QString offset = QString("%1%2:%3")
                               .arg(seconds < 0 ? '-' : '+')
                               .arg(qAbs(seconds) / 3600, 2, 10, QChar('0'))
                               .arg(qAbs(seconds) / 60 % 60, 2, 10, QChar('0'));
    const QByteArray expected =
        "earlier run\n" + QString("2026-03-01T12:04:31.250005%1 Send 5A A5  06  01  02 03 "
                                  "04  AB CD \n"
                                  "2026-03-01T12:04:31.500005%1 Receive    11 22 33  \n"
                                  "2026-03-01T12:04:31.750005%1 Receive 5A A5  02  0 1 02  \n")
                              .arg(offset)
                              .toUtf8();
    // Written from the event loop, without a save or an exit.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path), expected, 10000);
}

void TestMessageLog::captureOnFullDiskStopsWithOneMessage()
{
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full to stand for a full disk");
    auto w = makeTestWindow();
    QString error;
    QVERIFY(w->startCapture("/dev/full", &error));
    ModalCatcher boxes;
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    for (int i = 0; i < 20; ++i)
        w->part<ui::MessageLogView>().addSendRow(kFrame9);
    QTRY_COMPARE(boxes.count(), 1);
    QVERIFY2(boxes.texts().first().startsWith("Capture stopped: /dev/full: "),
             qPrintable(boxes.texts().first()));
    // The program goes on logging; the capture stays stopped and says nothing more.
    for (int i = 0; i < 20; ++i)
        w->part<ui::MessageLogView>().addSendRow(kFrame9);
    QTest::qWait(300);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(w->part<ui::MessageLogView>().loggedRows(), 40);
    QCOMPARE(loggedCell(*w, 39, 0), QString("Send"));
}

void TestMessageLog::captureFileThatCannotBeOpened()
{
    QTemporaryDir dir;
    auto w = makeTestWindow();
    QString error;
    QVERIFY(!w->startCapture(dir.path(), &error)); // a folder
    QVERIFY(!error.isEmpty());
    QVERIFY(!w->startCapture(dir.filePath("missing/capture.txt"), &error));
    w->part<ui::MessageLogView>().addSendRow(kFrame9); // logging goes on without a capture
    QCOMPARE(loggedCell(*w, 0, 0), QString("Send"));
}

QTEST_MAIN(TestMessageLog)
#include "tst_messagelog.moc"
