/*
 * Builds core's adapter list from the platform's. It reads the adapters through NetworkManager's
 * leases over the system bus and through networkd's lease files, then copies each adapter field by
 * field into core's types. Type codes and result codes pass through unchanged, which the
 * static_asserts make sound. An allocation failure anywhere gives an empty list with
 * allocationFailed set; any other exception leaves this function.
 */
#include "app/network_info/system_adapters.h"

#include "core/network_info/adapter_listing.h"
#include "platform/network_adapters.h"
#include "platform/network_manager_leases.h"

#include <new>

// The platform names the same type codes and results as the listing; they must not drift.
static_assert(velna::platform::adapter_type::Ethernet == velna::adapter_type::Ethernet &&
              velna::platform::adapter_type::Wireless == velna::adapter_type::Wireless &&
              velna::platform::adapter_type::Loopback == velna::adapter_type::Loopback &&
              velna::platform::adapter_type::Ppp == velna::adapter_type::Ppp &&
              velna::platform::adapter_type::Slip == velna::adapter_type::Slip &&
              velna::platform::adapter_type::TokenRing == velna::adapter_type::TokenRing &&
              velna::platform::adapter_type::Fddi == velna::adapter_type::Fddi &&
              velna::platform::adapter_type::Other == velna::adapter_type::Other);
// Core receives the size and fetch results as plain values, so both sides must give them the same
// meaning.
static_assert(velna::platform::AdapterListSuccess == velna::AdapterListSuccess &&
              velna::platform::AdapterListBufferTooSmall == velna::AdapterListBufferTooSmall);

velna::AdapterList SystemAdapters() {
    velna::AdapterList out;
    try {
        // The bus is declared first in this scope, so it outlives the manager built over it and
        // the whole read.
        const std::unique_ptr<velna::platform::NetworkManagerBus> bus =
            velna::platform::SystemNetworkManagerBus();
        velna::platform::NetworkManagerLeases manager(*bus);
        velna::platform::NetworkdLeaseFiles files;
        // Both lease sources are handed over together, NetworkManager's first.
        velna::platform::AdapterList list = velna::platform::ReadAdapterList({&manager, &files});
        out.sizeResult = list.sizeResult;
        out.fetchResult = list.fetchResult;
        // The reference is non-const so the strings can be moved out; the platform list is thrown
        // away afterwards.
        for (velna::platform::NetworkAdapter& a : list.adapters) {
            velna::AdapterInfo info;
            info.name = std::move(a.name);
            info.description = std::move(a.description);
            // The type code is copied unchanged, which is sound only because of the static_assert
            // above.
            info.type = a.type;
            info.hardwareAddress = std::move(a.hardwareAddress);
            info.dhcpEnabled = a.dhcpEnabled;
            for (velna::platform::IPv4Address& address : a.addresses)
                info.addresses.push_back({std::move(address.address), std::move(address.mask)});
            info.connected = a.connected;
            info.gateways = std::move(a.gateways);
            info.dhcpServer = std::move(a.dhcpServer);
            info.primaryWinsServer = std::move(a.primaryWinsServer);
            info.secondaryWinsServer = std::move(a.secondaryWinsServer);
            info.leaseObtained = a.leaseObtained;
            info.leaseExpires = a.leaseExpires;
            out.adapters.push_back(std::move(info));
        }
    } catch (const std::bad_alloc&) {
        // The list is reset, so adapters already copied and the results are dropped, and the
        // caller sees only the failure flag.
        out = velna::AdapterList{};
        out.allocationFailed = true;
    }
    return out;
}
