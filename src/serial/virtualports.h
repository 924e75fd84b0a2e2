#pragma once

// The per-user folder of virtual ports: links to pseudo-terminals (the simulated device, socat,
// your own tools) that the port box lists beside the system's serial devices. A link named
// "mydev" in the folder is listed as "mydev" and opens the pty it points to.
// Plain code (QtCore only), shared by the window and the simulated device.

#include <QString>

namespace serial {

/// The virtual-port folder: <runtime folder>/portolan/ports, the runtime folder being
/// $XDG_RUNTIME_DIR (or Qt's per-user fallback when it is not set). Created (mode 0700) when
/// missing. Ends without a slash. Empty when no runtime folder can be had.
QString virtualPortFolder();

/// Makes `folder` and its missing parents with mode 0700. Returns whether it is a folder now.
bool ensureVirtualPortFolder(const QString &folder);

/// Whether `path` is a port that may be offered: it exists (a link's target too), and a link to
/// a pty is not older than the pty. A pty made after the link took the number of a pty whose
/// publisher died without removing its link: it belongs to someone else. Other devices (an
/// adapter plugged in again) keep their links whatever their age.
bool isLiveLink(const QString &path);

/// The device path that opens the port named `name` in the port box: a bare name (no slash)
/// of a live link in the virtual-port folder gives that link's path (a dead or stale link gives
/// a path that does not exist, so opening fails); anything else is given back
/// unchanged (the serial port maps a bare name such as "ttyUSB0" to /dev/ttyUSB0 itself).
QString portSystemLocation(const QString &name);

} // namespace serial
