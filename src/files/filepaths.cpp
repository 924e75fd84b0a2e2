/*
 * Picks the folder where file dialogs open, falling back step by step, and completes a typed save
 * name with a text suffix.
 */
#include "files/filepaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace files {

bool isWritableFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

QString fileDialogStartPath(const QString &programFolder,
                            const std::function<bool(const QString &)> &canWrite)
{
    if (canWrite(programFolder))
        return programFolder;
    // Qt may name a documents folder that doesn't exist, hence the isDir() check before it is
    // used.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString withTextSuffix(const QString &fileName)
{
    if (fileName.isEmpty())
        return fileName;
    const QFileInfo info(fileName);
    // "log.1" already has a suffix and stays as it is. isSymLink() catches a link whose target is
    // gone, for which exists() is false.
    if (!info.suffix().isEmpty() || info.exists() || info.isSymLink())
        return fileName;
    // "name." has an empty suffix too; it gets "txt", not a second dot.
    return fileName +
           (fileName.endsWith(QLatin1Char('.')) ? QStringLiteral("txt") : QStringLiteral(".txt"));
}

} // namespace files
