// The message log in the window: the table's set-up, which row each logged frame fills, the
// cells of Send and Receive rows, the view following the latest row, Clear and Save.

#include "app/dialog.h"
#include "forms/ui_dialog.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < 6; ++column)
        texts << cellText(table, row, column);
    return texts;
}

const QString kFrame9 = QStringLiteral("5A A5 06 01 02 03 04 AB CD ");

} // namespace

class TestMessageLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }

    void setUp();
    void rowsFillInPlaceThenAppend();
    void clearMakesAllRowsReusable();
    void cellsOfLoggedFrames_data();
    void cellsOfLoggedFrames();
    void crcOffLeavesCrcCellAlone();
    void loggedCellsLookLikeTableCells();
    void receivedLineFeedsDropped();
    void latestRowSelectedAfterEventLoopTurns();
    void saveWritesOneLinePerLoggedRow();
    void saveAfterClearWritesEmptyFile();
    void saveCancelledDoesNothing();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
};

void TestMessageLog::setUp()
{
    auto w = makeTestWindow();
    QTableWidget *table = w->ui->tableWidget_Message;
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(table->rowCount(), 15);
    QCOMPARE(w->reusableMessageRows, 15);
    QCOMPARE(w->nextMessageRow, 0);

    QStringList headers;
    QList<int> widths;
    for (int column = 0; column < 6; ++column) {
        headers << table->horizontalHeaderItem(column)->text();
        widths << table->columnWidth(column);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(column),
                 column == 4 ? QHeaderView::Stretch : QHeaderView::Fixed);
    }
    QCOMPARE(headers, (QStringList{"Type", "Header", "Length", "Order", "Data", "CRC"}));
    QCOMPARE(widths.mid(0, 4), (QList<int>{150, 75, 75, 75}));
    QCOMPARE(widths.at(5), 63);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);

    for (int row = 0; row < 15; ++row)
        QCOMPARE(rowTexts(table, row), (QStringList{"", "", "", "", "", ""}));
}

void TestMessageLog::rowsFillInPlaceThenAppend()
{
    auto w = makeTestWindow();
    w->crcEnabled = 1;
    QTableWidget *table = w->ui->tableWidget_Message;
    for (int i = 0; i < 15; ++i) {
        w->addSendMessage(kFrame9);
        QCOMPARE(table->rowCount(), 15);
        QCOMPARE(cellText(table, i, 0), QString("Send"));
        QCOMPARE(w->nextMessageRow, i + 1);
    }
    w->addReceiveMessage(kFrame9);
    QCOMPARE(table->rowCount(), 16);
    QCOMPARE(cellText(table, 15, 0), QString("Receive"));
    QCOMPARE(w->takeMessageRow(), 16);
    QCOMPARE(table->rowCount(), 17);
    QCOMPARE(w->nextMessageRow, 17);
}

void TestMessageLog::clearMakesAllRowsReusable()
{
    auto w = makeTestWindow();
    w->crcEnabled = 1;
    QTableWidget *table = w->ui->tableWidget_Message;
    for (int i = 0; i < 40; ++i)
        w->addSendMessage(kFrame9);
    QCOMPARE(table->rowCount(), 40);

    w->ui->pushButton_ClearMessage->click();
    QCOMPARE(table->rowCount(), 40);
    QCOMPARE(w->nextMessageRow, 0);
    QCOMPARE(w->reusableMessageRows, 40);
    QVERIFY(table->item(0, 0) == nullptr);
    QVERIFY(table->item(39, 5) == nullptr);

    for (int i = 0; i < 40; ++i) {
        w->addReceiveMessage(kFrame9);
        QCOMPARE(cellText(table, i, 0), QString("Receive"));
    }
    QCOMPARE(table->rowCount(), 40);
    w->addReceiveMessage(kFrame9);
    QCOMPARE(table->rowCount(), 41);
    QCOMPARE(cellText(table, 40, 0), QString("Receive"));
}

void TestMessageLog::cellsOfLoggedFrames_data()
{
    QTest::addColumn<bool>("send");
    QTest::addColumn<int>("crc");
    QTest::addColumn<QString>("hexText");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("send, CRC on") << true << 1 << kFrame9
                                  << QStringList{"Send", "5A A5",      " 06",
                                                 " 01",  " 02 03 04 ", "AB CD "};
    // With the CRC off the CRC cell is not written: the set-up's empty cell stays.
    QTest::newRow("receive, CRC off")
        << false << 0 << kFrame9
        << QStringList{"Receive", "5A A5", " 06", " 01", " 02 03 04 AB CD ", ""};
    QTest::newRow("short frame, CRC off")
        << true << 0 << "5A A5 02 01 02 " << QStringList{"Send", "5A A5", " 02", " 0", "1 02 ", ""};
}

void TestMessageLog::cellsOfLoggedFrames()
{
    QFETCH(bool, send);
    QFETCH(int, crc);
    QFETCH(QString, hexText);
    QFETCH(QStringList, cells);

    auto w = makeTestWindow();
    w->crcEnabled = crc;
    if (send)
        w->addSendMessage(hexText);
    else
        w->addReceiveMessage(hexText);
    QCOMPARE(rowTexts(w->ui->tableWidget_Message, 0), cells);
}

void TestMessageLog::crcOffLeavesCrcCellAlone()
{
    auto w = makeTestWindow();
    QTableWidget *table = w->ui->tableWidget_Message;
    w->crcEnabled = 1;
    w->addSendMessage(kFrame9);
    w->ui->pushButton_ClearMessage->click();
    w->crcEnabled = 0;
    w->addSendMessage(kFrame9);
    QVERIFY(table->item(0, 5) == nullptr); // cleared, and not written again
    for (int i = 0; i < 15; ++i)
        w->addSendMessage(kFrame9);
    QVERIFY(table->item(15, 5) == nullptr); // an appended row has no CRC item either
    QCOMPARE(cellText(table, 15, 4), QString(" 02 03 04 AB CD "));
}

// Logged cells are made like every other plain cell: same flags, alignment and font.
void TestMessageLog::loggedCellsLookLikeTableCells()
{
    auto w = makeTestWindow();
    QTableWidget *table = w->ui->tableWidget_Message;
    w->crcEnabled = 1;
    w->addSendMessage(kFrame9);
    w->setCellText(table, 1, 0, "x", false, false, true);
    const QTableWidgetItem *reference = table->item(1, 0);
    for (int column = 0; column < 6; ++column) {
        const QTableWidgetItem *item = table->item(0, column);
        QVERIFY(item);
        QCOMPARE(item->type(), int(QTableWidgetItem::Type));
        QCOMPARE(item->flags(), reference->flags());
        QVERIFY(item->flags().testFlag(Qt::ItemIsEditable));
        QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(item->data(Qt::FontRole), reference->data(Qt::FontRole));
        QCOMPARE(item->font().italic(), false);
        QCOMPARE(item->font().weight(), int(QFont::Normal));
        QCOMPARE(item->font().resolve(), reference->font().resolve());
    }
}

void TestMessageLog::receivedLineFeedsDropped()
{
    auto w = makeTestWindow();
    w->crcEnabled = 1;
    w->addReceiveMessage("5A A5 \n06 01 02\n 03 04 AB CD \n");
    QCOMPARE(rowTexts(w->ui->tableWidget_Message, 0),
             (QStringList{"Receive", "5A A5", " 06", " 01", " 02 03 04 ", "AB CD "}));
    // A sent text is logged as it is.
    w->addSendMessage("5A A5\n 06 01 02 03 04 AB CD ");
    QCOMPARE(cellText(w->ui->tableWidget_Message, 1, 1), QString("5A A5"));
    QCOMPARE(cellText(w->ui->tableWidget_Message, 1, 2), QString("\n 0"));
}

void TestMessageLog::latestRowSelectedAfterEventLoopTurns()
{
    auto w = makeTestWindow();
    w->crcEnabled = 1;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTableWidget *table = w->ui->tableWidget_Message;

    for (int i = 0; i < 60; ++i) // one burst, as from a device that streams
        i % 2 ? w->addReceiveMessage(kFrame9) : w->addSendMessage(kFrame9);
    QTRY_COMPARE(table->currentRow(), 59);
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 59);
    const QRect shown = table->visualRect(table->model()->index(59, 0));
    QVERIFY2(table->viewport()->rect().contains(shown),
             qPrintable(QString("row 59 at y %1..%2, viewport height %3")
                            .arg(shown.top())
                            .arg(shown.bottom())
                            .arg(table->viewport()->height())));

    // An unframed row (only Type and Data written by the receive path) is not selected.
    const int row = w->takeMessageRow();
    w->setCellText(table, row, 0, "Receive", false, false, true);
    w->setCellText(table, row, 4, "11 22 33 ", false, false, true);
    QTest::qWait(20);
    QCOMPARE(table->currentRow(), 59);

    w->addSendMessage(kFrame9);
    QTRY_COMPARE(table->currentRow(), 61);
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
    w->chooseSaveFileName = files.chooser();
    const QString startPath = w->lastFilePath;

    w->crcEnabled = 1;
    w->addSendMessage("5A A5 08 01 03 00 00 00 01 84 0A ");
    w->crcEnabled = 0;
    w->addReceiveMessage("5A A5 02 01 02 ");
    QTableWidget *table = w->ui->tableWidget_Message;
    const int row = w->takeMessageRow(); // unframed: only Type and Data
    w->setCellText(table, row, 0, "Receive", false, false, true);
    w->setCellText(table, row, 4, "11 22 33 ", false, false, true);
    table->item(0, 0)->setText("Sent!"); // cells edited by the user are saved as edited

    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(readFile(first), savedText("Sent! 5A A5  08  01  03 00 00 00 01  84 0A \n"
                                        "Receive 5A A5  02  0 1 02  \n"
                                        "Receive    11 22 33  \n"));
    QCOMPARE(files.asked.first(),
             (QStringList{"Save command txt files", startPath, "file(*.txt)"}));
    QCOMPARE(w->lastFilePath, first);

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
    w->chooseSaveFileName = files.chooser();
    w->crcEnabled = 1;
    w->addSendMessage(kFrame9);
    w->ui->pushButton_ClearMessage->click();

    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(readFile(path), QByteArray());

    // Before anything was logged: the file is created, empty.
    auto fresh = makeTestWindow();
    fresh->chooseSaveFileName = files.chooser();
    fresh->ui->pushButton_SaveMessage->click();
    QVERIFY(QFileInfo::exists(dir.filePath("fresh.txt")));
    QCOMPARE(readFile(dir.filePath("fresh.txt")), QByteArray());
    QCOMPARE(boxes.count(), 0);
}

void TestMessageLog::saveCancelledDoesNothing()
{
    auto w = makeTestWindow();
    FileChoices files; // no names: the user cancels
    w->chooseSaveFileName = files.chooser();
    const QString startPath = w->lastFilePath;
    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    QCOMPARE(files.asked.size(), 1);
    QCOMPARE(w->lastFilePath, startPath);
    QCOMPARE(boxes.count(), 0);
}

void TestMessageLog::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("target"); // relative to a temporary folder
    QTest::newRow("folder does not exist") << "missing/log.txt";
    QTest::newRow("target is a folder") << "folder";
}

void TestMessageLog::failedSaveKeepsOldFile()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("folder/inside"));
    const QString path = dir.filePath(target);
    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path};
    w->chooseSaveFileName = files.chooser();
    w->crcEnabled = 1;
    w->addSendMessage(kFrame9);

    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    QCOMPARE(boxes.texts(), QStringList{"Save the file failed"});
    QCOMPARE(boxes.last().title, QString("Message"));
    QCOMPARE(w->lastFilePath, path);
    QVERIFY(QFileInfo(dir.filePath("folder/inside")).isDir());        // the folder is untouched
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList()); // no stray temp file
}

QTEST_MAIN(TestMessageLog)
#include "tst_messagelog.moc"
