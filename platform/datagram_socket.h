#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>
#include <cstdint>
#include <deque>

namespace velna::platform {

inline constexpr uint16_t ModuleConfigPort = 111;

// The UDP component of a window: one IPv4 socket bound to a free local port, from which
// datagrams go to RemoteHost:RemotePort and broadcasts go out, and on which replies come in.
//
// Every datagram the socket has waiting is read at once when it signals and handed on through
// a queued call, one OnDataReceived per datagram in arrival order (one call for all that
// wait, so that a burst is not a thousand posted events). A handler that opens a modal box (a
// nested event loop) does not hold up the datagrams behind it: they are handled inside that
// loop. During OnDataReceived, NumberBytes is the datagram's real length (up to
// 65,507 bytes) and ReadDatagram copies it; callers drop those longer than their buffer.
// A scan takes replies from any module; a window that talks to one peer asks FromRemoteHost.
class DatagramSocket : public QObject {
    Q_OBJECT
public:
    // Room for a burst of 1000 configuration replies of 543 bytes, with the kernel's
    // per-datagram overhead (on loopback each takes well over 1 KB of the budget).
    static constexpr int WantedReceiveBuffer = 4 * 1024 * 1024;

    // Binds to a free local port; raises PlatformError when no socket can be had.
    explicit DatagramSocket(QObject* parent = nullptr);
    ~DatagramSocket() override;

    QString RemoteHost() const { return remoteHost_; }
    void setRemoteHost(const QString& host);
    uint16_t RemotePort() const { return remotePort_; }
    void setRemotePort(uint16_t port) { remotePort_ = port; }

    // One datagram to RemoteHost:RemotePort. Raises PlatformError when the host text does not
    // resolve to an IPv4 address ("Host not found: <text>") or the system refuses the send
    // ("Unable to send a message to <address>:<port> (<the system's reason>)").
    void SendDatagram(const void* bytes, qsizetype length);

    // The length of the datagram being delivered (0 outside OnDataReceived).
    qsizetype NumberBytes() const;
    // Copies the datagram being delivered into buffer, at most size bytes; returns the count.
    qsizetype ReadDatagram(void* buffer, qsizetype size) const;
    // Whether the datagram being delivered came from the address of RemoteHost, as the last
    // SendDatagram resolved it (false before any send, and after RemoteHost changed). The
    // sender's port is not compared: a peer may answer from another port than it listens on.
    bool FromRemoteHost() const;
    // The IPv4 address the datagram being delivered came from (null outside OnDataReceived).
    QHostAddress SenderAddress() const;

    // The bound socket's descriptor.
    qintptr SocketHandle() const { return socket_.socketDescriptor(); }
    uint16_t LocalPort() const { return socket_.localPort(); }

    // One send to 255.255.255.255 at port, on this socket; the first call enables SO_BROADCAST.
    // A broadcast is never reported as failed: returns 1 whatever the send did.
    int BroadcastDatagram(const void* bytes, qsizetype length, uint16_t port = ModuleConfigPort);

    // The receive buffer the kernel granted (as getsockopt reports it).
    int ReceiveBufferSize() const;

signals:
    void OnDataReceived(qsizetype numberBytes);

private:
    // The largest payload of an IPv4 UDP datagram.
    static constexpr qsizetype MaxDatagram = 65507;

    struct Arrival {
        QByteArray bytes;
        QHostAddress sender;
    };

    void drainPending();
    void scheduleDelivery();
    void deliverWaiting();
    void deliver(const Arrival& arrival);
    void enlargeReceiveBuffer();
    QHostAddress resolvedRemote();

    QUdpSocket socket_;
    QString remoteHost_;
    uint16_t remotePort_ = 0;
    QHostAddress resolved_;
    bool broadcastEnabled_ = false;
    QByteArray readBuffer_;
    std::deque<Arrival> waiting_;
    bool deliveryQueued_ = false;
    const Arrival* current_ = nullptr;
};

} // namespace velna::platform
