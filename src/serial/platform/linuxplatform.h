#pragma once

// The Linux port list and device watch that the window uses by default.

#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"

#include <memory>

std::unique_ptr<PortList> makeSystemPortList();
std::unique_ptr<DeviceWatch> makeSystemDeviceWatch();
