// The client socket against a QTcpServer on the namespace's loopback.
#include "platform/platform_error.h"
#include "platform/tcp_client_socket.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>

namespace {

using velna::platform::TcpClientSocket;

// Each test gets a fresh server listening on the loopback and a fresh client. The spies are
// declared after the client, so they are built after it and can attach to its signals; each one
// records the arguments of every emission for later checks.
class TcpClientSocketTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which the tests read back through serverPort().
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

    QTcpServer server;
    TcpClientSocket client;
    QSignalSpy connecting{&client, &TcpClientSocket::OnConnecting};
    QSignalSpy connected{&client, &TcpClientSocket::OnConnect};
    QSignalSpy disconnected{&client, &TcpClientSocket::OnDisconnect};
    QSignalSpy read{&client, &TcpClientSocket::OnRead};
    QSignalSpy errors{&client, &TcpClientSocket::OnError};
};

TEST_F(TcpClientSocketTest, ConnectsReadsSendsAndSeesThePeerClose) {
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.serverPort());
    client.Open();
    EXPECT_EQ(connecting.count(), 0) << "events come through the event loop";
    // wait() runs the event loop, so OnConnecting and OnConnect can be counted here even though
    // Open() returned before either was emitted.
    ASSERT_TRUE(connected.wait(2000));
    EXPECT_EQ(connecting.count(), 1);
    // The accept may already have been queued while connected.wait() ran the event loop, so
    // waiting is only needed when nothing is pending yet.
    ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(2000));
    QTcpSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);

    EXPECT_TRUE(client.SendBuf("\x00\x01\x02", 3));
    // The bytes include a zero byte, so the explicit length keeps all three. The macro keeps the
    // event loop running while it polls.
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), 3, 2000);
    EXPECT_EQ(peer->readAll(), QByteArray("\x00\x01\x02", 3));

    peer->write("reply");
    ASSERT_TRUE(read.wait(2000));
    EXPECT_EQ(client.ReceiveLength(), 5);
    EXPECT_EQ(client.ReceiveAll(), QByteArray("reply"));
    // ReceiveAll() empties the client's buffer, so the length falls back to zero.
    EXPECT_EQ(client.ReceiveLength(), 0);

    peer->close();
    ASSERT_TRUE(disconnected.wait(2000));
    EXPECT_EQ(errors.count(), 0) << "a peer's close is no error";
    // Once the peer has closed, a send is refused instead of queued.
    EXPECT_FALSE(client.SendBuf("x", 1));
}

TEST_F(TcpClientSocketTest, ARefusedConnectGivesTheSystemsErrorNumber) {
    // The port comes from a server that then stops listening, so nothing accepts there and the
    // connect is refused.
    const quint16 closedPort = server.serverPort();
    server.close();
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(closedPort);
    client.Open();
    ASSERT_TRUE(errors.wait(2000));
    // The first argument of the first OnError emission carries the system error number.
    EXPECT_EQ(errors.at(0).at(0).toInt(), ECONNREFUSED);
    EXPECT_EQ(TcpClientSocket::ErrorText(ECONNREFUSED), QStringLiteral("Connection refused"));
    // A refused connect produces only the error, never OnConnect.
    EXPECT_EQ(connected.count(), 0);
}

// A peer that ends the connection with SO_LINGER 0 resets it; one that closes it normally
// ends the stream. Only the reset is an error.
TEST_F(TcpClientSocketTest, APeersResetIsAnErrorItsOrderlyCloseIsNot) {
    // The same client and server serve both passes, so the spies are cleared and the client is
    // opened again at the start of each pass.
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        errors.clear();
        disconnected.clear();
        read.clear();
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setPort(server.serverPort());
        client.Open();
        ASSERT_TRUE(server.waitForNewConnection(5000));
        QTcpSocket* peer = server.nextPendingConnection();
        ASSERT_NE(peer, nullptr);
        // isConnected() turns true only once the event loop has handled the connect, hence the
        // polling wait.
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 5000);

        // What arrived before the end is still read.
        peer->write("answer");
        // The client already holds all six bytes before the peer ends the connection, so the read
        // after the end checks data that was already buffered.
        ASSERT_TRUE(peer->waitForBytesWritten(5000));
        QTRY_COMPARE_WITH_TIMEOUT(client.ReceiveLength(), 6, 5000);
        if (reset) {
            // Linger on with a zero timeout makes close() send a reset instead of the orderly end
            // of the stream.
            const linger now{1, 0};
            ASSERT_EQ(setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                                 &now, sizeof now),
                      0);
        }
        peer->close();
        ASSERT_TRUE(disconnected.wait(5000));
        EXPECT_EQ(client.ReceiveAll(), QByteArray("answer"));
        if (reset) {
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.at(0).at(0).toInt(), ECONNRESET);
            EXPECT_EQ(TcpClientSocket::ErrorText(ECONNRESET),
                      QStringLiteral("Connection reset by peer"));
        } else {
            EXPECT_EQ(errors.count(), 0);
        }
        EXPECT_FALSE(client.isConnected());
        EXPECT_FALSE(client.SendBuf("x", 1));
        // The short wait gives a second OnDisconnect a chance to arrive before the count is
        // checked.
        QTest::qWait(100);
        EXPECT_EQ(disconnected.count(), 1) << "one end, told once";
        // The peer socket is deleted before the next pass opens another one.
        delete peer;
    }
}

TEST_F(TcpClientSocketTest, AHostThatIsNeitherAnAddressNorANameThatResolvesIsRefusedByItsText) {
    // The three hosts are an octet above 255, a name under the reserved .invalid domain, and an
    // empty host.
    for (const char* host : {"192.168.2.300", "plc7.invalid", ""}) {
        SCOPED_TRACE(host);
        client.setHost(QString::fromLatin1(host));
        client.setPort(server.serverPort());
        try {
            // Open() raises the error at once, before any signal could be emitted.
            client.Open();
            ADD_FAILURE() << "no error raised";
        } catch (const velna::platform::PlatformError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Host not found: ") + host);
        }
    }
    // The wait lets any queued signal arrive, so the count below also shows that a refused host
    // emits nothing later.
    QTest::qWait(200);
    EXPECT_EQ(connecting.count() + connected.count() + errors.count() + disconnected.count(), 0);
}

TEST_F(TcpClientSocketTest, AfterCloseNoEventOfThatConnectionArrives) {
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.serverPort());
    client.Open();
    // Close() right after Open(), before the event loop runs, must keep the pending connect from
    // reporting anything.
    client.Close();
    QTest::qWait(200);
    EXPECT_EQ(connecting.count() + connected.count() + errors.count() + disconnected.count(), 0);
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.SendBuf("x", 1));
}

} // namespace
