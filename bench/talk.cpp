// A talking device: the simulator echoes every frame and also sends a frame of its own every
// 2 ms. Against it runs a per-command loop (Interval 1, Circle Delay 0), then a grouped loop
// (Interval 0, Circle Delay 1), each for the given time. Prints the frames sent, the answers
// and unsolicited frames received, the false "Send failed" reports and other boxes (goal 0),
// the Send rows missing or extra against what the device received (goal 0), whether a loop
// stopped by itself (goal: never), and the CPU share. Exits non-zero when a goal is missed.
//
// Usage: talk [seconds-per-loop, default 60] [path-to-portolan-sim]   (offscreen)

#include "app/dialog.h"
#include "benchutil.h"
#include "commandrow/commandrow.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

/// The frames the device received, as hex text, from the simulator's time-stamp file.
QStringList deviceFrames(const QString &path)
{
    QFile file(path);
    QStringList frames;
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int blank = line.indexOf(' ');
        if (blank > 0)
            frames << QString::fromLatin1(line.mid(blank + 1)).remove(QLatin1Char(' '));
    }
    return frames;
}

struct Phase
{
    const char *name;
    const char *interval;
    const char *cycleDelay;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 60;

    const QString stamps = runtime.path() + "/received.txt";
    QProcess sim;
    const QString link =
        bench::startSimulator(sim, argc > 2 ? QString(argv[2]) : QString(), runtime.path(), "talk",
                              {"--talk", "2", "--timestamps", stamps});
    if (link.isEmpty())
        return 2;

    ModalCatcher boxes;
    TestDialog w;
    w.show();
    w.ui->comboBox_Comm->setEditText(link);
    w.part<ui::PortPanel>().openPort();
    if (!w.part<ui::PortPanel>().isOpen()) {
        std::fprintf(stderr, "talk: cannot open %s\n", qPrintable(link));
        return 2;
    }
    w.part<ui::CommandTable>().fillRow({"echo", "01", "10", "AA BB CC"}, 0);
    w.part<ui::CommandTable>().setChecked(0, true);

    const double cpuStart = bench::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    int stoppedByItself = 0;
    for (const Phase &phase : {Phase{"per-command", "1", "0"}, Phase{"grouped", "0", "1"}}) {
        w.ui->lineEdit_StepValue->setText(phase.interval);
        w.ui->lineEdit_CycleTime->setText(phase.cycleDelay);
        w.ui->pushButton_Start_Loop->click();
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < seconds * qint64{1000} && w.part<ui::LoopRunner>().isRunning())
            bench::waitMs(100);
        if (!w.part<ui::LoopRunner>().isRunning()) {
            ++stoppedByItself;
            std::printf("  the %s loop stopped by itself after %.1f s\n", phase.name,
                        span.elapsed() / 1000.0);
        } else {
            w.ui->pushButton_Start_Loop->click();
        }
        bench::waitMs(300);
    }
    bench::waitMs(500); // the last answers and the device's last records
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = bench::cpuSeconds() - cpuStart;

    QStringList sentRows;
    int answers = 0;
    int unsolicited = 0;
    int otherRows = 0;
    for (int r = 0; r < w.part<ui::MessageLogView>().loggedRows(); ++r) {
        const QStringList cells = loggedCells(w, r);
        const QString &type = cells.first();
        QString hex = cells.mid(1).join(QString());
        hex = hex.remove(QLatin1Char(' ')).toUpper();
        if (type == QLatin1String("Send"))
            sentRows << hex;
        else if (type == QLatin1String("Receive") && hex.mid(6, 4) == QLatin1String("0110"))
            ++answers;
        else if (type == QLatin1String("Receive") && hex.mid(6, 2) == QLatin1String("F1"))
            ++unsolicited;
        else
            ++otherRows;
    }
    const QStringList received = deviceFrames(stamps);
    int mismatched = 0;
    for (int i = 0; i < qMin(received.size(), sentRows.size()); ++i)
        mismatched += received.at(i) != sentRows.at(i) ? 1 : 0;
    const int missingOrExtra = qAbs(received.size() - sentRows.size()) + mismatched;
    int falseFailures = 0;
    for (const CaughtBox &box : boxes.boxes())
        falseFailures += box.text.startsWith(QLatin1String("Send failed")) ? 1 : 0;
    const int otherBoxes = boxes.count() - falseFailures;

    std::printf("talk: %.1f s, a per-command loop (Interval 1, Circle Delay 0) then a grouped "
                "loop (Interval 0, Circle Delay 1), %d s each; the device talks every 2 ms\n",
                wall, seconds);
    std::printf("  frames sent (Send rows):          %d\n", int(sentRows.size()));
    std::printf("  frames the device received:       %d\n", int(received.size()));
    std::printf("  answers received:                 %d\n", answers);
    std::printf("  unsolicited frames received:      %d\n", unsolicited);
    std::printf("  other received rows:              %d\n", otherRows);
    std::printf("  false \"Send failed\" reports:      %d (goal 0)\n", falseFailures);
    std::printf("  other boxes:                      %d (goal 0)\n", otherBoxes);
    std::printf("  Send rows missing or extra:       %d (goal 0)\n", missingOrExtra);
    std::printf("  loops that stopped by themselves: %d (goal 0)\n", stoppedByItself);
    std::printf("  cpu:                              %.2f s (%.1f%% of wall time)\n", cpu,
                100.0 * cpu / wall);
    sim.terminate();
    sim.waitForFinished(2000);
    const bool ok = falseFailures == 0 && otherBoxes == 0 && missingOrExtra == 0 &&
                    stoppedByItself == 0 && !sentRows.isEmpty() && answers > 0;
    std::printf("talk: %s\n", ok ? "all goals met" : "GOAL MISSED");
    return ok ? 0 : 1;
}
