#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class QSocketNotifier;

namespace velna::platform {

// The client socket of a window, non-blocking, on a descriptor of its own watched by socket
// notifiers. Open() resolves Host and begins a connect to Host:Port, and returns at once; the
// outcome comes as events, each delivered through a queued call so that a handler may open a
// modal box: OnConnecting, OnConnect, OnRead (bytes are waiting), OnError with the system's
// error number (ECONNREFUSED, ENETUNREACH, ECONNRESET, ...) and OnDisconnect (an established
// connection ended). A peer's orderly close gives OnDisconnect alone; a connection lost through
// an error (the peer reset it) gives OnError and then OnDisconnect. The socket reads the
// descriptor itself because QTcpSocket reports a reset met on a read as an orderly close.
// After Close() or a new Open(), no event of the connection before arrives any more.
class TcpClientSocket : public QObject {
    Q_OBJECT
public:
    explicit TcpClientSocket(QObject* parent = nullptr);
    ~TcpClientSocket() override;

    QString Host() const { return host_; }
    void setHost(const QString& host) { host_ = host; }
    uint16_t Port() const { return port_; }
    void setPort(uint16_t port) { port_ = port; }

    // Closes any connection and begins connecting to Host:Port. Raises PlatformError, with no
    // event to follow, when Host is neither an IPv4 address nor a name that resolves to one.
    void Open();
    // Closes the connection at once (unsent and unread bytes are dropped); no event follows.
    void Close();
    bool isConnected() const { return phase_ == Phase::Connected; }

    // Queues bytes on the connection; false when there is none or it has just failed.
    bool SendBuf(const void* bytes, qsizetype length);
    // The bytes waiting to be read, and all of them read. Bytes that arrived before the
    // connection ended stay readable until the next Open() or Close().
    qsizetype ReceiveLength() const { return received_.size(); }
    QByteArray ReceiveAll();

    // The system's text for an error number.
    static QString ErrorText(int errorNumber);

signals:
    void OnConnecting();
    void OnConnect();
    void OnDisconnect();
    void OnRead();
    void OnError(int errorNumber);

private:
    enum class Phase { Closed, Connecting, Connected };

    template <typename Emit> void post(Emit emitEvent);
    void watch();
    void readable();
    void writable();
    bool flush();
    void fail(int errorNumber);
    void release();

    QString host_;
    uint16_t port_ = 502;
    int descriptor_ = -1;
    Phase phase_ = Phase::Closed;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray received_;
    QByteArray unsent_;
    // Counts the connections begun, so that queued events of an earlier one are dropped.
    quint64 generation_ = 0;
};

} // namespace velna::platform
