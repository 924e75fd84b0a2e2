// The built program's command line: --help and --version, and a live capture that survives the
// program being killed. The capture run starts `portolan --capture FILE` on a virtual display
// (Xvfb) next to a flooding simulated device, opens the port with a click (xdotool), kills the
// program with SIGKILL while frames flow, and reads the file back.

#include "forms/ui_dialog.h"
#include "support/testwindow.h"

#include <QDateTime>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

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

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (programPath().isEmpty())
            QSKIP("PORTOLAN_EXE is not set (run through ctest)");
    }
    void helpAndVersion_data();
    void helpAndVersion();
    void badOptions_data();
    void badOptions();
    void captureSurvivesKill();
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
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "unknown option";
    QTest::newRow("capture without a file") << QStringList{"--capture"} << 2 << "file name";
    QTest::newRow("capture into a missing folder")
        << QStringList{"--capture", "/nonexistent/folder/capture.txt"} << 1
        << "cannot capture to /nonexistent/folder/capture.txt";
}

void TestCapture::badOptions()
{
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
    display.start(xvfb, {"-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten", "tcp"});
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
    QTest::qWait(2000); // the port box fills one second after start
    xdo({"mousemove", "--window", window, QString::number(openAt.x()), QString::number(openAt.y()),
         "click", "1"});

    // Rows come in; the file grows while the program runs.
    auto lines = [&] {
        QFile file(capture);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(lines() >= 200, 30000);
    QTest::qWait(500);
    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);

    // Whole lines only, each a time stamp and a logged row; the last one from the last moments
    // before the kill (it is written at least every 100 ms; the margin is for a loaded machine).
    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.endsWith('\n'));
    const QList<QByteArray> rows = content.left(content.size() - 1).split('\n');
    const QRegularExpression line(
        "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}[+-]\\d\\d:\\d\\d) Receive "
        "(5A A5  08  F1 ( [0-9A-F]{2}){5}  [0-9A-F]{2} [0-9A-F]{2} |   ([0-9A-F]{2} )+ )$");
    for (const QByteArray &row : rows)
        QVERIFY2(line.match(QString::fromLatin1(row)).hasMatch(), row.constData());
    const QString lastStamp = line.match(QString::fromLatin1(rows.last())).captured(1);
    const QDateTime last = QDateTime::fromString(lastStamp.left(23), Qt::ISODateWithMs);
    QVERIFY2(last.isValid(), qPrintable(lastStamp));
    QVERIFY2(
        killedAt - last.toMSecsSinceEpoch() < 1000,
        qPrintable(
            QString("last row %1 ms before the kill").arg(killedAt - last.toMSecsSinceEpoch())));
}

QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
