// Soak run: the loop in grouped mode (interval 0), cycle delay 10 ms, two frames per pass, against
// the simulated device, for a long time (300 s by default). Prints the frames sent and received,
// the rows logged, the memory at start and end, and whether any frame was lost.
//
// Usage: soak_loop [seconds] [path-to-portolan-sim]   (offscreen; the simulator path defaults
// to $PORTOLAN_SIM, then to the build tree's tools/sim/portolan-sim)

#include "app/dialog.h"
#include "benchutil.h"
#include "commandrow/commandrow.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 300;

    QProcess sim;
    const QString link = bench::startSimulator(sim, argc > 2 ? QString(argv[2]) : QString(),
                                               runtime.path(), "soak", {});
    if (link.isEmpty())
        return 2;

    TestDialog w;
    w.show();
    w.ui->comboBox_Comm->setEditText(link);
    w.part<ui::PortPanel>().openPort();
    if (!w.part<ui::PortPanel>().isOpen()) {
        std::fprintf(stderr, "soak_loop: cannot open %s\n", qPrintable(link));
        return 2;
    }
    // Two commands, both answered by the device: an echo and a register read.
    w.part<ui::CommandTable>().fillRow({"echo", "01", "10", "AA BB CC"}, 0);
    w.part<ui::CommandTable>().fillRow({"read", "01", "03", "00 02 00 01"}, 1);
    for (int row : {0, 1})
        w.part<ui::CommandTable>().setChecked(row, true);
    w.ui->lineEdit_StepValue->setText("0");
    w.ui->lineEdit_CycleTime->setText("10");

    bench::waitMs(200);
    const long rssStart = bench::statusKb("VmRSS");
    const double cpuStart = bench::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    w.ui->pushButton_Start_Loop->click();
    bench::waitMs(seconds * 1000);
    w.ui->pushButton_Start_Loop->click();
    bench::waitMs(500); // the last answers
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = bench::cpuSeconds() - cpuStart;
    const long rssEnd = bench::statusKb("VmRSS");

    int sent = 0, received = 0, badReceive = 0;
    const int logged = w.part<ui::MessageLogView>().loggedRows();
    for (int r = 0; r < logged; ++r) {
        const QStringList cells = loggedCells(w, r);
        const QString &type = cells.at(0);
        const QString body = cells.at(3) + cells.at(4);
        if (type == "Send") {
            ++sent;
        } else if (type == "Receive") {
            ++received;
            if (body != " 01 10 AA BB CC " && body != " 01 03 02 00 02 ")
                ++badReceive;
        }
    }
    const int rows = w.part<ui::MessageLogView>().loggedRows();
    std::printf("soak_loop: %.1f s of grouped loop, cycle delay 10 ms, 2 frames per pass\n", wall);
    std::printf("  frames sent:      %d (%.1f/s)\n", sent, sent / wall);
    std::printf("  frames received:  %d\n", received);
    std::printf("  rows logged:      %d\n", rows);
    std::printf("  answers lost:     %d, answers mis-cut or wrong: %d\n", sent - received,
                badReceive);
    std::printf("  memory:           %ld KiB at start, %ld KiB at end, %.0f bytes per row\n",
                rssStart, rssEnd, rows ? (rssEnd - rssStart) * 1024.0 / rows : 0.0);
    std::printf("  cpu:              %.2f s (%.1f%% of wall time)\n", cpu, 100.0 * cpu / wall);
    std::printf("  a day at 1 frame/s (1 Send + 1 Receive row): %.0f MiB\n",
                rows ? 86400.0 * 2 * (rssEnd - rssStart) * 1024.0 / rows / 1048576.0 : 0.0);
    sim.terminate();
    sim.waitForFinished(2000);
    return (sent == received && badReceive == 0) ? 0 : 1;
}
