#pragma once
// The client socket a machine connects with. Connecting is non-blocking: open() returns at
// once and the outcome comes back as events that the window hands to its machine
// (connecting, connected, disconnected, error with the system's error number, data waiting).
// A connection lost through an error (a reset) gives its error and then its disconnect; a
// peer's orderly close gives the disconnect alone.

#include "core/host/host_error.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace velna {

class TcpClient {
public:
    virtual ~TcpClient() = default;

    // Closes any connection, then begins connecting to host:port. Fails at once, with no
    // event to follow, when the host text is neither an address nor a name that resolves.
    [[nodiscard]] virtual HostError openConnection(std::string_view host, std::uint16_t port) = 0;
    // Closes the connection or gives up the connect; no event follows.
    virtual void closeConnection() = 0;
    // Queues the bytes on the connection; false when there is no connection to send on.
    virtual bool sendBytes(std::span<const std::uint8_t> bytes) = 0;
};

} // namespace velna
