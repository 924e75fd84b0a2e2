#pragma once

// Why a serial port did not open, in words the user can act on: no such device, no permission
// (join the dialout group), or busy (another program has it open or locked). The serial port
// reports a busy device and a forbidden one alike, so the path is looked at as well. Each
// system gets its own words: device paths, links and lock files on Linux, COM names on Windows.
// Plain code (QtCore only).

#include <QString>

namespace serial {

/// What the serial port reported, reduced to what the reason depends on.
enum class OpenError { DeviceNotFound, Permission, Other };

/// How opening a port went: opened, or why not, in the user's words.
struct OpenResult
{
    bool opened = false;
    OpenError error = OpenError::Other; ///< why it did not open
    QString reason;                     ///< what to tell the user (openFailureReason)

    static OpenResult success() { return {true, OpenError::Other, QString()}; }
    static OpenResult failure(OpenError error, const QString &reason)
    {
        return {false, error, reason};
    }
    explicit operator bool() const { return opened; }
};

/// The system whose ports the reason speaks of.
enum class PortSystem { Unix, Windows };

/// The system this program was built for.
#ifdef Q_OS_WIN
constexpr PortSystem kThisPortSystem = PortSystem::Windows;
#else
constexpr PortSystem kThisPortSystem = PortSystem::Unix;
#endif

/// What the file system says of a device path to the user running the program.
struct PathAccess
{
    bool exists = true;           ///< the path leads to something (links followed)
    bool danglingLink = false;    ///< the path is a link whose target is gone
    bool readWrite = true;        ///< the user may open it for reading and writing
    bool lockNameTooLong = false; ///< the name of the port's lock file would be too long
    int lockNameRoom = 0;         ///< the longest last name (bytes) the path may have to be locked
};

/// Looks at `path` (a bare name such as "ttyUSB0" means /dev/ttyUSB0). Where the system has no
/// such paths (COM ports), everything reads as present and allowed.
PathAccess probePath(const QString &path);

/// The device path the serial port opens for `path`: a bare name is a /dev entry.
QString devicePath(const QString &path);

/// The reason a port did not open: `path` as opened, the port's error and its own text (used
/// when nothing better is known), and what the path looks like, in the words of `system`.
QString openFailureReason(const QString &path, OpenError error, const QString &portText,
                          const PathAccess &access, PortSystem system = kThisPortSystem);
/// The same, looking at the path now.
QString openFailureReason(const QString &path, OpenError error, const QString &portText);

} // namespace serial
