#pragma once

// The operating system's list of serial ports, as the port box needs it: a count, and the name
// of each port by index, in a stable order. The names are what opens the port.

#include <QString>
#include <optional>

class PortList
{
public:
    virtual ~PortList() = default;

    /// Takes a fresh snapshot of the ports and returns how many there are. count() and name()
    /// refer to the snapshot of the last scan.
    virtual int scan() = 0;

    /// Whether the last scan could read the list at all.
    virtual bool readable() const = 0;

    /// The name of port `index` of the last scan, or nothing when it cannot be read.
    virtual std::optional<QString> name(int index) const = 0;

    /// Whether a port may also be named by typing it: device paths that the list does not hold
    /// (a socat pty, a device of its own) open as well. A system whose list holds every port
    /// there is (COM names) says no, and its ports are only chosen from the list.
    virtual bool takesTypedNames() const { return true; }
};
