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

/// The device path that opens the port named `name` in the port box: a bare name (no slash)
/// of a link in the virtual-port folder gives that link's path; anything else is given back
/// unchanged (the serial port maps a bare name such as "ttyUSB0" to /dev/ttyUSB0 itself).
/// On Windows every name is given back unchanged ("COM3").
QString portSystemLocation(const QString &name);

} // namespace serial
