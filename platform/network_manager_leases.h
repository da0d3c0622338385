#pragma once
// DHCP leases as NetworkManager holds them, asked over the system's D-Bus.

#include "platform/network_adapters.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velna::platform {

// The one question put to NetworkManager: the DHCP4Config options of the device behind an
// interface name; empty when NetworkManager is not there, does not manage the device, or the
// device holds no DHCP lease.
class NetworkManagerBus {
public:
    virtual ~NetworkManagerBus() = default;
    virtual std::vector<std::pair<std::string, std::string>>
    dhcp4Options(const std::string& interfaceName) = 0;
};

// The system bus (DBUS_SYSTEM_BUS_ADDRESS, else the well-known socket), given budgetMs in all
// from the moment it is made, however many adapters are asked: a bus or a NetworkManager that
// does not answer holds the dialog up that long once, and the adapters not yet asked then get
// no lease from it. Before the library connects, the bus is heard out within the same time
// (it must take the connection, authenticate it and answer Hello), since the library's own
// connecting waits on a silent bus without end. Only local sockets are asked (unix:path=,
// unix:abstract=).
std::unique_ptr<NetworkManagerBus> SystemNetworkManagerBus(int budgetMs = 1000);

class NetworkManagerLeases : public DhcpLeaseSource {
public:
    explicit NetworkManagerLeases(NetworkManagerBus& bus) : bus_(bus) {}
    std::optional<DhcpLease> leaseFor(const std::string& name, int index) override;

private:
    NetworkManagerBus& bus_;
};

} // namespace velna::platform
