/*
 * Drives the FirmwareDownload state machine against a simulated clock and network in
 * FirmwareTestHost, with FakeModule playing the device. Each test starts RunFirmwareUpdate,
 * schedules the user's OK click and the window's closing through host callbacks, and compares the
 * timestamped host.log of broadcasts, sends, boxes and windows. The first test traces the whole
 * exchange: a query, the confirmation, the mode-change packet, a 500 ms pause, a second query,
 * 256-byte image blocks each acknowledged with a running count, the completion box and, where the
 * module asks for it, the switch back. Other tests cover resend timing, refusals, stray or
 * repeated datagrams, closing mid-transfer and a target that cannot be resolved.
 */
#include "core/firmware/firmware_download.h"
#include "firmware_test_host.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace velna {
namespace {

using test::FirmwareTestHost;
using Time = FirmwareTestHost::Time;
using Reply = FirmwareTestHost::Reply;

const MacAddress Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const PasswordBytes Password{'s', 'e', 'c', 'r', 'e', 't', 0, 0};
constexpr ModelCode Code = 75; // a TRNQ
// The query is 0xBC followed by the MAC.
constexpr char Query[] = "bc 00 1a 2b 3c 4d 5e";
// 0x56, the MAC, five zero bytes, then the eight bytes of Password. The same packet serves for
// entering the loader and for the switch back.
constexpr char ModeChange[] = "56 00 1a 2b 3c 4d 5e 00 00 00 00 00 73 65 63 72 65 74 00 00";

// The module's side, from the wire tables: answers 5 ms after each request.
struct FakeModule {
    // In 0x10 a 0x56 packet is taken as entering the loader, and a successful one moves the mode
    // to 0x12. Other modes, after blocks have arrived, make a 0x56 the switch back. The mode is
    // returned in byte 1 of every query reply.
    uint8_t mode = 0x10;
    std::string id = "TRNQ 2A H V1.0";
    bool silent = false;
    int silentFrom = -1;    // the n-th request (0-based) and all after it go unanswered
    uint8_t modeResult = 1; // mode-change reply byte 1
    uint8_t backResult = 1; // reply byte 1 to the switch back
    int refuseBlock = -1;   // the block answered with this reply byte 1 ...
    uint8_t refusal = 0xFF; // ... (0x9A: an illegal-command reply instead)
    int duplicateAck = -1;  // the acknowledgement of this block is sent twice
    int lateBlock = -1;     // the n-th block (from 1) and every copy of it answered lateMs later
    Time lateMs = 0;
    int requests = 0;
    int blocks = 0;

    // Returns each reply with the delay after the request at which it arrives; an empty list means
    // silence. Every request is counted, answered or not, so silentFrom indexes them in order: 0
    // initial query, 1 query after OK, 2 mode change, 3 query after it, 4 onward the blocks.
    std::vector<std::pair<Time, Reply>> operator()(const std::vector<uint8_t>& p) {
        const int n = requests++;
        if (silent || (silentFrom >= 0 && n >= silentFrom))
            return {};
        if (p[0] == 0xBC) {
            // Byte 1 carries the mode, the id text starts at byte 3, and the reply is zero-padded
            // to 35 bytes.
            Reply reply{0xBC, mode, 0x00};
            reply.resize(35, 0);
            std::copy(id.begin(), id.end(), reply.begin() + 3);
            return {{5, reply}};
        }
        if (p[0] == 0x56) {
            const bool back = mode != 0x10 && blocks > 0;
            const uint8_t result = back ? backResult : modeResult;
            if (!back && result)
                mode = 0x12;
            return {{5, Reply{0x56, result}}};
        }
        if (p[0] == 0x34) {
            // The block offset sits big-endian in bytes 7 to 9. Only the next new block raises the
            // count, so a resend of the same offset is not counted twice.
            const int offset = p[7] << 16 | p[8] << 8 | p[9];
            if (offset / 256 == blocks)
                ++blocks;
            if (refuseBlock == blocks - 1)
                return {{5, refusal == 0x9A ? Reply{0x9A} : Reply{0x34, refusal}}};
            // The acknowledgement carries the count of new blocks modulo 256: the 255th block
            // (offset 0xFE00) gives 0xFF and the 256th gives 0x00.
            const Reply ack{0x34, static_cast<uint8_t>(blocks % 256)};
            if (duplicateAck == blocks - 1)
                return {{5, ack}, {6, ack}};
            if (offset / 256 + 1 == lateBlock)
                return {{lateMs, ack}};
            return {{5, ack}};
        }
        return {};
    }
};

// Each byte mixes its position with its 256-byte block number, so a block sent at the wrong offset
// changes host.received.
std::vector<uint8_t> Image(std::size_t size) {
    std::vector<uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 31 + i / 256);
    return image;
}

// The largest image to a loader that wants the switch back; the user closes the window at 60 s
// should the download not end before.
struct LargestDownload {
    // 229375 bytes are 895 full blocks of 256 and a last block of 255, 896 blocks in all.
    FirmwareTestHost host;
    FakeModule module;
    FirmwareDownload machine{host, host, host, host, host, host};
    const std::vector<uint8_t> image = Image(229375);

    // The module is copied and then forced into 0x12, so every case ends with the switch back.
    explicit LargestDownload(const FakeModule& m) : module(m) {
        module.mode = 0x12;
        host.machine = &machine;
        host.module = [this](const std::vector<uint8_t>& p) { return module(p); };
        host.onWindowOpen = [this] {
            host.at(100, [this] { machine.btUpdateClick(image, "V2.0"); });
            host.userClosesAt(60000);
        };
    }
    // An empty target broadcasts ("bcast 9998" in the log), while a host name or address is sent
    // to directly.
    bool run() { return machine.RunFirmwareUpdate(Password, Mac, {}, Code); }
};

struct Fixture : ::testing::Test {
    FirmwareTestHost host;
    FakeModule module;
    FirmwareDownload machine{host, host, host, host, host, host};
    // 600 bytes go as blocks of 256, 256 and 88 (0x58).
    std::vector<uint8_t> image = Image(600);

    Fixture() {
        host.machine = &machine;
        host.module = [this](const std::vector<uint8_t>& p) { return module(p); };
    }
    // Opens the window, the user presses OK at 100 ms.
    bool run(std::string target = {}) {
        // Set before RunFirmwareUpdate, which opens the window and so runs this callback.
        host.onWindowOpen = [this] {
            host.at(100, [this] { machine.btUpdateClick(image, "V2.0"); });
        };
        return machine.RunFirmwareUpdate(Password, Mac, std::move(target), Code);
    }
    // The index is clamped to the log's size, so a start past the end gives an empty list instead
    // of an invalid iterator.
    std::vector<std::string> from(std::size_t first) const {
        return {host.log.begin() + static_cast<long>(std::min(first, host.log.size())),
                host.log.end()};
    }
};

// The query at 0 is answered at 5. OK at 100 queries again, and the answer at 105 brings the
// confirmation and the mode change. After the 500 ms pause the query at 610 starts the blocks, 5
// ms apart; the last one carries 0x58 bytes and its answer brings the completion box and the
// switch back. The machine then stops its timer, drops the image and returns to upIdle.
TEST_F(Fixture, wholeDownloadOverTheLanSwitchesIntoTheLoaderAndBack) {
    ASSERT_TRUE(run());
    const std::string b = "bcast 9998 ";
    const std::vector<std::string> expected{
        "@0 " + b + Query,
        "@0 model TRNQ",
        "@0 open firmware",
        "@5 model TRNQ-2A-H",
        "@100 " + b + Query,
        "@105 confirm texts [TRNQ 2A H V1.0] [V2.0]",
        "@105 open confirm",
        "@105 confirm yes",
        "@105 " + b + ModeChange,
        "@110 pause 500",
        "@610 " + b + Query,
        "@615 " + b + "34 00 1a 2b 3c 4d 5e 00 00 00 01 00 +256",
        "@620 " + b + "34 00 1a 2b 3c 4d 5e 00 01 00 01 00 +256",
        "@625 " + b + "34 00 1a 2b 3c 4d 5e 00 02 00 00 58 +88",
        "@630 box Firmware update Complete!",
        "@630 " + b + ModeChange,
        "@635 close firmware",
    };
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(host.received, image);
    EXPECT_EQ(host.progress, 100);
    EXPECT_FALSE(host.timerRunning());
    EXPECT_FALSE(machine.imageLoaded());
    EXPECT_EQ(machine.state(), UpdateState::upIdle);
}

TEST_F(Fixture, largestImageGoesAs896BlocksOverTheInternet) {
    image = Image(229375);
    module.mode = 0x12; // the loader runs already and wants the switch back
    ASSERT_TRUE(run("10.0.0.7"));
    EXPECT_EQ(host.blocksSent, 896);
    EXPECT_EQ(host.received, image);
    EXPECT_EQ(host.boxes["Firmware update Complete!"], 1);
    EXPECT_EQ(host.boxes.size(), 1u);
    const std::string s = "send 10.0.0.7:9998 ";
    // Block 255 is answered 0xFF, the expected count, and the transfer goes on.
    const auto at = std::find(host.log.begin(), host.log.end(),
                              "@1380 " + s + "34 00 1a 2b 3c 4d 5e 00 ff 00 01 00 +256");
    EXPECT_NE(at, host.log.end());
    const std::vector<std::string> tail{
        "@4580 " + s + "34 00 1a 2b 3c 4d 5e 03 7f 00 00 ff +255",
        "@4585 box Firmware update Complete!",
        "@4585 " + s + ModeChange,
        "@4590 close firmware",
    };
    // The last block at offset 0x037F00 (895 × 256) carries 0xFF bytes, and the switch back
    // follows the completion box.
    EXPECT_EQ(from(host.log.size() - 4), tail);
}

// In mode 0x11 the query answer at 105 leads straight to the first block, with no mode change and
// no pause. The two full blocks of 512 bytes end with the box and no switch back.
TEST_F(Fixture, loaderThatStaysEndsWithAFullBlockAndNoSwitchBack) {
    image = Image(512);
    module.mode = 0x11;
    ASSERT_TRUE(run());
    const std::vector<std::string> tail{
        "@105 bcast 9998 34 00 1a 2b 3c 4d 5e 00 00 00 01 00 +256",
        "@110 bcast 9998 34 00 1a 2b 3c 4d 5e 00 01 00 01 00 +256",
        "@115 box Firmware update Complete!",
        "@115 close firmware",
    };
    EXPECT_EQ(from(host.log.size() - 4), tail);
    EXPECT_EQ(host.received, image);
}

// Each request is resent three times one interval apart; the fourth tick gives up, the state
// goes idle first, and whatever answers late changes nothing.
TEST_F(Fixture, eachSilenceGivesUpAtItsTick) {
    struct Case {
        int silentFrom;
        std::vector<Time> resends;
        Time giveUp;
        const char* message;
    };
    const Case cases[] = {
        {1, {2100, 4100, 6100}, 8100, "No Query Response !!!"},
        {2, {2105, 4105, 6105}, 8105, "No Change Mode Response !!!"},
        {3, {2610, 4610, 6610}, 8610, "No Query Response !!!"},
        {5, {1120, 1620, 2120}, 2620, "Send Packet Error !!!"},
    };
    for (const Case& c : cases) {
        FirmwareTestHost host;
        FakeModule module;
        module.silentFrom = c.silentFrom;
        FirmwareDownload machine{host, host, host, host, host, host};
        host.machine = &machine;
        host.module = [&](const std::vector<uint8_t>& p) { return module(p); };
        const auto image = Image(600);
        host.onWindowOpen = [&] {
            host.at(100, [&] { machine.btUpdateClick(image, "V2.0"); });
            // A reply of every kind arrives just after giving up; none of them may cause a send.
            host.at(c.giveUp + 1, [&] { // the late answers of a slow module
                host.deliverAt(host.now, Reply{0xBC, 0x12, 0});
                host.deliverAt(host.now, Reply{0x56, 0x01});
                host.deliverAt(host.now, Reply{0x34, 0x01});
                host.deliverAt(host.now, Reply{0x34, 0x02});
            });
            host.userClosesAt(c.giveUp + 5000);
        };
        ASSERT_TRUE(machine.RunFirmwareUpdate(Password, Mac, {}, Code));
        std::vector<Time> resends;
        Time box = -1;
        std::string last;
        int sendsAfterGiveUp = 0;
        // Each log line starts with '@' and its time. A packet identical to the previous broadcast
        // counts as a resend.
        for (const std::string& line : host.log) {
            const Time t = std::stoll(line.substr(1));
            if (t >= 100 && line.find("bcast") != std::string::npos) {
                if (t > c.giveUp)
                    ++sendsAfterGiveUp;
                const std::string packet = line.substr(line.find(' '));
                if (packet == last)
                    resends.push_back(t);
                last = packet;
            }
            if (line.find("box ") != std::string::npos)
                box = t;
        }
        EXPECT_EQ(resends, c.resends) << c.message;
        EXPECT_EQ(box, c.giveUp) << c.message;
        EXPECT_EQ(host.boxes[c.message], 1) << c.message;
        EXPECT_EQ(host.boxes.size(), 1u) << c.message;
        EXPECT_EQ(sendsAfterGiveUp, 0) << c.message;
        // After giving up, the update button is enabled again and the image is released.
        EXPECT_TRUE(host.updateEnabled) << c.message;
        EXPECT_FALSE(machine.imageLoaded()) << c.message;
    }
}

// One refusal per case, then repeats and strays at 3000. Nothing but the user's closing may be
// logged from 3000 on, and no timer may stay running. The password refusal leaves the window open;
// the others close it, and the switch-back refusal comes after the completion box.
TEST_F(Fixture, everyRefusalIsReportedAndNothingMoreIsSent) {
    struct Case {
        const char* message;
        std::function<void(FakeModule&)> set;
        bool closes;
    };
    const Case cases[] = {
        {"Incorrect Password !!", [](FakeModule& m) { m.modeResult = 0; }, false},
        {"Illegal file!", [](FakeModule& m) { m.refuseBlock = 1; }, true},
        {"Illegal Command", [](FakeModule& m) { m.refuseBlock = 1, m.refusal = 0x9A; }, true},
        {"Can't go back App mode !!", [](FakeModule& m) { m.backResult = 0; }, true},
    };
    for (const Case& c : cases) {
        FirmwareTestHost host;
        FakeModule module;
        c.set(module);
        FirmwareDownload machine{host, host, host, host, host, host};
        host.machine = &machine;
        host.module = [&](const std::vector<uint8_t>& p) { return module(p); };
        const auto image = Image(600);
        host.onWindowOpen = [&] {
            host.at(100, [&] { machine.btUpdateClick(image, "V2.0"); });
            host.at(3000, [&] { // repeats and strays after the end
                host.deliverAt(3000, Reply{0x56, 0x00});
                host.deliverAt(3000, Reply{0x56, 0x01});
                host.deliverAt(3000, Reply{0x34, 0x02});
                host.deliverAt(3000, Reply{0xBC, 0x12, 0});
            });
            host.userClosesAt(20000);
        };
        ASSERT_TRUE(machine.RunFirmwareUpdate(Password, Mac, {}, Code));
        EXPECT_EQ(host.boxes[c.message], 1) << c.message;
        const bool complete = host.boxes.count("Firmware update Complete!") > 0;
        EXPECT_EQ(complete, std::string(c.message) == "Can't go back App mode !!") << c.message;
        const auto closed = std::find_if(host.log.begin(), host.log.end(), [](auto& l) {
            return l.find("close firmware") != std::string::npos;
        });
        EXPECT_EQ(closed != host.log.end(), c.closes) << c.message;
        for (const std::string& line : host.log) {
            if (line.find("user closes") == std::string::npos) {
                EXPECT_LT(std::stoll(line.substr(1)), 3000) << c.message << ": " << line;
            }
        }
        EXPECT_FALSE(host.timerRunning()) << c.message;
    }
}

// The mode change at 105 is refused at 110, and nothing but the user's closing follows it. Unlike
// after giving up, the update button stays disabled.
TEST_F(Fixture, passwordRefusalSendsNothingAfterIt) {
    module.modeResult = 0;
    host.userClosesAt(30000);
    ASSERT_TRUE(run());
    const std::vector<std::string> tail{"@105 bcast 9998 " + std::string(ModeChange),
                                        "@110 box Incorrect Password !!", "@30000 user closes"};
    EXPECT_EQ(from(host.log.size() - 3), tail);
    EXPECT_FALSE(host.updateEnabled);
}

// Datagrams that do not fit the state change nothing: no send, no window, no text; the
// request's retries go on as before.
TEST_F(Fixture, everyDatagramInTheWrongStateIsIgnored) {
    struct Case {
        const char* state;
        int silentFrom; // where the exchange is left waiting
        Time when;
        std::vector<Reply> strays;
        std::vector<Time> sendsAfter; // the resends that still come on time
    };
    const Reply longReply(259, 0xBC);
    const Case cases[] = {
        {"initial query", 0, 50, {{0x56, 1}, {0x34, 0}, {0x9A}, {}, longReply}, {}},
        {"query before update",
         1,
         1000,
         {{0x56, 1}, {0x34, 0}, {0xBC}, {0x9A}, {}},
         {3000, 5000, 7000}},
        {"enter loader", 2, 1000, {{0xBC, 0x12, 0}, {0x56}, {0x34, 1}, {}}, {3000, 5000, 7000}},
        {"query after mode change", 3, 1000, {{0x56, 1}, {0x34, 0}, {}}, {3000, 5000, 7000}},
        {"transferring",
         5,
         700,
         {{0x34, 0}, {0x34, 3}, {0x34}, {0xBC, 0x12}, {0x56, 1}, {}},
         {1200, 1700, 2200}},
        {"oversize leaves even the timer", 5, 1000, {longReply}, {1120, 1620, 2120}},
    };
    for (const Case& c : cases) {
        FirmwareTestHost host;
        FakeModule module;
        module.silentFrom = c.silentFrom;
        FirmwareDownload machine{host, host, host, host, host, host};
        host.machine = &machine;
        host.module = [&](const std::vector<uint8_t>& p) { return module(p); };
        const auto image = Image(600);
        host.onWindowOpen = [&] {
            if (c.silentFrom > 0)
                host.at(100, [&] { machine.btUpdateClick(image, "V2.0"); });
            for (const Reply& r : c.strays)
                host.deliverAt(c.when, r);
            // The window closes 100 ms after the last awaited resend, or 2600 ms after the strays
            // when none is awaited.
            host.userClosesAt(c.sendsAfter.empty() ? c.when + 2600 : c.sendsAfter.back() + 100);
        };
        ASSERT_TRUE(machine.RunFirmwareUpdate(Password, Mac, {}, Code));
        std::vector<Time> sends;
        for (const std::string& line : host.log) {
            const Time t = std::stoll(line.substr(1));
            // Only what happens from the strays' arrival on is checked.
            if (t < c.when)
                continue;
            if (line.find("bcast") != std::string::npos)
                sends.push_back(t);
            EXPECT_EQ(line.find("model"), std::string::npos) << c.state;
            EXPECT_EQ(line.find("box"), std::string::npos) << c.state;
            EXPECT_EQ(line.find("confirm"), std::string::npos) << c.state;
        }
        EXPECT_EQ(host.confirmRuns, c.silentFrom > 1 ? 1 : 0) << c.state;
        EXPECT_EQ(sends, c.sendsAfter) << c.state;
    }
}

// Requests 0 to 5 are answered, so the third block, sent at 630, goes unanswered. The answers at
// 1300, after the close at 1200, log nothing, and pumping on to 20000 shows that no timer fires
// later.
TEST_F(Fixture, closingMidTransferEndsTheExchange) {
    image = Image(5000);
    module.silentFrom = 6; // the third block goes unanswered
    host.userClosesAt(1200);
    host.at(1300, [this] {
        host.deliverAt(1300, Reply{0x34, 0x03});
        host.deliverAt(1300, Reply{0xBC, 0x10, 0});
    });
    ASSERT_TRUE(run());
    EXPECT_EQ(host.log.back(), "@1200 user closes");
    EXPECT_EQ(machine.state(), UpdateState::upIdle);
    EXPECT_FALSE(machine.imageLoaded());
    EXPECT_FALSE(host.timerRunning());
    host.pump(20000);
    EXPECT_EQ(host.log.back(), "@1200 user closes");
}

TEST_F(Fixture, repeatedAnswersWhileAWindowIsUpCountOnce) {
    // The module answers the query twice while the user reads the confirmation, and the last
    // acknowledgement twice while "Firmware update Complete!" is up.
    module.mode = 0x12;
    host.confirmMs = 1000;
    host.boxOpenMs["Firmware update Complete!"] = 1000;
    // A second copy of the reply arrives 50 ms after the first for every query and for the
    // acknowledgement that brings the count to 3, the last of the 600-byte image. With mode 0x12
    // the only mode-change packet is the switch back, so its count of 1 shows the repeat was
    // ignored.
    host.module = [this](const std::vector<uint8_t>& p) {
        auto replies = module(p);
        if (p[0] == 0xBC || (p[0] == 0x34 && module.blocks == 3))
            replies.push_back({50, replies.front().second});
        return replies;
    };
    ASSERT_TRUE(run());
    EXPECT_EQ(host.confirmRuns, 1);
    EXPECT_EQ(host.boxes["Firmware update Complete!"], 1);
    EXPECT_EQ(std::count_if(host.log.begin(), host.log.end(),
                            [](const std::string& line) {
                                return line.find(ModeChange) != std::string::npos;
                            }),
              1);
    EXPECT_EQ(host.received, image);
}

// The repeated acknowledgement of the first block only restarts the timer: three blocks go out,
// with no resend.
TEST_F(Fixture, duplicateAcknowledgementOnlyRestartsTheTimer) {
    module.duplicateAck = 0;
    ASSERT_TRUE(run());
    EXPECT_EQ(host.blocksSent, 3);
    EXPECT_EQ(host.received, image);
    EXPECT_EQ(host.boxes.size(), 1u);
}

// A module that answers a block just after its resend answers both copies. The second answer
// is a repeat, also where the count it carries is 0xFF (blocks 255, 511 and 767), and the
// transfer goes on; a refusal after it is still one.
TEST_F(Fixture, aLateAnswerToAResentBlockIsARepeatAtEveryBlock) {
    struct Case {
        int lateBlock;
        int refuseBlock;
        const char* message;
    };
    const Case cases[] = {
        {100, -1, "Firmware update Complete!"}, {255, -1, "Firmware update Complete!"},
        {511, -1, "Firmware update Complete!"}, {767, -1, "Firmware update Complete!"},
        {896, -1, "Firmware update Complete!"}, {255, 259, "Illegal file!"},
    };
    for (const Case& c : cases) {
        FakeModule module;
        module.lateBlock = c.lateBlock;
        module.lateMs = 502;
        module.refuseBlock = c.refuseBlock;
        LargestDownload d(module);
        ASSERT_TRUE(d.run());
        EXPECT_EQ(d.host.boxes[c.message], 1) << c.lateBlock;
        EXPECT_EQ(d.host.boxes.size(), 1u) << c.lateBlock << " " << d.host.boxes.begin()->first;
        if (c.refuseBlock < 0) {
            EXPECT_EQ(d.host.received, d.image) << c.lateBlock;
            EXPECT_EQ(d.host.blocksSent, 897) << c.lateBlock; // one resend
        }
    }
}

// An acknowledgement that arrives twice without any resend before it (a duplicated datagram):
// after blocks 255, 511 and 767 its second copy carries 0xFF where 0 is awaited. The block is
// sent again, and only a second 0xFF for it is the refusal.
TEST_F(Fixture, aRepeated0xFFIsNoRefusalByItself) {
    struct Case {
        int duplicateAck; // 0-based block whose acknowledgement comes twice
        int refuseBlock;  // 0-based block the module refuses
        const char* message;
        int blocksSent;
    };
    const Case cases[] = {
        {254, -1, "Firmware update Complete!", 897},
        {510, -1, "Firmware update Complete!", 897},
        {766, -1, "Firmware update Complete!", 897},
        {-1, 255, "Illegal file!", 257},  // block 256 refused, sent twice
        {254, 255, "Illegal file!", 257}, // the duplicate, then the refusal of the next block
        {-1, 256, "Illegal file!", 257},  // where 0xFF cannot be a repeat: no second try
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duplicateAck << " " << c.refuseBlock);
        FakeModule module;
        module.duplicateAck = c.duplicateAck;
        module.refuseBlock = c.refuseBlock;
        LargestDownload d(module);
        ASSERT_TRUE(d.run());
        EXPECT_EQ(d.host.boxes, (std::map<std::string, int>{{c.message, 1}}));
        EXPECT_EQ(d.host.blocksSent, c.blocksSent);
        if (c.refuseBlock < 0) {
            EXPECT_TRUE(d.host.received == d.image);
        }
        EXPECT_FALSE(d.host.timerRunning());
    }
}

// The first OK is answered No, the late query reply at 500 is ignored, and the second OK at 1000,
// answered Yes, runs the full download.
TEST_F(Fixture, answeringNoLeavesTheModuleAndOkQueriesAgain) {
    host.confirmAnswer = ModalResult::No;
    host.onWindowOpen = [this] {
        host.at(100, [this] { machine.btUpdateClick(image, "V2.0"); });
        host.deliverAt(500, Reply{0xBC, 0x10, 0}); // late repeat after No
        host.at(1000, [this] {
            host.confirmAnswer = ModalResult::Yes;
            machine.btUpdateClick(image, "V2.0");
        });
    };
    ASSERT_TRUE(machine.RunFirmwareUpdate(Password, Mac, {}, Code));
    EXPECT_EQ(host.confirmRuns, 2);
    EXPECT_EQ(host.received, image);
    EXPECT_TRUE(host.updateEnabled);
}

// RunFirmwareUpdate returns false and the window never opens: the log holds only the refusal and
// the error.
TEST_F(Fixture, unresolvableTargetKeepsTheWindowShut) {
    host.unresolvable = "no.such.host";
    EXPECT_FALSE(run("no.such.host"));
    const std::vector<std::string> expected{"@0 refused no.such.host", "@0 error Host not found"};
    EXPECT_EQ(host.log, expected);
    EXPECT_FALSE(host.timerRunning());
}

// A block packet is 0x34, the MAC, the offset as three big-endian bytes (03 7f 00), the data
// length as two (00 03), then the data.
TEST(FirmwarePackets, bytesOnTheWire) {
    const std::vector<uint8_t> data{0xDE, 0xAD, 0xBE};
    EXPECT_EQ(test::Hex(ImageBlockPacket(Mac, 0x037F00, data)),
              "34 00 1a 2b 3c 4d 5e 03 7f 00 00 03 de ad be");
    EXPECT_EQ(test::Hex(UpdateQueryPacket(Mac)), Query);
    EXPECT_EQ(test::Hex(ModeChangePacket(Mac, Password)), ModeChange);
}

} // namespace
} // namespace velna
