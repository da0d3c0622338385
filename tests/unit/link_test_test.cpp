#include "controller_test_host.h"
#include "core/controller_test/link_test.h"

#include <gtest/gtest.h>

namespace {

using namespace velna;
using test::Bytes;
using test::BytesOf;
using test::kGoodReply;

const Bytes kGoodModbus{0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x01, 0x03, 0x14, 0x00,
                        0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00,
                        0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09, 0x00, 0x0A};
const Bytes kException{0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02};

class RecordingView : public LinkTestView {
public:
    LinkTestCounters shown;
    bool running = false;
    ConnectionLamp lamp = ConnectionLamp::None;
    void showCounters(const LinkTestCounters& counters) override { shown = counters; }
    void showRunning(bool r) override { running = r; }
    void showConnectionLamp(ConnectionLamp l) override { lamp = l; }
};

LinkTestCounters Counts(int messages, int ok, int timeouts, int checksum) {
    return {messages, ok, timeouts, checksum};
}

class LinkTestMachine : public ::testing::Test {
protected:
    void SetUp() override {
        timers.onTick = [this](int id) { test.onTimer(id); };
    }
    void startOrvek() {
        test.PrepareLinkTest(TestKind::tkOrvekProtocol);
        test.btStartClick("127.0.0.1", 500);
    }
    void startModbusConnected() {
        test.PrepareLinkTest(TestKind::tkModbusTcp);
        test.btStartClick("127.0.0.1", 502);
        tcp.connected = true;
        test.onTcpConnecting();
        test.onTcpConnected();
    }
    // The counts the machine holds must be the ones the window shows.
    LinkTestCounters counts() {
        EXPECT_EQ(view.shown, test.counters());
        return test.counters();
    }

    test::VirtualTimers timers;
    test::RecordingDatagrams udp;
    test::RecordingLookup lookup;
    test::RecordingTcp tcp;
    test::RecordingBoxes boxes;
    RecordingView view;
    LinkTest test{udp, lookup, tcp, timers, boxes, view};
};

TEST_F(LinkTestMachine, WithoutAnswersNTicksCountNMessagesAndNMinusOneTimeouts) {
    startOrvek();
    timers.advance(5 * 500);
    EXPECT_EQ(counts(), Counts(5, 0, 4, 0));
    ASSERT_EQ(udp.sent.size(), 5u);
    EXPECT_EQ(udp.sent[0].host, "127.0.0.1");
    EXPECT_EQ(udp.sent[0].port, 500);
    EXPECT_EQ(udp.sent[0].bytes, BytesOf("\x02"
                                         "01460AR00001"
                                         "81"
                                         "\x03"));
    EXPECT_TRUE(view.running);
}

TEST_F(LinkTestMachine, AGoodAnswerCountsOnceAndASecondBeforeTheNextTickNotAtAll) {
    startOrvek();
    test.onDatagram(BytesOf(kGoodReply)); // before any request: not an answer
    timers.advance(500);
    test.onDatagram(BytesOf(kGoodReply));
    test.onDatagram(BytesOf(kGoodReply));
    timers.advance(500);
    test.onDatagram(BytesOf(kGoodReply));
    timers.advance(500);
    EXPECT_EQ(counts(), Counts(3, 2, 0, 0));
}

TEST_F(LinkTestMachine, GarbageAndFaultyAnswersCountAsBadNeverAsOk) {
    const std::vector<Bytes> faulty{
        BytesOf("\x06"),
        BytesOf(test::kLowerCaseReply),
        BytesOf(test::kErrorCodeReply),
        Bytes(101, '0'),
        Bytes(60000, 0xEE),
    };
    startOrvek();
    for (const Bytes& answer : faulty) {
        timers.advance(500);
        test.onDatagram(answer);
    }
    timers.advance(500);
    EXPECT_EQ(counts(), Counts(6, 0, 5, 5));
    EXPECT_FALSE(test.answered());
}

TEST_F(LinkTestMachine, TheStationSentIsTheStoredOne) {
    startOrvek();
    test.setStation(254);
    timers.advance(500);
    ASSERT_EQ(udp.sent.size(), 1u);
    EXPECT_EQ(udp.sent[0].bytes, BytesOf("\x02"
                                         "FE460AR00001"
                                         "AB"
                                         "\x03"));
}

TEST_F(LinkTestMachine, StopAndExitEndThePollingAndLaterAnswersCountNothing) {
    for (bool viaExit : {false, true}) {
        startOrvek();
        timers.advance(500);
        if (viaExit)
            test.stop();
        else
            test.btStartClick("127.0.0.1", 500);
        EXPECT_FALSE(test.running());
        EXPECT_FALSE(view.running);
        EXPECT_FALSE(timers.isRunning(LinkTest::TimerUDP));
        test.onDatagram(BytesOf(kGoodReply));
        test.onTimer(LinkTest::TimerUDP);
        EXPECT_EQ(counts(), Counts(1, 0, 0, 0));
        EXPECT_EQ(udp.sent.size(), viaExit ? 2u : 1u);
    }
}

TEST_F(LinkTestMachine, APortOutsideTheRangeIsRefusedAndNothingStarts) {
    test.PrepareLinkTest(TestKind::tkModbusTcp);
    for (int port : {0, 65536, -1}) {
        test.btStartClick("127.0.0.1", port);
        EXPECT_FALSE(test.running()) << port;
    }
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[0].kind, BoxKind::Box);
    EXPECT_EQ(boxes.shown[0].text, "Invalid port number !!");
    EXPECT_TRUE(tcp.calls.empty());
    test.btStartClick("127.0.0.1", 65535);
    EXPECT_TRUE(test.running());
}

// A lookup may block on a silent name server: the address is looked up once, at Start, and
// every tick of the run sends to what it gave.
TEST_F(LinkTestMachine, TheAddressIsLookedUpOncePerStartAndTheTicksSendToIt) {
    lookup.names["plc7"] = "10.0.0.7";
    test.PrepareLinkTest(TestKind::tkOrvekProtocol);
    test.btStartClick("plc7", 500);
    timers.advance(3 * 500);
    EXPECT_EQ(lookup.asked, std::vector<std::string>{"plc7"});
    ASSERT_EQ(udp.sent.size(), 3u);
    for (const auto& sent : udp.sent)
        EXPECT_EQ(sent.host + ":" + std::to_string(sent.port), "10.0.0.7:500");
    test.btStartClick("plc7", 500); // Stop
    lookup.names["plc7"] = "10.0.0.8";
    test.btStartClick("plc7", 500);
    timers.advance(500);
    EXPECT_EQ(lookup.asked, (std::vector<std::string>{"plc7", "plc7"}));
    EXPECT_EQ(udp.sent.back().host, "10.0.0.8");
}

// A send the system refuses is shown once while the refusals last (the box is modal and ticks
// go on under it), and again only after a send has gone through.
TEST_F(LinkTestMachine, ARefusedSendIsShownOnceWhileTheRefusalsLast) {
    udp.failWith = std::string("Unable to send a message to 10.0.0.9:500 (Network is unreachable)");
    startOrvek();
    int ticksUnderTheBox = 0;
    boxes.whileUp = [&] {
        boxes.whileUp = nullptr;
        timers.advance(3 * 500); // the box stays up for three more ticks
        ticksUnderTheBox = test.counters().messageCount;
    };
    timers.advance(500);
    EXPECT_EQ(ticksUnderTheBox, 4);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes.shown[0].text, *udp.failWith);
    timers.advance(5 * 500);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(counts(), Counts(9, 0, 8, 0));
    udp.failWith.reset();
    timers.advance(500);
    EXPECT_EQ(udp.sent.size(), 1u);
    udp.failWith =
        std::string("Unable to send a message to 10.0.0.9:500 (No buffer space available)");
    timers.advance(2 * 500);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, *udp.failWith);
    EXPECT_TRUE(test.running());
}

TEST_F(LinkTestMachine, ModbusPollsOnlyOnceConnectedAndJudgesTheResponses) {
    test.PrepareLinkTest(TestKind::tkModbusTcp);
    test.setStation(1);
    test.btStartClick("10.0.0.9", 1502);
    EXPECT_EQ(tcp.calls, (std::vector<std::string>{"close", "open 10.0.0.9:1502"}));
    test.onTcpConnecting();
    EXPECT_EQ(view.lamp, ConnectionLamp::Connecting);
    timers.advance(2000);
    EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
    tcp.connected = true;
    test.onTcpConnected();
    EXPECT_EQ(view.lamp, ConnectionLamp::Connected);
    timers.advance(500);
    ASSERT_EQ(tcp.sent.size(), 1u);
    EXPECT_EQ(tcp.sent[0],
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}));
    test.onTcpData(kGoodModbus);
    timers.advance(500);
    test.onTcpData(kException);
    timers.advance(500);
    test.onTcpData(Bytes(150, 0x00)); // more than 100 waiting: dropped, bad
    timers.advance(500);
    EXPECT_EQ(counts(), Counts(4, 1, 2, 2));
    EXPECT_TRUE(boxes.shown.empty());
}

// TCP is a stream: an answer may arrive in pieces, and is judged once its header's length
// is in. A piece still short when the next request goes out is no answer.
TEST_F(LinkTestMachine, ModbusAnswersInPiecesAreJudgedWhole) {
    const auto piece = [](std::size_t from, std::size_t to) {
        return Bytes(kGoodModbus.begin() + from, kGoodModbus.begin() + to);
    };
    const std::size_t n = kGoodModbus.size();
    startModbusConnected();
    for (const std::size_t cut : {std::size_t{1}, std::size_t{5}, std::size_t{6}, n - 1}) {
        SCOPED_TRACE(cut);
        timers.advance(500);
        const LinkTestCounters before = test.counters();
        test.onTcpData(piece(0, cut));
        EXPECT_EQ(test.counters().okCount, before.okCount); // not yet judged
        test.onTcpData(piece(cut, n));
        EXPECT_EQ(test.counters().okCount, before.okCount + 1);
        EXPECT_EQ(test.counters().checksumErrorCount, 0);
    }
    timers.advance(500);
    test.onTcpData(piece(0, 7)); // then the controller goes quiet
    timers.advance(500);
    test.onTcpData(piece(7, n)); // the rest, after the next request: not an answer
    timers.advance(500);
    EXPECT_EQ(counts(), Counts(7, 4, 2, 1));

    // A header announcing more than an answer can hold is judged at once.
    Bytes huge = piece(0, 8);
    huge[4] = 0x01;
    test.onTcpData(huge);
    EXPECT_EQ(counts(), Counts(7, 4, 2, 2));
}

// One read may hold a whole answer and more. The first whole answer is the answer to the
// request under way; what follows counts nothing for it, and does not spoil the next answer.
TEST_F(LinkTestMachine, ModbusAnswersGluedInOneReadCountOncePerRequest) {
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const auto cut = [](const Bytes& bytes, std::size_t from, std::size_t to) {
        return Bytes(bytes.begin() + static_cast<long>(from),
                     bytes.begin() + static_cast<long>(std::min(to, bytes.size())));
    };
    const std::size_t n = kGoodModbus.size();
    struct Case {
        const char* name;
        std::vector<Bytes> reads; // between the first request and the second
        int ok;
        int checksum;
    };
    const Case cases[] = {
        {"a copy of itself", {join({kGoodModbus, kGoodModbus})}, 1, 0},
        {"the first 5 bytes of another", {join({kGoodModbus, cut(kGoodModbus, 0, 5)})}, 1, 0},
        {"those 5 bytes, then the rest alone",
         {join({kGoodModbus, cut(kGoodModbus, 0, 5)}), cut(kGoodModbus, 5, n)},
         1,
         0},
        {"four copies, more than 100 bytes",
         {join({kGoodModbus, kGoodModbus, kGoodModbus, kGoodModbus})},
         1,
         0},
        {"a piece, then its rest with a copy behind it",
         {cut(kGoodModbus, 0, 10), join({cut(kGoodModbus, 10, n), kGoodModbus})},
         1,
         0},
        {"an exception response", {join({kGoodModbus, kException})}, 1, 0},
        {"behind an exception response", {join({kException, kGoodModbus})}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startModbusConnected();
        timers.advance(500);
        for (const Bytes& read : c.reads)
            test.onTcpData(read);
        timers.advance(500);
        EXPECT_EQ(counts(), Counts(2, c.ok, 1 - c.ok, c.checksum));
        // Nothing left behind spoils the next answer.
        test.onTcpData(kGoodModbus);
        timers.advance(500);
        EXPECT_EQ(counts(), Counts(3, c.ok + 1, 1 - c.ok, c.checksum));
        test.stop();
    }

    // A late answer glued to the answer of the next request: one OK for that request.
    startModbusConnected();
    timers.advance(1000);
    test.onTcpData(join({kGoodModbus, kGoodModbus}));
    timers.advance(500);
    EXPECT_EQ(counts(), Counts(3, 1, 1, 0));

    // After Stop nothing counts, glued or not.
    test.btStartClick("127.0.0.1", 502);
    test.onTcpData(join({kGoodModbus, kGoodModbus}));
    EXPECT_EQ(counts(), Counts(3, 1, 1, 0));
}

TEST_F(LinkTestMachine, AnAnswerForAnotherUnitIsBad) {
    startModbusConnected();
    test.setStation(2);
    timers.advance(500);
    test.onTcpData(kGoodModbus); // unit 1
    timers.advance(500);
    EXPECT_EQ(counts(), Counts(2, 0, 1, 1));
}

TEST_F(LinkTestMachine, ARefusedConnectShowsTheErrorAndCountsNothing) {
    test.PrepareLinkTest(TestKind::tkModbusTcp);
    test.btStartClick("127.0.0.1", 502);
    test.onTcpConnecting();
    test.onTcpError(111, "Connection refused");
    EXPECT_EQ(test.state(), LinkTestState::Failed);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, BoxKind::Plain);
    EXPECT_EQ(boxes.shown[0].text, "Tcp error:111 (Connection refused)");
    timers.advance(10000);
    EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
    EXPECT_TRUE(view.running); // still "Stop" until the technician stops it
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// A slip costs one message: the text that does not resolve is named once, and the run sends
// nothing until it is stopped. The Orvek test looks its address up itself, the Modbus/TCP
// connect fails at once.
TEST_F(LinkTestMachine, AnAddressThatDoesNotResolveIsShownOnceAndTheRunWaitsForStop) {
    tcp.failOpen = std::string("Host not found: plc7.invalid");
    for (const TestKind kind : {TestKind::tkModbusTcp, TestKind::tkOrvekProtocol}) {
        SCOPED_TRACE(static_cast<int>(kind));
        boxes.shown.clear();
        test.PrepareLinkTest(kind);
        test.btStartClick("plc7.invalid", 502);
        EXPECT_EQ(test.state(), LinkTestState::Failed);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, BoxKind::Error);
        EXPECT_EQ(boxes.shown[0].text, "Host not found: plc7.invalid");
        EXPECT_FALSE(timers.isRunning(LinkTest::ConnectTimer)); // no time-out box after it
        timers.advance(2 * LinkTest::ConnectTimeoutMs);
        EXPECT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(udp.sent.empty());
        test.onDatagram(BytesOf(kGoodReply));
        EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
        EXPECT_TRUE(view.running);
        test.btStartClick("plc7.invalid", 502);
        EXPECT_FALSE(test.running());
        EXPECT_FALSE(view.running);
    }
    EXPECT_EQ(lookup.asked, std::vector<std::string>{"plc7.invalid"});
}

// A reset ends the connection with its error, then its disconnect; an orderly close with the
// disconnect alone.
TEST_F(LinkTestMachine, AResetIsShownAndEndsTheConnectionAnOrderlyCloseOnlyEndsIt) {
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        boxes.shown.clear();
        startModbusConnected();
        timers.advance(500);
        test.onTcpData(kGoodModbus);
        if (reset)
            test.onTcpError(104, "Connection reset by peer");
        test.onTcpDisconnected();
        tcp.connected = false;
        EXPECT_EQ(view.lamp, ConnectionLamp::Disconnected);
        timers.advance(1000);
        EXPECT_EQ(counts(), Counts(3, 1, 1, 0));
        EXPECT_TRUE(view.running);
        if (reset) {
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].kind, BoxKind::Plain);
            EXPECT_EQ(boxes.shown[0].text, "Tcp error:104 (Connection reset by peer)");
        } else {
            EXPECT_TRUE(boxes.shown.empty());
        }
        test.stop();
    }
}

TEST_F(LinkTestMachine, AConnectThatNeverCompletesIsGivenUp) {
    test.PrepareLinkTest(TestKind::tkModbusTcp);
    test.btStartClick("127.0.0.1", 502);
    test.onTcpConnecting();
    timers.advance(LinkTest::ConnectTimeoutMs - 1);
    EXPECT_TRUE(boxes.shown.empty());
    timers.advance(1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Tcp error:110 (Connection timed out)");
    EXPECT_EQ(tcp.calls.back(), "close");
    test.onTcpConnected(); // too late
    timers.advance(2000);
    EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
}

TEST_F(LinkTestMachine, AfterTheServerClosesTheTicksCountButSendNothing) {
    startModbusConnected();
    timers.advance(500);
    test.onTcpDisconnected();
    tcp.connected = false;
    EXPECT_EQ(view.lamp, ConnectionLamp::Disconnected);
    test.onTcpData(kGoodModbus);
    timers.advance(1000);
    EXPECT_EQ(counts(), Counts(3, 0, 2, 0));
    EXPECT_EQ(tcp.sent.size(), 1u);
}

TEST_F(LinkTestMachine, EventsInTheWrongStateAreIgnored) {
    // Idle: nothing counts, nothing is sent, no box.
    test.PrepareLinkTest(TestKind::tkOrvekProtocol);
    test.onTimer(LinkTest::TimerUDP);
    test.onTimer(LinkTest::ConnectTimer);
    test.onDatagram(BytesOf(kGoodReply));
    test.onTcpConnecting();
    test.onTcpConnected();
    test.onTcpDisconnected();
    test.onTcpError(104, "Connection reset by peer");
    test.onTcpData(kGoodModbus);
    EXPECT_EQ(test.state(), LinkTestState::Idle);
    EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
    EXPECT_TRUE(udp.sent.empty());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(view.lamp, ConnectionLamp::None);

    // Orvek over UDP: connection events and stream data do not belong to it.
    startOrvek();
    timers.advance(500);
    test.onTcpData(kGoodModbus);
    test.onTcpConnected();
    test.onTcpError(111, "Connection refused");
    EXPECT_EQ(test.state(), LinkTestState::Polling);
    timers.advance(500);
    EXPECT_EQ(counts(), Counts(2, 0, 1, 0));
    test.stop();

    // Modbus/TCP, connecting: no ticks, datagrams and data are not answers.
    test.PrepareLinkTest(TestKind::tkModbusTcp);
    test.btStartClick("127.0.0.1", 502);
    test.onTimer(LinkTest::TimerUDP);
    test.onDatagram(BytesOf(kGoodReply));
    test.onTcpData(kGoodModbus);
    test.onTcpDisconnected();
    EXPECT_EQ(test.state(), LinkTestState::Connecting);
    EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
}

TEST_F(LinkTestMachine, PrepareStopsARunAndZeroesTheCounters) {
    startModbusConnected();
    timers.advance(1000);
    test.PrepareLinkTest(TestKind::tkOrvekProtocol);
    EXPECT_FALSE(test.running());
    EXPECT_EQ(tcp.calls.back(), "close");
    EXPECT_FALSE(timers.isRunning(LinkTest::TimerUDP));
    EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
}

} // namespace
