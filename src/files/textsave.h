#pragma once

// Writing a text file of lines safely: the command file and the saved message log both go
// through here. Plain code (QtCore only).

#include <QString>
#include <QStringList>

namespace files {

/// Writes each line followed by a line end, in the locale's encoding, to `fileName`. The file
/// is written beside its target and moved over it only when every byte went out, so a failed
/// save (no such folder, a full disk, a target that is a folder) leaves the old file whole.
/// Returns false on any failure.
bool saveTextLines(const QString &fileName, const QStringList &lines);

} // namespace files
