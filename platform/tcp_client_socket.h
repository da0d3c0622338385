#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <cstdint>

namespace velna::platform {

// The client socket of a window, non-blocking, on QTcpSocket. Open() begins a connect to
// Host:Port and returns at once; the outcome comes as events, each delivered through a queued
// call so that a handler may open a modal box: OnConnecting, OnConnect, OnDisconnect (the
// peer closed an established connection), OnRead (bytes are waiting) and OnError with the
// system's error number (ECONNREFUSED, ETIMEDOUT, ...). After Close() or a new Open(), no
// event of the connection before arrives any more.
class TcpClientSocket : public QObject {
    Q_OBJECT
public:
    explicit TcpClientSocket(QObject* parent = nullptr);
    ~TcpClientSocket() override;

    QString Host() const { return host_; }
    void setHost(const QString& host) { host_ = host; }
    uint16_t Port() const { return port_; }
    void setPort(uint16_t port) { port_ = port; }

    // Closes any connection and begins connecting to Host:Port.
    void Open();
    // Closes the connection at once (unsent bytes are dropped); no event follows.
    void Close();
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    // Queues bytes on the connection; false when there is none.
    bool SendBuf(const void* bytes, qsizetype length);
    // The bytes waiting to be read, and all of them read.
    qsizetype ReceiveLength() const { return socket_.bytesAvailable(); }
    QByteArray ReceiveAll();

    // The system's error number for a socket error, and its text.
    static int ErrorNumber(QAbstractSocket::SocketError error);
    static QString ErrorText(int errorNumber);

signals:
    void OnConnecting();
    void OnConnect();
    void OnDisconnect();
    void OnRead();
    void OnError(int errorNumber);

private:
    template <typename Emit> void post(Emit emitEvent);

    QTcpSocket socket_;
    QString host_;
    uint16_t port_ = 502;
    // Counts the connections begun, so that queued events of an earlier one are dropped.
    quint64 generation_ = 0;
};

} // namespace velna::platform
