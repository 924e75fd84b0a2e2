#pragma once

// The Windows port list and device-change notices that the window uses by default.
//
// Ports are named as Windows names them ("COM3"). The list is the serial-port device map in the
// registry (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM), one value per port whose data is
// the port's name, in the registry's order. Arrivals and removals come as WM_DEVICECHANGE to the
// window; the window hands each message to portChangeFromMessage().

#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

std::unique_ptr<PortList> makeSystemPortList();
std::unique_ptr<DeviceWatch> makeSystemDeviceWatch();

/// The registry path of the serial-port device map, as QSettings spells it.
extern const char *const kSerialCommSettingsPath;

/// A port's name from the data bytes of its registry value: every byte that is not 0 becomes
/// one character, in order, so a name stored as UTF-16 text in the ASCII range reads as itself.
QString serialCommNameFromBytes(const QByteArray &data);

/// The serial ports of the registry's device map.
class WindowsPortList : public PortList
{
public:
    /// Counts the values of the key (QSettings in the native format).
    int scan() override;
    /// Whether the key could be opened at the last scan.
    bool readable() const override { return m_readable; }
    /// Opens the key and reads the data of value `index` (at most 256 bytes).
    std::optional<QString> name(int index) const override;
    /// COM names come from the registry's list only.
    bool takesTypedNames() const override { return false; }

private:
    bool m_readable = true;
};

/// A serial port that came or went, as a device-change message reports it.
struct PortChange
{
    enum class Kind { Arrived, Removed };
    Kind kind;
    QString name;
};

/// Reads a native window message (an MSG): a WM_DEVICECHANGE whose event is DBT_DEVICEARRIVAL or
/// DBT_DEVICEREMOVECOMPLETE and whose broadcast is of type DBT_DEVTYP_PORT gives the change with
/// the port's name; every other message gives nothing. The name is read no further than the
/// broadcast's own size says, so a broadcast without a terminating zero cannot be overrun.
std::optional<PortChange> portChangeFromMessage(const void *message);
