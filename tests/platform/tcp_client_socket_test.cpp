// The client socket against a QTcpServer on the namespace's loopback.
#include "platform/tcp_client_socket.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

using velna::platform::TcpClientSocket;

class TcpClientSocketTest : public ::testing::Test {
protected:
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
    ASSERT_TRUE(connected.wait(2000));
    EXPECT_EQ(connecting.count(), 1);
    ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(2000));
    QTcpSocket* peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);

    EXPECT_TRUE(client.SendBuf("\x00\x01\x02", 3));
    QTRY_COMPARE_WITH_TIMEOUT(peer->bytesAvailable(), 3, 2000);
    EXPECT_EQ(peer->readAll(), QByteArray("\x00\x01\x02", 3));

    peer->write("reply");
    ASSERT_TRUE(read.wait(2000));
    EXPECT_EQ(client.ReceiveLength(), 5);
    EXPECT_EQ(client.ReceiveAll(), QByteArray("reply"));
    EXPECT_EQ(client.ReceiveLength(), 0);

    peer->close();
    ASSERT_TRUE(disconnected.wait(2000));
    EXPECT_EQ(errors.count(), 0) << "a peer's close is no error";
    EXPECT_FALSE(client.SendBuf("x", 1));
}

TEST_F(TcpClientSocketTest, ARefusedConnectGivesTheSystemsErrorNumber) {
    const quint16 closedPort = server.serverPort();
    server.close();
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(closedPort);
    client.Open();
    ASSERT_TRUE(errors.wait(2000));
    EXPECT_EQ(errors.at(0).at(0).toInt(), ECONNREFUSED);
    EXPECT_EQ(TcpClientSocket::ErrorText(ECONNREFUSED), QStringLiteral("Connection refused"));
    EXPECT_EQ(connected.count(), 0);
}

TEST_F(TcpClientSocketTest, AfterCloseNoEventOfThatConnectionArrives) {
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.serverPort());
    client.Open();
    client.Close();
    QTest::qWait(200);
    EXPECT_EQ(connecting.count() + connected.count() + errors.count() + disconnected.count(), 0);
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.SendBuf("x", 1));
}

} // namespace
