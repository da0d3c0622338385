#pragma once
// The Qt side of core's TcpClient: a window's client socket component.

#include "core/host/tcp_client.h"

namespace velna::platform {
class TcpClientSocket;
}

namespace velna::app {

class QtTcpClient : public TcpClient {
public:
    explicit QtTcpClient(platform::TcpClientSocket& socket) : socket_(socket) {}
    HostError openConnection(std::string_view host, std::uint16_t port) override;
    void closeConnection() override;
    bool sendBytes(std::span<const std::uint8_t> bytes) override;

private:
    platform::TcpClientSocket& socket_;
};

} // namespace velna::app
