// How well the loop keeps its timing, and what it costs. The window loops over two rows in each
// mode until at least 1,000 gaps between frames were measured (so that the 99th percentile is
// not simply the largest gap; a first argument asks for another number), while a device thread
// at the master end of a pty time-stamps every frame as it arrives. Prints the median and
// 99th-percentile error of the gaps between frames against their nominal values, and the CPU time
// the program used over the run. The device thread lives in this process only for convenience; its
// own CPU time is not the program's and is taken out of the share the goal applies to (both figures
// are printed).
//
// Each mode runs with the window shown (it paints every logged row) and hidden.
//
//   per-command mode: rows A (0A 0A), B (0B 0B); interval 100, cycle delay 100 ms
//                     (nominal gaps 100 and 200 ms)
//   grouped mode:     rows A, ++50, B; interval 0, cycle delay 100 ms (gaps 50 and 100 ms)

#include "app/dialog.h"
#include "benchutil.h"
#include "commandrow/commandrow.h"
#include "support/ptydevice.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/portpanel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/// Gaps measured per mode unless the command line asks for another number.
constexpr int kDefaultGaps = 1000;
/// The longest a mode may run per gap asked for (the slowest nominal gap is 200 ms).
constexpr int kMsPerGapAtMost = 400;

double nowMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double processCpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

/// Reads the master end on its own thread and stamps each frame (start bytes, length byte,
/// payload) with the monotonic time its first byte arrived.
class StampingDevice
{
public:
    explicit StampingDevice(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    ~StampingDevice()
    {
        m_stop = true;
        m_thread.join();
    }

    /// CPU seconds the device thread has used so far.
    double cpuSeconds()
    {
        clockid_t clock{};
        if (pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0)
            return 0;
        return nowMs(clock) / 1e3;
    }

    /// Frames stamped so far.
    size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }

    std::vector<std::pair<double, QByteArray>> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto out = std::move(m_frames);
        m_frames.clear();
        return out;
    }

private:
    void run()
    {
        // The stamps should measure the program, not how soon a busy machine schedules the
        // measuring thread: ask for a real-time priority (granted to root; else stay normal).
        sched_param param{};
        param.sched_priority = 10;
        m_realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        QByteArray pending;
        double pendingAt = 0;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const double at = nowMs(CLOCK_MONOTONIC);
            char chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            for (ssize_t i = 0; i < n; ++i) {
                if (pending.isEmpty())
                    pendingAt = at;
                pending.append(chunk[i]);
                if (pending.size() >= 3 && pending.size() == quint8(pending.at(2)) + 3) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_frames.emplace_back(pendingAt, pending);
                    pending.clear();
                }
            }
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};

public:
    std::atomic<bool> m_realtime{false};

private:
    std::mutex m_mutex;
    std::vector<std::pair<double, QByteArray>> m_frames;
    std::thread m_thread;
};

void setRow(TestDialog &dialog, QTableWidget *table, int row, const QString &order,
            const QString &data)
{
    for (int column : {commandrow::OrderColumn, commandrow::AddrColumn, commandrow::DataColumn}) {
        if (!table->item(row, column))
            table->setItem(row, column, new QTableWidgetItem);
    }
    table->item(row, commandrow::OrderColumn)->setText(order);
    table->item(row, commandrow::AddrColumn)->setText(QString());
    table->item(row, commandrow::DataColumn)->setText(data);
    dialog.part<ui::CommandTable>().setChecked(row, true);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * values.size())) - 1);
    return values[index];
}

/// Runs one mode and prints its figures; returns whether it met the goals.
bool runMode(const QString &title, const QStringList &orders, const QStringList &data,
             const QString &interval, const QString &cycle, const QVector<double> &nominal,
             bool shown, int gaps)
{
    PtyDevice pty;
    if (!pty.isOpen()) {
        std::printf("%s: no pty\n", qPrintable(title));
        return false;
    }
    TestDialog window;
    if (shown)
        window.show();
    window.ui->comboBox_Comm->addItem(pty.slavePath());
    window.ui->comboBox_Comm->setCurrentIndex(window.ui->comboBox_Comm->count() - 1);
    window.ui->pushButton_OpenCom->click();
    if (!window.part<ui::PortPanel>().isOpen()) {
        std::printf("%s: the port did not open\n", qPrintable(title));
        return false;
    }
    window.ui->checkBox_CRC_EN->setChecked(false);
    window.ui->lineEdit_StepValue->setText(interval);
    window.ui->lineEdit_CycleTime->setText(cycle);
    for (int i = 0; i < orders.size(); ++i)
        setRow(window, window.ui->tableWidget_Register, i, orders[i], data[i]);

    StampingDevice device(pty.masterFd());
    const double wallStart = nowMs(CLOCK_MONOTONIC);
    const double cpuStart = processCpuSeconds();
    const double deviceStart = device.cpuSeconds();
    const double threadStart = nowMs(CLOCK_THREAD_CPUTIME_ID);
    window.ui->pushButton_Start_Loop->click();
    // Runs until enough frames came (one more than the gaps asked for), in steps that let the
    // event loop run; a loop that stopped sending ends the run at its time limit.
    QElapsedTimer run;
    run.start();
    while (device.count() < size_t(gaps) + 1 && run.elapsed() < qint64(gaps) * kMsPerGapAtMost)
        bench::waitMs(250);
    window.ui->pushButton_Start_Loop->click();
    const double wall = (nowMs(CLOCK_MONOTONIC) - wallStart) / 1e3;
    const double processCpu = processCpuSeconds() - cpuStart;
    const double cpu = processCpu - (device.cpuSeconds() - deviceStart);
    const double threadCpu = (nowMs(CLOCK_THREAD_CPUTIME_ID) - threadStart) / 1e3;
    bench::waitMs(50);
    const auto frames = device.take();

    // A gap after A (payload 0A 0A) is nominal[0], a gap after B nominal[1].
    std::vector<double> errors;
    double late[2] = {0, 0};
    int count[2] = {0, 0};
    for (size_t i = 1; i < frames.size(); ++i) {
        const double gap = frames[i].first - frames[i - 1].first;
        const int kind = frames[i - 1].second.endsWith(char(0x0A)) ? 0 : 1;
        errors.push_back(std::fabs(gap - nominal[kind]));
        if (qEnvironmentVariableIsSet("LOOP_TIMING_VERBOSE") &&
            std::fabs(gap - nominal[kind]) > 1.0)
            std::printf("  gap %zu at %.1f ms: %.3f ms (nominal %.0f)\n", i,
                        frames[i].first - wallStart, gap, nominal[kind]);
        late[kind] += gap - nominal[kind];
        ++count[kind];
    }
    const double median = percentile(errors, 0.5);
    const double p99 = percentile(errors, 0.99);
    const double cpuShare = 100.0 * cpu / wall;
    const bool enough = errors.size() >= size_t(gaps);
    const bool ok = enough && median <= 1.0 && p99 <= 3.0 && cpuShare <= 2.0;
    std::printf("%s\n", qPrintable(title));
    std::printf("  frames %zu, gaps %zu (asked for %d%s) over %.2f s (device stamps %s)\n",
                frames.size(), errors.size(), gaps, enough ? "" : ", TOO FEW", wall,
                device.m_realtime ? "at real-time priority" : "at normal priority");
    std::printf("  gap error: median %.3f ms (goal <= 1), p99 %.3f ms (goal <= 3), max %.3f ms\n",
                median, p99, percentile(errors, 1.0));
    std::printf("  mean lateness: %.3f ms after A (nominal %.0f), %.3f ms after B (nominal %.0f)\n",
                count[0] ? late[0] / count[0] : NAN, nominal[0],
                count[1] ? late[1] / count[1] : NAN, nominal[1]);
    std::printf("  CPU: program %.3f s = %.2f%% of wall (goal <= 2%%), GUI thread %.3f s; "
                "with the device thread %.3f s\n",
                cpu, cpuShare, threadCpu, processCpu);
    std::printf("  %s\n", ok ? "goals met" : "GOALS MISSED");
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int gaps = argc > 1 ? QByteArray(argv[1]).toInt() : kDefaultGaps;
    if (gaps < 1) {
        std::fprintf(stderr, "usage: loop_timing [GAPS]  (gaps measured per mode, default %d)\n",
                     kDefaultGaps);
        return 2;
    }
    // The grouped mode's build lines are not part of the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    // Shown, the window also paints every logged row; hidden, the figures are the loop's own.
    bool allMet = true;
    for (const bool shown : {true, false}) {
        const QString window = shown ? "window shown" : "window hidden";
        allMet &= runMode("per-command mode, interval 100 ms, cycle delay 100 ms, " + window,
                          {"0A0A", "0B0B"}, {"", ""}, "100", "100", {100.0, 200.0}, shown, gaps);
        allMet &=
            runMode("grouped mode, delay row 50 ms, cycle delay 100 ms, " + window,
                    {"0A0A", "++", "0B0B"}, {"", "50", ""}, "0", "100", {50.0, 100.0}, shown, gaps);
    }
    std::printf("loop_timing: %s\n", allMet ? "all goals met" : "goals missed");
    return allMet ? 0 : 1;
}
