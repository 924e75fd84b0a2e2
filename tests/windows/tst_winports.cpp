// The Windows port layer: port names from the registry's serial-port device map, and the
// device-change messages that reach the window. Runs as a Windows program (under Wine here),
// whose prefix maps COM5 (tests/windows/wine-prefix.sh).
#include "app/dialog.h"
#include "serial/platform/windowsplatform.h"
#include "support/testwindow.h"
#include "ui/portpanel.h"

#include <QComboBox>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <windows.h>

#include <dbt.h>
#include <vector>

namespace {

/// A device broadcast as Windows sends it: the header's three fields, then the port's name with
/// its zero; the size counts the whole name.
std::vector<char> portBroadcast(const QString &name, DWORD deviceType = DBT_DEVTYP_PORT)
{
    // The structure declares its name as an array of one character at the end, so the start of the
    // name is taken with offsetof; sizeof would count that character and any padding.
    const size_t offset = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);
    // For "COM7" the name part takes (4 + 1) * 2 = 10 bytes, a wchar_t being two bytes on Windows.
    // Filling with zeros also supplies the terminator, which toWCharArray() does not write.
    std::vector<char> bytes(offset + (size_t(name.size()) + 1) * sizeof(wchar_t), 0);
    auto *header = reinterpret_cast<DEV_BROADCAST_HDR *>(bytes.data());
    header->dbch_size = DWORD(bytes.size());
    // Whatever type is passed, the layout stays that of a port with a name, so the type field
    // alone tells a volume from a port.
    header->dbch_devicetype = deviceType;
    name.toWCharArray(reinterpret_cast<wchar_t *>(bytes.data() + offset));
    return bytes;
}

// The message holds just the address, so the broadcast has to outlive it.
MSG deviceChange(WPARAM event, const void *broadcast)
{
    MSG msg{};
    msg.message = WM_DEVICECHANGE;
    msg.wParam = event;
    msg.lParam = reinterpret_cast<LPARAM>(broadcast);
    return msg;
}

QByteArray utf16Bytes(const QString &text)
{
    // Two bytes per character and no terminator; a caller that wants one adds two zero bytes.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

// The tests go from the inside out: first the decoding functions with bytes and messages built by
// hand, then the registry list, then whole windows.
class TestWinPorts : public QObject
{
    Q_OBJECT

private slots:
    void nameFromRegistryBytes_data();
    void nameFromRegistryBytes();
    void portChange_data();
    void portChange();
    void nameReadNoFurtherThanTheBroadcast();
    void registryListsTheMappedPort();
    void refreshFillsThePortBox();
    void sentDeviceChangeStartsOneRefresh_data();
    void sentDeviceChangeStartsOneRefresh();
};

void TestWinPorts::nameFromRegistryBytes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("name");
    // Ten bytes, eight for the text and two for the zero; the name must come back without the
    // zero.
    QTest::newRow("utf-16 with its zero")
        << utf16Bytes(QStringLiteral("COM5")) + QByteArray(2, 0) << QStringLiteral("COM5");
    // Five bytes, an odd number, with one byte per character and no zero at the end.
    QTest::newRow("single bytes") << QByteArray("COM12") << QStringLiteral("COM12");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("zeros only") << QByteArray(4, 0) << QString();
    // The length is given because the literal contains a zero byte. The two bytes are one UTF-16
    // character with the low byte first, so they must not be read as single bytes.
    QTest::newRow("byte above ascii") << QByteArray("\xE9\x00", 2) << QStringLiteral("\u00E9");
}

void TestWinPorts::nameFromRegistryBytes()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, name);
    QCOMPARE(serialCommNameFromBytes(data), name);
}

// A change is reported only when message, event and device type all fit. Each of the last four
// rows has one of them wrong; their "arrived" value is a filler that is not read.
void TestWinPorts::portChange_data()
{
    QTest::addColumn<uint>("message");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("arrived");

    QTest::newRow("port arrival") << uint(WM_DEVICECHANGE) << int(DBT_DEVICEARRIVAL)
                                  << int(DBT_DEVTYP_PORT) << true << true;
    QTest::newRow("port removal") << uint(WM_DEVICECHANGE) << int(DBT_DEVICEREMOVECOMPLETE)
                                  << int(DBT_DEVTYP_PORT) << true << false;
    QTest::newRow("volume arrival") << uint(WM_DEVICECHANGE) << int(DBT_DEVICEARRIVAL)
                                    << int(DBT_DEVTYP_VOLUME) << false << false;
    QTest::newRow("interface removal") << uint(WM_DEVICECHANGE) << int(DBT_DEVICEREMOVECOMPLETE)
                                       << int(DBT_DEVTYP_DEVICEINTERFACE) << false << false;
    QTest::newRow("removal pending") << uint(WM_DEVICECHANGE) << int(DBT_DEVICEREMOVEPENDING)
                                     << int(DBT_DEVTYP_PORT) << false << false;
    QTest::newRow("another message")
        << uint(WM_PAINT) << int(DBT_DEVICEARRIVAL) << int(DBT_DEVTYP_PORT) << false << false;
}

void TestWinPorts::portChange()
{
    QFETCH(uint, message);
    QFETCH(int, event);
    QFETCH(int, deviceType);
    QFETCH(bool, reported);
    QFETCH(bool, arrived);

    // Kept in a variable of its own because the message points into it until the call below is
    // done.
    const std::vector<char> broadcast = portBroadcast(QStringLiteral("COM7"), DWORD(deviceType));
    MSG msg = deviceChange(WPARAM(event), broadcast.data());
    msg.message = message;
    const std::optional<PortChange> change = portChangeFromMessage(&msg);
    QCOMPARE(change.has_value(), reported);
    // Without a change the optional is empty and must not be dereferenced.
    if (!reported)
        return;
    QCOMPARE(change->kind, arrived ? PortChange::Kind::Arrived : PortChange::Kind::Removed);
    QCOMPARE(change->name, QStringLiteral("COM7"));
}

void TestWinPorts::nameReadNoFurtherThanTheBroadcast()
{
    // A broadcast whose size ends inside the name (no zero within it) gives the part it holds.
    std::vector<char> broadcast = portBroadcast(QStringLiteral("COM123"));
    auto *header = reinterpret_cast<DEV_BROADCAST_HDR *>(broadcast.data());
    // The size now covers three characters, while the buffer still holds all of "COM123" and its
    // zero. A reader that looked for the zero and ignored the size would return the full name.
    header->dbch_size = DWORD(offsetof(DEV_BROADCAST_PORT_W, dbcp_name) + 3 * sizeof(wchar_t));
    MSG msg = deviceChange(DBT_DEVICEREMOVECOMPLETE, broadcast.data());
    std::optional<PortChange> change = portChangeFromMessage(&msg);
    QVERIFY(change);
    QCOMPARE(change->name, QStringLiteral("COM"));

    // No broadcast at all, or none at the message's address: nothing to report.
    msg = deviceChange(DBT_DEVICEARRIVAL, nullptr);
    QVERIFY(!portChangeFromMessage(&msg));
    QVERIFY(!portChangeFromMessage(nullptr));
}

void TestWinPorts::registryListsTheMappedPort()
{
    WindowsPortList list;
    // scan() returns the number of entries, and name() then takes indexes from 0 to one less than
    // that.
    const int count = list.scan();
    QVERIFY(list.readable());
    // Reads the same registry key through QSettings, as a second count that does not depend on the
    // list's own code.
    const QSettings settings(QString::fromLatin1(kSerialCommSettingsPath), QSettings::NativeFormat);
    QCOMPARE(count, settings.allKeys().size());
    QStringList names;
    // The placeholder keeps an unreadable entry visible in the failure text.
    for (int i = 0; i < count; ++i)
        names << list.name(i).value_or(QStringLiteral("<unreadable>"));
    QVERIFY2(names.contains(QStringLiteral("COM5")), qPrintable(names.join(", ")));
    // The index just past the end and a negative one both give no name.
    QVERIFY(!list.name(count));
    QVERIFY(!list.name(-1));
    QVERIFY(!list.takesTypedNames());
}

void TestWinPorts::refreshFillsThePortBox()
{
    // The window of the program, with the registry's list: one second after start the box
    // holds the ports, the mapped one among them.
    Dialog w;
    const WindowWidgets widgets(w);
    const WindowWidgets *const ui = &widgets;
    QComboBox *box = ui->comboBox_Comm;
    QVERIFY(!box->isEditable()); // COM names are chosen from the list, never typed
    // No events have been processed yet, so no timer can have fired.
    QCOMPARE(box->count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(box->findText(QStringLiteral("COM5")) >= 0, 5000);
}

void TestWinPorts::sentDeviceChangeStartsOneRefresh_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<bool>("refresh");
    QTest::newRow("port arrival") << int(DBT_DEVICEARRIVAL) << int(DBT_DEVTYP_PORT) << true;
    QTest::newRow("port removal") << int(DBT_DEVICEREMOVECOMPLETE) << int(DBT_DEVTYP_PORT) << true;
    QTest::newRow("volume arrival") << int(DBT_DEVICEARRIVAL) << int(DBT_DEVTYP_VOLUME) << false;
}

void TestWinPorts::sentDeviceChangeStartsOneRefresh()
{
    QFETCH(int, event);
    QFETCH(int, deviceType);
    QFETCH(bool, refresh);

    // The message as Windows delivers it: sent to the window, through the toolkit's hook.
    std::unique_ptr<TestDialog> w = makeTestWindow({QStringLiteral("COM3")});
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The timer already runs from the start of the window. Once it is stopped, finding it active
    // below can only be due to the message.
    w->part<ui::PortPanel>().scanTimer()->stop();
    const std::vector<char> broadcast = portBroadcast(QStringLiteral("COM3"), DWORD(deviceType));
    // SendMessageW returns after the window has handled the message, so the broadcast lives long
    // enough and the timer can be checked at once.
    SendMessageW(reinterpret_cast<HWND>(w->winId()), WM_DEVICECHANGE, WPARAM(event),
                 reinterpret_cast<LPARAM>(broadcast.data()));
    // A volume must leave the timer stopped. A port starts it with 500 ms, so the refresh comes
    // after a short delay and not inside the message handler.
    QCOMPARE(w->part<ui::PortPanel>().scanTimer()->isActive(), refresh);
    if (refresh)
        QCOMPARE(w->part<ui::PortPanel>().scanTimer()->interval(), 500);
}

QTEST_MAIN(TestWinPorts)
#include "tst_winports.moc"
