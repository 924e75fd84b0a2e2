// Loads command files of 10,000 and 100,000 rows through the window's own Load Command button
// (offscreen), and prints the seconds each load takes and the seconds until the table's first
// frame is painted after it. On the largest table it also times Save Command and each row-menu
// operation in its middle, and it loads a file of one 1 MB command. Last, in a process of its
// own, it loads a file of one command nearly as long as a command file may be (7.8 of 8 MB) and
// times what a user does with that row, each with the repaint it asks for: the first frame, a
// click that selects it, a right-click that opens its menu, ticking and clearing its Select box,
// each row-menu operation on it, opening its editor, and a double-click that opens the editor
// of its Data cell; and it tells how much memory the process holds for the row, and its peak.
// Exits non-zero when a figure misses its goal.
//
//   load_commands                the two sizes, the 1 MB command and the long row
//   load_commands N...           the given sizes (load goals scaled from 100,000 rows in 10 s),
//                                then the 1 MB command and the long row
//   load_commands --long [KB]    only the long row, of KB kilobytes of file (7987 by default)

#include "app/dialog.h"
#include "benchutil.h"
#include "commandrow/commandrow.h"
#include "files/commandfile.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "table/commandcellcontrols.h"
#include "table/directeditor.h"
#include "ui/rowmenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>

namespace {

/// Notes when the table's viewport is painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

/// Closes a menu once it has been painted, noting when the painting was over.
class MenuCloser : public QObject
{
public:
    QElapsedTimer clock;
    double shownSeconds = -1;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (menu && event->type() == QEvent::Paint && shownSeconds < 0) {
            // Queued: it runs once this paint is done.
            QMetaObject::invokeMethod(
                menu,
                [this, menu] {
                    shownSeconds = clock.nsecsElapsed() / 1e9;
                    menu->close();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

/// A command file of `rows` lines, each a named command with a few data bytes, as people keep
/// them; every tenth row is a delay row.
QByteArray commandFile(int rows)
{
    QByteArray bytes;
    bytes.reserve(rows * 40);
    for (int i = 0; i < rows; ++i) {
        if (i % 10 == 9)
            bytes += "Wait " + QByteArray::number(i) + ",++  100\n";
        else
            bytes += "Read " + QByteArray::number(i) + ",01 0300 " +
                     QByteArray::number(0x1000 + i % 0xF000, 16).toUpper() + " 00 01\n";
    }
    return bytes;
}

struct Figures
{
    double loadSeconds = -1;
    double paintSeconds = -1;
    int rowsShown = 0;
    double saveSeconds = -1;
    double slowestRowActionSeconds = -1;
};

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

Figures loadOnce(const QByteArray &content, int rows, const QString &folder, bool timeEdits)
{
    QString path = folder + QStringLiteral("/commands-%1.txt").arg(rows);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0)
        return {};
    file.close();

    TestDialog dialog;
    dialog.setOpenFileChooser(
        [path](const QString &, const QString &, const QString &) { return path; });
    dialog.show();
    QApplication::processEvents();

    ModalCatcher boxes; // a refused file would otherwise wait for its OK forever
    PaintWatch watch;
    QWidget *viewport = dialog.ui->tableWidget_Register->viewport();
    viewport->installEventFilter(&watch);

    Figures figures;
    QElapsedTimer clock;
    clock.start();
    dialog.ui->pushButton_LoadCommand->click();
    figures.loadSeconds = clock.nsecsElapsed() / 1e9;

    clock.restart();
    watch.painted = false;
    while (!watch.painted && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    figures.paintSeconds = watch.painted ? clock.nsecsElapsed() / 1e9 : -1;
    viewport->removeEventFilter(&watch);
    figures.rowsShown = dialog.ui->tableWidget_Register->rowCount();
    if (boxes.count() > 0)
        std::printf("  the load said: %s\n", qPrintable(boxes.last().text));
    if (!timeEdits)
        return figures;

    QString savePath = folder + QStringLiteral("/saved-%1.txt").arg(rows);
    dialog.setSaveFileChooser(
        [savePath](const QString &, const QString &, const QString &) { return savePath; });
    figures.saveSeconds = secondsOf([&] { dialog.ui->pushButton_SaveCommand->click(); });
    const int middle = figures.rowsShown / 2;
    ui::RowMenu &menu = dialog.part<ui::RowMenu>();
    for (const ui::RowMenu::Action action :
         {ui::RowMenu::Insert, ui::RowMenu::Clone, ui::RowMenu::Delete, ui::RowMenu::Up,
          ui::RowMenu::Down, ui::RowMenu::Delay}) {
        const double seconds = secondsOf([&] {
            menu.run(action, middle);
            QApplication::processEvents();
        });
        figures.slowestRowActionSeconds = qMax(figures.slowestRowActionSeconds, seconds);
        std::printf("  row-menu %s at row %d: %.3f s\n", qPrintable(menu.action(action)->text()),
                    middle, seconds);
    }
    return figures;
}

/// Makes the process's peak memory (VmHWM) its present size, so that a later reading tells the
/// peak of what came after. False when the system does not let it.
bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

/// Loads a file of one command of `fileBytes` bytes (Order 01, Addr 0300, the rest Data digits)
/// and times the first frame and what a user does with that row, each with the repaint it
/// asks for. Returns whether every figure meets its goal.
bool longRowCase(qint64 fileBytes, const QString &folder)
{
    using namespace commandrow;
    const QByteArray head = "long,010300";
    const int dataDigits = int(fileBytes - head.size() - 1) & ~1;
    QByteArray line = head;
    line.reserve(head.size() + dataDigits + 1);
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < dataDigits; ++i)
        line += digits[(i * 7 + i / 16) % 16];
    line += '\n';
    QString path = folder + QStringLiteral("/long-row.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(line) != line.size()) {
        std::printf("cannot write %s\n", qPrintable(path));
        return false;
    }
    file.close();
    const double megabytes = line.size() / (1024.0 * 1024.0);

    const bool peakReset = resetPeakMemory();
    const long rssBefore = bench::statusKb("VmRSS");
    TestDialog dialog;
    dialog.setOpenFileChooser(
        [path](const QString &, const QString &, const QString &) { return path; });
    dialog.show();
    QApplication::processEvents();
    ModalCatcher boxes;
    QTableWidget *table = dialog.ui->tableWidget_Register;
    QWidget *viewport = table->viewport();
    PaintWatch watch;
    viewport->installEventFilter(&watch);

    QElapsedTimer clock;
    clock.start();
    dialog.ui->pushButton_LoadCommand->click();
    const double loadSeconds = clock.nsecsElapsed() / 1e9;
    clock.restart();
    watch.painted = false;
    while (!watch.painted && clock.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double paintSeconds = watch.painted ? clock.nsecsElapsed() / 1e9 : -1;
    const long rssLoaded = bench::statusKb("VmRSS");

    const QTableWidgetItem *data = table->item(0, DataColumn);
    const int spacedLength = dataDigits + (dataDigits - 1) / 2;
    const bool loaded = boxes.count() == 0 && data && data->text().size() == spacedLength;
    // Reading the file writes each field once, straight from the file's bytes (about 0.15-0.3 s
    // here, most of it the first touch of the Data cell's 24 MB); painting draws what the cells
    // show.
    const double loadGoal = 0.5;
    const double paintGoal = 1.0;
    const double clickGoal = 0.1;
    std::printf("%.1f MB command: load %.3f s (goal < %.1f s)%s, first frame %.3f s after it "
                "(goal < %.1f s)%s, %.3f s after the click; Data cell of %d characters%s\n",
                megabytes, loadSeconds, loadGoal, loadSeconds < loadGoal ? "" : " MISSED",
                paintSeconds, paintGoal,
                paintSeconds >= 0 && paintSeconds < paintGoal ? "" : " MISSED",
                loadSeconds + paintSeconds, data ? data->text().size() : 0, loaded ? "" : " WRONG");
    bool met = loaded && loadSeconds < loadGoal && paintSeconds >= 0 && paintSeconds < paintGoal;

    // Each click with the repaint it asks for; the long row is where `longRow` says.
    double slowest = 0;
    const auto timed = [&](const QString &what, const std::function<bool()> &act) {
        watch.paints = 0;
        QElapsedTimer c;
        c.start();
        const bool done = act();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        const double seconds = c.nsecsElapsed() / 1e9;
        const int paints = watch.paints;
        // Whatever it left for later is counted too, apart, and not left for the next click.
        c.restart();
        bench::waitMs(20);
        const double later = c.nsecsElapsed() / 1e9 - 0.02;
        slowest = qMax(slowest, seconds + qMax(0.0, later));
        const bool ok = done && seconds + later < clickGoal;
        std::printf("  %s: %.3f s, %d paints of the table", qPrintable(what), seconds, paints);
        if (watch.paints > paints)
            std::printf(", then %d more in %.3f s", watch.paints - paints, later);
        std::printf("%s\n", done ? (ok ? "" : " MISSED") : " WRONG");
        met = met && ok;
    };
    int longRow = 0;
    const auto cellCentre = [&](int row, int column) {
        return table->visualRect(table->model()->index(row, column)).center();
    };
    timed(QStringLiteral("click that selects the row"), [&] {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(longRow, DataColumn));
        return table->currentRow() == longRow;
    });
    timed(QStringLiteral("click on the next row"), [&] {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(longRow + 1, DataColumn));
        return table->currentRow() == longRow + 1;
    });
    MenuCloser closer;
    ui::RowMenu &menu = dialog.part<ui::RowMenu>();
    menu.menu()->installEventFilter(&closer);
    timed(QStringLiteral("right-click that opens the row's menu"), [&] {
        closer.clock.start();
        const QPoint at = cellCentre(longRow, DataColumn);
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        // What the window system sends after a right press; the menu is open until painted.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        return closer.shownSeconds >= 0 && table->currentRow() == longRow;
    });
    std::printf("    (the menu was painted %.3f s after the press)\n", closer.shownSeconds);
    const auto *controls = table->findChild<table::CommandCellControls *>();
    for (const bool tick : {true, false}) {
        timed(tick ? QStringLiteral("ticking its Select box") : QStringLiteral("clearing it"), [&] {
            const QPoint box = controls->selectBoxRect(longRow).center();
            QTest::mouseMove(viewport, box);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, box);
            return table->item(longRow, SelectColumn)->checkState() ==
                   (tick ? Qt::Checked : Qt::Unchecked);
        });
    }
    const auto isLong = [&](int row) {
        const QTableWidgetItem *item = table->item(row, DataColumn);
        return item && item->text().size() == spacedLength;
    };
    struct Step
    {
        ui::RowMenu::Action action;
        int movesTo; ///< where the long row is after it, from where it was
    };
    for (const Step step :
         {Step{ui::RowMenu::Insert, +1}, Step{ui::RowMenu::Clone, 0}, Step{ui::RowMenu::Delete, 0},
          Step{ui::RowMenu::Up, -1}, Step{ui::RowMenu::Down, +1}, Step{ui::RowMenu::Delay, +1}}) {
        // A clone is deleted again at once: the clone is the row below.
        const bool deletesClone = step.action == ui::RowMenu::Delete;
        timed(QStringLiteral("row menu \"%1\"").arg(menu.action(step.action)->text()), [&] {
            menu.run(step.action, deletesClone ? longRow + 1 : longRow);
            longRow += step.movesTo;
            return isLong(longRow) && (step.action != ui::RowMenu::Clone || isLong(longRow + 1));
        });
    }
    timed(QStringLiteral("row menu \"edit\", the editor shown"), [&] {
        menu.run(ui::RowMenu::Edit, longRow);
        return menu.editor()->isVisible();
    });
    menu.editor()->reject();
    QApplication::processEvents();
    timed(QStringLiteral("double-click that opens the Data cell's editor"), [&] {
        // What a window system sends: press, release, then the second press as a double-click.
        const QPoint at = cellCentre(longRow, DataColumn);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        return table->indexWidget(table->model()->index(longRow, DataColumn)) != nullptr ||
               viewport->findChild<QLineEdit *>() != nullptr;
    });
    timed(QStringLiteral("Escape that closes it"), [&] {
        auto *editor = viewport->findChild<QLineEdit *>();
        if (editor)
            QTest::keyClick(editor, Qt::Key_Escape);
        return editor && !editor->isVisible() && isLong(longRow);
    });

    const long rssAfter = bench::statusKb("VmRSS");
    const long peak = bench::statusKb("VmHWM");
    // The row's cell holds the file's text as UTF-16 with a blank after each pair, 3 bytes per
    // byte of the file; while it is read, the file's bytes are held too (here the process holds
    // about 4.7 times the file after the load, and 5.8 at its peak).
    const double heldGoalMb = 6 * megabytes;
    const double peakGoalMb = 8 * megabytes;
    const double heldMb = (qMax(rssLoaded, rssAfter) - rssBefore) / 1024.0;
    const double peakMb = (peak - rssBefore) / 1024.0;
    const bool heldMet = heldMb < heldGoalMb;
    const bool peakMet = !peakReset || peakMb < peakGoalMb;
    std::printf("  slowest click %.3f s (goal < %.1f s)%s\n", slowest, clickGoal,
                slowest < clickGoal ? "" : " MISSED");
    std::printf("  memory: %.0f MB more after the load and first frame, %.0f MB after the clicks "
                "(goal < %.0f MB)%s; peak %.0f MB more (goal < %.0f MB)%s\n",
                (rssLoaded - rssBefore) / 1024.0, (rssAfter - rssBefore) / 1024.0, heldGoalMb,
                heldMet ? "" : " MISSED", peakReset ? peakMb : -1.0, peakGoalMb,
                peakReset ? (peakMet ? "" : " MISSED") : " (not known: clear_refs refused)");
    return met && slowest < clickGoal && heldMet && peakMet;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    struct Goal
    {
        int rows;
        double loadSeconds;
    };
    QVector<Goal> goals;
    // The long row: 7.8 MB of a command file's 8 MB.
    qint64 longRowBytes = qint64(7.8 * 1024) * 1024;
    const bool onlyLongRow = argc > 1 && QByteArray(argv[1]) == "--long";
    if (onlyLongRow && argc > 2)
        longRowBytes = QByteArray(argv[2]).toLongLong() * 1024;
    for (int i = 1; i < argc && !onlyLongRow; ++i) {
        const int rows = QByteArray(argv[i]).toInt();
        goals.append({rows, qMax(0.1, rows * 10.0 / 100000)});
    }
    if (goals.isEmpty() && argc == 1)
        goals = {{10000, 1.0}, {100000, 10.0}};
    const double paintGoal = 1.0;
    if (longRowBytes <= 16 || longRowBytes > files::kMaxCommandFileBytes) {
        std::printf("the long row must be at most %lld KB\n", files::kMaxCommandFileBytes / 1024);
        return 2;
    }

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::printf("cannot make a temporary folder\n");
        return 2;
    }
    if (onlyLongRow)
        return longRowCase(longRowBytes, folder.path()) ? 0 : 1;

    bool met = true;
    for (const Goal &goal : goals) {
        const bool largest = goal.rows == goals.last().rows;
        const Figures f = loadOnce(commandFile(goal.rows), goal.rows, folder.path(), largest);
        const bool loadMet = f.loadSeconds >= 0 && f.loadSeconds < goal.loadSeconds;
        const bool paintMet = f.paintSeconds >= 0 && f.paintSeconds < paintGoal;
        const bool rowsMet = f.rowsShown == qMax(15, goal.rows);
        std::printf("%7d rows: load %.3f s (goal < %.1f s)%s, first frame %.3f s (goal < %.1f "
                    "s)%s, %d rows in the table%s\n",
                    goal.rows, f.loadSeconds, goal.loadSeconds, loadMet ? "" : " MISSED",
                    f.paintSeconds, paintGoal, paintMet ? "" : " MISSED", f.rowsShown,
                    rowsMet ? "" : " WRONG");
        met = met && loadMet && paintMet && rowsMet;
        if (largest) {
            // Saving is a line per row; a row operation moves the rows below it once.
            const double saveGoal = goal.loadSeconds;
            const double actionGoal = 0.5;
            const bool saveMet = f.saveSeconds >= 0 && f.saveSeconds < saveGoal;
            const bool actionMet =
                f.slowestRowActionSeconds >= 0 && f.slowestRowActionSeconds < actionGoal;
            std::printf("%7d rows: save %.3f s (goal < %.1f s)%s, slowest row-menu operation "
                        "%.3f s (goal < %.1f s)%s\n",
                        goal.rows, f.saveSeconds, saveGoal, saveMet ? "" : " MISSED",
                        f.slowestRowActionSeconds, actionGoal, actionMet ? "" : " MISSED");
            met = met && saveMet && actionMet;
        }
    }

    // One command of a megabyte: its Data cell is spaced in one pass.
    const QByteArray longLine = "long,010300" + QByteArray(1024 * 1024, 'A') + "\n";
    const Figures f = loadOnce(longLine, 1, folder.path(), false);
    const double longGoal = 0.5;
    const bool longMet = f.loadSeconds >= 0 && f.loadSeconds < longGoal;
    std::printf("1 MB command: load %.3f s (goal < %.1f s)%s\n", f.loadSeconds, longGoal,
                longMet ? "" : " MISSED");
    met = met && longMet;

    // The long row in a process of its own, so that its memory is its own.
    std::fflush(stdout);
    QProcess longRow;
    longRow.setProcessChannelMode(QProcess::ForwardedChannels);
    longRow.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--long"), QString::number(longRowBytes / 1024)});
    const bool longRowMet = longRow.waitForFinished(-1) &&
                            longRow.exitStatus() == QProcess::NormalExit && longRow.exitCode() == 0;
    return met && longRowMet ? 0 : 1;
}
