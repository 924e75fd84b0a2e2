#pragma once

// Writing a text file of lines safely: the command file and the saved message log both go
// through here. Plain code (QtCore only).

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

namespace files {

/// Writes each line followed by a line end, in the locale's encoding, to `fileName`. The file
/// is written beside its target and moved over it only when every byte went out, so a failed
/// save (no such folder, a full disk, a target that is a folder) leaves the old file whole.
/// A target that exists and is not a regular file (a FIFO, a device, a socket) is refused,
/// since moving a file over it would replace the node. A symbolic link is written through:
/// the link stays and its target gets the lines. Where the folder takes no new file but the
/// file itself is writable, the file is rewritten in place, which is not atomic: a failure
/// half-way leaves it cut short. Returns false on any failure.
bool saveTextLines(const QString &fileName, const QStringList &lines);

/// The same for any text: `write` writes the content into the open file (in text mode) and
/// returns false when a write failed; the file is then left as it was.
bool saveTextFile(const QString &fileName, const std::function<bool(QIODevice *)> &write);

/// True when nothing is at `fileName` (a dangling link counts as nothing) or a regular file is,
/// directly or through symbolic links: the targets a save may write.
bool isSaveTarget(const QString &fileName);

} // namespace files
