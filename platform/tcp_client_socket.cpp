/*
 * Runs a non-blocking IPv4 TCP client on a raw descriptor watched by two socket notifiers. Open
 * starts the connect. The write notifier then calls writable, which reads the connect's outcome
 * and switches to watching reads. From then on readable gathers bytes into received_, and SendBuf
 * and flush drain unsent_. fail and release tear the descriptor down. Every signal goes through
 * post, which queues it and drops it if generation_ has moved on since.
 */
#include "platform/tcp_client_socket.h"

#include "platform/host_address.h"
#include "platform/platform_error.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace velna::platform {

namespace {

// What one notification reads at most, so that a peer that never stops sending cannot hold
// the event loop; the notifier fires again for the rest.
constexpr qsizetype kReadPerNotification = 64 * 1024;

} // namespace

TcpClientSocket::TcpClientSocket(QObject* parent) : QObject(parent) {}

TcpClientSocket::~TcpClientSocket() {
    Close();
}

template <typename Emit> void TcpClientSocket::post(Emit emitEvent) {
    QMetaObject::invokeMethod(
        this,
        [this, generation = generation_, emitEvent] {
            // Close bumps generation_, so an event queued for an earlier connection finds a
            // different number here and is dropped.
            if (generation == generation_)
                emitEvent();
        },
        Qt::QueuedConnection);
}

void TcpClientSocket::Open() {
    // Close comes first, so nothing queued for the previous connection is delivered after this
    // point.
    Close();
    const QHostAddress address = ResolveIPv4(host_);
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0)
        throw PlatformError(std::string("Cannot open a TCP socket: ") + std::strerror(errno));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port_);
    target.sin_addr.s_addr = htonl(address.toIPv4Address());
    phase_ = Phase::Connecting;
    // Posted before connect, so OnConnecting is queued ahead of any OnConnect that writable posts,
    // even when the connect succeeds at once.
    post([this] { emit OnConnecting(); });
    watch();
    // An immediate success is handled through writable, just as if the write notifier had fired.
    if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        writable();
        return;
    }
    // An interrupted connect goes on by itself, as one in progress does.
    const int error = errno;
    if (error == EINPROGRESS || error == EINTR)
        writeNotifier_->setEnabled(true);
    else
        fail(error);
}

void TcpClientSocket::watch() {
    readNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    readNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, &TcpClientSocket::readable);
    writeNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &TcpClientSocket::writable);
}

void TcpClientSocket::Close() {
    ++generation_;
    release();
    received_.clear();
}

void TcpClientSocket::release() {
    // The notifiers go before the descriptor they watch; one may be delivering right now.
    for (QSocketNotifier** notifier : {&readNotifier_, &writeNotifier_}) {
        if (*notifier != nullptr) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    phase_ = Phase::Closed;
    unsent_.clear();
}

void TcpClientSocket::fail(int errorNumber) {
    // This is read before release, because release resets phase_ to Closed.
    const bool established = phase_ == Phase::Connected;
    // release leaves generation_ unchanged, so the OnError and OnDisconnect posted next are still
    // delivered.
    release();
    post([this, errorNumber] { emit OnError(errorNumber); });
    if (established)
        post([this] { emit OnDisconnect(); });
}

void TcpClientSocket::writable() {
    if (phase_ == Phase::Connecting) {
        // The connect has ended: its outcome is the socket's pending error.
        int error = 0;
        // getsockopt needs the buffer size in and returns the written size; a failure of the call
        // itself becomes the error.
        socklen_t length = sizeof error;
        if (getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            fail(error);
            return;
        }
        phase_ = Phase::Connected;
        // Write watching stops until flush leaves bytes unsent; a connected socket is nearly
        // always writable and would fire constantly.
        writeNotifier_->setEnabled(false);
        readNotifier_->setEnabled(true);
        post([this] { emit OnConnect(); });
        return;
    }
    if (phase_ == Phase::Connected)
        flush();
}

bool TcpClientSocket::flush() {
    while (!unsent_.isEmpty()) {
        // No SIGPIPE on a connection the peer has ended: the error comes back here.
        const ssize_t sent = ::send(descriptor_, unsent_.constData(),
                                    static_cast<size_t>(unsent_.size()), MSG_NOSIGNAL);
        // errno is saved at once, before the checks below run anything that could change it.
        const int error = errno;
        if (sent > 0) {
            unsent_.remove(0, static_cast<qsizetype>(sent));
        } else if (sent < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            break;
        } else if (sent < 0 && error != EINTR) {
            fail(error);
            return false;
        }
    }
    // The notifier is re-armed only while bytes remain, so the leftover is sent when the socket
    // drains.
    writeNotifier_->setEnabled(!unsent_.isEmpty());
    return true;
}

void TcpClientSocket::readable() {
    bool arrived = false;
    std::array<char, 4096> chunk{};
    // With full 4096-byte chunks, 16 reads reach 64 KiB and the loop stops; the still-readable
    // descriptor makes the notifier fire again.
    for (qsizetype total = 0; total < kReadPerNotification;) {
        const ssize_t got = ::recv(descriptor_, chunk.data(), chunk.size(), 0);
        const int error = errno;
        if (got > 0) {
            received_.append(chunk.data(), static_cast<qsizetype>(got));
            total += static_cast<qsizetype>(got);
            arrived = true;
            continue;
        }
        if (got < 0 && error == EINTR)
            continue;
        if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK))
            break;
        // The end of the stream: what was read before it is still delivered first.
        if (arrived)
            post([this] { emit OnRead(); });
        // A zero-byte read is the peer's orderly close and gives OnDisconnect alone; any other
        // error goes through fail.
        if (got == 0) {
            // release keeps received_, so bytes read before the close stay available to
            // ReceiveAll.
            release();
            post([this] { emit OnDisconnect(); });
        } else {
            fail(error);
        }
        return;
    }
    if (arrived)
        post([this] { emit OnRead(); });
}

bool TcpClientSocket::SendBuf(const void* bytes, qsizetype length) {
    if (phase_ != Phase::Connected)
        return false;
    unsent_.append(static_cast<const char*>(bytes), length);
    // If flush hits an error, it releases the connection and the caller gets false.
    return flush();
}

QByteArray TcpClientSocket::ReceiveAll() {
    QByteArray all;
    // The swap hands over the buffer and leaves received_ empty, with no copy of the bytes.
    all.swap(received_);
    return all;
}

QString TcpClientSocket::ErrorText(int errorNumber) {
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

} // namespace velna::platform
