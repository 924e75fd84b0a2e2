// Placeholder: the Linux port list and device watch are being written.
#include "serial/platform/linuxplatform.h"

namespace {
class EmptyPortList : public PortList
{
public:
    int scan() override { return 0; }
    bool readable() const override { return true; }
    std::optional<QString> name(int) const override { return std::nullopt; }
};
} // namespace

std::unique_ptr<PortList> makeSystemPortList() { return std::make_unique<EmptyPortList>(); }
std::unique_ptr<DeviceWatch> makeSystemDeviceWatch() { return std::make_unique<DeviceWatch>(); }
