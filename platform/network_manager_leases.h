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

// The system bus; every call waits at most timeoutMs, so that a bus that does not answer
// holds the dialog up only briefly.
std::unique_ptr<NetworkManagerBus> SystemNetworkManagerBus(int timeoutMs = 500);

class NetworkManagerLeases : public DhcpLeaseSource {
public:
    explicit NetworkManagerLeases(NetworkManagerBus& bus) : bus_(bus) {}
    std::optional<DhcpLease> leaseFor(const std::string& name, int index) override;

private:
    NetworkManagerBus& bus_;
};

} // namespace velna::platform
