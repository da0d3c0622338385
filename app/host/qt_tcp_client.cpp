/*
 * Forwards core's TCP client calls to a window's platform socket. openConnection turns a
 * PlatformError from the socket into the returned error text, and nullopt means the connection
 * opened.
 */
#include "app/host/qt_tcp_client.h"

#include "app/host/qt_host.h"
#include "platform/platform_error.h"
#include "platform/tcp_client_socket.h"

namespace velna::app {

HostError QtTcpClient::openConnection(std::string_view host, std::uint16_t port) {
    try {
        socket_.setHost(FromCore(host));
        socket_.setPort(port);
        socket_.Open();
    } catch (const platform::PlatformError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

void QtTcpClient::closeConnection() {
    socket_.Close();
}

bool QtTcpClient::sendBytes(std::span<const std::uint8_t> bytes) {
    return socket_.SendBuf(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace velna::app
