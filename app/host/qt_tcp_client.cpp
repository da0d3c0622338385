#include "app/host/qt_tcp_client.h"

#include "app/host/qt_host.h"
#include "platform/tcp_client_socket.h"

namespace velna::app {

void QtTcpClient::openConnection(std::string_view host, std::uint16_t port) {
    socket_.setHost(FromCore(host));
    socket_.setPort(port);
    socket_.Open();
}

void QtTcpClient::closeConnection() {
    socket_.Close();
}

bool QtTcpClient::sendBytes(std::span<const std::uint8_t> bytes) {
    return socket_.SendBuf(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace velna::app
