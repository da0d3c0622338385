#pragma once
// The UDP component a machine sends with: one socket bound to a free local port, on which the
// replies come back. What arrives is handed to the machine by its window (onDatagram).

#include "core/host/host_error.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace velna {

class DatagramPort {
public:
    virtual ~DatagramPort() = default;

    // To 255.255.255.255 at `port`, from the bound socket. Never reported as failed.
    virtual void broadcastDatagram(std::uint16_t port, std::span<const std::uint8_t> bytes) = 0;
    // To one address (`RemoteHost` text, `RemotePort`). Fails when the address cannot be used
    // (for example a host name that does not resolve).
    [[nodiscard]] virtual HostError sendDatagram(std::string_view remoteHost,
                                                 std::uint16_t remotePort,
                                                 std::span<const std::uint8_t> bytes) = 0;
    // Whether a datagram sent to `address` reaches every host of a network rather than one:
    // 255.255.255.255, or the broadcast address of one of the PC's adapters.
    virtual bool isBroadcastAddress(std::span<const std::uint8_t, 4> address) {
        return std::ranges::all_of(address, [](std::uint8_t b) { return b == 0xFF; });
    }
};

} // namespace velna
