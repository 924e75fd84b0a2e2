// The report of the window's first paint, by which the time to open the window is measured: it
// comes once, only after every widget of the window has been drawn, and the program writes its
// line only when asked to. And on X the program opens its window without the OpenGL driver.
#include "app/firstpaint.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/types.h>
#endif

namespace {

/// A widget that counts its paints.
class PaintCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class TestFirstPaint : public QObject
{
    Q_OBJECT

private slots:
    void reportsOnceAfterTheWholeWindowIsPainted()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("top"), &window));
        auto *last = new PaintCounter(&window);
        last->setMinimumSize(50, 50);
        layout->addWidget(last);

        int reports = 0;
        int lastPaintsAtReport = -1;
        new FirstPaintWatch(&window, [&] {
            ++reports;
            lastPaintsAtReport = last->paints;
        });
        QTest::qWait(50);
        QCOMPARE(reports, 0); // not shown, not painted

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(reports, 1);
        // The window is painted before its children: the report waits for the last of them.
        QVERIFY2(lastPaintsAtReport >= 1, "reported before the window's last widget was painted");

        window.repaint();
        last->repaint();
        QTest::qWait(50);
        QCOMPARE(reports, 1);
    }

    void programReportsOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("asked");
        QTest::addColumn<int>("lines");
        QTest::newRow("asked") << QByteArray("1") << 1;
        QTest::newRow("not asked") << QByteArray() << 0;
    }

    void programReportsOnlyWhenAsked()
    {
        QFETCH(QByteArray, asked);
        QFETCH(int, lines);
        const QString program = qEnvironmentVariable("PORTOLAN_EXE");
        if (program.isEmpty())
            QSKIP("PORTOLAN_EXE is not set (run through ctest)");
        QTemporaryDir runtime;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.remove("PORTOLAN_REPORT_FIRST_PAINT");
        if (!asked.isEmpty())
            env.insert("PORTOLAN_REPORT_FIRST_PAINT", QString::fromLatin1(asked));
        p.setProcessEnvironment(env);
        // The capture file is made just before the window shows.
        const QString capture = runtime.filePath(QStringLiteral("capture.txt"));
        p.start(program, {QStringLiteral("--capture"), capture});
        QVERIFY(p.waitForStarted());
        const QRegularExpression line(QStringLiteral("^portolan: first paint 0x[0-9a-f]+$"),
                                      QRegularExpression::MultilineOption);
        QString err;
        if (lines > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(
                (err += QString::fromLocal8Bit(p.readAllStandardError())).contains(line), 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(capture), 30000);
        }
        // Time for a line that should not come (a second one, or one not asked for).
        QTest::qWait(1000);
        p.kill();
        p.waitForFinished();
        err += QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(err.count(line), lines);
    }

    void programStopsAfterItsReportWhenAskedTo()
    {
        // The measurer takes its picture of the first paint while the program stands still.
#ifndef Q_OS_UNIX
        QSKIP("stopping a process is Unix's");
#else
        const QString program = qEnvironmentVariable("PORTOLAN_EXE");
        if (program.isEmpty())
            QSKIP("PORTOLAN_EXE is not set (run through ctest)");
        QTemporaryDir runtime;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("PORTOLAN_REPORT_FIRST_PAINT", "stop");
        p.setProcessEnvironment(env);
        p.start(program, QStringList());
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("first paint 0x"),
                                 30000);
        const pid_t pid = pid_t(p.processId());
        QTRY_COMPARE_WITH_TIMEOUT(processState(pid), 'T', 5000);
        QCOMPARE(kill(pid, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(processState(pid) != 'T', 5000);
        QCOMPARE(p.state(), QProcess::Running);
        p.kill();
        p.waitForFinished();
#endif
    }

    void programOnXLoadsNoOpenGlDriver()
    {
        // The window is drawn by the processor: loading the system's OpenGL driver as the
        // toolkit starts on X took a third of the time to the first paint.
#ifndef Q_OS_UNIX
        QSKIP("The program is started on an X server, which only the Linux build uses");
#else
        const QString program = qEnvironmentVariable("PORTOLAN_EXE");
        if (program.isEmpty())
            QSKIP("PORTOLAN_EXE is not set (run through ctest)");
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        QVERIFY2(!xvfb.isEmpty(), "Xvfb is needed (scripts/setup)");
        QProcess server;
        server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1080x24"});
        QVERIFY(server.waitForStarted());
        QByteArray number;
        for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
            server.waitForReadyRead(100);
            number += server.readAllStandardOutput();
        }
        QVERIFY2(number.contains('\n'), "the virtual display did not start");

        QTemporaryDir runtime;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("QT_XCB_GL_INTEGRATION");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("PORTOLAN_REPORT_FIRST_PAINT", "stop");
        p.setProcessEnvironment(env);
        p.start(program, QStringList());
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("first paint 0x"),
                                 30000);
        QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QString mapped = QString::fromLocal8Bit(maps.readAll());
        p.kill();
        p.waitForFinished();
        server.terminate();
        server.waitForFinished(5000);
        // A vendor library of GLX (libGLX_mesa.so) and the DRI driver it loads (swrast_dri.so).
        const QRegularExpression driver(QStringLiteral("\\S*(libGLX_\\w+|_dri)\\.so\\S*"));
        const QRegularExpressionMatch loaded = driver.match(mapped);
        QVERIFY2(!loaded.hasMatch(), qPrintable(loaded.captured(0)));
#endif
    }

private:
#ifdef Q_OS_UNIX
    /// The state letter of a process (R, S, T, ...), or 0 when it cannot be read.
    static char processState(pid_t pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return '\0';
        const QByteArray text = stat.readAll();
        const int end = text.lastIndexOf(')');
        return end > 0 && end + 2 < text.size() ? text.at(end + 2) : '\0';
    }
#endif
};

QTEST_MAIN(TestFirstPaint)
#include "tst_firstpaint.moc"
