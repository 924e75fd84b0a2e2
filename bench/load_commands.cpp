// Loads command files of 10,000 and 100,000 rows through the window's own Load Command button
// (offscreen), and prints the seconds each load takes and the seconds until the table's first
// frame is painted after it. On the largest table it also times Save Command and each row-menu
// operation in its middle, and it loads a file of one 1 MB command. Exits non-zero when a figure
// misses its goal.
//
//   load_commands            the two sizes with their goals
//   load_commands N...       the given sizes, load goals scaled from 100,000 rows in 10 s

#include "app/dialog.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "ui/rowmenu.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

/// Notes when the table's viewport is painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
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
    for (int i = 1; i < argc; ++i) {
        const int rows = QByteArray(argv[i]).toInt();
        goals.append({rows, qMax(0.1, rows * 10.0 / 100000)});
    }
    if (goals.isEmpty())
        goals = {{10000, 1.0}, {100000, 10.0}};
    const double paintGoal = 1.0;

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::printf("cannot make a temporary folder\n");
        return 2;
    }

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
    return met ? 0 : 1;
}
