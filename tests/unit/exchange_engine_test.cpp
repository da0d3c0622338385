/*
 * Drives ExchangeEngine through a scripted TestHost and checks the timed log of actions the engine
 * asks of that host. The host has a virtual clock, and it delivers scheduled datagrams, serial
 * deliveries, timer ticks and message-box closings. Helpers build replies, serial frames and write
 * requests byte by byte. The fixture wires one host, one module table and one engine with fixed
 * request tags, and its start helpers set the host's medium before pressing the scan button. Tests
 * schedule their events before the start call, because a start that opens a window runs the clock
 * until that window closes; runFor and runUntil then run it further.
 */
#include "core/scan/exchange_engine.h"
#include "exchange_test_host.h"

#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace velna {
namespace {

using test::FixedTags;
using test::TestHost;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

// A LAN scan's discover goes out after the two releases and their 100 ms pauses.
constexpr TestHost::Time ScanStart = 200;

// Hex text of the first request of a scan or read, as the host logs it. With FixedTags it is the
// same in every test, and the request-tag test reads its fourth and fifth bytes to see the tag.
const std::string Discover = "09 56 4f 34 12 2a 00 2a 00";
// The first six bytes of Discover: the shorter request sent on each retry tick. An Internet read
// sends it to the remote address; a stray timer2 tick during a LAN scan broadcasts it.
const std::string InternetRepeat = "09 56 4f 34 12 2a";
// Written to the port on the first serial read try and on every retry. It shares its first five
// bytes with Discover.
const std::string SerialRead = "09 56 4f 34 12 0c";
// The release broadcast before any module has been acknowledged in the run: the release command
// byte followed by seven zeros. A later release carries the last acknowledgement in their place.
const std::string FirstRelease = "13 00 00 00 00 00 00 00";

// Uses only the low 24 bits of n, so tests keep n small and distinct. For example, MacOf(999)
// gives 00 11 22 00 03 e7 and MacOf(5000) gives 00 11 22 00 13 88.
Mac MacOf(int n) {
    return {0x00,
            0x11,
            0x22,
            static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
}

// A configuration reply in the basic layout: key 0, the module at 192.168.1.10 with the
// password "abc" scrambled under that key and the default mask.
Bytes BasicReply(const Mac& mac) {
    // The tests expect a UDP reply to be taken only when it is exactly this long; 542 or 544 bytes
    // are dropped.
    Bytes d(543, 0);
    // The command byte of a configuration reply. The flood test rewrites this value away so that
    // random garbage never looks like a reply.
    d[0] = 0x0A;
    // The module record starts at byte 5, after the header. In the basic layout its MAC sits at
    // record offset 0, its IP at 6 and its password at 52.
    std::copy(mac.begin(), mac.end(), d.begin() + 5);
    // A test that needs another listed address overwrites these four bytes, as ReplyListedAt and
    // the one-MAC-two-records test do.
    const Bytes ip{192, 168, 1, 10};
    std::copy(ip.begin(), ip.end(), d.begin() + 11);
    // The password bytes as the module sends them; the descramble test expects them to come back
    // as 'a', 'b', 'c' and five zeros.
    const Bytes scrambled{0x8D, 0xCA, 0x07, 0x20, 0xEC, 0xA8, 0x64, 0x20};
    std::copy(scrambled.begin(), scrambled.end(), d.begin() + 57);
    return d;
}

// An extended reply: mark, model code 75, the given extension version, the MAC at record
// offset 6 and the Modbus port 8080 at record offset 74.
Bytes ExtendedReply(const Mac& mac, uint8_t extensionVersion) {
    // Same length and command byte as a basic reply, but the record uses the extended layout, so
    // the MAC moves to byte 11.
    Bytes d(543, 0);
    d[0] = 0x0A;
    // Record offsets 0 to 3 hold the mark, offset 4 the model code and offset 5 the extension
    // version. The engine reads the version to decide how it handles the Modbus port.
    const Bytes head{0x58, 0x76, 0x33, 0x96, 75, extensionVersion};
    std::copy(head.begin(), head.end(), d.begin() + 5);
    std::copy(mac.begin(), mac.end(), d.begin() + 11);
    // The port is stored big-endian: 0x1F * 256 + 0x90 = 8080. The parameterised test expects
    // version 10 to be stored as 502 and version 11 to keep 8080.
    d[5 + 74] = 0x1F;
    d[5 + 75] = 0x90;
    return d;
}

// The acknowledgement the engine sends for a listed module: 11, the MAC, then the station number's
// low byte.
std::string StationAck(const Mac& mac, int station) {
    // Station 1000 truncates to one byte, 0xe8, as the thousand-module test pins down.
    return "11 " + test::Hex(mac) + " " + test::Hex(std::array{static_cast<uint8_t>(station)});
}

// A serial frame: the bytes and their checksum.
Bytes Frame(Bytes body) {
    // The checksum makes all bytes of the frame sum to zero modulo 256. For example, {0x0C, 0x01}
    // sums to 0x0D and gets 0xF3.
    uint8_t sum = 0;
    for (uint8_t b : body)
        sum = static_cast<uint8_t>(sum + b);
    // When the body already sums to zero, 0x100 cast to uint8_t is 0, so the appended byte is 0.
    body.push_back(static_cast<uint8_t>(0x100 - sum));
    return body;
}

// The serial module's configuration frame, its password "abc" bit-inverted.
Bytes SerialReply(const Mac& mac) {
    // The record offsets of a basic reply, but with no IP and the password stored bit-inverted.
    // Frame appends a checksum, so the delivery is 544 bytes.
    Bytes d(543, 0);
    d[0] = 0x0A;
    std::copy(mac.begin(), mac.end(), d.begin() + 5);
    const Bytes inverted{0x9E, 0x9D, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(inverted.begin(), inverted.end(), d.begin() + 57);
    // Without this checksum the engine ignores the frame, as the wrong-checksum test shows.
    return Frame(d);
}

// The log lines without their time stamps, from line `from` on.
std::vector<std::string> Actions(const std::vector<std::string>& log, std::size_t from = 0) {
    // Drops everything up to the first space, which is the "@time" stamp the host puts first.
    std::vector<std::string> out;
    for (std::size_t i = from; i < log.size(); ++i)
        out.push_back(log[i].substr(log[i].find(' ') + 1));
    return out;
}

// Each test gets a fresh host, table and engine. The start helpers set the medium first, because
// the same scan button starts a scan, an Internet read or a serial read depending on it.
class ExchangeEngineTest : public ::testing::Test {
protected:
    // The host needs the engine to deliver scheduled datagrams, serial bytes, timer ticks and box
    // closings to it.
    ExchangeEngineTest() { host.engine = &engine; }

    // A LAN scan whose scan window stays up until the engine closes it.
    void lanScan() {
        // bt_scanClick picks its exchange from the host's medium, so the medium must be set before
        // the click.
        host.media = AttachedMedia::Lan;
        // Port text "111" and no COM port. The call returns only after the scan window has closed
        // at 8200 ms.
        engine.bt_scanClick("111", "");
    }
    // The default address is typed with leading zeros. The log shows the engine normalising it to
    // 192.168.1.10.
    void internetRead(std::string_view address = "192.168.001.010",
                      std::string_view port = "5000") {
        host.media = AttachedMedia::Internet;
        // The address check runs on leaving the field, so it must happen before the scan button; a
        // failed check stops the read (see the address-check test).
        engine.ed_ipExit(address);
        engine.bt_scanClick(port, "");
    }
    // Default port for the serial helpers. The write test reads at "COM2" to show that a later
    // serial write reopens whatever port the last read used.
    void serialRead(std::string_view com = "COM3") {
        host.media = AttachedMedia::Rs232;
        engine.bt_scanClick("111", com);
    }

    // Declared before engine on purpose. Members are built in declaration order, and the engine's
    // constructor takes host.services(), *table and &tags, so those must already exist.
    TestHost host;
    FixedTags tags;
    // Held by pointer so the engine keeps a reference to one table for the whole test, while tests
    // still read and clear it through table.
    std::unique_ptr<ModuleTable> table = std::make_unique<ModuleTable>();
    // The engine gets fixed tags, so request bytes and log lines are repeatable; the
    // RequestTagSeed test builds an engine without them.
    ExchangeEngine engine{host.services(), *table, ProtocolSettings{}, &tags};
};

// --- Timing -----------------------------------------------------------------------------------

TEST_F(ExchangeEngineTest, lanScanNobodyAnswersDiscoversAtZeroTwoFourSixAndClosesAtEight) {
    // Timeline: two releases with 100 ms pauses, then the first discover at 200 with timer1 at 400
    // ms. Discovers repeat every 2000 ms (five ticks) and the window closes at 8200, 8000 ms after
    // the first.
    lanScan();
    EXPECT_THAT(host.log,
                ElementsAre("@0 properties disabled", "@0 broadcast " + FirstRelease,
                            "@0 pause 100", "@100 broadcast " + FirstRelease, "@100 pause 100",
                            "@200 broadcast " + Discover, "@200 start timer1 400", "@200 open scan",
                            "@2200 broadcast " + Discover, "@4200 broadcast " + Discover,
                            "@6200 broadcast " + Discover, "@8200 stop timer1", "@8200 close scan",
                            "@8200 warning No ORVEK Ethernet Module found !!"));
    EXPECT_EQ(engine.scanTicks(), 200);
    // A LAN scan leaves a release owed, so exit will broadcast one, as the release tests show.
    EXPECT_TRUE(engine.releasePending());
    // The state stays usScanning after the window closes, which is why a late reply is still
    // listed (see lanScanThatEnded...).
    EXPECT_EQ(engine.udpState(), UdpState::usScanning);
}

TEST_F(ExchangeEngineTest, internetReadWithoutAnswerRepeatsEveryHalfSecondAndFailsAtFiveAndAHalf) {
    // Timer2 ticks every 500 ms. Ticks 1 to 10, at 500 to 5000 ms, each send the short repeat, and
    // tick 11 at 5500 ms gives up.
    internetRead();
    std::vector<std::string> expected{"@0 address 192.168.1.10",
                                      "@0 properties disabled",
                                      "@0 send 192.168.1.10:5000 " + Discover,
                                      "@0 start timer2 500",
                                      "@0 retry 0",
                                      "@0 retry controls hidden",
                                      "@0 caption Configuration thru. Internet",
                                      "@0 open connect",
                                      "@500 retry controls shown"};
    for (int k = 1; k <= 10; ++k) {
        const std::string at = "@" + std::to_string(500 * k) + " ";
        expected.push_back(at + "retry " + std::to_string(k));
        expected.push_back(at + "send 192.168.1.10:5000 " + InternetRepeat);
    }
    // The failure order is fixed: the window closes before the timer stops and before the warning
    // is shown.
    for (const char* tail : {"close connect", "stop timer2", "warning Connect Failed !!"})
        expected.push_back(std::string("@5500 ") + tail);
    // The caption goes back to the serial wording once the Internet read fails.
    expected.push_back("@5500 caption Configuration Via RS232");
    EXPECT_THAT(host.log, ElementsAreArray(expected));
    // Ten repeats plus the failing tick make 11.
    EXPECT_EQ(engine.retryCount(), 11);
    // A failed Internet read leaves the state at usScanning, so a reply that comes later is still
    // taken (see lateInternetReplyAfterConnectFailed).
    EXPECT_EQ(engine.udpState(), UdpState::usScanning);
}

TEST_F(ExchangeEngineTest, serialReadWithoutAnswerRepeatsEveryHalfSecondAndFailsAtFiveAndAHalf) {
    // The same 500 ms retry scheme as the Internet read, shifted by the 100 ms pause after opening
    // the port. So repeats fall at 600 to 5100 ms and the failure at 5600 ms.
    serialRead();
    std::vector<std::string> expected{"@0 serial open COM3",
                                      "@0 pause 100",
                                      "@100 serial write " + SerialRead,
                                      "@100 start timer2 500",
                                      "@100 retry 0",
                                      "@100 retry controls hidden",
                                      "@100 open connect",
                                      "@600 retry controls shown"};
    for (int k = 1; k <= 10; ++k) {
        const std::string at = "@" + std::to_string(100 + 500 * k) + " ";
        expected.push_back(at + "retry " + std::to_string(k));
        expected.push_back(at + "serial write " + SerialRead);
    }
    // On failure the serial read also closes its port, between stopping the timer and showing the
    // warning.
    for (const char* tail :
         {"close connect", "stop timer2", "serial close", "warning Connect Failed !!"})
        expected.push_back(std::string("@5600 ") + tail);
    EXPECT_THAT(host.log, ElementsAreArray(expected));
    // The serial state stays ssReading after the failure; the media-change test shows that the
    // port is closed later when another medium is chosen.
    EXPECT_EQ(engine.serialState(), SerialState::ssReading);
    // A serial read puts nothing on the network, so no release is owed.
    EXPECT_FALSE(engine.releasePending());
}

TEST_F(ExchangeEngineTest, lateInternetReplyAfterConnectFailedIsStillListed) {
    // The read fails at 5500 ms. The reply is scheduled at 6000 ms, after the failure, and mark
    // skips everything logged up to then.
    internetRead();
    const std::size_t mark = host.log.size();
    host.datagramAt(6000, BasicReply(MacOf(7)));
    host.runFor(1000);
    // A late reply is still acknowledged to the remote address with station 1 and listed. The 500
    // ms pause follows the acknowledgement, as it does in a read that succeeds.
    EXPECT_THAT(Actions(host.log, mark),
                ElementsAre("send 192.168.1.10:5000 " + StationAck(MacOf(7), 1), "pause 500"));
    EXPECT_EQ(table->moduleCount, 1);
    EXPECT_EQ(host.rowMacs.at(0), MacOf(7));
    // Taking the reply ends the read, so the state drops to usIdle.
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

TEST_F(ExchangeEngineTest, lanScanThatEndedStaysScanningAndListsLateReplies) {
    lanScan();
    // Scheduled at 9000 ms, after the window closed at 8200, and delivered by runFor.
    host.datagramAt(9000, BasicReply(MacOf(1)));
    host.runFor(2000);
    EXPECT_EQ(engine.udpState(), UdpState::usScanning);
    EXPECT_EQ(table->moduleCount, 1);
    // The acknowledgement goes out by broadcast as in the scan itself; no window reopens and no
    // warning follows.
    EXPECT_EQ(host.log.back(), "@9000 broadcast " + StationAck(MacOf(1), 1));
}

TEST_F(ExchangeEngineTest, stopSearchClosesAtOnceAndTheNextTickEndsTheScanWithoutMessage) {
    // Events for a start call are scheduled before the call, since lanScan returns only after the
    // window is closed.
    host.datagramAt(500, BasicReply(MacOf(1)));
    host.datagramAt(700, BasicReply(MacOf(2)));
    // Button1Click closes the window at once, at 3100 ms. Timer1 keeps its 400 ms grid from 200
    // ms, so the next tick comes at 3400 ms (200 + 8 * 400) and stops it.
    host.at(3100, [&] { engine.Button1Click(); });
    lanScan();
    host.runFor(1000);
    // No "No ... Module found" warning: two modules were listed before the stop.
    EXPECT_THAT(host.only({"close", "stop", "warning", "properties"}),
                ElementsAre("@0 properties disabled", "@3100 close scan", "@3400 stop timer1"));
    EXPECT_EQ(table->moduleCount, 2);
}

TEST_F(ExchangeEngineTest, scanWithOneModuleEnablesPropertiesWhenTheWindowCloses) {
    host.datagramAt(500, BasicReply(MacOf(1)));
    lanScan();
    // Properties are enabled only once the window closes with at least one module listed; with
    // none, the window closes with a warning instead.
    EXPECT_EQ(host.log.back(), "@8200 properties enabled");
}

// --- Replies ----------------------------------------------------------------------------------

TEST_F(ExchangeEngineTest, moduleAnsweringTwiceGetsOneRowAndTheSameStationTwice) {
    // MacOf(1) answers twice. The second answer comes after MacOf(2)'s.
    host.datagramAt(300, BasicReply(MacOf(1)));
    host.datagramAt(400, BasicReply(MacOf(2)));
    host.datagramAt(500, BasicReply(MacOf(1)));
    lanScan();
    // A module that answers again is acknowledged again under its first station number, 1, and not
    // under a new one.
    EXPECT_THAT(host.only({"broadcast 11"}),
                ElementsAre("@300 broadcast " + StationAck(MacOf(1), 1),
                            "@400 broadcast " + StationAck(MacOf(2), 2),
                            "@500 broadcast " + StationAck(MacOf(1), 1)));
    // rowsAdded counts rows drawn by the host, so a repeat answer adds neither a row nor an entry.
    EXPECT_EQ(host.rowsAdded, 2);
    EXPECT_EQ(table->moduleCount, 2);
}

TEST_F(ExchangeEngineTest, newModuleIsStoredWithItsPasswordDescrambled) {
    host.datagramAt(300, BasicReply(MacOf(1)));
    lanScan();
    // The scrambled bytes of BasicReply, stored as clear text.
    const PasswordBytes expected{'a', 'b', 'c', 0, 0, 0, 0, 0};
    EXPECT_EQ(table->moduleRecords[0].password(), expected);
    // A basic reply sets the extended flag of its entry to 0.
    EXPECT_EQ(table->isExtended[0], 0);
}

// One row of the extended-reply table: the version in the reply and the Modbus port the entry
// should hold afterwards.
struct ExtendedCase {
    uint8_t extensionVersion;
    uint16_t storedModbusPort;
};

// Inherits the fixture, so each parameter gets a fresh host and engine.
class ExtendedReplyTest : public ExchangeEngineTest,
                          public ::testing::WithParamInterface<ExtendedCase> {};

TEST_P(ExtendedReplyTest, extendedReplyIsConvertedAndKeptWithItsModbusPortAdjusted) {
    // MacOf(9) keeps the MAC apart from the basic replies used elsewhere.
    host.datagramAt(300, ExtendedReply(MacOf(9), GetParam().extensionVersion));
    lanScan();
    ASSERT_EQ(table->moduleCount, 1);
    EXPECT_EQ(table->moduleRecords[0].macAddress(), MacOf(9));
    EXPECT_EQ(table->moduleRecords[0].modelCode(), 75);
    EXPECT_EQ(table->isExtended[0], 1);
    EXPECT_EQ(table->extensionVersions[0], GetParam().extensionVersion);
    // The stored alias port depends on the version, as the two instantiated rows show: 10 gives
    // 502 and 11 keeps the 8080 from the reply.
    EXPECT_EQ(table->extendedRecords[0].aliasModbusPort(), GetParam().storedModbusPort);
    EXPECT_EQ(host.only({"broadcast 11"}).at(0), "@300 broadcast " + StationAck(MacOf(9), 1));
}

// Two versions, one on each side of the adjustment.
INSTANTIATE_TEST_SUITE_P(Versions, ExtendedReplyTest,
                         ::testing::Values(ExtendedCase{10, 502}, ExtendedCase{11, 8080}));

// The limit is 1000 entries. The 1001st new MAC ends the scan once, and more new MACs during the
// same scan say nothing further.
TEST_F(ExchangeEngineTest, thousandthModuleIsStoredAndTheNextNewOneEndsTheScanOnce) {
    for (int n = 0; n < 1000; ++n)
        host.datagramAt(300, BasicReply(MacOf(n)));
    // The first new MAC beyond the limit comes at 1000 ms. MacOf(5001) at 1100 ms is a second one,
    // and MacOf(7) at 1200 ms is already listed.
    host.datagramAt(1000, BasicReply(MacOf(5000)));
    host.datagramAt(1100, BasicReply(MacOf(5001)));
    host.datagramAt(1200, BasicReply(MacOf(7)));
    std::size_t atOverflow = 0;
    // Records how long the log is just before the overflow, so Actions(host.log, atOverflow) shows
    // only what follows it.
    host.at(999, [&] { atOverflow = host.log.size(); });
    lanScan();
    host.runFor(20000);

    EXPECT_EQ(host.rowsAdded, 1000);
    const std::string lastAck = StationAck(MacOf(999), 1000);
    // Worked number: MacOf(999) gives 00 03 e7, and station 1000 truncates to its low byte 0xe8.
    EXPECT_EQ(lastAck, "11 00 11 22 00 03 e7 e8");
    // The scan ends at once: no release, no discover, no new scan window; the first 1000 stay
    // and a known module is still acknowledged.
    EXPECT_THAT(Actions(host.log, atOverflow),
                ElementsAre("stop timer1", "close scan", "plain Total station exceed 1000 !",
                            "broadcast " + StationAck(MacOf(7), 8)));
    // Only MacOf(5000) raises the box; MacOf(5001) at 1100 ms raises nothing.
    EXPECT_EQ(host.boxesShown["Total station exceed 1000 !"], 1);
    // Ending at the limit opens no second scan window and sends no more discovers.
    EXPECT_EQ(host.only({"open scan"}).size(), 1u);
    EXPECT_EQ(table->moduleCount, 1000);
    // The MAC that crossed the limit is not stored, so FindModuleByMac returns -1.
    EXPECT_EQ(table->FindModuleByMac(MacOf(5000)), -1);
    // The first row is still the first module answered; the list is not cut from the front.
    EXPECT_EQ(host.rowMacs.at(0), MacOf(0));
}

TEST_F(ExchangeEngineTest, newModuleBeyondTheLimitAfterTheScanEndedIsSaidOnceAndScansNothing) {
    // The list is full when the window closes at 8200 ms, and the scan stays usScanning after
    // that.
    for (int n = 0; n < 1000; ++n)
        host.datagramAt(300, BasicReply(MacOf(n)));
    lanScan();
    // Five new MACs after the window closed, at 9000 to 17000 ms, alternating between MacOf(5000)
    // and MacOf(5001).
    for (int k = 0; k < 5; ++k)
        host.datagramAt(9000 + 2000 * k, BasicReply(MacOf(5000 + k % 2)));
    host.runFor(20000);
    // Only the first new MAC after the scan ended gets the plain message. No release, discover or
    // window follows, and the later four get nothing.
    EXPECT_THAT(host.only({"open", "close", "plain", "broadcast 09", "broadcast 13"}),
                ElementsAre("@0 broadcast " + FirstRelease, "@100 broadcast " + FirstRelease,
                            "@200 broadcast " + Discover, "@200 open scan",
                            "@2200 broadcast " + Discover, "@4200 broadcast " + Discover,
                            "@6200 broadcast " + Discover, "@8200 close scan",
                            "@9000 plain Total station exceed 1000 !"));
    EXPECT_EQ(table->moduleCount, 1000);
    // The next scan that meets the limit says so again.
    for (int n = 0; n < 1001; ++n)
        host.datagramAt(host.now + 300, BasicReply(MacOf(n)));
    // A fresh scan meeting 1001 new MACs shows the limit box again, so the count is reset at each
    // scan start.
    lanScan();
    EXPECT_EQ(host.boxesShown["Total station exceed 1000 !"], 2);
}

TEST_F(ExchangeEngineTest, newModulesBeyondTheLimitWhileItsMessageIsOpenOpenNoSecondOne) {
    // The list fills at 300 ms, so every reply from 1000 ms on is beyond the limit.
    for (int n = 0; n < 1000; ++n)
        host.datagramAt(300, BasicReply(MacOf(n)));
    // Fifty new MACs in 1000 to 1049 ms. The box shown at 1000 ms stays open for 100 ms under
    // boxOpenMsByText.
    for (int n = 0; n < 50; ++n)
        host.datagramAt(1000 + n, BasicReply(MacOf(5000 + n)));
    // At 1060 ms, while the box is still open, MacOf(1), which was second to answer and so is
    // station 2, answers again.
    host.datagramAt(1060, BasicReply(MacOf(1)));
    // Keeps every box with this text open for 100 ms of virtual time, so later replies meet an
    // open box.
    host.boxOpenMsByText["Total station exceed 1000 !"] = 100;
    lanScan();
    EXPECT_EQ(host.boxesShown["Total station exceed 1000 !"], 1);
    // mostOpenBoxes counts boxes open at the same time. A value of 1 means no second box was
    // stacked over the first.
    EXPECT_EQ(host.mostOpenBoxes, 1);
    // A known module is still acknowledged behind the box.
    EXPECT_EQ(host.only({"broadcast 11"}).back(), "@1060 broadcast " + StationAck(MacOf(1), 2));
}

// Each cut reply carries its length as its MAC, so any cut reply that got listed would show up in
// rowMacs.
TEST_F(ExchangeEngineTest, onlyAReplyOfExactly543BytesIsAModule) {
    // Cut anywhere, a reply would be listed with what it lacks read as zeros, and a write
    // would carry those zeros to the module; one byte past 543 is no reply either.
    const std::vector<std::size_t> lengths{1, 5, 100, 255, 542, 544, 600};
    TestHost::Time t = 300;
    for (std::size_t length : lengths) {
        // The MAC comes from the length, so every cut reply differs from MacOf(1).
        Bytes cut = BasicReply(MacOf(static_cast<int>(length)));
        // resize both cuts (1 to 542) and pads past 543 with zeros (544, 600).
        cut.resize(length, 0);
        host.datagramAt(t += 50, cut);
    }
    // An empty datagram as well: it must neither be listed nor warned about.
    host.datagramAt(t += 50, Bytes{});
    host.datagramAt(t += 50, BasicReply(MacOf(1)));
    lanScan();
    EXPECT_EQ(table->moduleCount, 1);
    EXPECT_EQ(host.rowMacs.at(0), MacOf(1));
    EXPECT_EQ(host.only({"broadcast 11"}).size(), 1u);
    // gtest builds the streamed message only when the check fails, so front() is called only on a
    // list that is not empty.
    EXPECT_TRUE(host.only({"warning"}).empty()) << host.only({"warning"}).front();
}

// A one-byte reply and a 100-byte cut reply both come during the read. Neither ends it, and the
// retries go on until the whole reply at 1200 ms.
TEST_F(ExchangeEngineTest, anInternetReadGoesOnOverACutReplyAndTakesTheWholeOne) {
    Bytes cut = BasicReply(MacOf(1));
    cut.resize(100);
    // A lone command byte with nothing after it.
    host.datagramAt(300, Bytes{0x0A});
    host.datagramAt(400, cut);
    host.datagramAt(1200, BasicReply(MacOf(1)));
    internetRead();
    // Retries 1 and 2 at 500 and 1000 ms still happen. The acknowledgement at 1200 ms ends the
    // read, and the window closes after the 500 ms pause, at 1700 ms.
    EXPECT_THAT(host.only({"retry controls shown", "retry 1", "retry 2",
                           "send 192.168.1.10:5000 11", "close connect"}),
                ElementsAre("@500 retry controls shown", "@500 retry 1", "@1000 retry 2",
                            "@1200 send 192.168.1.10:5000 " + StationAck(MacOf(1), 1),
                            "@1700 close connect"));
    ASSERT_EQ(table->moduleCount, 1);
    EXPECT_EQ(table->moduleRecords[0].ipAddress(), (Ipv4Address{192, 168, 1, 10}));
}

// The first reply at 1200 ms ends the read. The second module, at 1300 ms, comes after the read
// has gone idle and is neither acknowledged nor listed.
TEST_F(ExchangeEngineTest, internetReadEndsWithTheFirstReplyAndIgnoresASecondModule) {
    host.datagramAt(1200, BasicReply(MacOf(1)));
    host.datagramAt(1300, BasicReply(MacOf(2)));
    // Eight lines: the address, properties, request, timer start, retry 0, the hidden retry
    // controls, caption and window, as listed in the timing test above.
    const std::size_t mark = 8; // after the request and the connect window
    internetRead();
    host.runFor(1000);
    // After the acknowledgement the timer stops before the 500 ms pause; then the window closes,
    // the caption is reset and properties are enabled.
    EXPECT_THAT(
        Actions(host.log, mark),
        ElementsAre("retry controls shown", "retry 1", "send 192.168.1.10:5000 " + InternetRepeat,
                    "retry 2", "send 192.168.1.10:5000 " + InternetRepeat,
                    "send 192.168.1.10:5000 " + StationAck(MacOf(1), 1), "stop timer2", "pause 500",
                    "close connect", "caption Configuration Via RS232", "properties enabled"));
    EXPECT_EQ(table->moduleCount, 1);
    EXPECT_EQ(host.rowMacs.at(0), MacOf(1));
    // After a read ends with a reply the state is usIdle, unlike after a failed read (usScanning),
    // so later replies are dropped.
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

TEST_F(ExchangeEngineTest, cancelDuringInternetReadIgnoresALaterReply) {
    // Cancelled at 1200 ms, between retry 2 and retry 3.
    host.at(1200, [&] { engine.bt1Click(); });
    host.datagramAt(2000, BasicReply(MacOf(1)));
    internetRead();
    host.runFor(2000);
    // A cancel stops the timer and closes the window without a warning, and nothing is
    // acknowledged afterwards.
    EXPECT_THAT(host.only({"close", "stop", "warning", "send 192.168.1.10:5000 11"}),
                ElementsAre("@1200 stop timer2", "@1200 close connect"));
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
    EXPECT_EQ(table->moduleCount, 0);
}

// Cancelling a serial read also closes the port, before the timer stops and the window closes.
TEST_F(ExchangeEngineTest, cancelDuringSerialReadClosesThePort) {
    host.at(700, [&] { engine.bt1Click(); });
    serialRead();
    // The port closes first here, whereas a serial reply closes it last (see the wrong-checksum
    // test).
    EXPECT_THAT(host.only({"close", "stop", "serial close"}),
                ElementsAre("@700 serial close", "@700 stop timer2", "@700 close connect"));
    EXPECT_EQ(engine.serialState(), SerialState::ssIdle);
}

TEST_F(ExchangeEngineTest, closingTheConnectWindowLetsTheRepeatsGoOnToConnectFailed) {
    // The connect window closes at 800 ms, as if the user had closed it.
    host.closeBoxAt(800, EngineWindow::Connect);
    internetRead();
    host.runFor(6000);
    // 11 sends: the first request and ten repeats. Closing the window does not cancel the read.
    EXPECT_EQ(host.only({"send"}).size(), 11u);
    EXPECT_EQ(host.only({"warning"}), std::vector<std::string>{"@5500 warning Connect Failed !!"});
}

// The frame with a bad checksum at 300 ms is dropped as if nothing had come, so the writes at 600
// and 1100 ms still go out.
TEST_F(ExchangeEngineTest, serialFrameWithWrongChecksumIsIgnoredAndACorrectOneEndsTheRead) {
    Bytes bad = SerialReply(MacOf(4));
    // Adding one to the checksum byte makes the frame sum to 1 instead of 0.
    bad.back() = static_cast<uint8_t>(bad.back() + 1);
    host.serialAt(300, bad);
    host.serialAt(1300, SerialReply(MacOf(4)));
    serialRead();
    // The good frame at 1300 ms stops the timer, closes the window and then the port.
    EXPECT_THAT(host.only({"serial", "stop", "close"}),
                ElementsAre("@0 serial open COM3", "@100 serial write " + SerialRead,
                            "@600 serial write " + SerialRead, "@1100 serial write " + SerialRead,
                            "@1300 stop timer2", "@1300 close connect", "@1300 serial close"));
    ASSERT_EQ(table->moduleCount, 1);
    EXPECT_EQ(table->moduleRecords[0].macAddress(), MacOf(4));
    const PasswordBytes expected{'a', 'b', 'c', 0, 0, 0, 0, 0};
    EXPECT_EQ(table->moduleRecords[0].password(), expected);
    EXPECT_EQ(engine.serialState(), SerialState::ssIdle);
}

// The extended module from the LAN scan holds entry 0 first. The serial read that follows lists
// its own module in entry 0 with the extended flag cleared.
TEST_F(ExchangeEngineTest, serialReadAfterAnExtendedLanModuleStoresABasicModule) {
    host.datagramAt(300, ExtendedReply(MacOf(9), 20));
    lanScan();
    // Scheduled relative to now, because lanScan has already moved the clock past 8200 ms.
    host.serialAt(host.now + 300, SerialReply(MacOf(4)));
    serialRead();
    EXPECT_EQ(table->isExtended[0], 0);
    EXPECT_EQ(table->moduleRecords[0].macAddress(), MacOf(4));
}

// Each cut frame sums to zero like a good one, so only its length can tell it apart. The list must
// still be empty after every try.
TEST_F(ExchangeEngineTest, aSerialFrameCutShortIsNoReplyThoughItsBytesSumToZero) {
    host.serialAt(300, SerialReply(MacOf(4)));
    serialRead();
    // Lengths with the checksum: 2, 100 and 543, one short of the full 544.
    for (std::size_t length : {std::size_t{2}, std::size_t{100}, std::size_t{543}}) {
        SCOPED_TRACE(length);
        // The record cut to `length` bytes, with a checksum that makes them sum to 0.
        Bytes body = SerialReply(MacOf(5));
        // Keeps length - 1 record bytes, and Frame adds one checksum byte so the total is length.
        body.resize(length - 1);
        const TestHost::Time t0 = host.now;
        // The first try's pause ends at t0 + 100, so the cut frame at t0 + 300 comes before the
        // repeat at t0 + 600.
        host.serialAt(t0 + 300, Frame(body));
        // Cancels at t0 + 800 so the next pass can start its own read.
        host.at(t0 + 800, [&] { engine.bt1Click(); });
        serialRead();
        EXPECT_EQ(table->moduleCount, 0);
        // The read went on repeating, as if nothing had come.
        EXPECT_EQ(host.only({"serial write"}).back(),
                  "@" + std::to_string(t0 + 600) + " serial write " + SerialRead);
    }
}

// serialArriving marks a span during which bytes are on the line. A tick inside it shows the retry
// but writes nothing, so the request is not sent over an answer still arriving.
TEST_F(ExchangeEngineTest,
       aSerialReplyStillArrivingIsNotRepeatedOverAndAWholeFrameAheadOfMoreIsTaken) {
    // A 544-byte frame at 9600 baud takes 0.62 s: its bytes arrive from 150 ms to 770 ms,
    // over the tick at 600 ms. The module answered an earlier request too, so the delivery
    // holds the frame and more behind it.
    host.serialArriving.push_back({150, 770});
    // One complete frame followed by the first 200 bytes of a second one, all in one delivery.
    Bytes delivery = SerialReply(MacOf(4));
    const Bytes second = SerialReply(MacOf(4));
    delivery.insert(delivery.end(), second.begin(), second.begin() + 200);
    // The delivery at 870 ms, after the line fell silent at 770 ms.
    host.serialAt(870, delivery);
    serialRead();
    // No serial write at 600 ms, though retry 1 is counted then. The read ends at 870 ms on the
    // complete frame, and the trailing bytes are ignored.
    EXPECT_THAT(host.only({"serial write", "retry controls shown", "retry 1", "close connect"}),
                ElementsAre("@100 serial write " + SerialRead, "@600 retry controls shown",
                            "@600 retry 1", "@870 close connect"));
    ASSERT_EQ(table->moduleCount, 1);
    EXPECT_EQ(table->moduleRecords[0].macAddress(), MacOf(4));
}

// Bytes arrive from 5300 to 5920 ms, across the failing tick at 5600 ms. The read waits, and the
// frame at 6020 ms is taken with no warning.
TEST_F(ExchangeEngineTest, aSerialReplyArrivingAtTheRetryLimitIsWaitedForALittle) {
    // Spans the 5600 ms tick at which the read would fail.
    host.serialArriving.push_back({5300, 5920});
    host.serialAt(6020, SerialReply(MacOf(4)));
    serialRead();
    EXPECT_TRUE(host.only({"warning"}).empty());
    ASSERT_EQ(table->moduleCount, 1);
    // A line that never falls silent still ends the read, a second later.
    host.serialArriving.push_back({host.now, host.now + 100000});
    serialRead();
    EXPECT_EQ(host.only({"warning"}).size(), 1u);
    // The read gives up two 500 ms ticks, one second, past the usual 11, so 13 ticks are counted.
    EXPECT_EQ(engine.retryCount(), 13);
}

// 4000 bytes with a valid checksum. Only its length keeps it from being taken.
TEST_F(ExchangeEngineTest, serialDeliveryLongerThanTheReceiveBufferIsDropped) {
    Bytes huge(4000, 0);
    huge[0] = 0x0A;
    // 0x0A + 0xF6 = 0x100, so all 4000 bytes sum to zero modulo 256.
    huge.back() = 0xF6; // a valid checksum: only its length makes it wrong
    host.serialAt(300, huge);
    // An empty delivery after the long one; it must not make the engine take what is left of it.
    host.serialAt(400, Bytes{});
    host.at(500, [&] { engine.bt1Click(); });
    serialRead();
    EXPECT_EQ(table->moduleCount, 0);
}

// --- Scan button failures ---------------------------------------------------------------------

TEST_F(ExchangeEngineTest, internetReadWithAFailedAddressCheckWarnsAndSendsNothing) {
    host.media = AttachedMedia::Internet;
    // Only three parts, so the check fails.
    engine.ed_ipExit("192.168.1");
    engine.bt_scanClick("111", "");
    EXPECT_THAT(Actions(host.log),
                ElementsAre("warning IP error: Usage: X.X.X.X , X=0~255", "focus address"));
    // The failed check is kept as -1, and the scan button reads it.
    EXPECT_EQ(engine.ipParseResult(), -1);
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

TEST_F(ExchangeEngineTest, internetReadWithAPortThatIsNoNumberShowsTheErrorAndOpensNoWindow) {
    // The address passes, but the port text "12a" is not a number.
    internetRead("10.0.0.1", "12a");
    EXPECT_THAT(Actions(host.log), ElementsAre("address 10.0.0.1", "properties disabled",
                                               "error '12a' is not a valid integer value"));
    // The state is already usScanning when the port fails, but no window or timer was opened, and
    // no release is owed.
    EXPECT_EQ(engine.udpState(), UdpState::usScanning);
    EXPECT_FALSE(engine.releasePending());
}

TEST_F(ExchangeEngineTest, internetReadToAHostThatDoesNotResolveStopsAfterTheError) {
    host.unresolvableHosts.insert("10.0.0.1");
    internetRead("10.0.0.1", "111");
    // Skips the address and properties lines. The refused send is reported once, and the read goes
    // no further.
    EXPECT_THAT(Actions(host.log, 2),
                ElementsAre("send refused 10.0.0.1:111", "error Host not found: 10.0.0.1"));
    EXPECT_FALSE(engine.releasePending());
}

// A negative port number is not rejected: "-1" is sent to port 65535, its low 16 bits.
TEST_F(ExchangeEngineTest, negativePortTextGoesToItsLow16Bits) {
    host.at(100, [&] { engine.bt1Click(); });
    // Cancelled at 100 ms; only the first send matters here.
    internetRead("10.0.0.1", "-1");
    EXPECT_EQ(host.only({"send"}).at(0), "@0 send 10.0.0.1:65535 " + Discover);
}

// The open error is shown as an error box, and no window, timer or write follows.
TEST_F(ExchangeEngineTest, serialPortThatDoesNotOpenShowsItsErrorAndOpensNoWindow) {
    host.serialOpenError = "Error opening serial port";
    serialRead("COM6");
    EXPECT_THAT(Actions(host.log),
                ElementsAre("serial open COM6", "error Error opening serial port"));
    EXPECT_EQ(engine.serialState(), SerialState::ssIdle);
}

// --- Request tags --------------------------------------------------------------------------

// With its own tag generator, the engine seeds it from the calendar time at the first request
// of a run: runs at different times start with different tags, runs at the same time with the
// same, whenever the engine was made.
TEST(RequestTagSeed, theFirstTagOfARunFollowsTheCalendarTimeOfItsFirstRequest) {
    // Builds its own host and engine for each call, without FixedTags, so the engine makes its own
    // tag generator.
    const auto firstTag = [](uint64_t madeAt, uint64_t scannedAt) {
        TestHost host;
        host.calendar = madeAt;
        auto table = std::make_unique<ModuleTable>();
        // Built while the host's calendar reads madeAt, to show that the construction time plays
        // no part.
        ExchangeEngine engine(host.services(), *table, ProtocolSettings{});
        host.engine = &engine;
        // Changed before the click, so the first request seeds the generator from scannedAt.
        host.calendar = scannedAt;
        engine.bt_scanClick("111", "");
        // The first three bytes of the discover, up to the tag. The five characters after them are
        // the two tag bytes, as hex with a space between.
        const std::string discover = "broadcast 09 56 4f ";
        for (const std::string& line : Actions(host.log))
            if (line.starts_with(discover))
                return line.substr(discover.size(), 5);
        // Returned only if no discover was logged, so the comparisons below then fail.
        return std::string("no discover");
    };
    // Only a reference calendar value in seconds; the tests shift it by 1 s and by 3600 s.
    const uint64_t noon = 1700000000;
    const std::string atNoon = firstTag(noon, noon);
    // Made an hour earlier but scanning at the same time: same tag.
    EXPECT_EQ(firstTag(noon - 3600, noon), atNoon);
    // One second later at the first request is enough to change the tag.
    EXPECT_NE(firstTag(noon, noon + 1), atNoon);
    EXPECT_NE(firstTag(noon, noon + 3600), atNoon);
}

// --- Release at the end -----------------------------------------------------------------------

TEST_F(ExchangeEngineTest, releaseAfterScanCarriesTheLastAcknowledgement) {
    // Two modules answer, so MacOf(2) at station 2 is the last acknowledgement sent.
    host.datagramAt(300, BasicReply(MacOf(1)));
    host.datagramAt(400, BasicReply(MacOf(2)));
    lanScan();
    const std::size_t mark = host.log.size();
    // bt_exitClick sends the release itself, before the main window closes.
    engine.bt_exitClick();
    // The release is the last acknowledgement with 13 in place of 11, sent twice with a 100 ms
    // pause after each.
    EXPECT_THAT(Actions(host.log, mark),
                ElementsAre("broadcast 13 00 11 22 00 00 02 02", "pause 100",
                            "broadcast 13 00 11 22 00 00 02 02", "pause 100",
                            "main window closed"));
    // Once sent, the release is no longer owed.
    EXPECT_FALSE(engine.releasePending());
}

TEST_F(ExchangeEngineTest, releaseAfterInternetReadGoesToTheRemoteAddressAndPort) {
    host.datagramAt(300, BasicReply(MacOf(1)));
    internetRead();
    const std::size_t mark = host.log.size();
    // FormClose sends the release but does not close the main window.
    engine.FormClose();
    EXPECT_THAT(Actions(host.log, mark),
                ElementsAre("send 192.168.1.10:5000 13 00 11 22 00 00 01 01", "pause 100",
                            "send 192.168.1.10:5000 13 00 11 22 00 00 01 01", "pause 100"));
}

// After a Set MAC broadcast, the release carries the Set MAC's guard bytes and the start of the
// module's MAC.
TEST_F(ExchangeEngineTest, releaseAfterASetMacCarriesItsGuardAndTheModulesMac) {
    lanScan();
    const Bytes setMac{0x1D, 0x5A, 0xA5, 0xC3, 0x3C, 0x00, 0x11, 0x22, 0x33,
                       0x44, 0x55, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF};
    // The state does not matter here; the command is accepted even though the scan before it
    // ended.
    ASSERT_TRUE(engine.StartSetMac(setMac));
    const std::size_t mark = host.log.size();
    engine.FormClose();
    // Release 13 followed by bytes 1 to 7 of the Set MAC command.
    EXPECT_EQ(Actions(host.log, mark).at(0), "broadcast 13 5a a5 c3 3c 00 11 22");
}

TEST_F(ExchangeEngineTest, noReleaseAfterSerialReadsOnly) {
    host.serialAt(300, SerialReply(MacOf(4)));
    serialRead();
    const std::size_t mark = host.log.size();
    // A serial read sends nothing to the network, so exit only closes the main window.
    engine.bt_exitClick();
    EXPECT_THAT(Actions(host.log, mark), ElementsAre("main window closed"));
}

TEST_F(ExchangeEngineTest, firstReleaseOfTheRunCarriesSevenZeroBytes) {
    lanScan();
    EXPECT_EQ(host.log.at(1), "@0 broadcast " + FirstRelease);
}

// --- Unexpected datagrams and the flood -------------------------------------------------------

TEST_F(ExchangeEngineTest, openUnexpectedAckWarningStacksNoSecondBoxAndRepliesAreStillStored) {
    // The warning box stays open from 500 to 2500 ms.
    host.boxOpenMsByText["Not expected ACK command !!"] = 2000;
    host.datagramAt(500, Bytes{0x0C, 0x01});
    host.datagramAt(700, BasicReply(MacOf(1)));
    // An unknown command at 800 ms, while the box is open.
    host.datagramAt(800, Bytes{0x99});
    host.datagramAt(900, BasicReply(MacOf(2)));
    // An empty datagram holds no command at all; a zero byte is one nobody expects.
    host.datagramAt(2900, Bytes{});
    host.datagramAt(3000, Bytes{0x00});
    lanScan();
    // Told once for the scan: what comes after the box closed is not told again.
    EXPECT_THAT(host.only({"warning", "broadcast 11"}),
                ElementsAre("@500 warning Not expected ACK command !!",
                            "@700 broadcast " + StationAck(MacOf(1), 1),
                            "@900 broadcast " + StationAck(MacOf(2), 2)));
    EXPECT_EQ(host.mostOpenBoxes, 1);
    EXPECT_EQ(table->moduleCount, 2);
}

// A faulty module answers every discover with an unknown command, and a stranger keeps
// sending after the scan window closed: the user hears of it once per scan, not per datagram.
TEST_F(ExchangeEngineTest, unexpectedAnswersAreToldOncePerScan) {
    // A module answers each discover round with an unknown command and a stray acknowledgement.
    for (TestHost::Time t : {300, 2300, 4300, 6300}) {
        host.datagramFromAt(t, "10.0.0.5", Bytes{0xEE, 0x01});
        host.datagramFromAt(t + 10, "10.0.0.6", Bytes{0x0C, 0x01});
    }
    // An acknowledgement from a stranger at 9000 ms, after the window closed at 8200 ms.
    host.datagramFromAt(9000, "10.0.0.7", Bytes{0x1E, 0x01});
    host.datagramFromAt(9500, "10.0.0.8", BasicReply(MacOf(1)));
    lanScan();
    // Runs on past the stranger and a late reply at 9500 ms.
    host.runUntil(10000);
    EXPECT_THAT(host.only({"warning Not"}),
                ElementsAre("@300 warning Not expected ACK command !!"));
    EXPECT_EQ(table->moduleCount, 1);
    // The scan after it tells it anew.
    host.datagramFromAt(host.now + 300, "10.0.0.5", Bytes{0xEE, 0x01});
    lanScan();
    EXPECT_EQ(host.only({"warning Not"}).size(), 2u);
}

TEST_F(ExchangeEngineTest, scanEndsBehindAnOpenWarning) {
    // The box stays open until 27000 ms, well past the window's end at 8200 ms.
    host.boxOpenMsByText["Not expected ACK command !!"] = 20000;
    host.datagramAt(7000, Bytes{0x01});
    lanScan();
    // The open box does not hold back the scan's end, which still closes at 8200 ms with its
    // warning.
    EXPECT_THAT(host.only({"warning", "close"}),
                ElementsAre("@7000 warning Not expected ACK command !!", "@8200 close scan",
                            "@8200 warning No ORVEK Ethernet Module found !!"));
}

// Random garbage mixed with 200 good replies in the scan window. Every good reply must be listed
// and acknowledged, and boxes must not pile up.
TEST_F(ExchangeEngineTest, floodOfGarbageDuringAScanLeavesEveryGoodReplyListed) {
    constexpr int Modules = 200;
    constexpr int Garbage = 3000;
    // A fixed seed, so the same flood is replayed every run.
    std::mt19937 random(20261216);
    // Times from the first discover at 200 ms to 8100 ms, inside the window that closes at 8200
    // ms.
    std::uniform_int_distribution<int> when(ScanStart, ScanStart + 7900);
    // Up to 65507 bytes, the largest UDP payload over IPv4.
    std::uniform_int_distribution<std::size_t> length(0, 65507);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n = 0; n < Modules; ++n)
        host.datagramAt(when(random), BasicReply(MacOf(n)));
    for (int g = 0; g < Garbage; ++g) {
        // Drawn before the delivery is scheduled, so the order of draws, and so the flood, stays
        // the same.
        const std::size_t size = length(random);
        const auto seed = static_cast<unsigned>(random());
        // The bytes are made when the datagram arrives, so that only one is alive at a time.
        host.at(when(random), [this, size, seed] {
            std::mt19937 fill(seed);
            // Beyond the longest datagram read, the content does not matter.
            Bytes d(size, 0x5A);
            // Random bytes only in the first 1024, which is all that matters to the engine.
            std::generate_n(d.begin(), std::min<std::size_t>(size, 1024),
                            [&fill] { return static_cast<uint8_t>(fill()); });
            // Changes a leading 0x0A into 0x0B, so a 543-byte garbage datagram can never pass as a
            // reply.
            if (!d.empty() && d[0] == 0x0A)
                d[0] = 0x0B;
            engine.onDatagram(d.data(), d.size(), {10, 0, 0, 1});
        });
    }
    // Every box stays open for 1500 ms, so garbage keeps meeting an open warning.
    host.boxOpenMs = 1500;
    lanScan();
    ASSERT_EQ(table->moduleCount, Modules);
    for (int n = 0; n < Modules; ++n)
        EXPECT_GT(table->FindModuleByMac(MacOf(n)), 0) << n;
    EXPECT_EQ(host.only({"broadcast 11"}).size(), static_cast<std::size_t>(Modules));
    // However much garbage comes, no more than one box is open at a time.
    EXPECT_EQ(host.mostOpenBoxes, 1);
    EXPECT_GE(host.boxesShown["Not expected ACK command !!"], 1);
}

// --- Writes and set commands ------------------------------------------------------------------

Bytes WriteRequest(std::size_t length) {
    // A zero-filled write request with its first three bytes set. Tests use 261 bytes for LAN,
    // serial and most Internet writes, and 357 bytes in one Internet test.
    Bytes d(length, 0);
    d[0] = 0x0B;
    d[1] = 0x34;
    d[2] = 0x12;
    return d;
}

// One outcome of a LAN write: the datagram sent back and the log expected after the write's three
// opening actions.
struct LanWriteCase {
    const char* name;
    // An empty ack means nothing is scheduled, which is the time-out case.
    Bytes ack; // empty: no acknowledgement
    std::vector<std::string> expected;
};

class LanWriteTest : public ExchangeEngineTest,
                     public ::testing::WithParamInterface<LanWriteCase> {};

TEST_P(LanWriteTest, lanWriteEndsOnItsAcknowledgementOrAfterOneSecond) {
    // Started straight from idle, without a scan first.
    ASSERT_TRUE(engine.StartLanWrite(WriteRequest(261)));
    if (!GetParam().ack.empty())
        host.datagramAt(300, GetParam().ack);
    host.runFor(3000);
    // The write opens its update window, broadcasts the request and starts timer1 for a single
    // one-second wait.
    std::vector<std::string> expected{"@0 update open Update Configuration ........",
                                      "@0 broadcast " + test::Hex(WriteRequest(261)),
                                      "@0 start timer1 1000"};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_THAT(host.log, ElementsAreArray(expected));
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LanWriteTest,
    ::testing::Values(
        LanWriteCase{
            "accepted", {0x0C, 0x01}, {"@300 stop timer1", "@300 pause 500", "@800 update close"}},
        LanWriteCase{"refused",
                     {0x0C, 0x00},
                     {"@300 stop timer1", "@300 pause 500", "@800 warning Invalid Write !!",
                      "@800 update close"}},
        LanWriteCase{"unanswered",
                     {},
                     {"@1000 update close", "@1000 stop timer1", "@1000 warning Write fail !!"}},
        // Its result byte never came: it is no acknowledgement, and no refusal.
        LanWriteCase{"cutToItsCommand",
                     {0x0C},
                     {"@1000 update close", "@1000 stop timer1", "@1000 warning Write fail !!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An Internet write goes to port 111 whatever port the read used. It repeats at 500 and 1000 ms
// and fails at 1500 ms.
TEST_F(ExchangeEngineTest, internetWriteRepeatsTwiceToPort111AndFailsAtOneAndAHalfSeconds) {
    host.datagramAt(300, BasicReply(MacOf(1)));
    // The read at port 5000 first lists the module.
    internetRead("10.0.0.5", "5000");
    const std::size_t mark = host.log.size();
    const TestHost::Time t0 = host.now;
    // The address is given explicitly; the read's port 5000 is not reused.
    ASSERT_TRUE(engine.StartInternetWrite(WriteRequest(357), "10.0.0.5"));
    host.runFor(3000);
    // The expected log line for the write request sent to port 111.
    const std::string send = "send 10.0.0.5:111 " + test::Hex(WriteRequest(357));
    const auto at = [t0](int ms, const std::string& action) {
        return "@" + std::to_string(t0 + ms) + " " + action;
    };
    // Only what follows the start of the write is checked.
    EXPECT_THAT(std::vector(host.log.begin() + static_cast<long>(mark), host.log.end()),
                ElementsAre(at(0, send), at(0, "start timer2 500"),
                            at(0, "update open Update Configuration ........"),
                            at(500, "retry controls shown"), at(500, send), at(1000, send),
                            at(1500, "update close"), at(1500, "stop timer2"),
                            at(1500, "warning Updated Failed !!")));
    // The state stays usWriting after the failure, which is why a late acknowledgement can still
    // end the write quietly.
    EXPECT_EQ(engine.udpState(), UdpState::usWriting);
    // The 357-byte request is kept for resending.
    EXPECT_EQ(engine.internetResendLength(), 357u);
}

// A late acknowledgement after "Updated Failed" sets the state to idle and logs nothing, though it
// still redraws the row.
TEST_F(ExchangeEngineTest, lateAcknowledgementOfAnInternetWriteEndsItQuietly) {
    host.datagramAt(300, BasicReply(MacOf(1)));
    internetRead();
    ASSERT_TRUE(engine.StartInternetWrite(WriteRequest(261), "192.168.1.10"));
    host.runFor(2000);
    const std::size_t mark = host.log.size();
    host.datagramAt(host.now + 100, Bytes{0x0C, 0x01});
    host.runFor(500);
    EXPECT_TRUE(Actions(host.log, mark).empty());
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
    // Runs for 2000 ms, past the 1500 ms failure, so the ack comes while the state is still
    // usWriting.
    EXPECT_EQ(host.rowsAdded, 3); // the read's two and the write's redraw of row 1
}

// Once the list is cleared, the acknowledgement has no row to draw and must not draw one.
TEST_F(ExchangeEngineTest, acknowledgementAfterTheListWasEmptiedShowsNoForgottenRow) {
    host.datagramAt(300, BasicReply(MacOf(1)));
    internetRead();
    ASSERT_TRUE(engine.StartInternetWrite(WriteRequest(261), "192.168.1.10"));
    // Clears the table while the write is still waiting.
    table->Clear(); // another medium was chosen while the write waited
    const int rows = host.rowsAdded;
    host.datagramAt(host.now + 100, Bytes{0x0C, 0x01});
    host.runFor(500);
    // rowsAdded is unchanged, so no row was drawn for the cleared entry.
    EXPECT_EQ(host.rowsAdded, rows);
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

// The write's first send fails to resolve, so StartInternetWrite returns false and no timer or
// window starts.
TEST_F(ExchangeEngineTest, internetWriteToAHostThatDoesNotResolveStartsNothing) {
    host.unresolvableHosts.insert("nowhere");
    EXPECT_FALSE(engine.StartInternetWrite(WriteRequest(261), "nowhere"));
    EXPECT_THAT(Actions(host.log),
                ElementsAre("send refused nowhere:111", "error Host not found: nowhere"));
}

// The write reopens COM2, the port the read used. Its answer at t0 + 700 comes after the repeat at
// t0 + 600 and ends the write.
TEST_F(ExchangeEngineTest, serialWriteReopensThePortOfTheLastReadAndEndsOnItsAcknowledgement) {
    host.serialAt(300, SerialReply(MacOf(4)));
    // The read sets which port a later write reopens.
    serialRead("COM2");
    const std::size_t mark = host.log.size();
    const TestHost::Time t0 = host.now;
    // The serial write is a framed request: 261 bytes plus the checksum.
    const Bytes frame = Frame(WriteRequest(261));
    ASSERT_TRUE(engine.StartSerialWrite(frame));
    // The acknowledgement is framed as well.
    host.serialAt(t0 + 700, Frame({0x0C, 0x01}));
    host.runFor(2000);
    // Opening the port comes with a 100 ms pause. The acknowledgement stops the timer, closes the
    // update window and closes the port, in that order.
    EXPECT_THAT(Actions(host.log, mark),
                ElementsAre("serial open COM2", "pause 100", "serial write " + test::Hex(frame),
                            "start timer2 500", "update open Update Configuration ........",
                            "retry controls shown", "serial write " + test::Hex(frame),
                            "stop timer2", "update close", "serial close"));
    EXPECT_EQ(engine.serialState(), SerialState::ssIdle);
    // 261 + 1 checksum byte.
    EXPECT_EQ(engine.serialResendLength(), 262u);
}

// Write and Set MAC share the serial retry scheme; only the failure text differs.
struct SerialCommandCase {
    const char* name;
    bool setMac;
    std::vector<std::string> expectedTail;
};

class SerialCommandTimeoutTest : public ExchangeEngineTest,
                                 public ::testing::WithParamInterface<SerialCommandCase> {};

// Like the Internet write, the serial command repeats twice, at 600 and 1100 ms, after the first
// write at 100 ms, and fails at 1600 ms, 1500 ms after the first write.
TEST_P(SerialCommandTimeoutTest, serialCommandRepeatsTwiceAndFailsAtOneAndAHalfSeconds) {
    host.media = AttachedMedia::Rs232;
    const Bytes frame =
        GetParam().setMac ? Frame({0x0D, 0x02, 0, 0, 0, 0x01, 0xFF}) : Frame(WriteRequest(261));
    ASSERT_TRUE(GetParam().setMac ? engine.StartSerialSetMac(frame, "COM1")
                                  : engine.StartSerialWrite(frame));
    host.runFor(3000);
    // All three writes carry the same frame.
    const std::vector<std::string> writes = host.only({"serial write"});
    EXPECT_THAT(writes, ElementsAre("@100 serial write " + test::Hex(frame),
                                    "@600 serial write " + test::Hex(frame),
                                    "@1100 serial write " + test::Hex(frame)));
    // The last four actions are the end of the failure.
    const std::vector<std::string> tail(host.log.end() - 4, host.log.end());
    EXPECT_THAT(tail, ElementsAreArray(GetParam().expectedTail));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SerialCommandTimeoutTest,
    ::testing::Values(SerialCommandCase{"write",
                                        false,
                                        {"@1600 update close", "@1600 stop timer2",
                                         "@1600 serial close", "@1600 warning Updated Failed !!"}},
                      SerialCommandCase{"setMac",
                                        true,
                                        {"@1600 update close", "@1600 stop timer2",
                                         "@1600 serial close",
                                         "@1600 warning MAC update failed !!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The Set MAC acknowledgement uses command 0x0E.
TEST_F(ExchangeEngineTest, serialSetMacAcknowledgementAdvancesTheMacWithoutAMessage) {
    host.media = AttachedMedia::Rs232;
    ASSERT_TRUE(engine.StartSerialSetMac(Frame({0x0D, 0x02, 0, 0, 0, 0x01, 0xFF}), "COM4"));
    host.serialAt(400, Frame({0x0E, 0x01}));
    host.runFor(2000);
    // Skips the five actions that start the command. On success no box is shown, only the "mac
    // accepted" signal.
    EXPECT_THAT(Actions(host.log, 5),
                ElementsAre("stop timer2", "update close", "serial close", "mac accepted"));
    EXPECT_EQ(engine.serialState(), SerialState::ssIdle);
}

// When the port fails to open the error is shown, but the command still starts and runs into its
// 1600 ms time-out.
TEST_F(ExchangeEngineTest, serialSetMacOnAPortThatDoesNotOpenEndsAsATimeOut) {
    host.media = AttachedMedia::Rs232;
    host.serialOpenError = "This serial port already opened";
    // Returns true even though the open fails.
    ASSERT_TRUE(engine.StartSerialSetMac(Frame({0x0D, 1, 2, 3, 4, 5, 6}), "COM1"));
    host.runFor(2000);
    EXPECT_THAT(host.only({"error", "warning"}),
                ElementsAre("@0 error This serial port already opened",
                            "@1600 warning MAC update failed !!"));
}

// One outcome of a UDP Set MAC or Set HWID. hwid picks the command, and ack is the datagram sent
// back.
struct SetCommandCase {
    const char* name;
    bool hwid;
    Bytes ack; // empty: no answer
    std::vector<std::string> expected;
};

class SetCommandTest : public ExchangeEngineTest,
                       public ::testing::WithParamInterface<SetCommandCase> {};

// Set MAC and Set HWID use Timer3 for a single one-second wait, and each result is shown in a
// titled box.
TEST_P(SetCommandTest, udpSetCommandEndsOnItsAcknowledgementOrAfterOneSecond) {
    const Bytes setMac{0x1D, 0x5A, 0xA5, 0xC3, 0x3C, 0x00, 0x11, 0x22, 0x33,
                       0x44, 0x55, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF};
    // A 33-byte Set HWID: the command byte followed by 32 ASCII digits.
    Bytes setHwid(33, '0');
    setHwid[0] = 0x1F;
    const Bytes& command = GetParam().hwid ? setHwid : setMac;
    host.media = AttachedMedia::Internet;
    // The medium is Internet, but the command still goes by broadcast, as the expected first line
    // shows.
    ASSERT_TRUE(GetParam().hwid ? engine.StartSetHwid(command) : engine.StartSetMac(command));
    if (!GetParam().ack.empty())
        host.datagramAt(300, GetParam().ack);
    host.runFor(3000);
    // Every case starts with the broadcast and Timer3 at 1000 ms.
    std::vector<std::string> expected{"@0 broadcast " + test::Hex(command), "@0 start Timer3 1000"};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_THAT(host.log, ElementsAreArray(expected));
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SetCommandTest,
    ::testing::Values(
        SetCommandCase{
            "macAccepted",
            false,
            {0x1E, 0x01},
            {"@300 stop Timer3", "@300 mac accepted", "@300 titled [Tkv Set MAC] Set MAC OK"}},
        SetCommandCase{"macRefused",
                       false,
                       {0x1E, 0x02},
                       {"@300 stop Timer3", "@300 titled [Tkv Set MAC] Set MAC Fail !!"}},
        SetCommandCase{"macUnanswered",
                       false,
                       {},
                       {"@1000 stop Timer3", "@1000 titled [Tkv set MAC] Set New MAC no Response"}},
        SetCommandCase{"hwidAccepted",
                       true,
                       {0x20, 0x01},
                       {"@300 stop Timer3", "@300 titled [HWID] Set HWID OK"}},
        SetCommandCase{"hwidRefused",
                       true,
                       {0x20, 0x00},
                       {"@300 stop Timer3", "@300 titled [HWID] Set HWID Fail !!"}},
        SetCommandCase{"hwidUnanswered",
                       true,
                       {},
                       {"@1000 stop Timer3", "@1000 titled [HWID] Set HWID no Response"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A scan started while a Set MAC waits takes over the network. The module that answers is listed,
// and no warning appears.
TEST_F(ExchangeEngineTest, scanStartedRightAfterASetMacStillListsItsModules) {
    const Bytes setMac{0x1D, 0x5A, 0xA5, 0xC3, 0x3C, 0, 0x11, 0x22, 0, 0, 1, 2, 0, 0, 0, 1, 0xFF};
    ASSERT_TRUE(engine.StartSetMac(setMac));
    // Scheduled at 300 ms, while the Set MAC is still waiting for its acknowledgement.
    host.at(300, [&] { lanScan(); });
    host.datagramAt(1500, BasicReply(MacOf(1)));
    host.runUntil(10000);
    EXPECT_EQ(table->moduleCount, 1);
    EXPECT_EQ(engine.udpState(), UdpState::usScanning);
    EXPECT_TRUE(host.only({"warning"}).empty());
}

// The exchanges as the scan button starts them, for the tables below.
void ScanLan(ExchangeEngine& e, TestHost& h) {
    // The same starts as the fixture's helpers, but free functions, so they can be stored in the
    // Step tables of the parameterised tests.
    h.media = AttachedMedia::Lan;
    e.bt_scanClick("111", "");
}
void ReadOverInternet(ExchangeEngine& e, TestHost& h) {
    h.media = AttachedMedia::Internet;
    e.ed_ipExit("192.168.1.10");
    e.bt_scanClick("5000", "");
}
void ReadOverRs232(ExchangeEngine& e, TestHost& h) {
    h.media = AttachedMedia::Rs232;
    e.bt_scanClick("111", "COM3");
}
// Schedules MacOf(1) 300 ms ahead, so the read ends at once with one entry.
void ListedByInternetRead(ExchangeEngine& e, TestHost& h) {
    h.datagramAt(h.now + 300, BasicReply(MacOf(1)));
    ReadOverInternet(e, h);
}
// Schedules MacOf(4) 300 ms ahead; the serial read ends on it.
void ListedBySerialRead(ExchangeEngine& e, TestHost& h) {
    h.serialAt(h.now + 300, SerialReply(MacOf(4)));
    ReadOverRs232(e, h);
}
using Step = std::function<void(ExchangeEngine&, TestHost&)>;

// Formats a log line at t0 + ms, the shape host.log uses.
std::string At(TestHost::Time t0, TestHost::Time ms, const std::string& action) {
    return "@" + std::to_string(t0 + ms) + " " + action;
}

// --- The peer of an Internet exchange ----------------------------------------------------------

struct PeerCase {
    // One row: the address typed, the broadcasts the host's adapters report, the sender of the
    // reply, and whether it is taken.
    const char* name;
    const char* typed;
    // What the host reports as its adapters' broadcast addresses. The engine treats a typed
    // address found here as a broadcast read.
    std::set<std::string> adapterBroadcasts;
    const char* sender;
    bool taken;
    // A read at a broadcast address goes on listing whoever answers, as a LAN scan does.
    bool broadcast = false;
};

// Prints only the name in gtest messages.
void PrintTo(const PeerCase& c, std::ostream* out) {
    *out << c.name;
}

class PeerTest : public ExchangeEngineTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerTest, anInternetReadTakesTheTypedAddressAnswerOrAnyWhenItIsABroadcast) {
    const PeerCase& c = GetParam();
    // Set before the read, because the engine checks the typed address against it when the read
    // starts.
    host.adapterBroadcasts = c.adapterBroadcasts;
    // The reply comes at 1200 ms, after two retries.
    host.datagramFromAt(1200, c.sender, BasicReply(MacOf(1)));
    internetRead(c.typed, "111");
    const std::string to = std::string("send ") + c.typed + ":111 ";
    // Counts acknowledgements sent back to the typed address.
    EXPECT_EQ(host.only({to + "11"}).size(), c.taken ? 1u : 0u);
    EXPECT_EQ(table->moduleCount, c.taken ? 1 : 0);
    EXPECT_EQ(host.only({"warning Connect Failed"}).size(), c.taken ? 0u : 1u);
    // A broadcast read stays usScanning after its first reply, so later answers are still listed.
    EXPECT_EQ(engine.udpState(), c.taken && !c.broadcast ? UdpState::usIdle : UdpState::usScanning);
}

// The last row shows that an address ending in 255 does not count as a broadcast unless an adapter
// reports it.
INSTANTIATE_TEST_SUITE_P(
    Senders, PeerTest,
    ::testing::Values(PeerCase{"theTypedAddress", "192.168.1.10", {}, "192.168.1.10", true},
                      PeerCase{"anotherAddress", "192.168.1.10", {}, "192.168.1.11", false},
                      PeerCase{"anyoneForAnAdaptersBroadcast",
                               "192.168.1.255",
                               {"192.168.1.255"},
                               "192.168.1.77",
                               true,
                               true},
                      PeerCase{
                          "anyoneForTheBroadcast", "255.255.255.255", {}, "10.1.2.3", true, true},
                      PeerCase{"noOneElseForAnAddressNoAdapterBroadcastsTo",
                               "192.168.7.255",
                               {"192.168.1.255"},
                               "192.168.7.3",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- One MAC, two modules -----------------------------------------------------------------------

// Many shared MACs in one scan: one box after the scan names them all, instead of a box for
// each; one heard after the scan ended is told when it comes.
TEST_F(ExchangeEngineTest, sharedMacsOfAScanAreToldInOneBoxWhenItEnds) {
    // Five MACs, each answering from two senders: the first round in 310 to 350 ms, the second in
    // 2310 to 2350 ms.
    for (int k = 1; k <= 5; ++k) {
        const std::string n = std::to_string(k);
        // The first sender for MAC k is 10.0.0.k.
        host.datagramFromAt(300 + 10 * k, "10.0.0." + n, BasicReply(MacOf(k)));
        host.datagramFromAt(2300 + 10 * k, "10.0.1." + n, BasicReply(MacOf(k)));
    }
    // MacOf(9) from two senders, at 9000 and 9010 ms, after the window closed at 8200 ms.
    host.datagramFromAt(9000, "10.0.0.9", BasicReply(MacOf(9)));
    host.datagramFromAt(9010, "10.0.1.9", BasicReply(MacOf(9)));
    lanScan();
    // Only the box at the window's end is shown during the scan.
    const std::vector<std::string> atEnd = host.only({"warning"});
    ASSERT_EQ(atEnd.size(), 1u);
    // The combined box names every shared MAC with both sender addresses.
    EXPECT_TRUE(atEnd[0].starts_with("@8200 warning Two modules answer with each of these MACs:"))
        << atEnd[0];
    for (int k = 1; k <= 5; ++k) {
        const std::string n = std::to_string(k);
        EXPECT_NE(
            atEnd[0].find("00:11:22:00:00:0" + n + ", at 10.0.0." + n + " and at 10.0.1." + n),
            std::string::npos)
            << k;
        EXPECT_TRUE(engine.IsSharedMac(MacOf(k)));
    }
    // The late pair is reported as soon as its second sender is heard, at 9010 ms.
    host.runUntil(10000);
    EXPECT_THAT(host.only({"warning"}),
                ElementsAre(atEnd[0], "@9010 warning Two modules answer with the MAC "
                                      "00:11:22:00:00:09, at 10.0.0.9 and at 10.0.1.9. A write, "
                                      "Set MAC or Set HWID to it would reach both: leave one of "
                                      "them on the line and scan again."));
}

TEST_F(ExchangeEngineTest,
       oneMacFromTwoSendersIsToldOncePerScanAndRefusedUntilAScanHearsOneModule) {
    for (TestHost::Time t : {300, 2300, 4300}) {
        host.datagramFromAt(t, "10.0.0.1", BasicReply(MacOf(1)));
        host.datagramFromAt(t + 10, "10.0.0.2", BasicReply(MacOf(1)));
        host.datagramFromAt(t + 20, "10.0.0.3", BasicReply(MacOf(2)));
    }
    lanScan();
    // With a single shared MAC the text names it directly rather than listing it.
    const std::string notice = "warning Two modules answer with the MAC 00:11:22:00:00:01, at "
                               "10.0.0.1 and at 10.0.0.2. A write, Set MAC or Set HWID to it "
                               "would reach both: leave one of them on the line and scan again.";
    EXPECT_EQ(Actions(host.only({"warning"})), std::vector<std::string>{notice});
    // The first answer stays listed; every answer is still acknowledged.
    EXPECT_EQ(table->moduleCount, 2);
    // Three rounds of three answers each: every answer is acknowledged, shared or not.
    EXPECT_EQ(host.only({"broadcast 11"}).size(), 9u);

    const std::size_t mark = host.log.size();
    // RefuseSharedMac warns and returns true for a shared MAC on a network medium; it returns
    // false for a MAC only one module answered with.
    EXPECT_TRUE(engine.RefuseSharedMac(MacOf(1)));
    EXPECT_FALSE(engine.RefuseSharedMac(MacOf(2)));
    EXPECT_THAT(Actions(host.log, mark),
                ElementsAre("warning Not sent: two modules answer with the MAC 00:11:22:00:00:01 "
                            "(at 10.0.0.1 and at 10.0.0.2). A write, Set MAC or Set HWID names "
                            "the module by its MAC alone and would reach both. Leave one module "
                            "on the line and scan again."));
    // The serial line reaches the serial module alone.
    host.media = AttachedMedia::Rs232;
    // On RS232 nothing is refused, because the serial line reaches only one module.
    EXPECT_FALSE(engine.RefuseSharedMac(MacOf(1)));

    // An Internet read hears one address only: it does not clear the MAC.
    host.datagramFromAt(host.now + 300, "10.0.0.1", BasicReply(MacOf(1)));
    // A read of one address hears one module, which proves nothing about other modules, so the
    // shared mark stays.
    internetRead("10.0.0.1");
    EXPECT_TRUE(engine.IsSharedMac(MacOf(1)));
    // A LAN scan that hears the MAC from one module only does.
    host.datagramFromAt(host.now + 300, "10.0.0.1", BasicReply(MacOf(1)));
    // The second answer, at +2300, is the next discover round, again from the same sender only.
    host.datagramFromAt(host.now + 2300, "10.0.0.1", BasicReply(MacOf(1)));
    lanScan();
    // A LAN scan hearing only one module clears the mark, and no new warning is shown.
    EXPECT_FALSE(engine.IsSharedMac(MacOf(1)));
    EXPECT_EQ(host.only({"warning Two"}).size(), 1u);
}

TEST_F(ExchangeEngineTest, anEditIsStoredIntoTheEntryOfItsModuleOrRefusedWhenItIsNoLongerListed) {
    host.datagramAt(300, BasicReply(MacOf(1)));
    host.datagramAt(310, BasicReply(MacOf(2)));
    lanScan();
    // While listed, MacOf(2) maps to entry 1.
    EXPECT_EQ(engine.EntryOfOpenedModule(MacOf(2)), 1);
    host.datagramAt(host.now + 300, BasicReply(MacOf(1)));
    // This scan hears only MacOf(1), so MacOf(2) drops off the list.
    lanScan();
    const std::size_t mark = host.log.size();
    // Returns -1 and warns, so an edit made in the properties dialog is neither stored nor
    // written.
    EXPECT_EQ(engine.EntryOfOpenedModule(MacOf(2)), -1);
    EXPECT_THAT(Actions(host.log, mark),
                ElementsAre("warning The module 00:11:22:00:00:02 is no longer listed: nothing "
                            "was stored or written. Scan again and open it anew."));
}

// The same sender sends the same MAC with two different records. That counts as two modules
// sharing a MAC, named by the IPs in their records.
TEST_F(ExchangeEngineTest, oneMacWithAnotherRecordFromTheSameSenderIsAnotherModule) {
    Bytes other = BasicReply(MacOf(1));
    // Offset 5 + 9 is the last byte of the record's IP.
    other[5 + 9] = 11; // the record gives 192.168.1.11
    host.datagramAt(300, BasicReply(MacOf(1)));
    host.datagramAt(400, BasicReply(MacOf(1))); // the same module again
    // The other record arrives twice; the warning still appears once.
    host.datagramAt(500, other);
    host.datagramAt(600, other);
    lanScan();
    EXPECT_THAT(Actions(host.only({"warning"})),
                ElementsAre(::testing::HasSubstr(
                    "the MAC 00:11:22:00:00:01, at 192.168.1.10 and at 192.168.1.11.")));
    EXPECT_TRUE(engine.IsSharedMac(MacOf(1)));
    EXPECT_EQ(table->moduleRecords[0].ipAddress(), (Ipv4Address{192, 168, 1, 10}));
}

// A read at a broadcast address hears every module on the line, as a LAN scan does: a MAC
// answered by two of them is told and refused, since the write sent there reaches both.
TEST_F(ExchangeEngineTest, aReadAtABroadcastAddressFindsASharedMac) {
    // Two modules at different addresses share MacOf(1); MacOf(2) comes from a third.
    host.datagramFromAt(300, "10.0.0.1", BasicReply(MacOf(1)));
    host.datagramFromAt(320, "10.0.0.2", BasicReply(MacOf(1)));
    host.datagramFromAt(340, "10.0.0.3", BasicReply(MacOf(2)));
    // A broadcast read lists everyone who answers, so the shared MAC is found here as it would be
    // in a scan.
    internetRead("255.255.255.255", "111");
    host.runFor(1000);
    EXPECT_EQ(table->moduleCount, 2);
    EXPECT_THAT(host.only({"warning Two"}), ElementsAre(::testing::HasSubstr(
                                                "00:11:22:00:00:01, at 10.0.0.1 and at 10.0.0.2")));
    // Refused because a write to the broadcast address reaches both modules.
    EXPECT_TRUE(engine.RefuseSharedMac(MacOf(1)));
    EXPECT_FALSE(engine.RefuseSharedMac(MacOf(2)));
}

// Thirty shared MACs. Each box stays open only 50 ms, so separate boxes would not overlap, yet a
// single box must name them all.
TEST_F(ExchangeEngineTest, manySharedMacsAreToldInOneBoxNotOneOnTopOfAnother) {
    constexpr int Shared = 30;
    for (int n = 0; n < Shared; ++n) {
        host.datagramFromAt(300, "10.0.0.1", BasicReply(MacOf(n)));
        // The second answers come 1 ms apart, at 400 to 429 ms.
        host.datagramFromAt(400 + n, "10.0.0.2", BasicReply(MacOf(n)));
    }
    // Each box closes after 50 ms of virtual time.
    host.boxOpenMs = 50;
    lanScan();
    const std::vector<std::string> told = host.only({"warning Two"});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(host.mostOpenBoxes, 1);
    // FormatMac gives the text form the box uses.
    for (int n = 0; n < Shared; ++n) {
        EXPECT_NE(told[0].find(FormatMac(MacOf(n)) + ", at 10.0.0.1 and at 10.0.0.2"),
                  std::string::npos)
            << n;
        EXPECT_TRUE(engine.IsSharedMac(MacOf(n))) << n;
    }
}

// A reply from the earlier read's address must not end, or get listed in, a read at another
// address.
TEST_F(ExchangeEngineTest, aReplyToAnEarlierReadAtAnotherAddressNeverEndsTheNextRead) {
    internetRead("10.0.0.2", "111"); // fails at 5.5 s, still taking what 10.0.0.2 sends
    host.datagramFromAt(host.now + 1000, "10.0.0.2", BasicReply(MacOf(2)));
    // The reply from the address being read, at +1500.
    host.datagramFromAt(host.now + 1500, "10.0.0.1", BasicReply(MacOf(1)));
    internetRead("10.0.0.1", "111");
    EXPECT_EQ(table->moduleCount, 1);
    EXPECT_EQ(host.rowMacs.at(0), MacOf(1));
    EXPECT_EQ(host.only({"send 10.0.0.1:111 11"}).size(), 1u);
    EXPECT_EQ(host.only({"send 10.0.0.1:111 11"}).at(0).find(StationAck(MacOf(2), 1)),
              std::string::npos);
}

// Only an acknowledgement from the written address ends an Internet write; a stranger's is
// ignored.
TEST_F(ExchangeEngineTest, anInternetWriteTakesOnlyTheAcknowledgementOfTheAddressWritten) {
    host.datagramAt(300, BasicReply(MacOf(1)));
    internetRead();
    const TestHost::Time t0 = host.now;
    ASSERT_TRUE(engine.StartInternetWrite(WriteRequest(261), "192.168.1.10"));
    // A stranger sends a success at t0 + 200.
    host.datagramFromAt(t0 + 200, "192.168.1.99", Bytes{0x0C, 0x01});
    host.runFor(3000);
    EXPECT_THAT(
        host.only({"warning", "update close"}),
        ElementsAre(At(t0, 1500, "update close"), At(t0, 1500, "warning Updated Failed !!")));
    // The module itself, late: its acknowledgement still ends the write.
    host.datagramFromAt(host.now + 100, "192.168.1.10", Bytes{0x0C, 0x01});
    // The real module's late success sets the state to idle.
    host.runFor(500);
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

// --- A refused write --------------------------------------------------------------------------

struct RefusalCase {
    // Which read lists the module: a LAN scan, an Internet read or a serial read.
    const char* name;
    Step listed; // the read that lists the module
    // Starts the write with the entry as it was before the edit, so that a refusal can restore it.
    std::function<bool(ExchangeEngine&, const EntryBeforeEdit&)> write;
    // Schedules the module's refusal at the given time.
    std::function<void(TestHost&, TestHost::Time)> refuse; // the module's negative answer
    // The expected order: the row is redrawn with the restored entry, then the warning, then the
    // update window closes.
    std::vector<std::string> said = {"row of entry 0 redrawn", "warning Invalid Write !!",
                                     "update close"};
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusalTest : public ExchangeEngineTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused write puts the entry back to its record from before the edit, redraws its row and
// reports the refusal.
TEST_P(RefusalTest, aRefusedWriteIsReportedAndTheEntryGoesBackToWhatTheModuleHolds) {
    const RefusalCase& c = GetParam();
    c.listed(engine, host);
    ASSERT_EQ(table->moduleCount, 1);
    // A snapshot of entry 0, taken before the edit.
    const EntryBeforeEdit before{0, table->moduleRecords[0], table->extendedRecords[0]};
    // The edit as the properties dialog stores it, before the write goes out.
    table->moduleRecords[0].setHostName("EDITED");
    // Only actions after the write starts are checked.
    const std::size_t mark = host.log.size();
    // The module is refused 300 ms after the write starts.
    ASSERT_TRUE(c.write(engine, before));
    c.refuse(host, host.now + 300);
    host.runFor(3000);
    std::vector<std::string> said;
    // Keeps the warnings, row redraws and update-window closings, in their order.
    for (const std::string& action : Actions(host.log, mark))
        if (action.starts_with("warning") || action.starts_with("row of entry") ||
            action.starts_with("update close"))
            said.push_back(action);
    EXPECT_THAT(said, ElementsAreArray(c.said));
    // The record equals the snapshot again, so the "EDITED" host name is gone.
    EXPECT_EQ(table->moduleRecords[0], before.record);
    EXPECT_FALSE(host.updateWindowOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Media, RefusalTest,
    ::testing::Values(RefusalCase{"lan",
                                  [](ExchangeEngine& e, TestHost& h) {
                                      h.datagramAt(300, BasicReply(MacOf(1)));
                                      ScanLan(e, h);
                                  },
                                  [](ExchangeEngine& e, const EntryBeforeEdit& b) {
                                      return e.StartLanWrite(WriteRequest(261), b);
                                  },
                                  [](TestHost& h, TestHost::Time t) {
                                      h.datagramAt(t, Bytes{0x0C, 0x00});
                                  }},
                      RefusalCase{"internet", ListedByInternetRead,
                                  [](ExchangeEngine& e, const EntryBeforeEdit& b) {
                                      return e.StartInternetWrite(WriteRequest(261), "192.168.1.10",
                                                                  b);
                                  },
                                  [](TestHost& h, TestHost::Time t) {
                                      h.datagramAt(t, Bytes{0x0C, 0x02});
                                  }},
                      RefusalCase{"internetLateAfterItsTimeOut",
                                  ListedByInternetRead,
                                  [](ExchangeEngine& e, const EntryBeforeEdit& b) {
                                      return e.StartInternetWrite(WriteRequest(261), "192.168.1.10",
                                                                  b);
                                  },
                                  [](TestHost& h, TestHost::Time t) {
                                      // At +2300, after the write's failure at +1500.
                                      h.datagramAt(t + 2000, Bytes{0x0C, 0x00});
                                  },
                                  {"update close", "warning Updated Failed !!",
                                   "row of entry 0 redrawn", "warning Invalid Write !!"}},
                      RefusalCase{"rs232", ListedBySerialRead,
                                  [](ExchangeEngine& e, const EntryBeforeEdit& b) {
                                      return e.StartSerialWrite(Frame(WriteRequest(261)), b);
                                  },
                                  [](TestHost& h, TestHost::Time t) {
                                      h.serialAt(t, Frame({0x0C, 0x00}));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Another Attached Media chosen ------------------------------------------------------------

struct MediaChangeCase {
    // The old medium's exchange, what that medium later sends, and the actions expected from the
    // change on.
    const char* name;
    Step before;                       // what runs over the old medium
    Step after;                        // what the old medium sends once another one is chosen
    std::vector<std::string> expected; // what the engine does from the change on
};

void PrintTo(const MediaChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class MediaChangeTest : public ExchangeEngineTest,
                        public ::testing::WithParamInterface<MediaChangeCase> {};

// Choosing Internet ends what the old medium was doing. Its later answers then draw no rows, the
// update window is closed and the port is shut.
TEST_P(MediaChangeTest, anotherMediumEndsWhatTheOldOneWasDoing) {
    const MediaChangeCase& c = GetParam();
    c.before(engine, host);
    const std::size_t mark = host.log.size();
    const int rows = host.rowsAdded;
    // The medium changes before the engine is told.
    host.media = AttachedMedia::Internet;
    // The engine's handler for a change of Attached Media.
    engine.AttachedMediaChanged();
    c.after(engine, host);
    host.runFor(5000);
    EXPECT_THAT(Actions(host.log, mark), ElementsAreArray(c.expected));
    // No rows from anything the old medium sends later.
    EXPECT_EQ(host.rowsAdded, rows);
    EXPECT_FALSE(host.updateWindowOpen);
    EXPECT_FALSE(host.serialOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, MediaChangeTest,
    ::testing::Values(MediaChangeCase{"anEndedLanScan",
                                      ScanLan,
                                      [](ExchangeEngine&, TestHost& h) {
                                          // A late reply after the ended scan is not listed once
                                          // another medium is chosen.
                                          h.datagramAt(h.now + 100, BasicReply(MacOf(1)));
                                      },
                                      {}},
                      MediaChangeCase{"aWaitingLanWrite",
                                      [](ExchangeEngine& e, TestHost&) {
                                          ASSERT_TRUE(e.StartLanWrite(WriteRequest(261)));
                                      },
                                      [](ExchangeEngine&, TestHost& h) {
                                          // The refusal of the LAN write, after the change.
                                          h.datagramAt(h.now + 100, Bytes{0x0C, 0x00});
                                      },
                                      {"stop timer1", "update close"}},
                      MediaChangeCase{"aWaitingRs232Write",
                                      [](ExchangeEngine& e, TestHost& h) {
                                          ListedBySerialRead(e, h);
                                          ASSERT_TRUE(e.StartSerialWrite(Frame(WriteRequest(261))));
                                      },
                                      [](ExchangeEngine&, TestHost& h) {
                                          h.serialAt(h.now + 100, Frame({0x0C, 0x00}));
                                      },
                                      {"stop timer2", "update close", "serial close"}},
                      MediaChangeCase{"aFailedRs232Read",
                                      ReadOverRs232,
                                      [](ExchangeEngine&, TestHost& h) {
                                          h.serialAt(h.now + 100, SerialReply(MacOf(4)));
                                      },
                                      {"serial close"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Set MAC waits only on Timer3. A change of medium does not end it, and its acknowledgement is
// still taken.
TEST_F(ExchangeEngineTest, aSetMacBroadcastRunsOnWhenAnotherMediumIsChosen) {
    const Bytes setMac{0x1D, 0x5A, 0xA5, 0xC3, 0x3C, 0x00, 0x11, 0x22, 0x33,
                       0x44, 0x55, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF};
    ASSERT_TRUE(engine.StartSetMac(setMac));
    // Changing to RS232 does not stop the broadcast Set MAC.
    host.media = AttachedMedia::Rs232;
    engine.AttachedMediaChanged();
    // The acknowledgement comes after the change.
    host.datagramAt(300, Bytes{0x1E, 0x01});
    host.runFor(2000);
    EXPECT_EQ(host.macAccepted, 1);
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

// --- Each side's timers and windows ----------------------------------------------------------

// A write waits for its acknowledgement over one medium while the user chooses another: the
// retry ticks stay the write's, it repeats over its own medium and fails there.
struct WriteAcrossMediaCase {
    // What ran before, whether the write is serial, and the medium the user chooses while the
    // write waits.
    const char* name;
    Step before; // what ran before the write
    bool serial; // the write goes over RS232
    AttachedMedia chosen;
};

class WriteAcrossMediaTest : public ExchangeEngineTest,
                             public ::testing::WithParamInterface<WriteAcrossMediaCase> {};

// Timer2 belongs to the write. After the medium changes, the ticks still repeat and fail the write
// over its own medium.
TEST_P(WriteAcrossMediaTest, retryTicksStayWithTheWaitingWriteWhateverMediumIsChosen) {
    const WriteAcrossMediaCase& c = GetParam();
    c.before(engine, host);
    const TestHost::Time t0 = host.now;
    const std::size_t mark = host.log.size();
    const Bytes frame = Frame(WriteRequest(261));
    if (c.serial)
        ASSERT_TRUE(engine.StartSerialWrite(frame));
    else
        ASSERT_TRUE(engine.StartInternetWrite(WriteRequest(261), "192.168.1.10"));
    // Only the host's medium changes; AttachedMediaChanged is not called here.
    host.at(t0 + 200, [&] { host.media = c.chosen; });
    host.runFor(3000);

    std::vector<std::string> expected;
    const std::string repeat = c.serial ? "serial write " + test::Hex(frame)
                                        : "send 192.168.1.10:111 " + test::Hex(WriteRequest(261));
    // The serial write's first send waits for the 100 ms pause after opening the port.
    const TestHost::Time first = c.serial ? 100 : 0; // the port's pause comes first
    for (int k = 0; k < 3; ++k)
        expected.push_back(At(t0, first + 500 * k, repeat));
    expected.push_back(At(t0, first + 1500, "update close"));
    expected.push_back(At(t0, first + 1500, "warning Updated Failed !!"));
    std::vector<std::string> seen;
    // Keeps the first matching keyword per line, so each line is counted once.
    for (std::size_t i = mark; i < host.log.size(); ++i)
        for (const char* word : {"serial write", "send", "broadcast", "update close", "warning"})
            if (host.log[i].find(std::string(" ") + word) != std::string::npos) {
                seen.push_back(host.log[i]);
                break;
            }
    EXPECT_THAT(seen, ElementsAreArray(expected));
    EXPECT_FALSE(host.updateWindowOpen);
    // Timer2 is stopped after the failure.
    EXPECT_FALSE(host.timerRunning(TimerId::Timer2));
}

INSTANTIATE_TEST_SUITE_P(
    Media, WriteAcrossMediaTest,
    ::testing::Values(WriteAcrossMediaCase{"serialWriteWithLanChosenAfterALanScan",
                                           [](ExchangeEngine& e, TestHost& h) {
                                               ScanLan(e, h);
                                               ListedBySerialRead(e, h);
                                           },
                                           true, AttachedMedia::Lan},
                      WriteAcrossMediaCase{"serialWriteWithInternetChosen", ListedBySerialRead,
                                           true, AttachedMedia::Internet},
                      WriteAcrossMediaCase{"internetWriteWithRs232Chosen", ListedByInternetRead,
                                           false, AttachedMedia::Rs232}),
    [](const auto& info) { return std::string(info.param.name); });

// After a failed Internet read, an Internet reply arriving during a serial read neither ends that
// read nor closes its window. The serial reply at +2700 does.
TEST_F(ExchangeEngineTest, aLateInternetReplyDuringAnRs232ReadLeavesThatReadItsWindowAndRepeats) {
    internetRead("10.0.0.1", "111"); // fails at 5.5 s and keeps taking replies
    host.media = AttachedMedia::Rs232;
    const TestHost::Time t0 = host.now;
    // The Internet reply arrives 1200 ms into the serial read.
    host.datagramAt(t0 + 1200, BasicReply(MacOf(7)));
    host.serialAt(t0 + 2700, SerialReply(MacOf(4)));
    const std::size_t mark = host.log.size();
    // Starts a serial read at COM1 directly.
    engine.bt_scanClick("111", "COM1");
    host.runFor(1000);
    std::vector<std::string> ends;
    std::size_t repeats = 0;
    for (std::size_t i = mark; i < host.log.size(); ++i) {
        const std::string& line = host.log[i];
        if (line.find(" close connect") != std::string::npos ||
            line.find(" serial close") != std::string::npos ||
            line.find(" stop timer2") != std::string::npos)
            ends.push_back(line);
        if (line.find(" serial write " + SerialRead) != std::string::npos)
            ++repeats;
    }
    // The three closing actions come once, at the serial reply.
    EXPECT_THAT(ends, ElementsAre(At(t0, 2700, "stop timer2"), At(t0, 2700, "close connect"),
                                  At(t0, 2700, "serial close")));
    // Writes at +100, 600, 1100, 1600, 2100 and 2600 make six, so the repeats went on past the
    // Internet reply.
    EXPECT_GE(repeats, 5u);
    // Only the serial module is left in the list.
    EXPECT_EQ(table->moduleCount, 1);
    EXPECT_EQ(host.rowMacs.at(0), MacOf(4));
    EXPECT_EQ(engine.serialState(), SerialState::ssIdle);
}

// A scan or read that takes over a write still waiting closes that write's update window; the
// write's time-out never comes.
struct TakeOverCase {
    // A write still waiting, then a scan or read that starts over it; closedAt is when its update
    // window closes.
    const char* name;
    Step before; // the read that lists the module
    std::function<bool(ExchangeEngine&)> write;
    Step takeOver;
    // 200 ms for the LAN scan, after its two releases and pauses; 0 for the reads.
    TestHost::Time closedAt; // after the take-over's start, when its own sends are done
};

class TakeOverTest : public ExchangeEngineTest,
                     public ::testing::WithParamInterface<TakeOverCase> {};

// The take-over closes the write's update window once. The write's "fail" warning never comes
// afterwards.
TEST_P(TakeOverTest, anExchangeThatTakesOverAWaitingWriteClosesItsUpdateWindow) {
    const TakeOverCase& c = GetParam();
    c.before(engine, host);
    const TestHost::Time t0 = host.now;
    ASSERT_TRUE(c.write(engine));
    ASSERT_TRUE(host.updateWindowOpen);
    // The take-over starts 300 ms into the write.
    host.at(t0 + 300, [&] { c.takeOver(engine, host); });
    host.runFor(10000);
    std::vector<std::string> seen;
    for (const std::string& line : host.log)
        if (line.find(" update close") != std::string::npos ||
            line.find(" warning Write fail") != std::string::npos ||
            line.find(" warning Updated Failed") != std::string::npos)
            seen.push_back(line);
    // Exactly one update close, with no failure warning.
    EXPECT_THAT(seen, ElementsAre(At(t0, 300 + c.closedAt, "update close")));
    EXPECT_FALSE(host.updateWindowOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, TakeOverTest,
    ::testing::Values(
        TakeOverCase{"lanWriteByALanScan", [](ExchangeEngine&, TestHost&) {},
                     [](ExchangeEngine& e) { return e.StartLanWrite(WriteRequest(261)); }, ScanLan,
                     200},
        TakeOverCase{"internetWriteByAnInternetRead", ListedByInternetRead,
                     [](ExchangeEngine& e) {
                         return e.StartInternetWrite(WriteRequest(261), "192.168.1.10");
                     },
                     ReadOverInternet, 0},
        TakeOverCase{"serialWriteByAnRs232Read", ListedBySerialRead,
                     [](ExchangeEngine& e) { return e.StartSerialWrite(Frame(WriteRequest(261))); },
                     ReadOverRs232, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The end of the run -----------------------------------------------------------------------

TEST_F(ExchangeEngineTest, exitShowsAReleaseThatCannotBeSentOnceAndStillEndsTheProgram) {
    // The read lists the module at 192.168.1.10.
    host.datagramAt(300, BasicReply(MacOf(1)));
    internetRead();
    // Now the release's address no longer resolves.
    host.unresolvableHosts.insert("192.168.1.10"); // the address is no longer reached
    const std::size_t mark = host.log.size();
    engine.bt_exitClick();
    // Both releases fail, but the error is shown once and the main window still closes.
    EXPECT_THAT(Actions(host.log, mark),
                ElementsAre("send refused 192.168.1.10:5000", "error Host not found: 192.168.1.10",
                            "main window closed"));
    EXPECT_TRUE(host.mainWindowClosed);
}

// --- Events in the wrong state ----------------------------------------------------------------

struct WrongStateCase {
    // The state before, the timers running, the medium, one event, the actions expected, and the
    // UDP state the event leaves.
    const char* name;
    std::function<void(ExchangeEngineTest&, ExchangeEngine&, TestHost&)> setup;
    // Started on the host with 500 ms before the event, so that a stray tick has a timer to stop.
    std::vector<TimerId> running; // timers the event finds running
    AttachedMedia media;
    std::function<void(ExchangeEngine&)> event;
    std::vector<std::string> expected;               // what the engine does
    // Unset: the event must leave the UDP state as it was.
    std::optional<UdpState> udpAfter = std::nullopt; // when the row moves the UDP state
};

class WrongStateTest : public ExchangeEngineTest,
                       public ::testing::WithParamInterface<WrongStateCase> {};

// Each setup puts the engine in one state for the table below.
void Idle(ExchangeEngineTest&, ExchangeEngine&, TestHost&) {}
void EndedLanScan(ExchangeEngineTest&, ExchangeEngine& e, TestHost& h) {
    h.media = AttachedMedia::Lan;
    e.bt_scanClick("111", "");
}
void FailedInternetRead(ExchangeEngineTest&, ExchangeEngine& e, TestHost& h) {
    h.media = AttachedMedia::Internet;
    e.ed_ipExit("10.0.0.1");
    e.bt_scanClick("111", "");
}
void FailedSerialRead(ExchangeEngineTest&, ExchangeEngine& e, TestHost& h) {
    h.media = AttachedMedia::Rs232;
    e.bt_scanClick("111", "COM1");
}
void LanWriting(ExchangeEngineTest&, ExchangeEngine& e, TestHost&) {
    ASSERT_TRUE(e.StartLanWrite(WriteRequest(261)));
}
void SerialWriting(ExchangeEngineTest&, ExchangeEngine& e, TestHost&) {
    ASSERT_TRUE(e.StartSerialWrite(Frame(WriteRequest(261))));
}
void SettingMac(ExchangeEngineTest&, ExchangeEngine& e, TestHost&) {
    ASSERT_TRUE(e.StartSetMac(Bytes(17, 0x1D)));
}
void SettingHwid(ExchangeEngineTest&, ExchangeEngine& e, TestHost&) {
    ASSERT_TRUE(e.StartSetHwid(Bytes(33, 0x1F)));
}
void SerialSettingMac(ExchangeEngineTest&, ExchangeEngine& e, TestHost&) {
    ASSERT_TRUE(e.StartSerialSetMac(Frame({0x0D, 1, 2, 3, 4, 5, 6}), "COM1"));
}

// Each datagram comes from 10.0.0.1.
std::function<void(ExchangeEngine&)> Datagram(Bytes bytes) {
    return [bytes](ExchangeEngine& e) { e.onDatagram(bytes.data(), bytes.size(), {10, 0, 0, 1}); };
}
std::function<void(ExchangeEngine&)> Delivery(Bytes bytes) {
    return [bytes](ExchangeEngine& e) { e.onSerialDelivery(bytes.data(), bytes.size()); };
}
std::function<void(ExchangeEngine&)> Tick(TimerId timer) {
    return [timer](ExchangeEngine& e) { e.onTimer(timer); };
}

// One stray event, straight to the engine, in a state that does not expect it. It may only stop
// its own timer, or close the window of the state it ends.
TEST_P(WrongStateTest, eventInTheWrongStateIsIgnored) {
    const WrongStateCase& c = GetParam();
    c.setup(*this, engine, host);
    host.media = c.media;
    // The event finds these timers running.
    for (TimerId t : c.running)
        host.startTimer(t, 500);
    const int count = table->moduleCount;
    const UdpState udp = engine.udpState();
    const SerialState serial = engine.serialState();
    const std::size_t mark = host.log.size();
    // Called directly; no clock runs afterwards.
    c.event(engine);
    EXPECT_THAT(Actions(host.log, mark), ElementsAreArray(c.expected));
    EXPECT_EQ(table->moduleCount, count);
    // For example, a Timer3 tick while scanning, or while writing, resets the state to usIdle.
    EXPECT_EQ(engine.udpState(), c.udpAfter.value_or(udp));
    EXPECT_EQ(engine.serialState(), serial);
}

// A reply of exactly 543 bytes.
const Bytes Reply1 = BasicReply(MacOf(1));
// 544 bytes, one past what a reply may be; while the scan is still usScanning it must be dropped
// without a warning.
const Bytes TooLongReply = [] {
    Bytes d = BasicReply(MacOf(1));
    d.push_back(0);
    return d;
}();

INSTANTIATE_TEST_SUITE_P(
    Rows, WrongStateTest,
    ::testing::Values(
        WrongStateCase{"replyWhileIdle", Idle, {}, AttachedMedia::Lan, Datagram(Reply1), {}},
        WrongStateCase{"timer2WhileIdle",
                       Idle,
                       {TimerId::Timer2},
                       AttachedMedia::Lan,
                       Tick(TimerId::Timer2),
                       {"stop timer2"}},
        WrongStateCase{"timer1WhileIdle",
                       Idle,
                       {TimerId::Timer1},
                       AttachedMedia::Lan,
                       Tick(TimerId::Timer1),
                       {"stop timer1"}},
        WrongStateCase{"timer3WhileIdle",
                       Idle,
                       {TimerId::Timer3},
                       AttachedMedia::Lan,
                       Tick(TimerId::Timer3),
                       {"stop Timer3"}},
        WrongStateCase{"tooLongDatagramWhileScanning",
                       EndedLanScan,
                       {},
                       AttachedMedia::Lan,
                       Datagram(TooLongReply),
                       {}},
        WrongStateCase{"timer1DuringInternetRead",
                       FailedInternetRead,
                       {TimerId::Timer1},
                       AttachedMedia::Internet,
                       Tick(TimerId::Timer1),
                       {}},
        WrongStateCase{"timer3WhileScanning",
                       EndedLanScan,
                       {TimerId::Timer3},
                       AttachedMedia::Lan,
                       Tick(TimerId::Timer3),
                       {"stop Timer3"},
                       UdpState::usIdle},
        WrongStateCase{
            "replyWhileWriting", LanWriting, {}, AttachedMedia::Lan, Datagram(Reply1), {}},
        WrongStateCase{"timer3WhileWriting",
                       LanWriting,
                       {TimerId::Timer3},
                       AttachedMedia::Lan,
                       Tick(TimerId::Timer3),
                       {"stop Timer3", "update close"},
                       UdpState::usIdle},
        WrongStateCase{"timer2DuringLanScanRepeatsTheShortRequestByBroadcast",
                       EndedLanScan,
                       {TimerId::Timer2},
                       AttachedMedia::Lan,
                       Tick(TimerId::Timer2),
                       {"retry controls shown", "retry 1", "broadcast " + InternetRepeat}},
        WrongStateCase{"hwidAckWhileSettingMac",
                       SettingMac,
                       {},
                       AttachedMedia::Lan,
                       Datagram({0x20, 0x01}),
                       {}},
        WrongStateCase{"macAckWhileSettingHwid",
                       SettingHwid,
                       {},
                       AttachedMedia::Lan,
                       Datagram({0x1E, 0x01}),
                       {}},
        WrongStateCase{"writeAckWhileSettingMac",
                       SettingMac,
                       {},
                       AttachedMedia::Lan,
                       Datagram({0x0C, 0x01}),
                       {}},
        WrongStateCase{"timer2WhileSettingMac",
                       SettingMac,
                       {TimerId::Timer2},
                       AttachedMedia::Lan,
                       Tick(TimerId::Timer2),
                       {}},
        WrongStateCase{"timer1WhileSettingHwid",
                       SettingHwid,
                       {TimerId::Timer1},
                       AttachedMedia::Lan,
                       Tick(TimerId::Timer1),
                       {"stop timer1"}},
        WrongStateCase{"deliveryWhileSerialIdle",
                       Idle,
                       {TimerId::Timer2},
                       AttachedMedia::Rs232,
                       Delivery(SerialReply(MacOf(4))),
                       {"stop timer2"}},
        WrongStateCase{"timer2WhileSerialIdle",
                       LanWriting,
                       {TimerId::Timer2},
                       AttachedMedia::Rs232,
                       Tick(TimerId::Timer2),
                       {"stop timer2"}},
        WrongStateCase{"writeAckWhileReading",
                       FailedSerialRead,
                       {},
                       AttachedMedia::Rs232,
                       Delivery(Frame({0x0C, 0x01})),
                       {}},
        WrongStateCase{"replyFrameWhileWriting",
                       SerialWriting,
                       {},
                       AttachedMedia::Rs232,
                       Delivery(SerialReply(MacOf(4))),
                       {}},
        WrongStateCase{"writeAckWhileSerialSettingMac",
                       SerialSettingMac,
                       {},
                       AttachedMedia::Rs232,
                       Delivery(Frame({0x0C, 0x01})),
                       {}},
        WrongStateCase{"writeAckTooLongWhileSerialWriting",
                       SerialWriting,
                       {},
                       AttachedMedia::Rs232,
                       Delivery(Frame(Bytes(543, 0x0C))),
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The module an acknowledgement comes from ---------------------------------------------------

// A reply of the module `mac` whose record lists it at `ip`.
Bytes ReplyListedAt(const Mac& mac, const Bytes& ip) {
    // A basic reply whose record lists the module at the given IP.
    Bytes d = BasicReply(mac);
    // Offset 11 is the IP in the basic layout.
    std::copy(ip.begin(), ip.end(), d.begin() + 11);
    return d;
}

// Two modules on the LAN, each answering from an address of its own: A (MacOf(1), listed at
// 192.168.1.11) from 10.0.0.1 and B (MacOf(2), listed at 192.168.1.12) from 10.0.0.2.
void ScanTwoModules(ExchangeEngine& e, TestHost& h) {
    // Each module answers from an address that is not the one its record lists, so the tests can
    // tell the scan sender from the listed address.
    h.datagramFromAt(300, "10.0.0.1", ReplyListedAt(MacOf(1), {192, 168, 1, 11}));
    h.datagramFromAt(400, "10.0.0.2", ReplyListedAt(MacOf(2), {192, 168, 1, 12}));
    ScanLan(e, h);
}

struct HeardCase {
    const char* name;
    // The IP written to B's entry before the write.
    Bytes newIp;        // the address the write gives B
    const char* sender; // of the acknowledgement
    Bytes ack;
    bool taken;
};

void PrintTo(const HeardCase& c, std::ostream* out) {
    *out << c.name;
}

class LanWriteHeardTest : public ExchangeEngineTest,
                          public ::testing::WithParamInterface<HeardCase> {};

// A LAN write to B ends only on B's answer, from its scan sender, its listed IP or the IP the
// write gives it. Any other answer leaves the write to time out.
TEST_P(LanWriteHeardTest, aLanWriteEndsOnlyOnTheAcknowledgementOfItsOwnModule) {
    const HeardCase& c = GetParam();
    ScanTwoModules(engine, host);
    ASSERT_EQ(table->moduleCount, 2);
    // Entry 1 is B.
    const EntryBeforeEdit before{1, table->moduleRecords[1], table->extendedRecords[1]};
    table->moduleRecords[1].setHostName("EDITED");
    // Written into the entry, so the write tells the module its new IP.
    table->moduleRecords[1].setIpAddress(
        std::array{c.newIp[0], c.newIp[1], c.newIp[2], c.newIp[3]});
    const ModuleRecord edited = table->moduleRecords[1];
    const TestHost::Time t0 = host.now;
    ASSERT_TRUE(engine.StartLanWrite(WriteRequest(261), before));
    // The acknowledgement arrives at t0 + 300.
    host.datagramFromAt(t0 + 300, c.sender, c.ack);
    host.runFor(3000);
    // When B's own answer is taken, the write ends with no warning.
    if (c.taken) {
        EXPECT_TRUE(host.only({"warning"}).empty());
    } else {
        // Whatever another module answered: B never did, and its edit may have reached it.
        EXPECT_THAT(host.only({"warning"}), ElementsAre(At(t0, 1000, "warning Write fail !!")));
        // The edit stays: B may already hold it. No row is redrawn.
        EXPECT_EQ(table->moduleRecords[1], edited);
        EXPECT_TRUE(host.entriesRedrawn.empty());
    }
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, LanWriteHeardTest,
    ::testing::Values(
        HeardCase{"anotherModulesSuccess", {192, 168, 1, 12}, "10.0.0.1", {0x0C, 0x01}, false},
        HeardCase{"anotherModulesRefusal", {192, 168, 1, 12}, "10.0.0.1", {0x0C, 0x00}, false},
        HeardCase{
            "anotherModulesListedAddress", {192, 168, 1, 12}, "192.168.1.11", {0x0C, 0x01}, false},
        HeardCase{"itsScanAddress", {192, 168, 1, 12}, "10.0.0.2", {0x0C, 0x01}, true},
        HeardCase{"itsListedAddress", {192, 168, 1, 12}, "192.168.1.12", {0x0C, 0x01}, true},
        HeardCase{"theAddressTheWriteGivesIt", {10, 0, 0, 22}, "10.0.0.22", {0x0C, 0x01}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing in an acknowledgement tells one write from another: the late answer of a write that
// has ended belongs to that write, never to the next one to the same module.
TEST_F(ExchangeEngineTest, theLateAnswerOfAnEndedWriteIsNeverTakenForTheNextWriteToItsModule) {
    // Two modules; the writes go to A, entry 0.
    ScanTwoModules(engine, host);
    const EntryBeforeEdit before{0, table->moduleRecords[0], table->extendedRecords[0]};
    table->moduleRecords[0].setHostName("FIRST");
    const TestHost::Time t0 = host.now;
    // The first write goes unanswered and fails at 1000 ms.
    ASSERT_TRUE(engine.StartLanWrite(WriteRequest(261), before));
    host.runFor(1200); // "Write fail !!" at 1 s
    // The snapshot for the second write already holds "FIRST".
    const EntryBeforeEdit second{0, table->moduleRecords[0], table->extendedRecords[0]};
    table->moduleRecords[0].setHostName("SECOND");
    // Started at t0 + 1200, after the first write failed.
    ASSERT_TRUE(engine.StartLanWrite(WriteRequest(261), second));
    // The module refuses the first write, late; then it takes the second.
    host.datagramFromAt(t0 + 1300, "10.0.0.1", Bytes{0x0C, 0x00});
    // A's answer to the second write, a success at t0 + 1400.
    host.datagramFromAt(t0 + 1400, "10.0.0.1", Bytes{0x0C, 0x01});
    host.runFor(3000);
    // Only the first write's failure is reported. The refusal is counted against the first write,
    // so it does not cancel the second.
    EXPECT_THAT(host.only({"warning"}), ElementsAre(At(t0, 1000, "warning Write fail !!")));
    // The second write's edit stands.
    EXPECT_EQ(std::string(table->moduleRecords[0].hostName()), "SECOND");
    EXPECT_EQ(engine.udpState(), UdpState::usIdle);
}

// A first write that never reached the module leaves one answer owed that never comes: the one
// answer to the next write could be either's, and the write after that is heard as usual.
TEST_F(ExchangeEngineTest, anAnswerOwedThatNeverComesCostsOneWriteOnly) {
    // Three writes in turn to A, each given 2000 ms.
    ScanTwoModules(engine, host);
    // The first write is left unanswered; each later one gets one success 300 ms in.
    for (int write = 0; write < 3; ++write) {
        const TestHost::Time t0 = host.now;
        ASSERT_TRUE(
            engine.StartLanWrite(WriteRequest(261), EntryBeforeEdit{0, table->moduleRecords[0],
                                                                    table->extendedRecords[0]}));
        // From the second write on, one success comes 300 ms in.
        if (write > 0)
            host.datagramFromAt(t0 + 300, "10.0.0.1", Bytes{0x0C, 0x01});
        host.runFor(2000);
    }
    // The first write fails unanswered. The second's one answer may belong to the first, so it
    // fails too. The third is heard.
    EXPECT_THAT(Actions(host.only({"warning"})),
                ElementsAre("warning Write fail !!", "warning Write fail !!"));
}

// One answer to a Set MAC or Set HWID: who sent it, what it says, whether the entry takes it, and
// the box shown.
struct FactoryAckCase {
    const char* name;
    const char* sender;
    Bytes ack;
    // The MAC or identifier is written into the entry and its row is redrawn.
    bool changed; // the entry and its row take the new value
    std::string box;
};

void PrintTo(const FactoryAckCase& c, std::ostream* out) {
    *out << c.name;
}

class SetMacAckTest : public ExchangeEngineTest,
                      public ::testing::WithParamInterface<FactoryAckCase> {};

// Set MAC to MacOf(1). Only its own sender's acknowledgement counts; another module's
// acknowledgement counts as no response.
TEST_P(SetMacAckTest, anAcknowledgedMacIsTheEntrysAndItsRowsAndOnlyItsModuleIsHeard) {
    const FactoryAckCase& c = GetParam();
    // An extended module, so both the basic and the extended records carry the MAC.
    host.datagramFromAt(300, "10.0.0.1", ExtendedReply(MacOf(1), 50));
    host.datagramFromAt(400, "10.0.0.2", BasicReply(MacOf(2)));
    lanScan();
    const Mac next{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF};
    const Mac current = MacOf(1);
    // The guard bytes, then the current MAC, then the new one: 17 bytes in all.
    Bytes command{0x1D, 0x5A, 0xA5, 0xC3, 0x3C};
    command.insert(command.end(), current.begin(), current.end());
    command.insert(command.end(), next.begin(), next.end());
    // The target is the entry whose MAC matches the command's current MAC.
    ASSERT_TRUE(engine.StartSetMac(command));
    host.datagramFromAt(host.now + 300, c.sender, c.ack);
    host.runFor(2000);
    // What both records should hold after the answer.
    const Mac held = c.changed ? next : MacOf(1);
    EXPECT_EQ(table->moduleRecords[0].macAddress(), held);
    EXPECT_EQ(table->extendedRecords[0].macAddress(), held);
    EXPECT_EQ(table->moduleRecords[1].macAddress(), MacOf(2));
    // The row is redrawn only when the MAC changes.
    EXPECT_EQ(host.entriesRedrawn, c.changed ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_EQ(host.boxesShown[c.box], 1);
    EXPECT_EQ(host.macAccepted, c.changed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SetMacAckTest,
    ::testing::Values(
        FactoryAckCase{"itsModuleTakesIt", "10.0.0.1", {0x1E, 0x01}, true, "Set MAC OK"},
        FactoryAckCase{"itsModuleRefuses", "10.0.0.1", {0x1E, 0x00}, false, "Set MAC Fail !!"},
        FactoryAckCase{
            "anotherModuleAnswers", "10.0.0.2", {0x1E, 0x01}, false, "Set New MAC no Response"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first Set MAC to a module goes unanswered; the second, to the same listed module, may
// never reach it (it holds the first MAC now). The one answer that comes could be either's: no
// success is shown and the entry keeps the MAC the module was listed with.
TEST_F(ExchangeEngineTest, anAnswerOwedByTheLastSetMacToTheModuleIsNoSuccessOfTheNext) {
    // One extended module from 10.0.0.1.
    host.datagramFromAt(300, "10.0.0.1", ExtendedReply(MacOf(1), 50));
    lanScan();
    // Builds a Set MAC from MacOf(1) to a new MAC whose last byte is given.
    const auto setMac = [&](std::uint8_t last) {
        Bytes command{0x1D, 0x5A, 0xA5, 0xC3, 0x3C};
        const Mac current = MacOf(1);
        command.insert(command.end(), current.begin(), current.end());
        command.insert(command.end(), {0x02, 0x00, 0x00, 0x00, 0x01, last});
        return engine.StartSetMac(command);
    };
    // The first Set MAC gets no answer and times out.
    ASSERT_TRUE(setMac(0xFE));
    host.runFor(2000);
    // The second goes to the same listed MAC, which the module may no longer have.
    ASSERT_TRUE(setMac(0xFF));
    host.datagramFromAt(host.now + 300, "10.0.0.1", Bytes{0x1E, 0x01});
    host.runFor(2000);
    // The one answer may be the first command's late one, so the second also ends as no response.
    EXPECT_EQ(host.boxesShown["Set MAC OK"], 0);
    EXPECT_EQ(host.boxesShown["Set New MAC no Response"], 2);
    EXPECT_EQ(table->moduleRecords[0].macAddress(), MacOf(1));
    EXPECT_EQ(host.macAccepted, 0);

    // A second answer is the last command's.
    host.datagramFromAt(host.now + 300, "10.0.0.1", Bytes{0x1E, 0x01});
    // A second answer within the second command's wait can only be its own, so the MAC is taken.
    host.runFor(1000);
    EXPECT_EQ(host.boxesShown["Set MAC OK"], 1);
    // The entry now holds the second command's MAC, ending in 0xFF.
    EXPECT_EQ(table->moduleRecords[0].macAddress(), (Mac{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
}

class SetHwidAckTest : public ExchangeEngineTest,
                       public ::testing::WithParamInterface<FactoryAckCase> {};

// Set HWID targets MacOf(1). The 32 digits are kept in the extended record only when that module
// itself accepts.
TEST_P(SetHwidAckTest, anAcknowledgedIdentifierIsKeptInTheEntrysRecordAndOnlyItsModuleIsHeard) {
    const FactoryAckCase& c = GetParam();
    host.datagramFromAt(300, "10.0.0.1", ExtendedReply(MacOf(1), 50));
    host.datagramFromAt(400, "10.0.0.2", ExtendedReply(MacOf(2), 50));
    lanScan();
    // 32 characters, sent after the command byte.
    const std::string digits = "123E4567e89b12d3a456426614174000";
    Bytes command{0x1F};
    command.insert(command.end(), digits.begin(), digits.end());
    // The third argument names the target module by its MAC.
    ASSERT_TRUE(engine.StartSetHwid(command, {}, MacOf(1)));
    host.datagramFromAt(host.now + 300, c.sender, c.ack);
    host.runFor(2000);
    // Not accepted: the identifier stays empty.
    EXPECT_EQ(std::string(table->extendedRecords[0].hardwareId()), c.changed ? digits : "");
    EXPECT_EQ(std::string(table->extendedRecords[1].hardwareId()), "");
    EXPECT_EQ(host.boxesShown[c.box], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SetHwidAckTest,
    ::testing::Values(
        FactoryAckCase{"itsModuleTakesIt", "10.0.0.1", {0x20, 0x01}, true, "Set HWID OK"},
        FactoryAckCase{"itsModuleRefuses", "10.0.0.1", {0x20, 0x00}, false, "Set HWID Fail !!"},
        FactoryAckCase{
            "anotherModuleAnswers", "10.0.0.2", {0x20, 0x01}, false, "Set HWID no Response"}),
    [](const auto& info) { return std::string(info.param.name); });

// The serial module's acknowledged MAC goes into its entry, and its row is redrawn.
TEST_F(ExchangeEngineTest, aMacTheSerialModuleAcknowledgesIsItsEntrysAndItsRows) {
    host.serialAt(300, SerialReply(MacOf(4)));
    serialRead("COM1");
    const Mac next{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF};
    // The third argument, MacOf(4), is the module the MAC is set for.
    ASSERT_TRUE(
        engine.StartSerialSetMac(Frame({0x0D, 0x02, 0, 0, 0, 0x01, 0xFF}), "COM1", MacOf(4)));
    // The serial Set MAC acknowledgement uses command 0x0E.
    host.serialAt(host.now + 300, Frame({0x0E, 0x01}));
    host.runFor(2000);
    // The new MAC is the six bytes after 0x0D in the frame.
    EXPECT_EQ(table->moduleRecords[0].macAddress(), next);
    EXPECT_EQ(host.entriesRedrawn, std::vector<int>{0});
}

// Read at a broadcast address, every module that answers is listed, as after a LAN scan: the
// first ends the read, the others follow.
TEST_F(ExchangeEngineTest, aReadAtABroadcastAddressListsEveryModuleThatAnswers) {
    // Two modules answer the broadcast read, 50 ms apart.
    host.datagramFromAt(1200, "10.0.0.1", BasicReply(MacOf(1)));
    host.datagramFromAt(1250, "10.0.0.2", BasicReply(MacOf(2)));
    internetRead("255.255.255.255", "111");
    host.runFor(1000);
    EXPECT_EQ(table->moduleCount, 2);
    EXPECT_EQ(host.rowMacs.at(1), MacOf(2));
    EXPECT_EQ(host.only({"send 255.255.255.255:111 11"}).size(), 2u);
    // The window closes once, on the first answer; the second answer is listed and acknowledged
    // without reopening it.
    EXPECT_EQ(host.only({"close connect"}).size(), 1u);
    // The engine remembers the last read was a broadcast read, which keeps it listing.
    EXPECT_TRUE(engine.readAtBroadcastAddress());
}

} // namespace
} // namespace velna
