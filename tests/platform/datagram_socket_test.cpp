/*
 * Exercises the UDP socket component against real loopback peers. Incoming datagrams are reported
 * through OnDataReceived. During that signal, NumberBytes and ReadDatagram describe the current
 * datagram and FromRemoteHost tells whether it came from the address last sent to. Sends leave
 * from the same bound port and raise PlatformError for unresolvable hosts or kernel refusals. The
 * Loopback fixture binds a peer and sends straight to the component's local port; other tests
 * cover delivery under a modal box, a thousand-datagram burst, a pause holding delivery back, and
 * broadcasts.
 */
#include "platform/datagram_socket.h"
#include "platform/pause.h"
#include "platform/platform_error.h"
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QWidget>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

using velna::platform::DatagramSocket;
using velna::platform::PlatformError;

namespace {

// Bytes run 0xA0, 0xA1 up to 0xFE and wrap after 0x5F steps (i = 95 gives 0xA0 again), so no byte
// is zero and zeros left in a buffer are told apart from data.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(0xA0 + i % 0x5F);
    }
    return bytes;
}

// A peer on loopback that sends to the component and receives what it sends.
class Loopback : public testing::Test {
protected:
    // Port 0 lets the system pick a free port.
    void SetUp() override { ASSERT_TRUE(peer_.bind(QHostAddress::LocalHost, 0)); }
    void sendToComponent(const QByteArray& bytes) {
        // Asserts that the whole datagram was queued; writeDatagram returns the byte count, or -1
        // on failure.
        ASSERT_EQ(peer_.writeDatagram(bytes, QHostAddress::LocalHost, component_.LocalPort()),
                  bytes.size());
    }
    DatagramSocket component_;
    QUdpSocket peer_;
};

// What every caller does: checks NumberBytes against its buffer and reads into it zeroed.
struct ReplyReader {
    std::vector<qsizetype> lengths;
    // Each kept read is the full 543-byte buffer, including the zeros past a short datagram.
    std::vector<std::array<uint8_t, 543>> read;
    void onDatagram(const DatagramSocket& socket) {
        lengths.push_back(socket.NumberBytes());
        // A datagram longer than the buffer is counted in lengths but not read.
        if (socket.NumberBytes() > 543) {
            return;
        }
        std::array<uint8_t, 543> buffer{};
        EXPECT_EQ(socket.ReadDatagram(buffer.data(), buffer.size()), socket.NumberBytes());
        read.push_back(buffer);
    }
};

TEST_F(Loopback, datagramsArriveWithTheirRealLengthAndShortOnesLeaveZerosBehind) {
    ReplyReader reader;
    QObject::connect(&component_, &DatagramSocket::OnDataReceived,
                     [&](qsizetype) { reader.onDatagram(component_); });
    // 544 is one past the buffer and 65507 the largest IPv4 UDP payload; both must report their
    // true length even though they are not read.
    for (qsizetype size : {543, 544, 100, 65507}) {
        sendToComponent(pattern(size));
    }
    // Spins the event loop for up to 3 s so the socket can report all four datagrams.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.lengths.size() == 4; }, 3000));
    EXPECT_EQ(reader.lengths, (std::vector<qsizetype>{543, 544, 100, 65507}));
    ASSERT_EQ(reader.read.size(), 2U);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(reader.read[0].data()), 543), pattern(543));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(reader.read[1].data()), 100), pattern(100));
    for (std::size_t i = 100; i < 543; ++i) {
        ASSERT_EQ(reader.read[1][i], 0) << i;
    }
    // Outside a delivery there is no current datagram, so its length reads 0.
    EXPECT_EQ(component_.NumberBytes(), 0);
}

// Datagrams that arrive while the box is up, and those that were already waiting behind the
// one whose handler opened it, are handled inside the box's loop, in their order.
TEST_F(Loopback, datagramsKeepArrivingWhileAHandlerHasAModalBoxOpen) {
    for (const bool alreadyWaiting : {false, true}) {
        // Each pass uses a fresh component and box, so the first-datagram branch runs again.
        DatagramSocket component;
        velna::platform::QtDialogs boxes;
        std::vector<std::pair<qsizetype, bool>> seen; // length, whether the box was up
        bool boxUp = false;
        qsizetype lengthAfterBox = -1;
        QObject::connect(&component, &DatagramSocket::OnDataReceived, [&](qsizetype length) {
            seen.emplace_back(length, boxUp);
            // Only the first datagram's handler opens the box; the later ones are handled nested
            // inside its loop.
            if (seen.size() == 1) {
                // The box stays up until the other two have come (or for 3 s, should they
                // never come), so that a slow machine cannot close it before they are due.
                QElapsedTimer up;
                up.start();
                QTimer closer;
                QObject::connect(&closer, &QTimer::timeout, [&] {
                    QWidget* box = QApplication::activeModalWidget();
                    if (box != nullptr && (seen.size() == 3 || up.elapsed() > 3000))
                        box->close();
                });
                closer.start(10);
                boxUp = true;
                // warning blocks in a modal loop, and the 20- and 30-byte datagrams are delivered
                // inside it while boxUp is true.
                boxes.warning(QStringLiteral("Connect Failed !!"));
                boxUp = false;
                // After the nested deliveries return, the length must still be the first
                // datagram's 10, not the last one's.
                lengthAfterBox = component.NumberBytes();
            }
        });
        const auto send = [&component](const QByteArray& bytes) {
            // A throwaway sender per datagram; the component only needs the datagrams to arrive.
            QUdpSocket peer;
            peer.writeDatagram(bytes, QHostAddress::LocalHost, component.LocalPort());
        };
        send(pattern(10));
        const auto rest = [&] {
            send(pattern(20));
            send(pattern(30));
        };
        // With alreadyWaiting the other two are queued before the first is handled; otherwise they
        // come 100 ms later, while the box is up.
        if (alreadyWaiting)
            rest();
        else
            QTimer::singleShot(100, rest);
        // Waiting for boxUp to be false as well makes the checks run after warning has returned.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3 && !boxUp; }, 5000))
            << alreadyWaiting;
        EXPECT_EQ(seen,
                  (std::vector<std::pair<qsizetype, bool>>{{10, false}, {20, true}, {30, true}}))
            << alreadyWaiting;
        EXPECT_EQ(lengthAfterBox, 10) << alreadyWaiting;
    }
}

TEST_F(Loopback, aBurstOfAThousandConfigurationRepliesIsNotLost) {
    // Prints the granted receive buffer size so that a lost burst can be read against it in the
    // log.
    std::printf("receive buffer granted: %d bytes\n", component_.ReceiveBufferSize());
    int count = 0;
    QObject::connect(&component_, &DatagramSocket::OnDataReceived,
                     [&](qsizetype length) { count += length == 543 ? 1 : 0; });
    const QByteArray reply = pattern(543);
    for (int i = 0; i < 1000; ++i) {
        sendToComponent(reply);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return count == 1000; }, 5000)) << count;
}

TEST_F(Loopback, sendDatagramReachesTheRemoteHostByAddressOrName) {
    // The third form carries surrounding spaces, which must not stop the host from resolving.
    for (const char* host : {"127.0.0.1", "localhost", " 127.0.0.1 "}) {
        component_.setRemoteHost(QString::fromLatin1(host));
        component_.setRemotePort(peer_.localPort());
        const uint8_t bytes[] = {0x09, 0x56, 0x4F, 0x12, 0x34, 0x2A};
        component_.SendDatagram(bytes, sizeof bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer_.hasPendingDatagrams(); }, 2000)) << host;
        const QNetworkDatagram got = peer_.receiveDatagram();
        EXPECT_EQ(got.data(), QByteArray("\x09\x56\x4F\x12\x34\x2A", 6)) << host;
        // The datagram leaves from the component's own bound port, so a module that answers its
        // sender reaches the component.
        EXPECT_EQ(got.senderPort(), component_.LocalPort()) << host;
    }
}

// A window that talks to one peer hears only that peer's address, from whatever port.
TEST_F(Loopback, fromRemoteHostTellsTheAddressSentToFromAnyOther) {
    std::vector<bool> heard;
    // Read inside the handler, since outside a delivery FromRemoteHost is false.
    QObject::connect(&component_, &DatagramSocket::OnDataReceived,
                     [&](qsizetype) { heard.push_back(component_.FromRemoteHost()); });
    QUdpSocket samePeerOtherPort;
    QUdpSocket otherAddress;
    ASSERT_TRUE(samePeerOtherPort.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(otherAddress.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const auto fromEach = [&] {
        const QByteArray bytes("\x06", 1);
        sendToComponent(bytes);
        // Each wait holds until that sender's datagram is handled, so heard keeps the three
        // answers in sending order.
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() % 3 == 1; }, 2000));
        samePeerOtherPort.writeDatagram(bytes, QHostAddress::LocalHost, component_.LocalPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() % 3 == 2; }, 2000));
        otherAddress.writeDatagram(bytes, QHostAddress::LocalHost, component_.LocalPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() % 3 == 0; }, 2000));
    };
    // Before any send there is no remote address, so all three read false.
    fromEach(); // nothing sent yet: no peer
    component_.setRemoteHost(QStringLiteral("localhost"));
    component_.setRemotePort(peer_.localPort());
    const uint8_t request[] = {0x05};
    component_.SendDatagram(request, sizeof request);
    fromEach();
    EXPECT_EQ(heard, (std::vector<bool>{false, false, false, true, true, false}));
    EXPECT_FALSE(component_.FromRemoteHost()); // outside a delivery
}

TEST_F(Loopback, aHostThatDoesNotResolveRaisesThePlatformErrorWithItsName) {
    // An out-of-range field, an empty name and an IPv6 literal all fail as unresolved, and the
    // message names the host exactly as given.
    for (const char* host : {"no-such-module.invalid", "192.168.1.300", "", "::1"}) {
        component_.setRemoteHost(QString::fromLatin1(host));
        component_.setRemotePort(111);
        const uint8_t bytes[] = {0x13};
        try {
            component_.SendDatagram(bytes, sizeof bytes);
            // Reached only if SendDatagram returned instead of throwing.
            ADD_FAILURE() << "no error for " << host;
        } catch (const PlatformError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Host not found: ") + host);
        }
    }
}

TEST_F(Loopback, aSendTheKernelRefusesRaisesThePlatformErrorWithTheReason) {
    component_.setRemoteHost(QStringLiteral("10.1.2.3")); // no route inside the namespace
    component_.setRemotePort(111);
    const uint8_t bytes[] = {0x09};
    try {
        component_.SendDatagram(bytes, sizeof bytes);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        // The message gives host and port, then the system's reason in parentheses.
        EXPECT_EQ(std::string(error.what()),
                  "Unable to send a message to 10.1.2.3:111 (Network is unreachable)");
    }
    // A port nobody listens on answers with an ICMP refusal; that is no refusal of the sends.
    QUdpSocket closed;
    ASSERT_TRUE(closed.bind(QHostAddress::LocalHost, 0));
    component_.setRemoteHost(QStringLiteral("127.0.0.1"));
    component_.setRemotePort(closed.localPort());
    // Closing after reading the port leaves a port on which nothing listens.
    closed.close();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NO_THROW(component_.SendDatagram(bytes, sizeof bytes)) << i;
        // The wait lets the refusal for one send come back before the next send, which still must
        // not throw.
        QTest::qWait(20);
    }
}

TEST_F(Loopback, aDatagramThatArrivesDuringAPauseIsHandledAfterIt) {
    int count = 0;
    QObject::connect(&component_, &DatagramSocket::OnDataReceived, [&](qsizetype) { ++count; });
    sendToComponent(pattern(543));
    // Pause must wait without delivering datagrams, so the handler has not run when it returns.
    velna::platform::Pause(100);
    EXPECT_EQ(count, 0);
    // The datagram that arrived during the pause is delivered once the event loop runs again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count == 1; }, 2000));
}

TEST(Broadcast, reachesASocketBoundToThePortOnLoopback) {
    // The 111 pass calls BroadcastDatagram without a port and must still reach 111; 9998 checks an
    // explicit port.
    for (uint16_t port : {uint16_t{111}, uint16_t{9998}}) {
        QUdpSocket module;
        // Bound to AnyIPv4 so that the socket receives broadcast datagrams.
        ASSERT_TRUE(module.bind(QHostAddress::AnyIPv4, port)) << module.errorString().toStdString();
        DatagramSocket component;
        const uint8_t discover[] = {0x09, 0x56, 0x4F, 0x01, 0x00, 0x2A, 0x00, 0x2A, 0x00};
        const int result = port == 111
                               ? component.BroadcastDatagram(discover, sizeof discover)
                               : component.BroadcastDatagram(discover, sizeof discover, port);
        // A result of 1 reports the broadcast as sent.
        EXPECT_EQ(result, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return module.hasPendingDatagrams(); }, 2000)) << port;
        const QNetworkDatagram got = module.receiveDatagram();
        EXPECT_EQ(got.data(), QByteArray("\x09\x56\x4F\x01\x00\x2A\x00\x2A\x00", 9));
        // Broadcasts also leave from the component's own bound port.
        EXPECT_EQ(got.senderPort(), component.LocalPort());
    }
}

TEST(Broadcast, aSendThatFailsIsStillReportedAsDone) {
    DatagramSocket component;
    // 70000 bytes exceed the largest UDP datagram, so the send fails, yet the result is still 1.
    const std::vector<uint8_t> tooLong(70000, 0x13);
    EXPECT_EQ(component.BroadcastDatagram(tooLong.data(), static_cast<qsizetype>(tooLong.size())),
              1);
}

} // namespace
