// The serial link of the Windows program against a real COM port: Wine maps COM5 to a pty
// whose other end echoes every byte (tests/windows/with-com5.sh runs this program). The port is
// found in the registry's list, opened with the real QSerialPort, a command row is sent and its
// echo is received and logged, and a removal sent as WM_DEVICECHANGE closes the port.
#include "app/dialog.h"
#include "commandrow/commandrow.h"
#include "serial/seriallink.h"
#include "support/commandcells.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "ui/portpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <windows.h>

#include <dbt.h>
#include <vector>

namespace {

const QString kPort = QStringLiteral("COM5");
/// Order 01, Addr 03, Data 00 00 00 01, with its CRC.
const char *const kReadWithCrc = "5AA508010300000001840A";

void setText(QTableWidget *table, int row, int column, const QString &text)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item)
        table->setItem(row, column, item = new QTableWidgetItem);
    item->setText(text);
}

/// The logged rows as "Type HEX", the frame's cells joined without blanks.
QStringList compactLoggedRows(const Dialog &w)
{
    QStringList rows;
    for (const QString &row : loggedRows(w)) {
        const int space = row.indexOf(QLatin1Char(' '));
        rows << row.left(space + 1) + row.mid(space + 1).remove(QLatin1Char(' ')).toUpper();
    }
    return rows;
}

/// Sends a port removal to the window as Windows does: SendMessage, the broadcast's size
/// counting the whole name.
void sendPortRemoval(Dialog &w, const QString &name)
{
    const size_t offset = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);
    std::vector<char> bytes(offset + (size_t(name.size()) + 1) * sizeof(wchar_t), 0);
    auto *header = reinterpret_cast<DEV_BROADCAST_HDR *>(bytes.data());
    header->dbch_size = DWORD(bytes.size());
    header->dbch_devicetype = DBT_DEVTYP_PORT;
    name.toWCharArray(reinterpret_cast<wchar_t *>(bytes.data() + offset));
    SendMessageW(reinterpret_cast<HWND>(w.winId()), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                 reinterpret_cast<LPARAM>(bytes.data()));
}

} // namespace

class TestWinSerial : public QObject
{
    Q_OBJECT

private slots:
    void listedOpenedSentReceivedRemoved();
};

void TestWinSerial::listedOpenedSentReceivedRemoved()
{
    ModalCatcher boxes;
    Dialog w; // the registry's port list, the window's own device-change hook
    const WindowWidgets widgets(w);
    const WindowWidgets *const ui = &widgets;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Listed: one second after start the box holds the port.
    QComboBox *box = ui->comboBox_Comm;
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(kPort) >= 0, 5000);
    box->setCurrentIndex(box->findText(kPort));

    // Opened.
    ui->pushButton_OpenCom->click();
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(ui->pushButton_OpenCom->text(), QStringLiteral("Close Com Port"));
    QVERIFY(!box->isEnabled());

    // Wine's serial layer cannot wait for received bytes on a pty: the wait polls the modem
    // lines, which a pty lacks (GetCommModemStatus fails with error 50), and the wait is
    // abandoned, so QSerialPort, which starts reading only when that wait reports bytes, never
    // reads. On Windows, and under Wine on a real serial port, the wait works. Here a read is
    // started by hand (setting the read buffer size starts one); it completes when the echo
    // comes, and everything after it is the program's own path.
    partOf<serial::SerialLink>(w).port()->setReadBufferSize(
        partOf<serial::SerialLink>(w).port()->readBufferSize());

    // Send One: the row's frame goes out and is logged as a Send row; the device's echo comes
    // back as a frame and is logged as a Receive row.
    QTableWidget *table = ui->tableWidget_Register;
    setText(table, 0, commandrow::OrderColumn, QStringLiteral("01"));
    setText(table, 0, commandrow::AddrColumn, QStringLiteral("03"));
    setText(table, 0, commandrow::DataColumn, QStringLiteral("00 00 00 01"));
    QVERIFY(clickSendButton(table, 0));
    const QString frame = QString::fromLatin1(kReadWithCrc);
    QTRY_COMPARE_WITH_TIMEOUT(
        compactLoggedRows(w),
        (QStringList{QStringLiteral("Send ") + frame, QStringLiteral("Receive ") + frame}), 5000);
    QCOMPARE(boxes.texts(), QStringList());

    // A removal of another port leaves it open; the removal of this one closes it.
    sendPortRemoval(w, QStringLiteral("COM9"));
    QCOMPARE(ui->pushButton_OpenCom->text(), QStringLiteral("Close Com Port"));
    sendPortRemoval(w, kPort);
    QCOMPARE(ui->pushButton_OpenCom->text(), QStringLiteral("Open Com Port"));
    QVERIFY(box->isEnabled());
    QVERIFY(partOf<ui::PortPanel>(w).scanTimer()->isActive());
    QCOMPARE(boxes.texts(), QStringList());

    // The port can be opened again after its removal was handled.
    ui->pushButton_OpenCom->click();
    QCOMPARE(ui->pushButton_OpenCom->text(), QStringLiteral("Close Com Port"));
    ui->pushButton_OpenCom->click();
    QCOMPARE(ui->pushButton_OpenCom->text(), QStringLiteral("Open Com Port"));
}

QTEST_MAIN(TestWinSerial)
#include "tst_winserial.moc"
