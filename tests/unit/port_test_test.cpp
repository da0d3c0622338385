#include "controller_test_host.h"
#include "core/controller_test/port_test.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace velna;
using test::Bytes;
using test::BytesOf;
using test::kGoodReply;

// The exact frame expected on the wire after start, enclosed by the STX and ETX control bytes.
const Bytes kRequest = BytesOf("\x02"
                               "01460AR00001"
                               "81"
                               "\x03");

// Keeps only the last counters and running state that PortTest pushed, so counts() can compare
// them with the live counters.
class RecordingView : public PortTestView {
public:
    PortTestCounters shown;
    bool running = false;
    void showCounters(const PortTestCounters& counters) override { shown = counters; }
    void showRunning(bool r) override { running = r; }
};

// The argument order follows the aggregate: total messages, good answers, errors, then checksum
// errors.
PortTestCounters Counts(int messages, int ok, int errors, int checksum) {
    return {messages, ok, errors, checksum};
}

Bytes Piece(const std::string& text, std::size_t from, std::size_t length) {
    return BytesOf(text.substr(from, length));
}

class PortTestMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this hook, advancing the virtual timers would fire nothing and no cycle would
        // ever end.
        timers.onTick = [this](int id) { test.onTimer(id); };
    }
    void start() { test.bt_controlClick("COM2"); }
    // The window shows the counters at each cycle.
    PortTestCounters counts() {
        EXPECT_EQ(view.shown, test.counters());
        return test.counters();
    }

    test::VirtualTimers timers;
    test::RecordingSerial serial;
    test::RecordingBoxes boxes;
    RecordingView view;
    // Declared after its doubles so they already exist when PortTest is built from them; the
    // timers object fills both of its timer arguments.
    PortTest test{serial, timers, timers, boxes, view};
};

TEST_F(PortTestMachine, StartOpensThePortPausesAndSendsTheFirstRequestAtOnce) {
    start();
    EXPECT_EQ(serial.calls, (std::vector<std::string>{"open COM2"}));
    EXPECT_EQ(timers.paused, PortTest::OpenPauseMs);
    ASSERT_EQ(serial.written.size(), 1u);
    EXPECT_EQ(serial.written[0], kRequest);
    EXPECT_TRUE(view.running);
}

// Four cycles of 200 with no reply: each cycle ends as one message and one error, and the five
// writes are the start request plus one per cycle.
TEST_F(PortTestMachine, WithoutAnswersNCyclesCountNMessagesAndNErrors) {
    start();
    timers.advance(4 * 200);
    EXPECT_EQ(counts(), Counts(4, 0, 4, 0));
    EXPECT_EQ(serial.written.size(), 5u);
}

// Three cycles, each completed by a 49-byte reply: whole, then 20 + 29, then 1 + 47 + 1;
// assembled() shows the partial length between pieces.
TEST_F(PortTestMachine, AnswersInOneOrTwoPiecesCountAsOk) {
    start();
    test.onSerialDelivery(BytesOf(kGoodReply));
    timers.advance(200);
    test.onSerialDelivery(Piece(kGoodReply, 0, 20));
    EXPECT_EQ(test.assembled(), 20u);
    test.onSerialDelivery(Piece(kGoodReply, 20, 29));
    timers.advance(200);
    test.onSerialDelivery(Piece(kGoodReply, 0, 1));
    test.onSerialDelivery(Piece(kGoodReply, 1, 47));
    test.onSerialDelivery(Piece(kGoodReply, 48, 1));
    timers.advance(200);
    EXPECT_EQ(counts(), Counts(3, 3, 0, 0));
}

// A 50-byte piece is discarded outright, and a second 30-byte piece is discarded because 30 + 30
// exceeds the 49-byte reply, leaving the first 30 for the final 19 to complete.
TEST_F(PortTestMachine, OverlongAndOverfillingPiecesAreDropped) {
    start();
    test.onSerialDelivery(BytesOf(kGoodReply + "\x03")); // 50 bytes
    EXPECT_EQ(test.assembled(), 0u);
    test.onSerialDelivery(Piece(kGoodReply, 0, 30));
    test.onSerialDelivery(Piece(kGoodReply, 0, 30)); // would hold 60: dropped
    EXPECT_EQ(test.assembled(), 30u);
    test.onSerialDelivery(Piece(kGoodReply, 30, 19));
    timers.advance(200);
    EXPECT_EQ(counts(), Counts(1, 1, 0, 0));
}

// The lone byte makes the first cycle an error; the next three cycles each get a clean two-piece
// reply, giving 4 messages, 3 ok and 1 error.
TEST_F(PortTestMachine, AStrayFragmentDoesNotSpoilTheAnswersAfterTheNextRequest) {
    start();
    test.onSerialDelivery(BytesOf("\x15")); // one byte of noise
    timers.advance(200);
    for (int i = 0; i < 3; ++i) {
        test.onSerialDelivery(Piece(kGoodReply, 0, 20));
        test.onSerialDelivery(Piece(kGoodReply, 20, 29));
        timers.advance(200);
    }
    EXPECT_EQ(counts(), Counts(4, 3, 1, 0));
}

// The lower-case reply adds to both errors and checksum errors, while the error-code reply adds
// only to errors, hence 2 errors and 1 checksum error.
TEST_F(PortTestMachine, BadChecksumAndErrorCodeAreNoGoodAnswer) {
    start();
    test.onSerialDelivery(BytesOf(test::kLowerCaseReply));
    timers.advance(200);
    test.onSerialDelivery(BytesOf(test::kErrorCodeReply));
    timers.advance(200);
    EXPECT_EQ(counts(), Counts(2, 0, 2, 1));
}

// The open failure text is shown once as an error box, yet the cycle still runs, writing nothing
// and counting each of the three cycles as an error.
TEST_F(PortTestMachine, APortThatWillNotOpenIsReportedAndEveryCycleCountsAnError) {
    serial.failOpen = std::string("Error opening serial port");
    start();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes.shown[0].text, "Error opening serial port");
    timers.advance(3 * 200);
    EXPECT_EQ(counts(), Counts(3, 0, 3, 0));
    EXPECT_TRUE(serial.written.empty());
}

TEST_F(PortTestMachine, StopAndExitCloseThePortAndEndTheCycle) {
    // The second pass expects the same counts as the first, so each start begins counting again
    // from zero.
    for (bool viaExit : {false, true}) {
        serial.calls.clear();
        start();
        timers.advance(200);
        if (viaExit)
            test.stop();
        else
            test.bt_controlClick("COM2");
        EXPECT_EQ(serial.calls.back(), "close");
        EXPECT_FALSE(view.running);
        EXPECT_FALSE(timers.isRunning(PortTest::cycle_timer));
        // After stopping, neither a reply nor a cycle tick changes the counts.
        test.onSerialDelivery(BytesOf(kGoodReply));
        test.onTimer(PortTest::cycle_timer);
        EXPECT_EQ(counts(), Counts(1, 0, 1, 0));
    }
    // The calls were cleared before the second pass, so exactly one close shows that stop did
    // nothing while idle.
    test.stop(); // not running: nothing to close
    EXPECT_EQ(serial.calls.back(), "close");
    EXPECT_EQ(std::count(serial.calls.begin(), serial.calls.end(), "close"), 1);
}

TEST_F(PortTestMachine, EventsInTheWrongStateAreIgnored) {
    test.onTimer(PortTest::cycle_timer);
    test.onSerialDelivery(BytesOf(kGoodReply));
    EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
    EXPECT_FALSE(test.answered());
    EXPECT_TRUE(serial.written.empty());
    start();
    // Only PortTest::cycle_timer drives a cycle; any other id leaves the counters unchanged.
    test.onTimer(7); // not this test's timer
    EXPECT_EQ(counts(), Counts(0, 0, 0, 0));
}

// The two cycles leave one checksum error, which survives FormActivate while the other three
// counters return to zero.
TEST_F(PortTestMachine, EachActivationOfTheWindowZeroesAllButTheChecksumErrors) {
    start();
    test.onSerialDelivery(BytesOf(test::kLowerCaseReply));
    timers.advance(400);
    test.stop();
    test.FormActivate();
    EXPECT_EQ(counts(), Counts(0, 0, 0, 1));
}

} // namespace
