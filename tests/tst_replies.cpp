// Expected replies in the window, against the simulated device on a real pty: what an answer's
// Receive row and a failed command's Send row say, the capture's marker, and the tally a loop
// keeps under the log while it runs (and only when its rows expect replies).

#include "files/messagecapture.h"
#include "files/messagelogmodel.h"
#include "serial/platform/linuxplatform.h"
#include "serial/virtualports.h"
#include "support/commandcells.h"
#include "support/simdevice.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"
#include "ui/replywatch.h"
#include "ui/sender.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using files::MessageLogModel;

/// Ends the simulated device with the test, whichever way the test ends.
struct Ending
{
    // Held by reference, so the process must be declared before the Ending. Locals are destroyed
    // in reverse order, and this way the destructor still finds the process alive.
    QProcess &sim;
    ~Ending()
    {
        // Terminating only asks the process to end. The wait gives it up to three seconds to do so
        // before the QProcess itself is destroyed.
        sim.terminate();
        sim.waitForFinished(3000);
    }
};

/// A read of one register: the device answers 01 03 02 00 02.
const QString kRead = QStringLiteral("0103 0002 0001");

} // namespace

class TestReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verdictInTheLog_data();
    void verdictInTheLog();
    void loopKeepsATally();
    void loopWithoutExpectationsShowsNoTally();
    void windowAndRunnerGiveTheSameVerdicts();

private:
    std::unique_ptr<TestDialog> openWindow(QProcess &sim, const QString &name,
                                           const QStringList &args);

    // Lives as long as the test object, so the folder stays there for all the tests and is removed
    // after the last one.
    QTemporaryDir m_runtime;
    QString m_simPath;
};

void TestReplies::initTestCase()
{
    // Qt Test runs this once before the other tests, and a skip here skips them all, since every
    // one of them needs the device.
    m_simPath = qEnvironmentVariable("PORTOLAN_SIM");
    if (m_simPath.isEmpty() || !QFileInfo(m_simPath).isExecutable())
        QSKIP("PORTOLAN_SIM does not name the simulated device");
    QVERIFY(m_runtime.isValid());
    // The XDG rules want a runtime folder that its owner alone can read, write and enter.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set before the first device starts, because a child process inherits the environment as it
    // is when it is started.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

// Starts the device, then builds a window and clicks open on the device's port. A null result
// means that the device did not start or its port is not in the list. Callers check the pointer
// themselves, as QVERIFY cannot be used in a function that returns a value.
std::unique_ptr<TestDialog> TestReplies::openWindow(QProcess &sim, const QString &name,
                                                    const QStringList &args)
{
    if (!startSimDevice(sim, m_simPath, name, args))
        return nullptr;
    auto w =
        std::make_unique<TestDialog>(std::make_unique<LinuxPortList>(serial::virtualPortFolder()));
    // With the periodic scan stopped, the list is filled by the explicit refresh alone, so the
    // index found below is not shifted by a scan in between.
    w->part<ui::PortPanel>().scanTimer()->stop();
    w->part<ui::PortPanel>().refreshPortList();
    const int index = w->ui->comboBox_Comm->findText(name);
    if (index < 0)
        return nullptr;
    w->ui->comboBox_Comm->setCurrentIndex(index);
    w->ui->pushButton_OpenCom->click();
    return w;
}

void TestReplies::verdictInTheLog_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expect");
    QTest::addColumn<int>("mark"); // files::ReplyMark of the Send row
    QTest::addColumn<QString>("sendTip");
    QTest::addColumn<QString>("receiveTip"); // empty: the reply answers nothing

    QTest::newRow("answered") << QStringList() << "(expect 01 03 02 ?? ?? within 2000)"
                              << int(files::ReplyMark::Answered) << "answered after"
                              << "answers row 2, Read, after ";
    // The second byte, 83 instead of 03, breaks the match. A right reply may still follow a wrong
    // one, so the verdict can take the whole 2000 ms.
    QTest::newRow("wrong") << QStringList{"--wrong", "1"} << "(expect 01 03 02 ?? ?? within 2000)"
                           << int(files::ReplyMark::Wrong)
                           << "reply 01 83 02 does not match 01 03 02 ?? ??"
                           << "";
    // The bytes would match, so the time alone makes this command fail: the answer takes 600 ms
    // and the window closes after 100.
    QTest::newRow("late") << QStringList{"--latency", "600"} << "(expect 01 03 * within 100)"
                          << int(files::ReplyMark::Missing) << "no reply within 100 ms"
                          << "";
}

void TestReplies::verdictInTheLog()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expect);
    QFETCH(int, mark);
    QFETCH(QString, sendTip);
    QFETCH(QString, receiveTip);

    QProcess sim;
    const Ending ending{sim};
    // Every data row gets a port name of its own, such as replies-late.
    const QString name = QStringLiteral("replies-%1").arg(QTest::currentDataTag());
    std::unique_ptr<TestDialog> w = openWindow(sim, name, args);
    QVERIFY(w);
    QTemporaryDir folder;
    const QString capture = folder.filePath("capture.txt");
    QString error;
    // Started before anything is sent, so that the first line of the capture is the Send row
    // checked at the end.
    QVERIFY2(w->part<ui::MessageLogView>().startCapture(capture, &error), qPrintable(error));

    auto &table = w->part<ui::CommandTable>();
    table.setText(1, commandrow::NameColumn, QStringLiteral("Read"));
    table.setText(1, commandrow::OrderColumn, kRead);
    table.setRemarks(1, expect);
    // Shows that the remark was understood as an expectation. Otherwise a mistyped pattern would
    // show up only as a timeout further down.
    QVERIFY(table.expectation(1));
    QVERIFY(clickSendButton(w->ui->tableWidget_Register, 1));

    MessageLogModel *log = w->part<ui::MessageLogView>().model();
    // Row 0 is the Send row, the first thing logged. Its mark stays None until the verdict, and
    // ten seconds leave ample room for the longest window of 2000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(log->replyMark(0) != files::ReplyMark::None, 10000);
    QCOMPARE(int(log->replyMark(0)), mark);
    // Compared by its beginning, because the measured latency that follows differs from run to
    // run.
    QVERIFY2(log->replyNote(0).startsWith(sendTip), qPrintable(log->replyNote(0)));
    const QModelIndex sendCrc = log->index(0, MessageLogModel::kCrcColumn);
    const bool failed = mark != int(files::ReplyMark::Answered);
    // A failed command's Send row takes the warning look of a bad CRC, its reason as tooltip.
    QCOMPARE(sendCrc.data(MessageLogModel::CrcCheckRole).toInt(),
             int(failed ? codec::CrcVerdict::Bad : codec::CrcVerdict::NotJudged));
    QVERIFY(log->index(0, 4).data(Qt::ToolTipRole).toString().contains(sendTip));

    // In the late case the command has failed some 500 ms before its answer comes, so the Receive
    // row has to be waited for separately.
    QTRY_COMPARE_WITH_TIMEOUT(log->kind(1), MessageLogModel::Kind::Receive, 10000);
    if (receiveTip.isEmpty()) {
        // A wrong or late frame is logged like any other but is not marked as an answer.
        QCOMPARE(log->replyMark(1), files::ReplyMark::None);
    } else {
        QCOMPARE(log->replyMark(1), files::ReplyMark::Answer);
        QVERIFY2(log->replyNote(1).startsWith(receiveTip), qPrintable(log->replyNote(1)));
    }

    // The capture marks the failed command's Send row only; the saved log has no marker.
    w.reset();
    // The capture is read after the window is gone, so nothing is still writing to it. The table
    // and log used above belonged to that window and must not be touched from here on.
    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() >= 2);
    QVERIFY2(lines.at(0).contains(" Send "), lines.at(0).constData());
    // Compared with the flag rather than just verified, so an answered command with a marker fails
    // the test too.
    QCOMPARE(lines.at(0).endsWith(files::kFailedReplyMarker), failed);
    QVERIFY(lines.at(1).contains(" Receive "));
    QVERIFY(!lines.at(1).endsWith(files::kFailedReplyMarker));
}

void TestReplies::loopKeepsATally()
{
    QProcess sim;
    const Ending ending{sim};
    // Every third answer is wrong: a grouped pass of two reads, three passes, six answers.
    std::unique_ptr<TestDialog> w = openWindow(sim, "replies-loop", {"--wrong", "3"});
    QVERIFY(w);
    auto &table = w->part<ui::CommandTable>();
    // Both rows are checked, so a pass sends two commands, and both expect the exact bytes of a
    // right answer.
    for (const int row : {0, 1}) {
        table.setText(row, commandrow::NameColumn, QStringLiteral("Read %1").arg(row));
        table.setText(row, commandrow::OrderColumn, kRead);
        table.setRemarks(row, QStringLiteral("(expect 01 03 02 00 02 within 1000)"));
        table.setChecked(row, true);
    }
    w->ui->lineEdit_StepValue->setText("0");
    w->ui->lineEdit_CycleTime->setText("300");
    // The label does not exist until a loop with expectations starts, which is why it is looked up
    // again after the click.
    QCOMPARE(w->findChild<QLabel *>("label_ReplyTally"), nullptr);
    w->ui->pushButton_Start_Loop->click();
    auto *tally = w->findChild<QLabel *>("label_ReplyTally");
    QVERIFY(tally);
    QVERIFY(tally->isVisibleTo(w.get()));
    // Shown while the loop runs, without a click.
    QTRY_VERIFY_WITH_TIMEOUT(tally->text().contains("wrong 2,"), 15000);
    QVERIFY2(tally->text().contains("latency p50"), qPrintable(tally->text()));
    // The same button stops the running loop.
    w->ui->pushButton_Start_Loop->click();
    // Stop Loop leaves the summary, once the replies still due have come.
    QTRY_VERIFY_WITH_TIMEOUT(
        tally->text().startsWith("Loop stopped.") && !tally->text().contains("awaited"), 5000);
    const QRegularExpression counts(
        "(\\d+) passes, answered (\\d+), wrong (\\d+), missing (\\d+), latency p50 ");
    const QRegularExpressionMatch match = counts.match(tally->text());
    QVERIFY2(match.hasMatch(), qPrintable(tally->text()));
    const int passes = match.captured(1).toInt();
    const int answered = match.captured(2).toInt();
    const int wrong = match.captured(3).toInt();
    // Two commands a pass, each answered; every third answer is the wrong one.
    QCOMPARE(answered + wrong, 2 * passes);
    // Whole-number division, as the loop may stop between two wrong answers. Four passes give 8
    // answers, of which the 3rd and 6th are wrong: 8 / 3 = 2.
    QCOMPARE(wrong, (answered + wrong) / 3);
    QCOMPARE(match.captured(4).toInt(), 0);
}

void TestReplies::loopWithoutExpectationsShowsNoTally()
{
    QProcess sim;
    const Ending ending{sim};
    std::unique_ptr<TestDialog> w = openWindow(sim, "replies-plain", {});
    QVERIFY(w);
    auto &table = w->part<ui::CommandTable>();
    // No remarks are set on this row, so it expects no reply.
    table.setText(0, commandrow::OrderColumn, kRead);
    table.setChecked(0, true);
    w->ui->lineEdit_StepValue->setText("0");
    w->ui->lineEdit_CycleTime->setText("100");
    w->ui->pushButton_Start_Loop->click();
    MessageLogModel *log = w->part<ui::MessageLogView>().model();
    // With one command a pass and one reply to each, four rows mean that the loop has come to its
    // second pass.
    QTRY_VERIFY_WITH_TIMEOUT(log->loggedRows() >= 4, 10000);
    w->ui->pushButton_Start_Loop->click();
    QCOMPARE(w->findChild<QLabel *>("label_ReplyTally"), nullptr);
    for (int row = 0; row < log->loggedRows(); ++row)
        QCOMPARE(log->replyMark(row), files::ReplyMark::None);
}

void TestReplies::windowAndRunnerGiveTheSameVerdicts()
{
    // A table whose rows expect replies, saved from the window, runs the same in the window's
    // loop and in portolan-run, against devices that answer every fourth time wrongly.
    const QString runPath = qEnvironmentVariable("PORTOLAN_RUN");
    // Skips this test alone. The others do not need the runner.
    if (!QFileInfo(runPath).isExecutable())
        QSKIP("PORTOLAN_RUN does not name portolan-run");
    QProcess sim;
    const Ending ending{sim};
    std::unique_ptr<TestDialog> w = openWindow(sim, "agree-window", {"--wrong", "4"});
    QVERIFY(w);
    auto &table = w->part<ui::CommandTable>();
    const struct
    {
        const char *name;
        const char *command;
        const char *remarks;
    } rows[] = {{"Read", "0103 0002 0001", "(expect 01 03 02 ?? ?? within 2000)"},
                {"Write", "0106 0005 1234", "(expect 01 06 00 05 12 34 within 2000) (reg 5)"},
                {"Echo", "0110 AABB", ""}};
    for (int row = 0; row < 3; ++row) {
        table.setText(row, commandrow::NameColumn, rows[row].name);
        table.setText(row, commandrow::OrderColumn, rows[row].command);
        table.setRemarks(row, rows[row].remarks);
        table.setChecked(row, true);
    }
    QTemporaryDir folder;
    QString file = folder.filePath("agree.txt");
    // Answers the request for a file name in place of a dialog, so the click below can save
    // without a user.
    w->setSaveFileChooser([&](const QString &, const QString &, const QString &) { return file; });
    w->ui->pushButton_SaveCommand->click();
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY2(saved.readAll().contains("(expect 01 06 00 05 12 34 within 2000) (reg 5)"),
             qPrintable(file));

    // Four grouped passes: each pass's Read and Write, "A" answered, "F" failed.
    constexpr int kPasses = 4;
    const QString expected = "AA FA AF AA"; // the 4th, 8th and 12th answers are wrong

    w->ui->lineEdit_StepValue->setText("0");
    w->ui->lineEdit_CycleTime->setText("100");
    w->ui->pushButton_Start_Loop->click();
    MessageLogModel *log = w->part<ui::MessageLogView>().model();
    // Rebuilds the text from the whole log at every call, since marks on earlier rows change as
    // verdicts come in. It stops after four passes because the loop runs on until it is stopped.
    const auto windowVerdicts = [&] {
        QStringList passes;
        QString pass;
        int sends = 0;
        for (int row = 0; row < log->loggedRows() && passes.size() < kPasses; ++row) {
            if (log->kind(row) != MessageLogModel::Kind::Send)
                continue;
            const files::ReplyMark mark = log->replyMark(row);
            // Sends come in threes, so indexes 2, 5, 8 and 11 are Echo rows. Each one closes its
            // pass.
            if (sends++ % 3 == 2) { // the Echo row expects nothing
                passes << pass;
                pass.clear();
                continue;
            }
            pass += mark == files::ReplyMark::None       ? "?"
                    : mark == files::ReplyMark::Answered ? "A"
                                                         : "F";
        }
        return passes.join(' ');
    };
    // Four passes of two letters and three spaces make 11 characters. A question mark stands for a
    // Send row whose verdict is still due.
    QTRY_VERIFY_WITH_TIMEOUT(
        windowVerdicts().size() == expected.size() && !windowVerdicts().contains('?'), 15000);
    w->ui->pushButton_Start_Loop->click();
    QCOMPARE(windowVerdicts(), expected);

    // A fresh device, so that its count of answers starts anew and the same ones go wrong as in
    // the window.
    QProcess device;
    const Ending deviceEnding{device};
    QVERIFY(startSimDevice(device, m_simPath, "agree-run", {"--wrong", "4"}));
    QProcess run;
    // The interval of 0 and circle of 100 repeat the step and cycle values typed into the window.
    run.start(runPath, {"--port", serial::virtualPortFolder() + "/agree-run", "--interval", "0",
                        "--circle", "100", "--passes", QString::number(kPasses), file});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 1); // a command failed
    QStringList passes;
    QString pass;
    int sends = 0;
    for (const QByteArray &line : run.readAllStandardOutput().split('\n')) {
        if (!line.contains(" Send "))
            continue;
        if (sends++ % 3 == 2) {
            QVERIFY(!line.endsWith(files::kFailedReplyMarker));
            passes << pass;
            pass.clear();
            continue;
        }
        pass += line.endsWith(files::kFailedReplyMarker) ? "F" : "A";
    }
    QCOMPARE(passes.join(' '), expected);
    // Of twelve commands, eight expect replies. Answers 4 and 8 fall on a Read and a Write and
    // count as wrong. Answer 12 falls on an Echo, which expects nothing, so it is not counted.
    QVERIFY2(run.readAllStandardError().contains("answered 6, wrong 2, missing 0"),
             "the summary counts the same");
}

QTEST_MAIN(TestReplies)
#include "tst_replies.moc"
