#include "serial/openfailure.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace serial {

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
    const QByteArray native = QFile::encodeName(devicePath(path));
    struct stat info;
    access.exists = ::stat(native.constData(), &info) == 0;
    access.danglingLink =
        !access.exists && ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode);
    // As the real user: the check the kernel makes when this user opens the device.
    access.readWrite = access.exists && ::access(native.constData(), R_OK | W_OK) == 0;
#else
    Q_UNUSED(path)
#endif
    return access;
}

QString openFailureReason(const QString &path, OpenError error, const QString &portText,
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

QString openFailureReason(const QString &path, OpenError error, const QString &portText)
{
    return openFailureReason(path, error, portText, probePath(path));
}

} // namespace serial
