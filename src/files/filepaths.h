#pragma once

// Where the file dialogs start and what a chosen save name becomes. Plain code (QtCore only).

#include <QString>
#include <functional>

namespace files {

/// True when `folder` is a folder in which this user may create files.
bool isWritableFolder(const QString &folder);

/// The start path of the file dialogs before any file was chosen: the program's folder where
/// the user may write in it (a build, a portable copy); otherwise, as for an installed program
/// in /usr/bin, the user's documents folder, or the home folder where there is none.
QString
fileDialogStartPath(const QString &programFolder,
                    const std::function<bool(const QString &)> &canWrite = isWritableFolder);

/// A save name as the "file(*.txt)" filter implies: ".txt" is added to a name that has no
/// suffix, unless something of that name exists already (the user chose it in the dialog).
QString withTextSuffix(const QString &fileName);

} // namespace files
