// Draws the pictures of the window for the README and docs/, as a user gets there: the example
// command table loaded, the simulated device's port opened, the checked rows sent and the
// answers logged. With --find, the rows are sent a few times more and the log's find bar is
// opened on a pattern, and the picture is of the log's panel with the bar and its count. With
// --replies, the rows (which expect replies) loop for a few seconds against a device that
// answers every seventh command wrongly, and the picture is of the window with the loop's tally.
//
//   portolan-screenshot [--find|--replies] OUT.png COMMANDS.txt PORTOLAN-SIM

#include "app/dialog.h"
#include "app/highdpi.h"
#include "ui/commandtable.h"
#include "ui/logfind.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

/// The pattern the find picture shows: bytes that stand in three cells (a Length of 08, an Order
/// of 01, Data whose second byte is 00), one of them any byte.
const char kFindPattern[] = "08 01 ?? 00";
/// How often the find picture's log has the checked rows sent.
constexpr int kFindSends = 3;

void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

/// Turns the event loop until `done`, at most `ms`; whether it came.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool fail(const char *what)
{
    std::fprintf(stderr, "portolan-screenshot: %s\n", what);
    return false;
}

bool save(const QPixmap &picture, const QString &out)
{
    QImageWriter writer(out, "png");
    writer.setQuality(0); // the smallest file: the pictures live in the repository
    if (!writer.write(picture.toImage()))
        return fail(qPrintable("cannot write " + out + ": " + writer.errorString()));
    return true;
}

enum class Picture { Window, Find, Replies };

/// What a user does before the picture is taken.
bool drawWindow(const QString &out, Picture picture, const QString &commands)
{
    const bool find = picture == Picture::Find;
    Dialog w;
    w.setOpenFileChooser(
        [&](const QString &, const QString &, const QString &) { return commands; });
    w.fitInto(roomForNewWindow()); // as the program opens it
    w.show();
    // The port list fills a moment after the start.
    const auto *ports = w.findChild<QComboBox *>(QStringLiteral("comboBox_Comm"));
    if (!waitFor([&] { return ports->findText(QStringLiteral("portolan-sim")) >= 0; }, 5000))
        return fail("the simulated port is not listed");
    const auto button = [&w](const char *name) {
        return w.findChild<QPushButton *>(QLatin1String(name));
    };
    button("pushButton_LoadCommand")->click();
    button("pushButton_OpenCom")->click();
    if (!w.findChild<ui::PortPanel *>()->isOpen())
        return fail("the simulated port did not open");
    for (int row : {0, 1, 2, 3, 5})
        w.findChild<ui::CommandTable *>()->setChecked(row, true);
    auto *log = w.findChild<ui::MessageLogView *>();
    if (picture == Picture::Replies) {
        // A grouped loop, a pass every 200 ms, with the tally under the log.
        w.findChild<QLineEdit *>(QStringLiteral("lineEdit_StepValue"))
            ->setText(QStringLiteral("0"));
        w.findChild<QLineEdit *>(QStringLiteral("lineEdit_CycleTime"))
            ->setText(QStringLiteral("200"));
        button("pushButton_Start_Loop")->click();
        waitMs(4000);
        return save(w.grab(), out);
    }
    const int sends = find ? kFindSends : 1;
    for (int i = 1; i <= sends; ++i) {
        button("pushButton_SendAll")->click();
        // Five frames out, five answers back.
        if (!waitFor([&] { return log->loggedRows() >= 10 * i; }, 5000))
            return fail("the simulated device did not answer");
    }
    waitMs(300); // the log follows its newest row
    if (!find)
        return save(w.grab(), out);

    log->finder()->open();
    w.findChild<QLineEdit *>(QStringLiteral("lineEdit_LogFind"))
        ->setText(QString::fromUtf8(kFindPattern));
    if (!waitFor([&] { return log->finder()->isCounted(); }, 5000))
        return fail("the find bar did not count its matches");
    log->finder()->findNext();
    if (!waitFor([&] { return log->finder()->countText().contains(QLatin1String(" of ")); }, 5000))
        return fail("the find bar found no match");
    waitMs(300);
    // The log's panel, with the bar under the log.
    return save(w.findChild<QWidget *>(QStringLiteral("widget_2"))->grab(), out);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Picture picture = Picture::Window;
    if (!args.isEmpty() && args.first() == QLatin1String("--find"))
        picture = Picture::Find;
    else if (!args.isEmpty() && args.first() == QLatin1String("--replies"))
        picture = Picture::Replies;
    if (picture != Picture::Window)
        args.removeFirst();
    if (args.size() != 3) {
        std::fprintf(
            stderr,
            "usage: portolan-screenshot [--find|--replies] OUT.png COMMANDS.txt PORTOLAN-SIM\n");
        return 2;
    }
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    enableHighDpiScaling(); // as the program itself starts
    QApplication app(argc, argv);

    QProcess sim;
    QStringList simArgs{"--exit-with-parent"};
    if (picture == Picture::Replies)
        simArgs << "--wrong"
                << "7"
                << "--latency"
                << "3";
    sim.start(args.at(2), simArgs);
    const QString link = runtime.path() + "/portolan/ports/portolan-sim";
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        waitMs(50);
    // Run inside the event loop, as the program's own slots do, so replaced cell widgets are
    // deleted when they would be in use.
    QTimer::singleShot(0, &app,
                       [&] { app.exit(drawWindow(args.at(0), picture, args.at(1)) ? 0 : 1); });
    const int code = app.exec();
    sim.terminate();
    sim.waitForFinished(2000);
    return code;
}
