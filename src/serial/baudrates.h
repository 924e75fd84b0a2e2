#pragma once

// The baud rates the window offers, in the order of its rate box, and the one it starts with.
// Plain code (QtCore only): the rate box is filled from this list and the port opened with the
// rate at the chosen index.

#include <QtGlobal>
#include <array>

namespace serial {

/// The rates of the rate box, by index.
inline constexpr std::array<qint32, 10> kBaudRates = {9600,   19200,  38400,  57600,  115200,
                                                      230400, 256000, 460800, 921600, 1382400};

/// The rate a port is opened with unless another is chosen.
inline constexpr qint32 kDefaultBaudRate = 115200;

/// The index of a rate in kBaudRates, or -1.
constexpr int baudRateIndex(qint32 rate)
{
    for (int i = 0; i < int(kBaudRates.size()); ++i) {
        if (kBaudRates[i] == rate)
            return i;
    }
    return -1;
}

/// The rate at an index of the rate box; the default rate for an index outside the list.
constexpr qint32 baudRateAt(int index)
{
    return (index >= 0 && index < int(kBaudRates.size())) ? kBaudRates[index] : kDefaultBaudRate;
}

static_assert(baudRateIndex(kDefaultBaudRate) == 4, "the rate box starts at the default rate");

} // namespace serial
