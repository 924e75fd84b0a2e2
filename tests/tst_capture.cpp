// The built program's command line: --help and --version, arguments that never keep the window
// from opening, a command file given as an argument, and a live capture that survives the
// program being killed. The capture run starts `portolan --capture FILE` on a virtual display
// (Xvfb) next to a flooding simulated device, opens the port with a click (xdotool), kills the
// program with SIGKILL while frames flow, and reads the file back. A capture into a FIFO whose
// reader stops reading must never hold up the window.

#include "app/startoptions.h"
#include "commandrow/commandrow.h"
#include "files/messagecapture.h"
#include "sendfixture.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "ui/filedialogs.h"
#include "ui/messagelogview.h"
#include "ui/sender.h"

#include <QDateTime>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString programPath()
{
    return qEnvironmentVariable("PORTOLAN_EXE");
}

/// Runs the program with `args` and no display; returns its exit code and output.
int runProgram(const QStringList &args, QByteArray *out, QByteArray *err)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(programPath(), args);
    if (!p.waitForFinished(20000))
        return -1;
    *out = p.readAllStandardOutput();
    *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

#define REQUIRE_PROGRAM()                                                                          \
    if (programPath().isEmpty())                                                                   \
    QSKIP("PORTOLAN_EXE is not set (run through ctest)")

/// A line of the capture file for a frame of the flooding devices: a time stamp, then the row.
const QRegularExpression kCapturedFrame(
    "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}[+-]\\d\\d:\\d\\d) Receive "
    "(5A A5  08  F1 ( [0-9A-F]{2}){5}  [0-9A-F]{2} [0-9A-F]{2} |   ([0-9A-F]{2} )+ )$");

/// Reads whatever the FIFO holds now, without waiting.
QByteArray readAvailable(int fd)
{
    QByteArray bytes;
    char chunk[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, int(n));
    return bytes;
}

/// The names in a folder as the system spells them.
QList<QByteArray> fileNames(const QString &path)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

/// Makes a FIFO in `dir`; empty when it could not.
QString makeFifo(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("capture.fifo");
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void helpAndVersion_data();
    void helpAndVersion();
    void badOptions_data();
    void badOptions();
    void argumentsOpenTheWindow_data();
    void argumentsOpenTheWindow();
    void parseArguments_data();
    void parseArguments();
    void argumentBytesKept();
    void commandFileArgumentLoadsTable();
    void captureSurvivesKill();
    void captureNameAsTheSystemGaveIt();
    void captureFifoWithoutReaderRefused();
    void captureFifoReaderGoneStops();
    void captureStalledReaderNeverBlocksWindow();
};

void TestCapture::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected"); // a pattern the output must match
    QTest::newRow("--version") << "--version"
                               << "^portolan 1\\.123\\n$";
    QTest::newRow("-v") << "-v"
                        << "^portolan 1\\.123\\n$";
    QTest::newRow("--help") << "--help"
                            << "--capture FILE.*--help.*--version";
    QTest::newRow("-h") << "-h"
                        << "^Usage: portolan";
}

// Both answer without a display and exit at once.
void TestCapture::helpAndVersion()
{
    REQUIRE_PROGRAM();
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QByteArray out, err;
    QCOMPARE(runProgram({option}, &out, &err), 0);
    QVERIFY2(QString::fromUtf8(out).contains(
                 QRegularExpression(expected, QRegularExpression::DotMatchesEverythingOption)),
             out.constData());
    QCOMPARE(err, QByteArray());
}

void TestCapture::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("capture without a file") << QStringList{"--capture"} << 2 << "file name";
    QTest::newRow("capture into a missing folder")
        << QStringList{"--capture", "/nonexistent/folder/capture.txt"} << 1
        << "cannot capture to /nonexistent/folder/capture.txt";
}

void TestCapture::badOptions()
{
    REQUIRE_PROGRAM();
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QByteArray out, err;
    QCOMPARE(runProgram(args + QStringList{"-platform", "offscreen"}, &out, &err), exitCode);
    QVERIFY2(err.contains(message.toUtf8()), err.constData());
}

void TestCapture::captureSurvivesKill()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    const QString sim = qEnvironmentVariable("PORTOLAN_SIM");
    REQUIRE_PROGRAM();
    if (xvfb.isEmpty() || xdotool.isEmpty() || sim.isEmpty())
        QSKIP("needs Xvfb, xdotool and PORTOLAN_SIM (scripts/setup installs them)");

    // Where the Open button sits in the window: the window has a fixed size, so the same form
    // built here puts it at the same place.
    QPoint openAt;
    {
        auto w = makeTestWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QPushButton *open = w->ui->pushButton_OpenCom;
        openAt = open->mapTo(w.get(), open->rect().center());
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runtime = dir.filePath("runtime");
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess display;
    // 96 dpi, as the offscreen window above has: the program's window is then not scaled.
    display.start(
        xvfb, {"-displayfd", "1", "-dpi", "96", "-screen", "0", "1600x900x24", "-nolisten", "tcp"});
    QVERIFY(display.waitForStarted(5000));
    QProcess device;
    QProcess program;
    const auto stopAll = qScopeGuard([&] {
        for (QProcess *p : {&program, &device, &display}) {
            p->kill();
            p->waitForFinished(5000);
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 10000);
    const QString displayName = ":" + QString::fromLatin1(display.readLine()).trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", displayName);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.remove("QT_QPA_PLATFORM");

    // The device floods from 3 s after its start, whether the port is open yet or not; the
    // pty holds what comes before.
    device.setProcessEnvironment(env);
    device.start(sim, {"--exit-with-parent", "--name", "capture-sim", "--flood", "1000000",
                       "--flood-delay", "3000", "--rate", "20000"});
    QVERIFY(device.waitForStarted(5000));

    const QString capture = dir.filePath("capture.txt");
    program.setProcessEnvironment(env);
    program.start(programPath(), {"--capture", capture});
    QVERIFY(program.waitForStarted(5000));

    auto xdo = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(xdotool, args);
        p.waitForFinished(10000);
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    };
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(window = xdo({"search", "--name", "^Portolan V1\\.123$"}).section('\n', 0, 0)).isEmpty(),
        20000);
    // Rows come in; the file grows while the program runs.
    auto lines = [&] {
        QFile file(capture);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    // The port box fills one second after start; on a loaded machine later. A click made before
    // that opens nothing ("Open fail"): the box is answered and the click made again. A click
    // that opened the port is not repeated: it would close it.
    bool clickDue = true;
    QElapsedTimer opening;
    opening.start();
    while (lines() == 0 && opening.elapsed() < 30000) {
        QTest::qWait(2000);
        const QString failBox = xdo({"search", "--name", "^Title$"}).section('\n', 0, 0);
        if (!failBox.isEmpty()) {
            xdo({"key", "--window", failBox, "Return"});
            clickDue = true;
        }
        if (clickDue)
            xdo({"mousemove", "--window", window, QString::number(openAt.x()),
                 QString::number(openAt.y()), "click", "1"});
        clickDue = false;
    }
    QTRY_VERIFY_WITH_TIMEOUT(lines() >= 200, 30000);

    // Rows keep reaching the file while frames flow, without an exit: a row the program logged
    // after this moment comes while it runs.
    const QRegularExpression &line = kCapturedFrame;
    const auto lastStamp = [&](const QByteArray &content) {
        const QByteArray whole = content.left(content.lastIndexOf('\n'));
        const QByteArray last = whole.mid(whole.lastIndexOf('\n') + 1);
        const QString stamp = line.match(QString::fromLatin1(last)).captured(1);
        return QDateTime::fromString(stamp.left(23), Qt::ISODateWithMs);
    };
    const QDateTime looked = QDateTime::currentDateTime();
    const auto readCapture = [&] {
        QFile file(capture);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastStamp(readCapture()) > looked, 20000);
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);

    // Whole lines only, each a time stamp and a logged row, up to the last one written.
    const QByteArray content = readCapture();
    QVERIFY(content.endsWith('\n'));
    const QList<QByteArray> rows = content.left(content.size() - 1).split('\n');
    for (const QByteArray &row : rows)
        QVERIFY2(line.match(QString::fromLatin1(row)).hasMatch(), row.constData());
    QVERIFY(lastStamp(content) > looked);
}

void TestCapture::argumentsOpenTheWindow_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stderrHas"); // empty: no usage on stderr
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate"} << "portolan: unknown option: --frobnicate\nUsage: portolan";
    QTest::newRow("command file") << QStringList{"COMMANDS"} << QString();
    QTest::newRow("missing command file") << QStringList{"no-such-file.txt"} << QString();
}

// Nothing on the command line but a capture that cannot be made keeps the window from opening.
void TestCapture::argumentsOpenTheWindow()
{
    REQUIRE_PROGRAM();
    QFETCH(QStringList, args);
    QFETCH(QString, stderrHas);
    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, "Read,01 0300 00 01\n"));
    args.replaceInStrings("COMMANDS", commands);
    // The capture file is made just before the window shows: a program still running well after
    // it appeared has its window open.
    const QString capture = dir.filePath("capture.txt");
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(programPath(), args + QStringList{"--capture", capture, "-platform", "offscreen"});
    const auto stop = qScopeGuard([&] {
        p.kill();
        p.waitForFinished(5000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(capture) || p.state() == QProcess::NotRunning,
                             20000);
    p.waitForFinished(1000);
    const bool running = p.state() == QProcess::Running;
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(running, err.constData());
    if (stderrHas.isEmpty())
        QVERIFY2(!err.contains("Usage"), err.constData());
    else
        QVERIFY2(err.startsWith(stderrHas.toUtf8()), err.constData());
}

void TestCapture::parseArguments_data()
{
    using Action = StartOptions::Action;
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("capture");
    QTest::addColumn<QString>("commandFile");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("fatal");
    const int open = int(Action::OpenWindow);
    QTest::newRow("nothing") << QStringList{} << open << ""
                             << "" << QStringList{} << "";
    QTest::newRow("a command file") << QStringList{"cmds.txt"} << open << ""
                                    << "cmds.txt" << QStringList{} << "";
    QTest::newRow("capture and a command file")
        << QStringList{"--capture", "out.log", "cmds.txt"} << open << "out.log"
        << "cmds.txt" << QStringList{} << "";
    QTest::newRow("--capture=") << QStringList{"--capture=out.log"} << open << "out.log"
                                << "" << QStringList{} << "";
    QTest::newRow("capture takes the next argument whatever it is")
        << QStringList{"--capture", "-odd.log"} << open << "-odd.log"
        << "" << QStringList{} << "";
    QTest::newRow("unknown options, the window opens")
        << QStringList{"-x", "cmds.txt", "--frobnicate"} << open << ""
        << "cmds.txt" << QStringList{"unknown option: -x", "unknown option: --frobnicate"} << "";
    QTest::newRow("a second file is not loaded")
        << QStringList{"a.txt", "b.txt"} << open << ""
        << "a.txt" << QStringList{"one command file at a time: b.txt is not loaded"} << "";
    QTest::newRow("-- ends the options") << QStringList{"--", "-cmds.txt"} << open << ""
                                         << "-cmds.txt" << QStringList{} << "";
    QTest::newRow("a lone dash is a name") << QStringList{"-"} << open << ""
                                           << "-" << QStringList{} << "";
    QTest::newRow("capture without a file")
        << QStringList{"cmds.txt", "--capture"} << open << ""
        << "cmds.txt" << QStringList{} << "--capture needs a file name";
    QTest::newRow("capture= without a file")
        << QStringList{"--capture="} << open << ""
        << "" << QStringList{} << "--capture needs a file name";
    QTest::newRow("help anywhere")
        << QStringList{"cmds.txt", "--frobnicate", "-h"} << int(Action::ShowHelp) << ""
        << "" << QStringList{} << "";
    QTest::newRow("help even after --capture")
        << QStringList{"--capture", "--help"} << int(Action::ShowHelp) << ""
        << "" << QStringList{} << "";
    QTest::newRow("version") << QStringList{"--version", "--help"} << int(Action::ShowVersion) << ""
                             << "" << QStringList{} << "";
}

void TestCapture::parseArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, capture);
    QFETCH(QString, commandFile);
    QFETCH(QStringList, problems);
    QFETCH(QString, fatal);
    QVector<StartArgument> arguments;
    for (const QString &arg : args)
        arguments.append({arg, arg.toUtf8()});
    const StartOptions options = parseStartArguments(arguments);
    QCOMPARE(int(options.action), action);
    QCOMPARE(options.fatal, fatal);
    if (!fatal.isEmpty())
        return;
    QCOMPARE(options.capture.text, capture);
    QCOMPARE(options.capture.local, capture.toUtf8());
    QCOMPARE(options.commandFile, commandFile);
    QCOMPARE(options.problems, problems);
}

// A file name that is not valid UTF-8 keeps its bytes from argv to the capture's open.
void TestCapture::argumentBytesKept()
{
    const QByteArray name("cap\xff\xfe.log");
    const QByteArray attached = "--capture=" + name;
    const QByteArray option("--capture");
    QByteArray program("portolan");
    for (const QByteArray *arg : {&option, &attached}) {
        QByteArray copy = *arg, nameCopy = name;
        char *argv[] = {program.data(), copy.data(), nameCopy.data(), nullptr};
        const int argc = arg == &option ? 3 : 2;
        const StartOptions options = parseStartArguments(startArguments(argc, argv));
        QCOMPARE(options.capture.local, name);
        QVERIFY(!options.capture.text.isEmpty());
        QVERIFY(options.fatal.isEmpty());
    }
}

// The program's own path for a file named on the command line: the table is loaded as "Load
// Command" loads it, with the same messages.
void TestCapture::commandFileArgumentLoadsTable()
{
    QTemporaryDir dir;
    const QString commands = dir.filePath("commands.txt");
    QVERIFY(writeFile(commands, "Read,01 0300 00 01\nWrite,02 0400 7F\nbroken line\n"));
    auto w = makeTestWindow();
    w->show();
    ModalCatcher boxes;
    const QByteArray name = QFile::encodeName(commands);
    QByteArray program("portolan"), arg = name;
    char *argv[] = {program.data(), arg.data(), nullptr};
    applyStartOptions(*w, parseStartArguments(startArguments(2, argv)));
    QTableWidget *table = w->ui->tableWidget_Register;
    QCOMPARE(cellText(table, 0, commandrow::NameColumn), QString("Read"));
    QCOMPARE(cellText(table, 0, commandrow::OrderColumn), QString("01"));
    QCOMPARE(cellText(table, 0, commandrow::AddrColumn), QString("0300"));
    QCOMPARE(cellText(table, 1, commandrow::NameColumn), QString("Write"));
    QCOMPARE(table->rowCount(), 15);
    QCOMPARE(boxes.texts(), QStringList{"Input Register:Invalid format!"});
    QCOMPARE(w->part<ui::FileDialogs>().lastPath, commands);

    // A name that names no file: the table stays, with the message "Load Command" gives.
    boxes.clear();
    QByteArray missing = QFile::encodeName(dir.filePath("missing.txt"));
    argv[1] = missing.data();
    applyStartOptions(*w, parseStartArguments(startArguments(2, argv)));
    QCOMPARE(boxes.texts(), QStringList{"Read fail,please check the path!"});
    QCOMPARE(cellText(table, 0, commandrow::NameColumn), QString("Read"));
}

// A name that is not valid UTF-8, as a shell passes it, names exactly that file.
void TestCapture::captureNameAsTheSystemGaveIt()
{
    REQUIRE_PROGRAM();
    QTemporaryDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // The shell makes the bytes: a QProcess argument is text.
    p.start("sh", {"-c",
                   "exec \"$0\" --capture \"$(printf 'cap\\377\\376.log')\" -platform "
                   "offscreen",
                   programPath()});
    const auto stop = qScopeGuard([&] {
        p.kill();
        p.waitForFinished(5000);
    });
    const QByteArray expected = QFile::encodeName(dir.path()) + "/cap\xff\xfe.log";
    // QDir cannot remove a name that is not text.
    const auto remove = qScopeGuard([&] { ::unlink(expected.constData()); });
    // The file is made before the window shows.
    QTRY_VERIFY_WITH_TIMEOUT(!fileNames(dir.path()).isEmpty(), 20000);
    QCOMPARE(fileNames(dir.path()), QList<QByteArray>{"cap\xff\xfe.log"});
}

// Opening a FIFO for writing waits for a reader; the capture asks without waiting and is
// refused at once, before any window.
void TestCapture::captureFifoWithoutReaderRefused()
{
    REQUIRE_PROGRAM();
    QTemporaryDir dir;
    const QString fifo = makeFifo(dir);
    QVERIFY(!fifo.isEmpty());
    QByteArray out, err;
    QCOMPARE(runProgram({"--capture", fifo, "-platform", "offscreen"}, &out, &err), 1);
    QCOMPARE(QString::fromLocal8Bit(err),
             QString("portolan: cannot capture to %1: no program is reading from this FIFO "
                     "(start its reader first)\n")
                 .arg(fifo));

    // The window's own start of a capture says the same.
    auto w = makeTestWindow();
    QString error;
    QVERIFY(!w->startCapture(fifo, &error));
    QVERIFY2(error.startsWith("no program is reading from this FIFO"), qPrintable(error));
}

// A reader that goes away ends the capture with a message; the program lives on.
void TestCapture::captureFifoReaderGoneStops()
{
    QTemporaryDir dir;
    const QString fifo = makeFifo(dir);
    QVERIFY(!fifo.isEmpty());
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    auto w = makeTestWindow();
    QString error;
    QVERIFY2(w->startCapture(fifo, &error), qPrintable(error));
    ModalCatcher boxes;
    w->part<ui::MessageLogView>().addSendRow("5A A5 02 01 02 ");
    QByteArray got;
    QTRY_VERIFY((got += readAvailable(reader)).endsWith('\n'));
    ::close(reader);
    for (int i = 0; i < 3; ++i)
        w->part<ui::MessageLogView>().addSendRow("5A A5 02 01 02 ");
    QTRY_COMPARE(boxes.count(), 1);
    QCOMPARE(boxes.texts().first(),
             QString("Capture stopped: %1: Broken pipe; 3 rows were not written").arg(fifo));
    w->part<ui::MessageLogView>().addSendRow("5A A5 02 01 02 ");
    QTest::qWait(200);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(w->part<ui::MessageLogView>().loggedRows(), 5);
}

// A device floods for 4 s while the capture's reader has the FIFO open and reads nothing. The
// window answers all along (a timer on its thread measures how late it runs); the capture stops
// with one message once the reader is a set amount behind, and the log goes on. What reached the
// FIFO is whole lines.
void TestCapture::captureStalledReaderNeverBlocksWindow()
{
    QTemporaryDir dir;
    const QString fifo = makeFifo(dir);
    QVERIFY(!fifo.isEmpty());
    SendFixture f;
    QVERIFY(f.openPort());
    // Closed before the window goes, so that not even a capture that blocks holds the test up.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([&] { ::close(reader); });
    constexpr qint64 kLimit = qint64{256} * 1024;
    auto capture = std::make_unique<files::MessageCapture>(kLimit);
    QVERIFY2(capture->open(fifo), qPrintable(capture->errorString()));
    f.w->startCapture(std::move(capture));
    ModalCatcher boxes;
    const QByteArray frame = f.w->part<ui::Sender>().buildFrame("F1 01 02 03 04 05");
    QVERIFY(!frame.isEmpty());

    // How late the window's thread runs: a 10 ms timer notes the longest gap between its ticks.
    // A window held in a write to the FIFO stays held until someone reads; a watchdog reads it
    // free after kHeldMs, far longer than a busy machine keeps a thread waiting, so a gap that
    // long is such a hold.
    constexpr qint64 kHeldMs = 10000;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastTick{0};
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start(10);

    // The device: 100 frames every 50 ms for 4 s.
    constexpr int kBursts = 80, kFramesPerBurst = 100;
    std::atomic<bool> done{false};
    std::atomic<bool> written{true};
    std::thread device([&] {
        const QByteArray burst = frame.repeated(kFramesPerBurst);
        for (int i = 0; i < kBursts && written; ++i) {
            written = f.pty.write(burst);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::thread watchdog([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (clock.elapsed() - lastTick > kHeldMs)
                readAvailable(reader);
        }
    });
    const auto join = qScopeGuard([&] {
        done = true;
        device.join();
        watchdog.join();
    });

    constexpr int kFrames = kBursts * kFramesPerBurst;
    QTRY_VERIFY_WITH_TIMEOUT(!written || f.w->part<ui::MessageLogView>().loggedRows() == kFrames,
                             30000);
    QVERIFY(written);
    QTRY_COMPARE_WITH_TIMEOUT(f.w->part<ui::MessageLogView>().loggedRows(), kFrames, 30000);
    const auto lateness = [&] {
        return QString("the window did not answer for %1 ms").arg(longestGap).toUtf8();
    };
    QVERIFY2(longestGap < kHeldMs, lateness().constData());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 1, 10000);
    QTest::qWait(300);
    ticker.stop();
    QVERIFY2(longestGap < kHeldMs, lateness().constData());
    QCOMPARE(boxes.count(), 1);
    const QRegularExpression stopped(
        QString("^Capture stopped: %1: the reader fell more than 256 KB behind; (\\d+) rows were "
                "not written$")
            .arg(QRegularExpression::escape(fifo)));
    const QRegularExpressionMatch match = stopped.match(boxes.texts().first());
    QVERIFY2(match.hasMatch(), qPrintable(boxes.texts().first()));
    const int notWritten = match.captured(1).toInt();

    // The reader reads again: the rest of the line that was begun comes, and nothing after it.
    QByteArray content;
    QTRY_VERIFY_WITH_TIMEOUT((content += readAvailable(reader)).endsWith('\n'), 10000);
    QTest::qWait(200);
    content += readAvailable(reader);
    QVERIFY(content.endsWith('\n'));
    const QList<QByteArray> lines = content.left(content.size() - 1).split('\n');
    for (const QByteArray &line : lines)
        QVERIFY2(kCapturedFrame.match(QString::fromLatin1(line)).hasMatch(), line.constData());
    // Rows up to the stop were either written or counted; the log has every row.
    QVERIFY2(notWritten > 0 && lines.size() + notWritten <= kFrames,
             qPrintable(QString("%1 written, %2 not").arg(lines.size()).arg(notWritten)));
    QVERIFY(qint64(lines.size() + notWritten) * lines.first().size() > kLimit);
}

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
