// "Export…" from the log's context menu, as a user works it: the menu opened by a right click,
// its entry clicked, the file named in the (replaced) file dialog, and the written file read back
// by a CSV reader. An export of more than a second shows its progress with Cancel; the tests hold
// the export's clock and the turns between its steps, so nothing depends on the machine's pace.
// A cancelled export, or one the user's "Clear Message" stopped, leaves no file (an old file of
// that name stays whole).

#include "codec/framecodec.h"
#include "files/messagelogmodel.h"
#include "support/csvreader.h"
#include "support/modalcatcher.h"
#include "support/testfiles.h"
#include "support/testwindow.h"
#include "ui/logexport.h"
#include "ui/messagelogview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using Kind = files::MessageLogModel::Kind;

/// A frame whose order and data differ from row to row, so a row written in the wrong place
/// shows.
QByteArray frame(int i)
{
    QByteArray payload;
    payload.append(char(i % 251)).append(char(i >> 8)).append(char(i));
    return codec::frameOf(payload, 0x5AA5, true);
}

/// The window, shown, with rows of every kind: sent frames, received frames with a good and a
/// bad CRC, unframed data; `count` rows in all, logged a millisecond apart.
std::unique_ptr<TestDialog> windowWithRows(int count)
{
    auto w = makeTestWindow();
    w->resize(1100, 900);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        return nullptr;
    files::MessageLogModel &log = *w->part<ui::MessageLogView>().model();
    const qint64 t0 = 1767225600000000LL + 123456;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = frame(i);
        Kind kind = i % 2 == 0 ? Kind::Send : Kind::Receive;
        if (i % 7 == 3)
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0x01); // a bad CRC
        if (i % 11 == 5) {
            kind = Kind::Unframed;
            bytes = QByteArray::fromHex("112233");
        }
        log.setRow(log.takeRow(), kind, bytes, true, t0 + qint64(i) * 1000);
    }
    log.publish();
    return w;
}

QPoint rowCentre(QTableView *view, int row)
{
    return view->visualRect(view->model()->index(row, 2)).center();
}

/// Opens the log's context menu over `row` and clicks its entry `text`.
bool clickMenuEntry(QTableView *view, int row, const QString &text)
{
    const QPoint at = rowCentre(view, row);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    menu->close();
    return false;
}

/// The export's clock and its steps in the test's hands: each turn runs the steps asked for
/// since the last one.
struct Pacing
{
    qint64 nowMs = 0;
    QList<std::function<void()>> due;

    void takeOver(ui::LogExportRun &run)
    {
        run.setPacing([this] { return nowMs; },
                      [this](const std::function<void()> &step) { due.append(step); });
    }
    /// Runs the steps asked for; false when none was.
    bool turn()
    {
        if (due.isEmpty())
            return false;
        const QList<std::function<void()>> steps = std::move(due);
        due.clear();
        for (const std::function<void()> &step : steps)
            step();
        return true;
    }
};

QProgressDialog *visibleProgress(const QWidget &window)
{
    for (QProgressDialog *box : window.findChildren<QProgressDialog *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

QStringList filesIn(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestLogExportMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void exportFromTheMenu_data();
    void exportFromTheMenu();
    void longExportShowsProgress_data();
    void longExportShowsProgress();
    void clearStopsARunningExport();
};

void TestLogExportMenu::exportFromTheMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("answer");    // the name given in the file dialog
    QTest::addColumn<QString>("written");   // the file then written
    QTest::addColumn<QList<int>>("select"); // rows clicked, then shift-clicked
    QTest::addColumn<QList<int>>("rows");   // the rows the file holds
    QList<int> all;
    for (int i = 0; i < 24; ++i)
        all << i;
    QTest::newRow("whole log") << "Export…"
                               << "log.csv"
                               << "log.csv" << QList<int>{} << all;
    QTest::newRow("a name without suffix is CSV") << "Export…"
                                                  << "log"
                                                  << "log.csv" << QList<int>{} << all;
    QTest::newRow("selected rows")
        << "Export selected rows…"
        << "some.csv"
        << "some.csv" << QList<int>{3, 9} << QList<int>{3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("whole log, with rows selected") << "Export…"
                                                   << "log.csv"
                                                   << "log.csv" << QList<int>{3, 9} << all;
}

void TestLogExportMenu::exportFromTheMenu()
{
    QFETCH(QString, entry);
    QFETCH(QString, answer);
    QFETCH(QString, written);
    QFETCH(QList<int>, select);
    QFETCH(QList<int>, rows);
    auto w = windowWithRows(24);
    QVERIFY(w);
    QTemporaryDir dir;
    FileChoices choices;
    choices.names << dir.filePath(answer);
    w->setSaveFileChooser(choices.chooser());
    QTableView *view = w->ui->tableWidget_Message;
    if (!select.isEmpty()) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, select.first()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          rowCentre(view, select.last()));
    }
    ui::LogExportRun &exporter = *w->part<ui::MessageLogView>().exporter();
    QSignalSpy finished(&exporter, &ui::LogExportRun::finished);

    QVERIFY(clickMenuEntry(view, select.isEmpty() ? 1 : select.last(), entry));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(choices.asked.size(), 1);
    QCOMPARE(choices.asked.at(0).at(0), QString("Export the log"));
    QCOMPARE(choices.asked.at(0).at(2), QString("CSV (*.csv);;pcapng (*.pcapng)"));
    QCOMPARE(filesIn(dir), QStringList{written});

    const QList<QStringList> records = readCsv(readFile(dir.filePath(written)));
    QCOMPARE(records.size(), rows.size() + 1);
    QCOMPARE(records.at(0).join(','), QString("time,type,header,length,order,data,crc,crc_check,"
                                              "reply"));
    const files::MessageLogModel &log = *w->part<ui::MessageLogView>().model();
    for (int i = 0; i < rows.size(); ++i) {
        const int row = rows.at(i);
        const QStringList &record = records.at(i + 1);
        QCOMPARE(record.size(), 9);
        QCOMPARE(record.at(0), files::MessageLogModel::isoTimeText(log.timeUs(row)));
        QStringList cells = log.rowTexts(row);
        for (QString &cell : cells)
            cell = cell.trimmed();
        QCOMPARE(record.mid(1, 6), cells);
        const Kind kind = log.kind(row);
        const QString verdict = kind != Kind::Receive ? QString()
                                : row % 7 == 3        ? QString("bad")
                                                      : QString("good");
        QCOMPARE(record.at(7), verdict);
    }
}

void TestLogExportMenu::longExportShowsProgress_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QByteArray>("oldFile"); // empty: no file of that name before
    QTest::newRow("cancelled") << true << QByteArray();
    QTest::newRow("cancelled over an old file") << true << QByteArray("old,file\r\n");
    QTest::newRow("run to the end") << false << QByteArray();
}

void TestLogExportMenu::longExportShowsProgress()
{
    QFETCH(bool, cancel);
    QFETCH(QByteArray, oldFile);
    constexpr int kRows = 5 * ui::LogExportRun::kStepRows;
    auto w = windowWithRows(kRows);
    QVERIFY(w);
    QTemporaryDir dir;
    const QString name = dir.filePath("big.csv");
    if (!oldFile.isEmpty())
        QVERIFY(writeFile(name, oldFile));
    FileChoices choices;
    choices.names << name;
    w->setSaveFileChooser(choices.chooser());
    ModalCatcher boxes;
    ui::LogExportRun &exporter = *w->part<ui::MessageLogView>().exporter();
    Pacing pacing;
    pacing.takeOver(exporter);
    QSignalSpy finished(&exporter, &ui::LogExportRun::finished);

    QVERIFY(clickMenuEntry(w->ui->tableWidget_Message, 0, "Export…"));
    QVERIFY(exporter.isRunning());
    // Under a second: no box.
    pacing.nowMs = 999;
    QVERIFY(pacing.turn());
    QVERIFY(!visibleProgress(*w));
    // A second after it began the box shows how far it is, with Cancel.
    pacing.nowMs = 1000;
    QVERIFY(pacing.turn());
    QPointer<QProgressDialog> progress = visibleProgress(*w);
    QVERIFY(progress);
    QVERIFY(!progress->isModal()); // the window goes on logging and answering
    QCOMPARE(progress->labelText(), QString("Exporting the log…"));
    QCOMPARE(progress->maximum(), kRows);
    QCOMPARE(progress->value(), 3 * ui::LogExportRun::kStepRows);
    QVERIFY(exporter.isRunning());

    if (cancel) {
        auto *button = progress->findChild<QPushButton *>();
        QVERIFY(button);
        QCOMPARE(button->text(), QString("Cancel"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // A step asked for before the click writes nothing.
        pacing.turn();
        QVERIFY(pacing.due.isEmpty());
        QVERIFY(!exporter.isRunning());
        QTRY_VERIFY(!progress);
        QCOMPARE(boxes.count(), 0); // the user's own Cancel needs no message
        if (oldFile.isEmpty()) {
            QCOMPARE(filesIn(dir), QStringList());
        } else {
            QCOMPARE(filesIn(dir), QStringList{"big.csv"});
            QCOMPARE(readFile(name), oldFile);
        }
        return;
    }
    while (pacing.turn()) {
    }
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QTRY_VERIFY(!progress);
    const QList<QStringList> records = readCsv(readFile(name));
    QCOMPARE(records.size(), kRows + 1);
    const files::MessageLogModel &log = *w->part<ui::MessageLogView>().model();
    QCOMPARE(records.last().at(0), files::MessageLogModel::isoTimeText(log.timeUs(kRows - 1)));
    QCOMPARE(boxes.count(), 0);
}

void TestLogExportMenu::clearStopsARunningExport()
{
    // Clear Message empties the rows an export is writing: the export stops rather than write
    // emptied rows, and tells the user why.
    constexpr int kRows = 5 * ui::LogExportRun::kStepRows;
    auto w = windowWithRows(kRows);
    QVERIFY(w);
    QTemporaryDir dir;
    const QString name = dir.filePath("log.csv");
    FileChoices choices;
    choices.names << name;
    w->setSaveFileChooser(choices.chooser());
    ModalCatcher boxes;
    ui::LogExportRun &exporter = *w->part<ui::MessageLogView>().exporter();
    Pacing pacing;
    pacing.takeOver(exporter);
    QSignalSpy finished(&exporter, &ui::LogExportRun::finished);

    QVERIFY(clickMenuEntry(w->ui->tableWidget_Message, 0, "Export…"));
    pacing.nowMs = 1500;
    QVERIFY(pacing.turn());
    QPointer<QProgressDialog> progress = visibleProgress(*w);
    QVERIFY(progress);

    QTest::mouseClick(w->ui->pushButton_ClearMessage, Qt::LeftButton);
    QCOMPARE(w->part<ui::MessageLogView>().loggedRows(), 0);
    while (pacing.turn()) {
    }
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!exporter.isRunning());
    QTRY_VERIFY(!progress);
    QCOMPARE(filesIn(dir), QStringList());
    QCOMPARE(boxes.texts(), QStringList{"Export stopped: the log was cleared before " +
                                        QDir::toNativeSeparators(name) + " was written"});

    // The log logs again, and exports what it holds now.
    auto &view = w->part<ui::MessageLogView>();
    view.addSendRow("5A A5 04 01 02 ");
    choices.names << name;
    QVERIFY(clickMenuEntry(w->ui->tableWidget_Message, 0, "Export…"));
    while (pacing.turn()) {
    }
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    const QList<QStringList> records = readCsv(readFile(name));
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(1).at(1), QString("Send"));
}

QTEST_MAIN(TestLogExportMenu)
#include "tst_logexportmenu.moc"
