#include "serial/platform/windowsplatform.h"
#include "serial/virtualports.h"

#include <QSettings>
#include <QVector>

#include <cstddef>

#include <windows.h>

#include <dbt.h>

const char *const kSerialCommSettingsPath = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

namespace {

/// The size of the buffer a port name's data is read into.
constexpr DWORD kNameDataBytes = 256;
/// The longest value name the registry allows, plus its terminator.
constexpr DWORD kValueNameChars = 16384;

} // namespace

namespace serial {

QString portSystemLocation(const QString &name)
{
    // Windows has no virtual-port folder: a name such as "COM3" is what opens the port.
    return name;
}

} // namespace serial

std::unique_ptr<PortList> makeSystemPortList()
{
    return std::make_unique<WindowsPortList>();
}

std::unique_ptr<DeviceWatch> makeSystemDeviceWatch()
{
    // The notices arrive as window messages; the window reads them itself (nativeEvent), so this
    // watch has no source of its own.
    return std::make_unique<DeviceWatch>();
}

QString serialCommNameFromBytes(const QByteArray &data)
{
    QString name;
    name.reserve(data.size());
    for (const char byte : data) {
        if (byte != 0)
            name.append(QChar(uchar(byte)));
    }
    return name;
}

int WindowsPortList::scan()
{
    HKEY key = nullptr;
    m_readable = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                               &key) == ERROR_SUCCESS;
    if (m_readable)
        RegCloseKey(key);
    const QSettings settings(QString::fromLatin1(kSerialCommSettingsPath), QSettings::NativeFormat);
    return settings.allKeys().size();
}

std::optional<QString> WindowsPortList::name(int index) const
{
    if (index < 0)
        return std::nullopt;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    QVector<wchar_t> valueName(static_cast<int>(kValueNameChars));
    DWORD valueNameChars = kValueNameChars;
    QByteArray data(int(kNameDataBytes), '\0');
    DWORD dataBytes = kNameDataBytes;
    const LONG status = RegEnumValueW(key, DWORD(index), valueName.data(), &valueNameChars, nullptr,
                                      nullptr, reinterpret_cast<BYTE *>(data.data()), &dataBytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    data.truncate(int(qMin(dataBytes, kNameDataBytes)));
    return serialCommNameFromBytes(data);
}

std::optional<PortChange> portChangeFromMessage(const void *message)
{
    if (!message)
        return std::nullopt;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_DEVICECHANGE || !msg->lParam)
        return std::nullopt;
    if (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE)
        return std::nullopt;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(msg->lParam);
    if (header->dbch_devicetype != DBT_DEVTYP_PORT)
        return std::nullopt;

    PortChange change;
    change.kind =
        msg->wParam == DBT_DEVICEARRIVAL ? PortChange::Kind::Arrived : PortChange::Kind::Removed;
    // The name follows the three fields of the header, up to its zero or the broadcast's end
    // (the broadcast's size counts the whole name).
    const size_t offset = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);
    const size_t size = header->dbch_size;
    const size_t maxChars = size > offset ? (size - offset) / sizeof(wchar_t) : 0;
    const auto *name =
        reinterpret_cast<const wchar_t *>(reinterpret_cast<const char *>(header) + offset);
    size_t length = 0;
    while (length < maxChars && name[length] != 0)
        ++length;
    change.name = QString::fromWCharArray(name, int(length));
    return change;
}
