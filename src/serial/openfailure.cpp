#include "serial/openfailure.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace serial {

namespace {

#ifdef Q_OS_UNIX
/// The serial port locks a device with a file in the lock folder named "LCK.." and the device's
/// path (less "/dev/", slashes made underscores); that name must fit the file system's limit.
constexpr int kLockPrefixBytes = int(sizeof("LCK..")) - 1;
constexpr int kFileNameBytes = NAME_MAX;
#endif

QString unixReason(const QString &path, OpenError error, const QString &portText,
                   const PathAccess &access)
{
    if (path.trimmed().isEmpty())
        return QStringLiteral("No port is chosen: pick one in \"Com Port\" or type its path.");
    const QString device = devicePath(path);
    if (access.danglingLink)
        return QStringLiteral("The device does not exist: %1 is a link to a device that is gone.")
            .arg(device);
    if (!access.exists || error == OpenError::DeviceNotFound)
        return QStringLiteral("The device %1 does not exist (unplugged, or its link removed).")
            .arg(device);
    if (error == OpenError::Permission) {
        // The lock file is made before the device is opened, so its failure comes first.
        if (access.lockNameTooLong && access.lockNameRoom > 0)
            return QStringLiteral("The port %1 cannot be locked: its path is too long for the "
                                  "name of its lock file. Give it a name of at most %2 bytes "
                                  "(for a link, rename the link).")
                .arg(device)
                .arg(access.lockNameRoom);
        if (access.lockNameTooLong)
            return QStringLiteral("The port %1 cannot be locked: its path is too long for the "
                                  "name of its lock file. Open it through a shorter path.")
                .arg(device);
        if (!access.readWrite)
            return QStringLiteral("Permission denied for %1. Join the dialout group (sudo "
                                  "adduser $USER dialout), then log out and log in again.")
                .arg(device);
        // Allowed, yet refused: the device is held exclusively or its lock file is taken.
        return QStringLiteral("The port %1 is busy: another program has it open or locked.")
            .arg(device);
    }
    if (!portText.isEmpty())
        return QStringLiteral("%1: %2").arg(device, portText);
    return QStringLiteral("The port %1 cannot be opened.").arg(device);
}

QString windowsReason(const QString &path, OpenError error, const QString &portText)
{
    // COM names come from the registry's list: there are no paths, links or lock files, and a
    // port held by another program is refused as access denied.
    if (path.trimmed().isEmpty())
        return QStringLiteral("No port is chosen: pick one in \"Com Port\".");
    if (error == OpenError::DeviceNotFound)
        return QStringLiteral("The port %1 does not exist (the device is unplugged, or Windows "
                              "gave it another COM number).")
            .arg(path);
    if (error == OpenError::Permission)
        return QStringLiteral("The port %1 is busy: another program has it open.").arg(path);
    if (!portText.isEmpty())
        return QStringLiteral("%1: %2").arg(path, portText);
    return QStringLiteral("The port %1 cannot be opened.").arg(path);
}

} // namespace

QString devicePath(const QString &path)
{
#ifdef Q_OS_UNIX
    if (!path.isEmpty() && !path.contains(QLatin1Char('/')))
        return QStringLiteral("/dev/") + path;
#endif
    return path;
}

PathAccess probePath(const QString &path)
{
    PathAccess access;
#ifdef Q_OS_UNIX
    const QString device = devicePath(path);
    const QByteArray native = QFile::encodeName(device);
    struct stat info;
    access.exists = ::stat(native.constData(), &info) == 0;
    access.danglingLink =
        !access.exists && ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode);
    // As the real user: the check the kernel makes when this user opens the device.
    access.readWrite = access.exists && ::access(native.constData(), R_OK | W_OK) == 0;
    QString lockName = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    lockName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const int lockBytes = kLockPrefixBytes + QFile::encodeName(lockName).size();
    const int lastNameBytes = QFile::encodeName(QFileInfo(device).fileName()).size();
    access.lockNameTooLong = lockBytes > kFileNameBytes;
    access.lockNameRoom = kFileNameBytes - (lockBytes - lastNameBytes);
#else
    Q_UNUSED(path)
#endif
    return access;
}

QString openFailureReason(const QString &path, OpenError error, const QString &portText,
                          const PathAccess &access, PortSystem system)
{
    if (system == PortSystem::Windows)
        return windowsReason(path, error, portText);
    return unixReason(path, error, portText, access);
}

QString openFailureReason(const QString &path, OpenError error, const QString &portText)
{
    return openFailureReason(path, error, portText, probePath(path));
}

} // namespace serial
