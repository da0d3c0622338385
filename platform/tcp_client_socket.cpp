#include "platform/tcp_client_socket.h"

#include <QMetaObject>
#include <QSignalBlocker>
#include <cerrno>
#include <cstring>

namespace velna::platform {

TcpClientSocket::TcpClientSocket(QObject* parent) : QObject(parent) {
    connect(&socket_, &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::ConnectingState)
                    post([this] { emit OnConnecting(); });
            });
    connect(&socket_, &QAbstractSocket::connected, this,
            [this] { post([this] { emit OnConnect(); }); });
    connect(&socket_, &QAbstractSocket::disconnected, this,
            [this] { post([this] { emit OnDisconnect(); }); });
    connect(&socket_, &QIODevice::readyRead, this, [this] { post([this] { emit OnRead(); }); });
    connect(&socket_, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // A peer that closes (or resets) an established connection is reported by
                // OnDisconnect alone.
                if (error == QAbstractSocket::RemoteHostClosedError)
                    return;
                const int number = ErrorNumber(error);
                post([this, number] { emit OnError(number); });
            });
}

TcpClientSocket::~TcpClientSocket() {
    Close();
}

template <typename Emit> void TcpClientSocket::post(Emit emitEvent) {
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_, emitEvent] {
            if (generation == generation_)
                emitEvent();
        },
        Qt::QueuedConnection);
}

void TcpClientSocket::Open() {
    Close();
    ++generation_;
    socket_.connectToHost(host_, port_);
}

void TcpClientSocket::Close() {
    ++generation_;
    const QSignalBlocker quiet(socket_);
    socket_.abort();
}

bool TcpClientSocket::SendBuf(const void* bytes, qsizetype length) {
    if (!isConnected())
        return false;
    return socket_.write(static_cast<const char*>(bytes), length) == length;
}

QByteArray TcpClientSocket::ReceiveAll() {
    return socket_.readAll();
}

int TcpClientSocket::ErrorNumber(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EAFNOSUPPORT;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    default:
        return EIO;
    }
}

QString TcpClientSocket::ErrorText(int errorNumber) {
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

} // namespace velna::platform
