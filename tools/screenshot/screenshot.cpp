// Draws the picture of the window for the README: the example command table, the simulated
// device's port opened, the checked rows sent, and the answers logged.
//
//   portolan-screenshot OUT.png COMMANDS.txt PORTOLAN-SIM

#include "app/dialog.h"
#include "app/highdpi.h"
#include "ui/commandtable.h"
#include "ui/portpanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

static void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

/// What a user does before the picture is taken; returns the exit code.
static int drawWindow(const QString &out, const QString &commands, const QString &simPath,
                      const QString &runtime)
{
    QProcess sim;
    sim.start(simPath, {"--exit-with-parent"});
    const QString link = runtime + "/portolan/ports/portolan-sim";
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        waitMs(50);

    Dialog w;
    w.setOpenFileChooser(
        [&](const QString &, const QString &, const QString &) { return commands; });
    w.fitInto(roomForNewWindow()); // as the program opens it
    w.show();
    waitMs(1300); // the port list fills one second after start
    const auto button = [&w](const char *name) {
        return w.findChild<QPushButton *>(QLatin1String(name));
    };
    button("pushButton_LoadCommand")->click();
    button("pushButton_OpenCom")->click();
    if (!w.findChild<ui::PortPanel *>()->isOpen()) {
        std::fprintf(stderr, "portolan-screenshot: the simulated port did not open\n");
        return 1;
    }
    for (int row : {0, 1, 2, 3, 5})
        w.findChild<ui::CommandTable *>()->setChecked(row, true);
    button("pushButton_SendAll")->click();
    waitMs(800);
    if (!w.grab().save(out)) {
        std::fprintf(stderr, "portolan-screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    sim.terminate();
    sim.waitForFinished(2000);
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: portolan-screenshot OUT.png COMMANDS.txt PORTOLAN-SIM\n");
        return 2;
    }
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    enableHighDpiScaling(); // as the program itself starts
    QApplication app(argc, argv);
    // Run inside the event loop, as the program's own slots do, so replaced cell widgets are
    // deleted when they would be in use.
    QTimer::singleShot(0, &app, [&] {
        app.exit(drawWindow(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                            QString::fromLocal8Bit(argv[3]), runtime.path()));
    });
    return app.exec();
}
