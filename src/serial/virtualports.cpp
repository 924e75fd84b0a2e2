#include "serial/virtualports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace serial {

QString virtualPortFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString folder = QDir(runtime).absoluteFilePath(QStringLiteral("portolan/ports"));
    ensureVirtualPortFolder(folder);
    return QDir::cleanPath(folder);
}

bool ensureVirtualPortFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    // Each missing level is made with mode 0700 from the start: only the user may publish or
    // see the ports there, and there is no moment at which the folder is open to others.
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !QFileInfo(parent).isDir() && !ensureVirtualPortFolder(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) == 0 || errno == EEXIST;
}

bool isLiveLink(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link;
    struct stat target;
    if (::lstat(name.constData(), &link) != 0 || ::stat(name.constData(), &target) != 0)
        return false; // missing, or a link whose target is gone
    if (!S_ISLNK(link.st_mode))
        return true;
    // Only a pty's number passes to other programs. Any other device made again after its link
    // (an adapter plugged in again) is the same port.
    struct statfs where;
    if (::statfs(name.constData(), &where) != 0)
        return false; // gone meanwhile
    if (where.f_type != DEVPTS_SUPER_MAGIC)
        return true;
    // A pty's change time is set when the pty is made. One made after the link took the number
    // of a pty whose publisher died without removing the link: it is another program's
    // terminal. (Equal times are one clock tick: the publisher made the link at once.)
    if (target.st_ctim.tv_sec != link.st_ctim.tv_sec)
        return target.st_ctim.tv_sec < link.st_ctim.tv_sec;
    return target.st_ctim.tv_nsec <= link.st_ctim.tv_nsec;
}

QString portSystemLocation(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return name;
    const QString folder = virtualPortFolder();
    if (folder.isEmpty())
        return name;
    QString link = folder + QLatin1Char('/') + name;
    // Only a live link opens: a dead or stale one is not a port any more, and the name then
    // opens nothing (there is no such device).
    if (isLiveLink(link))
        return link;
    if (QFileInfo(link).isSymLink())
        return folder + QLatin1String("/.stale/") + name;
    return name;
}

} // namespace serial
