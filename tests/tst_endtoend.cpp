// What a user does, through the real widgets (clicks and typing), against the simulated device
// on a real pseudo-terminal: find the port, open it, type a command, send it, read the answer,
// Send All, loop with a delay row, save and load the table, save the log, lose the device.

#include "app/dialog.h"
#include "codec/hextext.h"
#include "serial/seriallink.h"
#include "support/commandcells.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/looprunner.h"
#include "ui/messagelogview.h"
#include "ui/portpanel.h"
#include "ui/sender.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString cellText(QTableWidget *table, int row, int column)
{
    QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

int countRows(const Dialog &w, int rows, const QString &type)
{
    int n = 0;
    for (int r = 0; r < rows; ++r)
        n += loggedCell(w, r, 0) == type;
    return n;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    QProcess m_sim;
    std::unique_ptr<Dialog> m_w;
    std::unique_ptr<WindowWidgets> m_ui; ///< the window's widgets by object name
    ModalCatcher *m_boxes = nullptr;

    QTableWidget *table() const { return m_ui->tableWidget_Register; }

    /// Double-clicks a cell, types the text into its editor and presses Enter.
    void typeIntoCell(int row, int column, const QString &text)
    {
        QTableWidgetItem *item = table()->item(row, column);
        QVERIFY(item);
        table()->scrollToItem(item);
        const QPoint at = table()->visualItemRect(item).center();
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, at);
        QPointer<QLineEdit> editor; // the view deletes its editor once the edit is committed
        for (QLineEdit *e : table()->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                editor = e;
        QVERIFY2(editor, "double-click opened no line editor");
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor commits from a queued call, as it does for a user.
        QTRY_COMPARE(cellText(table(), row, column), text);
        QTRY_VERIFY(!editor || !editor->isVisible());
    }

    void typeIntoField(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QCOMPARE(field->text(), text);
    }

    void clickSelectBox(int row)
    {
        const bool was = partOf<ui::CommandTable>(*m_w).isChecked(row);
        QVERIFY(::clickSelectBox(table(), row));
        QCOMPARE(partOf<ui::CommandTable>(*m_w).isChecked(row), !was);
    }

    void clickSendButton(int row) { QVERIFY(::clickSendButton(table(), row)); }

    /// Right-clicks a row's name cell and picks a menu entry the way a user would.
    void chooseFromRowMenu(int row, const QString &entry)
    {
        QTableWidgetItem *item = table()->item(row, 0);
        QVERIFY(item);
        const QPoint at = table()->visualItemRect(item).center();
        bool picked = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions()) {
                if (action->text() == entry) {
                    QTest::mouseClick(menu, Qt::LeftButton, {},
                                      menu->actionGeometry(action).center());
                    picked = true;
                }
            }
            poll.stop();
        });
        poll.start();
        QCursor::setPos(table()->viewport()->mapToGlobal(at));
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table()->viewport(), &event);
        QVERIFY2(picked, qPrintable("no menu entry " + entry));
    }

    QStringList framesOfTable()
    {
        QStringList frames;
        for (int r = 0; r < table()->rowCount(); ++r) {
            const QByteArray frame =
                partOf<ui::Sender>(*m_w).buildFrame(partOf<ui::CommandTable>(*m_w).commandText(r));
            if (!frame.isEmpty())
                frames << codec::hexBytes(frame);
        }
        return frames;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        const QString sim = qEnvironmentVariable("PORTOLAN_SIM");
        QVERIFY2(QFile::exists(sim), "PORTOLAN_SIM must name the simulator");
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(sim, {"--name", "e2e-device", "--exit-with-parent"});
        QVERIFY(m_sim.waitForStarted());
        const QString link = m_runtime.path() + "/portolan/ports/e2e-device";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 10000);

        // The window exactly as the program builds it (the system's port list and device
        // watch), unlike the other tests' TestDialog: this test is about the whole program.
        m_w = std::make_unique<Dialog>();
        m_ui = std::make_unique<WindowWidgets>(*m_w);
        m_w->show();
        m_w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        m_boxes = new ModalCatcher(this);
    }

    void cleanupTestCase()
    {
        m_ui.reset();
        m_w.reset();
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.terminate();
            m_sim.waitForFinished(3000);
        }
    }

    void theSimulatedPortAppearsAndOpens()
    {
        QComboBox *ports = m_ui->comboBox_Comm;
        QTRY_VERIFY_WITH_TIMEOUT(ports->findText("e2e-device") >= 0, 10000);
        ports->setCurrentIndex(ports->findText("e2e-device"));
        QTest::mouseClick(m_ui->pushButton_OpenCom, Qt::LeftButton);
        QCOMPARE(m_ui->pushButton_OpenCom->text(), QString("Close Com Port"));
        QVERIFY(!ports->isEnabled());
        QVERIFY(!m_ui->comboBox_Baudrate->isEnabled());
        QVERIFY(!m_ui->comboBox_Parity->isEnabled());
        QVERIFY(m_boxes->texts().isEmpty());
    }

    void aTypedCommandIsSentFromItsOwnRowAndAnswered()
    {
        typeIntoCell(1, 0, "Read reg 2");
        typeIntoCell(1, 2, "01");
        typeIntoCell(1, 3, "03");
        QCOMPARE(cellText(table(), 1, 5), QString("4021")); // CRC of 01 03 so far
        typeIntoCell(1, 4, "00 02 00 01");
        QCOMPARE(cellText(table(), 1, 5), QString("25CA"));

        table()->selectRow(4); // another row is current: the button still sends its own row
        clickSendButton(1);
        QTRY_COMPARE_WITH_TIMEOUT(loggedCell(*m_w, 0, 0), QString("Send"), 10000);
        QCOMPARE(loggedCells(*m_w, 0),
                 (QStringList{"Send", "5A A5", " 08", " 01", " 03 00 02 00 01 ", "25 CA "}));
        QTRY_COMPARE_WITH_TIMEOUT(loggedCell(*m_w, 1, 0), QString("Receive"), 10000);
        const QStringList answer = loggedCells(*m_w, 1);
        QCOMPARE(answer.mid(1, 4), (QStringList{"5A A5", " 07", " 01", " 03 02 00 02 "}));
        QCOMPARE(answer[5].size(), 6); // two CRC bytes and their blanks
        QVERIFY(m_boxes->texts().isEmpty());
    }

    void sendAllSendsTheCheckedRowsInOrder()
    {
        typeIntoCell(0, 0, "Echo");
        typeIntoCell(0, 2, "01");
        typeIntoCell(0, 3, "10");
        typeIntoCell(0, 4, "AA BB");
        clickSelectBox(0);
        clickSelectBox(1);
        const int before = partOf<ui::MessageLogView>(*m_w).loggedRows();
        QTest::mouseClick(m_ui->pushButton_SendAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(loggedCell(*m_w, before, 0), QString("Send"), 10000);
        QCOMPARE(loggedCell(*m_w, before, 4), QString(" 10 AA BB "));
        QCOMPARE(loggedCell(*m_w, before + 1, 0), QString("Send"));
        QCOMPARE(loggedCell(*m_w, before + 1, 4), QString(" 03 00 02 00 01 "));
        QTRY_COMPARE_WITH_TIMEOUT(partOf<ui::MessageLogView>(*m_w).loggedRows(), before + 4, 10000);
        QCOMPARE(countRows(*m_w, partOf<ui::MessageLogView>(*m_w).loggedRows(), "Receive"), 3);
        QCOMPARE(loggedCell(*m_w, before + 2, 4) + loggedCell(*m_w, before + 3, 4),
                 QString(" 10 AA BB  03 02 00 02 "));
    }

    void aLoopWithADelayRowRunsUntilStopped()
    {
        // A delay row between the two checked commands, 200 ms.
        chooseFromRowMenu(1, "delay");
        QCOMPARE(cellText(table(), 1, 0), QString("Daley(ms)"));
        QCOMPARE(cellText(table(), 1, 2), QString("++"));
        typeIntoCell(1, 4, "200");
        clickSelectBox(1);
        typeIntoField(m_ui->lineEdit_StepValue, "0"); // grouped mode
        typeIntoField(m_ui->lineEdit_CycleTime, "100");

        const int before = partOf<ui::MessageLogView>(*m_w).loggedRows();
        QTest::mouseClick(m_ui->pushButton_Start_Loop, Qt::LeftButton);
        QCOMPARE(m_ui->pushButton_Start_Loop->text(), QString("Stop Loop"));
        for (QWidget *control : std::initializer_list<QWidget *>{
                 m_ui->pushButton_OpenCom, m_ui->pushButton_SendAll, m_ui->pushButton_LoadCommand,
                 m_ui->lineEdit_SBytes, m_ui->checkBox_CRC_EN})
            QVERIFY(!control->isEnabled());

        // A pass: Echo, 200 ms, Read; then 100 ms before the next pass.
        QTRY_VERIFY_WITH_TIMEOUT(
            countRows(*m_w, partOf<ui::MessageLogView>(*m_w).loggedRows(), "Send") -
                    countRows(*m_w, before, "Send") >=
                4,
            10000);
        QTest::mouseClick(m_ui->pushButton_Start_Loop, Qt::LeftButton);
        QCOMPARE(m_ui->pushButton_Start_Loop->text(), QString("Start Loop"));
        QVERIFY(m_ui->pushButton_SendAll->isEnabled());
        QVERIFY(m_ui->lineEdit_SBytes->isEnabled());

        // The stopped pass may have been inside its delay; it sends nothing more. Once no pass
        // runs and every byte handed to the port has left and been logged, only a pass that
        // went on could log another Send row: the next would be due within 200 ms.
        const serial::SerialLink &link = partOf<serial::SerialLink>(*m_w);
        QTRY_VERIFY_WITH_TIMEOUT(!partOf<ui::LoopRunner>(*m_w).passActive() &&
                                     link.bytesWaiting() == 0 &&
                                     link.rowsReportedUpTo(link.bytesHanded()),
                                 10000);
        const int sent = countRows(*m_w, partOf<ui::MessageLogView>(*m_w).loggedRows(), "Send");
        QTest::qWait(400);
        QCOMPARE(countRows(*m_w, partOf<ui::MessageLogView>(*m_w).loggedRows(), "Send"), sent);
        // Frames alternate Echo, Read in the log's Send rows.
        QStringList order;
        for (int r = before; r < partOf<ui::MessageLogView>(*m_w).loggedRows(); ++r)
            if (loggedCell(*m_w, r, 0) == "Send")
                order << loggedCell(*m_w, r, 3) + loggedCell(*m_w, r, 4);
        QVERIFY(order.size() >= 4);
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order[i],
                     i % 2 == 0 ? QString(" 01 10 AA BB ") : QString(" 01 03 00 02 00 01 "));
        QVERIFY(m_boxes->texts().isEmpty());
    }

    void theTableSavesAndLoadsBackToTheSameFrames()
    {
        const QStringList frames = framesOfTable();
        QCOMPARE(frames.size(), 2);
        const QString file = m_runtime.path() + "/commands.txt";
        m_boxes->queueFileName(file);
        QTest::mouseClick(m_ui->pushButton_SaveCommand, Qt::LeftButton);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()),
                 QString("Echo,01 10 AA BB\nDaley(ms),++  200\nRead reg 2,01 03 00 02 00 01\n"));

        // Change the table, then load the file back.
        typeIntoCell(0, 4, "CC");
        QVERIFY(framesOfTable() != frames);
        m_boxes->queueFileName(file);
        QTest::mouseClick(m_ui->pushButton_LoadCommand, Qt::LeftButton);
        QCOMPARE(table()->rowCount(), 15);
        QCOMPARE(framesOfTable(), frames);
        QCOMPARE(cellText(table(), 1, 2), QString("++"));
        QCOMPARE(partOf<ui::CommandTable>(*m_w).commandText(1).trimmed(), QString("++200"));
        QCOMPARE(cellText(table(), 2, 0), QString("Read reg 2"));
        QVERIFY(m_boxes->texts().isEmpty());
    }

    void theLogSavesOneLinePerRow()
    {
        const QString file = m_runtime.path() + "/log.txt";
        m_boxes->queueFileName(file);
        QTest::mouseClick(m_ui->pushButton_SaveMessage, Qt::LeftButton);
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n');
        QCOMPARE(lines.size(), partOf<ui::MessageLogView>(*m_w).loggedRows() +
                                   1); // the last line end leaves an empty part
        QCOMPARE(lines.first(), QString("Send 5A A5  08  01  03 00 02 00 01  25 CA "));
        QVERIFY(lines[1].startsWith("Receive 5A A5  07  01  03 02 00 02  "));
    }

    void losingTheDeviceClosesThePort()
    {
        QCOMPARE(m_ui->pushButton_OpenCom->text(), QString("Close Com Port"));
        m_sim.terminate(); // the link goes and the pty's other end closes
        QVERIFY(m_sim.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(m_ui->pushButton_OpenCom->text(), QString("Open Com Port"),
                                  10000);
        QVERIFY(!partOf<ui::PortPanel>(*m_w).isOpen());
        QVERIFY(m_ui->comboBox_Comm->isEnabled());
        QVERIFY(m_ui->comboBox_Baudrate->isEnabled());
        QVERIFY(m_ui->comboBox_Parity->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(m_ui->comboBox_Comm->findText("e2e-device") < 0, 10000);
        QVERIFY2(m_boxes->texts().isEmpty(), qPrintable(m_boxes->texts().join(" | ")));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
