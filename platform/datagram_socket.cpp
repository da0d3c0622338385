#include "platform/datagram_socket.h"

#include "platform/host_address.h"
#include "platform/platform_error.h"

#include <QNetworkProxy>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace velna::platform {

DatagramSocket::DatagramSocket(QObject* parent) : QObject(parent) {
    // Modules are reached directly on the LAN or by address; a system proxy has no part in it,
    // and asking for one would start Qt's proxy lookup at every start.
    socket_.setProxy(QNetworkProxy::NoProxy);
    if (!socket_.bind(QHostAddress::AnyIPv4, 0)) {
        throw PlatformError("Cannot open a UDP socket: " + socket_.errorString().toStdString());
    }
    enlargeReceiveBuffer();
    connect(&socket_, &QUdpSocket::readyRead, this, &DatagramSocket::drainPending);
}

DatagramSocket::~DatagramSocket() = default;

// The kernel caps SO_RCVBUF at net.core.rmem_max (and doubles what it grants for its own
// bookkeeping). When that cap is lower than the burst needs, SO_RCVBUFFORCE lifts it for a
// process allowed to administer the network; for any other it fails and the capped size stays.
void DatagramSocket::enlargeReceiveBuffer() {
    const int fd = static_cast<int>(socket_.socketDescriptor());
    const int wanted = WantedReceiveBuffer;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    if (ReceiveBufferSize() < wanted) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted);
    }
}

int DatagramSocket::ReceiveBufferSize() const {
    int size = 0;
    socklen_t length = sizeof size;
    getsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, &length);
    return size;
}

void DatagramSocket::setRemoteHost(const QString& host) {
    if (host != remoteHost_) {
        remoteHost_ = host;
        resolved_.clear();
    }
}

QHostAddress DatagramSocket::resolvedRemote() {
    if (resolved_.isNull())
        resolved_ = ResolveIPv4(remoteHost_);
    return resolved_;
}

// Sent on the descriptor, as a broadcast is, so that a refusal keeps the system's reason (no
// route, no buffer space, ...), which the socket's own error text leaves out.
void DatagramSocket::SendDatagram(const void* bytes, qsizetype length) {
    const QHostAddress remote = resolvedRemote();
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(remotePort_);
    target.sin_addr.s_addr = htonl(remote.toIPv4Address());
    const int fd = static_cast<int>(socket_.socketDescriptor());
    if (sendto(fd, bytes, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target) < 0) {
        const int error = errno;
        throw PlatformError("Unable to send a message to " + remote.toString().toStdString() + ":" +
                            std::to_string(remotePort_) + " (" + std::strerror(error) + ")");
    }
}

int DatagramSocket::BroadcastDatagram(const void* bytes, qsizetype length, uint16_t port) {
    const int fd = static_cast<int>(socket_.socketDescriptor());
    if (!broadcastEnabled_) {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        broadcastEnabled_ = true;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    [[maybe_unused]] const ssize_t sent =
        sendto(fd, bytes, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target);
    return 1;
}

// Reads straight into one buffer: receiveDatagram would peek for the size, ask for the
// destination address too and build a QNetworkDatagram for each of a burst.
void DatagramSocket::drainPending() {
    if (readBuffer_.size() < MaxDatagram) {
        readBuffer_.resize(MaxDatagram);
    }
    while (socket_.hasPendingDatagrams()) {
        QHostAddress sender;
        const qint64 length = socket_.readDatagram(readBuffer_.data(), readBuffer_.size(), &sender);
        if (length < 0) {
            break;
        }
        waiting_.push_back(
            {QByteArray(readBuffer_.constData(), static_cast<qsizetype>(length)), sender});
    }
    scheduleDelivery();
}

// One queued call hands on every datagram waiting, so a burst costs one call, not one per
// datagram. While a handler runs, a further call stays queued whenever datagrams wait behind
// it: if the handler opens a modal box, that box's loop runs the call and the datagrams are
// handled inside it; if not, the call finds nothing left to do.
void DatagramSocket::scheduleDelivery() {
    if (!deliveryQueued_ && !waiting_.empty()) {
        deliveryQueued_ = true;
        QMetaObject::invokeMethod(this, &DatagramSocket::deliverWaiting, Qt::QueuedConnection);
    }
}

void DatagramSocket::deliverWaiting() {
    deliveryQueued_ = false;
    while (!waiting_.empty()) {
        const Arrival arrival = std::move(waiting_.front());
        waiting_.pop_front();
        scheduleDelivery();
        deliver(arrival);
    }
}

// A handler may open a modal box and so deliver the next datagrams from inside its own
// notification; each delivery keeps its own datagram and puts the outer one back after.
void DatagramSocket::deliver(const Arrival& arrival) {
    const Arrival* outer = current_;
    current_ = &arrival;
    struct Restore {
        DatagramSocket* self;
        const Arrival* outer;
        ~Restore() { self->current_ = outer; }
    } restore{this, outer};
    emit OnDataReceived(arrival.bytes.size());
}

qsizetype DatagramSocket::NumberBytes() const {
    return current_ == nullptr ? 0 : current_->bytes.size();
}

qsizetype DatagramSocket::ReadDatagram(void* buffer, qsizetype size) const {
    if (current_ == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    const qsizetype count = std::min(size, current_->bytes.size());
    std::memcpy(buffer, current_->bytes.constData(), static_cast<size_t>(count));
    return count;
}

bool DatagramSocket::FromRemoteHost() const {
    return current_ != nullptr && !resolved_.isNull() &&
           current_->sender.isEqual(resolved_, QHostAddress::ConvertV4MappedToIPv4);
}

QHostAddress DatagramSocket::SenderAddress() const {
    return current_ == nullptr ? QHostAddress() : current_->sender;
}

} // namespace velna::platform
