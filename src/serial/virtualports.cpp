#include "serial/virtualports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace serial {

QString virtualPortFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString folder = QDir(runtime).absoluteFilePath(QStringLiteral("portolan/ports"));
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(folder);
        // Only the user may publish or see the ports there.
        const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QFile::setPermissions(QFileInfo(folder).absolutePath(), owner);
        QFile::setPermissions(folder, owner);
    }
    return QDir::cleanPath(folder);
}

QString portSystemLocation(const QString &name)
{
#ifdef Q_OS_WIN
    // Windows has no virtual-port folder: a name such as "COM3" is what opens the port, and a
    // file named like a device there would open the device, not a file.
    return name;
#endif
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return name;
    const QString folder = virtualPortFolder();
    if (folder.isEmpty())
        return name;
    const QString link = folder + QLatin1Char('/') + name;
    // A link whose pty is gone still counts: opening it then fails as a missing port does.
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
        return link;
    return name;
}

} // namespace serial
