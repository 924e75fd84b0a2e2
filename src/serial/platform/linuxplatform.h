#pragma once

// The Linux port list and device watch that the window uses by default.
//
// Port names, as the port box shows them and as arrivals and removals name them:
//  - system serial devices by their device path: "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0";
//  - virtual ports by the name of their link in the virtual-port folder
//    (serial::virtualPortFolder(), e.g. /run/user/1000/portolan/ports): "portolan-sim".
// serial::portSystemLocation() turns either into the path that opens the port.

#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"

#include <QFileSystemWatcher>
#include <QSet>
#include <QStringList>
#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

std::unique_ptr<PortList> makeSystemPortList();
std::unique_ptr<DeviceWatch> makeSystemDeviceWatch();

/// The system's serial devices: ttys with a real device behind them (USB adapters, CDC-ACM,
/// UARTs that the kernel found), as device paths in natural order ("/dev/ttyS2" before
/// "/dev/ttyS10"). Read from sysfs: the links of the tty class, then each device that may be a
/// port through libudev; udevd need not run. `ok` tells whether the list could be read.
QStringList systemSerialDevices(bool *ok = nullptr);

/// The virtual ports in `folder`: the names of its entries that lead to an existing device
/// (links to ptys, mostly), sorted. Hidden names and links whose pty is gone are left out.
QStringList virtualPorts(const QString &folder, bool *ok = nullptr);

/// The port list: the virtual ports first, then the system devices.
class LinuxPortList : public PortList
{
public:
    /// `virtualFolder` empty: the system devices only.
    explicit LinuxPortList(const QString &virtualFolder);
    int scan() override;
    bool readable() const override { return m_readable; }
    std::optional<QString> name(int index) const override;

private:
    QString m_folder;
    QStringList m_names;
    bool m_readable = true;
};

/// Notices of ports that come and go, from four sources:
///  - a libudev monitor on the tty subsystem, for real adapters while udevd runs;
///  - a watch of /dev where udevd is not running (containers, CI), where the udev monitor
///    would receive nothing;
///  - a watch of the virtual-port folder, for links that appear and vanish;
///  - a watch of the folders the links lead to (/dev/pts mostly): a pty that goes away when its
///    program ends or dies touches neither the virtual-port folder nor udev, and its link is
///    dead from then on.
/// Each source is compared with the set of ports it saw last, so a notice is given only when
/// the set changes, once per port that came or went.
class LinuxDeviceWatch : public DeviceWatch
{
public:
    enum class DevFolderWatch { WhenNoUdev, Always, Never };

    explicit LinuxDeviceWatch(const QString &virtualFolder,
                              DevFolderWatch devWatch = DevFolderWatch::WhenNoUdev,
                              QObject *parent = nullptr);
    ~LinuxDeviceWatch() override;

    bool watchesUdev() const { return m_monitor != nullptr; }
    bool watchesDevFolder() const { return m_watchesDev; }

private:
    void onUdevEvent();
    void onDirectoryChanged(const QString &path);
    void rescanDevices();
    void rescanVirtualPorts();
    /// Watches the folders that the links of the virtual-port folder lead to, and no others.
    void watchLinkTargets();
    void report(const QSet<QString> &before, const QSet<QString> &after);

    QString m_folder;
    struct udev *m_udev = nullptr;
    struct udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QFileSystemWatcher m_watcher;
    bool m_watchesDev = false;
    QSet<QString> m_devices;
    QSet<QString> m_virtualPorts;
    QSet<QString> m_targetFolders; ///< watched because links lead there
};
