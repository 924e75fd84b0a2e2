#pragma once

// Reading a command file safely: only a regular file is read, and nothing on the way can block.
// A FIFO, a terminal or another device would block the window on opening or reading, and
// opening a serial device can already signal the device. Plain code (QtCore only).

#include <QByteArray>
#include <QString>

namespace files {

enum class ReadStatus {
    Ok,       ///< the bytes are the whole file
    Failed,   ///< no such file, not a regular file (FIFO, device, socket, folder), or unreadable
    TooLarge, ///< the file holds more than the limit
};

struct FileBytes
{
    ReadStatus status = ReadStatus::Failed;
    QByteArray bytes;
};

/// Reads `fileName` whole when it is a regular file (a symbolic link to one counts) of at most
/// `maxBytes`. The path is looked at before it is opened, so a FIFO or a device is never opened;
/// the file is opened without blocking and looked at again, in case it was replaced in between.
FileBytes readRegularFile(const QString &fileName, qint64 maxBytes);

} // namespace files
