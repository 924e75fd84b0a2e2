#include "serial/platform/linuxplatform.h"

#include "serial/virtualports.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <algorithm>
#include <climits>
#include <dirent.h>
#include <libudev.h>
#include <optional>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPorts, "portolan.ports")

namespace {

const char kDevFolder[] = "/dev";
/// A link for every tty the kernel has, to its folder under /sys/devices.
const char kTtyClassFolder[] = "/sys/class/tty";

/// As many links in a row as the kernel follows before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

/// Natural order of device names: runs of digits compare by value ("ttyS2" < "ttyS10").
bool naturalLess(const QString &a, const QString &b)
{
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            int ei = i;
            int ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare the numbers by value without overflow: skip leading zeros, then the
            // longer run is the larger number, else the digits decide.
            int si = i;
            int sj = j;
            while (si + 1 < ei && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b.at(sj) == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int order = QStringRef(&a, si, ei - si).compare(QStringRef(&b, sj, ej - sj));
            if (order != 0)
                return order < 0;
            if (ei - i != ej - j)
                return ei - i < ej - j;
            i = ei;
            j = ej;
        } else {
            if (a.at(i) != b.at(j))
                return a.at(i) < b.at(j);
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

/// Whether `syspath` is a tty of the kernel's own (a virtual console, /dev/tty, ptmx, a pty),
/// which stands directly in the virtual tty folder. Such a tty has no device behind it, so it is
/// never listed; telling it by its path spares reading its details from sysfs, which for the
/// sixty-odd of them was most of the time a scan took (and a scan is part of the start).
bool isVirtualTty(const QByteArray &syspath)
{
    static const QByteArray folder = QByteArrayLiteral("/sys/devices/virtual/tty/");
    return syspath.startsWith(folder) && syspath.indexOf('/', folder.size()) < 0;
}

/// The sysfs paths of the ttys that may be serial ports: every tty of the tty class, as its link
/// there leads, less the kernel's own ttys. Nothing when the class cannot be read.
std::optional<QList<QByteArray>> ttyDevicePaths()
{
    DIR *dir = opendir(kTtyClassFolder);
    if (!dir)
        return std::nullopt;
    QList<QByteArray> paths;
    const QByteArray folder = QByteArray(kTtyClassFolder) + '/';
    while (const struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[PATH_MAX];
        const ssize_t size = readlinkat(dirfd(dir), entry->d_name, target, sizeof target);
        if (size <= 0 || size == ssize_t(sizeof target))
            continue;
        const QByteArray path = QFile::encodeName(
            QDir::cleanPath(QFile::decodeName(folder + QByteArray(target, int(size)))));
        if (!isVirtualTty(path))
            paths << path;
    }
    closedir(dir);
    return paths;
}

/// Whether a tty device from udev is a serial port worth listing.
bool isSerialPort(struct udev_device *dev)
{
    if (!udev_device_get_devnode(dev))
        return false;
    // Virtual consoles, /dev/tty, /dev/console and ptmx have no device behind them.
    if (!udev_device_get_parent(dev))
        return false;
    // UARTs that the kernel reserved but found no chip for report type 0 (PORT_UNKNOWN); opening
    // them fails or hangs, so they are not offered.
    const char *type = udev_device_get_sysattr_value(dev, "type");
    if (type && QByteArray(type).trimmed() == "0")
        return false;
    return true;
}

QSet<QString> toSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

/// The folders that the link at `path` leads through, each hop of a chain of links included:
/// the entry that vanishes when the port dies may be any of them.
QSet<QString> linkTargetFolders(const QString &path)
{
    QSet<QString> folders;
    QString hop = path;
    for (int i = 0; i < kMaxLinkHops; ++i) {
        const QFileInfo info(hop);
        if (!info.isSymLink())
            break;
        hop = info.symLinkTarget();
        folders.insert(QFileInfo(hop).absolutePath());
    }
    return folders;
}

} // namespace

QStringList systemSerialDevices(bool *ok)
{
    QStringList names;
    bool readOk = false;
    if (struct udev *context = udev_new()) {
        const std::optional<QList<QByteArray>> paths = ttyDevicePaths();
        readOk = paths.has_value();
        for (const QByteArray &syspath : paths.value_or(QList<QByteArray>())) {
            struct udev_device *dev = udev_device_new_from_syspath(context, syspath.constData());
            if (!dev)
                continue;
            if (isSerialPort(dev))
                names << QFile::decodeName(udev_device_get_devnode(dev));
            udev_device_unref(dev);
        }
        udev_unref(context);
    }
    std::sort(names.begin(), names.end(), naturalLess);
    names.removeDuplicates();
    if (ok)
        *ok = readOk;
    return names;
}

QStringList virtualPorts(const QString &folder, bool *ok)
{
    QStringList names;
    QDir dir(folder);
    const bool readOk = !folder.isEmpty() && dir.exists() && dir.isReadable();
    if (readOk) {
        const QStringList entries =
            dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &entry : entries) {
            // A link whose pty has gone cannot be opened; one whose pty number was taken again
            // by another program must not be.
            if (serial::isLiveLink(dir.filePath(entry)) && !QFileInfo(dir.filePath(entry)).isDir())
                names << entry;
        }
    }
    if (ok)
        *ok = readOk;
    return names;
}

std::unique_ptr<PortList> makeSystemPortList()
{
    return std::make_unique<LinuxPortList>(serial::virtualPortFolder());
}

std::unique_ptr<DeviceWatch> makeSystemDeviceWatch()
{
    return std::make_unique<LinuxDeviceWatch>(serial::virtualPortFolder());
}

LinuxPortList::LinuxPortList(const QString &virtualFolder) : m_folder(virtualFolder) {}

int LinuxPortList::scan()
{
    bool devicesOk = false;
    bool folderOk = false;
    // Virtual ports first: they exist only because someone made them on purpose (the simulator,
    // a socat pair), so the port just made is the one selected when nothing was opened yet.
    m_names.clear();
    if (!m_folder.isEmpty())
        m_names = virtualPorts(m_folder, &folderOk);
    m_names += systemSerialDevices(&devicesOk);
    // Unreadable only when nothing at all could be read; the box then shows one entry saying
    // so. A missing source alone just lists what the other one has.
    m_readable = devicesOk || folderOk;
    if (!m_readable) {
        qCWarning(lcPorts) << "cannot read the serial devices nor" << m_folder;
        m_names.clear();
        return 1;
    }
    return m_names.size();
}

std::optional<QString> LinuxPortList::name(int index) const
{
    if (index < 0 || index >= m_names.size())
        return std::nullopt;
    return m_names.at(index);
}

LinuxDeviceWatch::LinuxDeviceWatch(const QString &virtualFolder, DevFolderWatch devWatch,
                                   QObject *parent)
    : DeviceWatch(parent), m_folder(virtualFolder)
{
    m_devices = toSet(systemSerialDevices());

    // Without udevd (no control socket) the monitor would stay silent forever.
    const bool udevRunning = QFileInfo::exists(QStringLiteral("/run/udev/control"));
    if (udevRunning && devWatch != DevFolderWatch::Always) {
        m_udev = udev_new();
        if (m_udev)
            m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor &&
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) >= 0 &&
            udev_monitor_enable_receiving(m_monitor) >= 0) {
            m_notifier =
                new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] { onUdevEvent(); });
        } else {
            qCWarning(lcPorts) << "cannot watch udev for serial devices; watching /dev instead";
            if (m_monitor)
                udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
    }
    if (devWatch == DevFolderWatch::Always ||
        (devWatch == DevFolderWatch::WhenNoUdev && !m_monitor)) {
        m_watchesDev = m_watcher.addPath(QString::fromLatin1(kDevFolder));
    }

    if (!m_folder.isEmpty()) {
        m_virtualPorts = toSet(virtualPorts(m_folder));
        if (!m_watcher.addPath(m_folder))
            qCWarning(lcPorts) << "cannot watch the virtual-port folder" << m_folder;
        watchLinkTargets();
    }
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString &path) { onDirectoryChanged(path); });
}

LinuxDeviceWatch::~LinuxDeviceWatch()
{
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void LinuxDeviceWatch::onUdevEvent()
{
    // Take the event off the socket, then compare the whole set: an arrival is only reported
    // for a device that passes the same test as the port list.
    if (struct udev_device *dev = udev_monitor_receive_device(m_monitor))
        udev_device_unref(dev);
    rescanDevices();
}

void LinuxDeviceWatch::onDirectoryChanged(const QString &path)
{
    // /dev may be watched for both reasons: for the system's devices and because links lead
    // there.
    if (m_watchesDev && path == QLatin1String(kDevFolder))
        rescanDevices();
    if (path == m_folder) {
        // A removed folder is no longer watched, and nothing would tell when it comes back:
        // make it again at once (as the program does at start) so that new ports are still
        // seen.
        if (!m_watcher.directories().contains(m_folder)) {
            serial::ensureVirtualPortFolder(m_folder);
            m_watcher.addPath(m_folder);
        }
        rescanVirtualPorts();
    } else if (m_targetFolders.contains(path)) {
        rescanVirtualPorts();
    }
}

void LinuxDeviceWatch::rescanDevices()
{
    const QSet<QString> now = toSet(systemSerialDevices());
    const QSet<QString> before = m_devices;
    m_devices = now;
    report(before, now);
}

void LinuxDeviceWatch::rescanVirtualPorts()
{
    const QSet<QString> now = toSet(virtualPorts(m_folder));
    const QSet<QString> before = m_virtualPorts;
    m_virtualPorts = now;
    watchLinkTargets();
    report(before, now);
}

void LinuxDeviceWatch::watchLinkTargets()
{
    QSet<QString> wanted;
    for (const QString &name : qAsConst(m_virtualPorts))
        wanted += linkTargetFolders(m_folder + QLatin1Char('/') + name);
    // The virtual-port folder and /dev (when it is watched for devices) keep their own watches.
    const auto ownWatch = [this](const QString &folder) {
        return folder == m_folder || (m_watchesDev && folder == QLatin1String(kDevFolder));
    };
    for (const QString &folder : m_targetFolders - wanted) {
        if (!ownWatch(folder))
            m_watcher.removePath(folder);
    }
    // A folder that cannot be watched (or was removed, which ends its watch) is tried again at
    // the next rescan.
    const QStringList watchedNow = m_watcher.directories();
    QSet<QString> watched;
    for (const QString &folder : qAsConst(wanted)) {
        if (ownWatch(folder) || watchedNow.contains(folder) || m_watcher.addPath(folder))
            watched.insert(folder);
    }
    m_targetFolders = watched;
}

void LinuxDeviceWatch::report(const QSet<QString> &before, const QSet<QString> &after)
{
    QStringList removed = (before - after).values();
    QStringList arrived = (after - before).values();
    std::sort(removed.begin(), removed.end());
    std::sort(arrived.begin(), arrived.end());
    for (const QString &name : qAsConst(removed))
        emit portRemoved(name);
    for (const QString &name : qAsConst(arrived))
        emit portArrived(name);
}
