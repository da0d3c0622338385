// The simulated plant as a peer sees it: real datagrams on the loopback broadcast route of
// the private namespace, real frames on a pseudo-terminal. The bytes here are written from
// the wire tables by hand; nothing of the tool's own code is used.
#include "sim_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using velna::sim::LogEntry;
using velna::sim::SimProcess;

// Per-position mask that config replies mix into the scrambled password. descrambled() removes it
// together with the per-reply key in bytes 1..4. Both repeat every four bytes.
const std::uint8_t kMask[4] = {0x13, 0x57, 0x9B, 0xDF};
// The four leading record bytes that mark the extended layout. replyFrom and the discover test
// compare reply bytes 5..8 with them to tell the two layouts apart.
const std::uint8_t kMark[4] = {0x58, 0x76, 0x33, 0x96};
// Discover datagram: the command byte, then the two signature bytes the plant compares. The repeat
// test shows that the first six bytes alone are answered too.
const Bytes kDiscover = {0x09, 0x56, 0x4F, 0x34, 0x12, 0x2A, 0x00, 0x2A, 0x00};

// Four modules: the first three are reached over UDP, and the fourth's carrier line keeps it on
// the pseudo-terminal only. Each `byte N xx` line sets a raw record byte, which shows up in a
// network reply at datagram offset 5 + N.
const char* const kPlant =
    R"(# an older basic TRN, a new-generation TRNW, an older extended TRN, the serial LKRG-N
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:01
  ip 192.168.1.10
  gateway 192.168.1.1
  mask 255.255.255.0
  host TRN-A
  comment "press line 3"
  password abc
  mode 0x80
  byte 300 a5
module
  layout extended
  model 100
  ext-version 50
  mac 00:1a:2b:3c:4d:02
  ip 192.168.1.11
  password secret12
  hwid 00000000000000000000000000000000
  byte 73 5a
module
  layout extended
  model 60
  ext-version 11
  mac 00:1a:2b:3c:4d:03
  ip 192.168.1.12
  smtp-login keep-me
module
  carrier serial
  model 12
  mac 00:1a:2b:3c:4d:04
  password pw
)";

// What each network module of kPlant must report in its config reply. kFacts[k] describes the
// module whose MAC ends in k + 1, which is how the discover test matches them.
struct ModuleFacts {
    bool extended;
    std::uint8_t model;
    std::uint8_t lastIpByte;
    std::string password;
};
const ModuleFacts kFacts[3] = {
    {false, 57, 10, "abc"}, {true, 100, 11, "secret12"}, {true, 60, 12, ""}};

// The MAC is the first field of a basic record. In an extended record it follows the four-byte
// mark, the model (byte 4) and the extension version (byte 5).
std::size_t macAt(bool extended) {
    return extended ? 6 : 0;
}
// Start of the eight-byte password field in each layout. These are the same offsets applyWrite
// inverts after a write.
std::size_t passwordAt(bool extended) {
    return extended ? 58 : 52;
}

// Byte sum modulo 256 of the first n bytes. A serial frame is valid when its whole sum is 0. For
// example, 0x0C + 0x01 + 0xF3 = 0x100, which wraps to 0.
std::uint8_t sum(const Bytes& b, std::size_t n) {
    std::uint8_t s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        s = static_cast<std::uint8_t>(s + b[i]);
    }
    return s;
}

// A station's socket on a free port, allowed to broadcast.
class Station {
public:
    // Binds to any address and an ephemeral port (sin_port stays 0), so replies sent back to the
    // sender's address reach this socket. The 4 MiB receive buffer leaves room for the 300-reply
    // burst of the generated-plant test.
    Station() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        const int big = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Station() { close(fd_); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    void broadcast(const Bytes& b) const { sendTo("255.255.255.255", b); }
    // Every command goes to one fixed port. Because ASSERT inside a void helper only returns from
    // the helper, a short send is reported as a failure while the calling test carries on.
    void sendTo(const char* host, const Bytes& b) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(111);
        inet_pton(AF_INET, host, &to.sin_addr);
        ASSERT_EQ(sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(b.size()));
    }
    // Every datagram until the line has been quiet for `quiet`.
    std::vector<Bytes> receive(std::chrono::milliseconds quiet = 400ms) const {
        std::vector<Bytes> out;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout (0) or a poll error ends the collection. Each arriving datagram restarts
            // the quiet window, so the call returns only after `quiet` has passed since the last
            // reply.
            if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) {
                return out;
            }
            // A 65536-byte buffer holds any UDP datagram, including the 60000-byte oversize reply.
            // The buffer is then cut to the size that actually arrived.
            Bytes b(65536);
            const ssize_t n = recv(fd_, b.data(), b.size(), 0);
            if (n < 0) {
                return out;
            }
            b.resize(static_cast<std::size_t>(n));
            out.push_back(std::move(b));
        }
    }

private:
    int fd_ = -1;
};

// The tool's side of the serial line: raw, and one delivery is what came until 100 ms of
// silence.
class SerialLine {
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. cfmakeraw
    // turns off line editing and byte translation, so every byte value, 0x0A included, passes
    // through unchanged.
    explicit SerialLine(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~SerialLine() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    // open returns -1 on failure, and the destructor relies on the same check.
    bool isOpen() const { return fd_ >= 0; }

    void write(const Bytes& b) const {
        ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Waits up to firstMs for the first bytes, then goes on reading while the gaps stay under 100
    // ms. A 544-byte frame may arrive in several reads, and this joins them. An empty result means
    // nothing came within firstMs.
    Bytes delivery(int firstMs = 1000) const {
        Bytes out;
        int wait = firstMs;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, wait) <= 0) {
                return out;
            }
            std::uint8_t buf[1024];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) {
                return out;
            }
            out.insert(out.end(), buf, buf + n);
            wait = 100;
        }
    }

private:
    int fd_ = -1;
};

// Appends the byte that brings the whole frame's sum to 0 mod 256. {0x0C, 0x01} sums to 13, so 243
// is appended. If the sum is already 0, 256 - 0 casts to 0.
Bytes withChecksum(Bytes b) {
    b.push_back(static_cast<std::uint8_t>(256 - sum(b, b.size())));
    return b;
}

// Finds the config reply whose MAC ends in lastMacByte. Datagrams shorter than the full 543 bytes
// are skipped, which keeps the index reads in bounds. The mark at byte 5 picks the layout, and the
// layout picks where the last MAC byte sits: datagram byte 10 for basic, 16 for extended.
const Bytes* replyFrom(const std::vector<Bytes>& replies, std::uint8_t lastMacByte) {
    for (const Bytes& r : replies) {
        if (r.size() < 5 + 538) {
            continue;
        }
        const bool extended = std::memcmp(r.data() + 5, kMark, 4) == 0;
        if (r[5 + macAt(extended) + 5] == lastMacByte) {
            return &r;
        }
    }
    return nullptr;
}

// Reverses configReply: each clear byte is ~(P ^ K ^ Mask), where K is the reply's key byte j % 4.
// The loop stops at the first zero, so an eight-character password comes back whole and a shorter
// one ends at its terminator.
std::string descrambled(const Bytes& reply, bool extended) {
    std::string clear;
    for (std::size_t j = 0; j < 8; ++j) {
        const auto q = static_cast<std::uint8_t>(
            ~(reply[5 + passwordAt(extended) + j] ^ reply[1 + j % 4] ^ kMask[j % 4]));
        if (q == 0) {
            break;
        }
        clear += static_cast<char>(q);
    }
    return clear;
}

// Each test gets a fresh simulator process and a station socket. SetUp fails at once when the
// simulator binary is missing or not executable.
class ModuleSim : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(access(MODULE_SIM_PATH, X_OK), 0) << MODULE_SIM_PATH; }
    // Loads kPlant as the fixture before starting. Any arguments are passed through to the
    // simulator.
    void startPlant(const std::vector<std::string>& args = {}) {
        sim.setFixture(kPlant);
        ASSERT_TRUE(sim.start(args)) << sim.error();
    }
    SimProcess sim{MODULE_SIM_PATH};
    Station station;
};

TEST_F(ModuleSim, discoverByBroadcastGetsOneConfigReplyPerNetworkModule) {
    startPlant();
    station.broadcast(kDiscover);
    const auto replies = station.receive();
    ASSERT_EQ(replies.size(), 3U) << "the serial module stays off the network";
    // Replies are matched by MAC rather than by arrival order. Module k of kFacts has a MAC ending
    // in k + 1.
    for (std::uint8_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Bytes* r = replyFrom(replies, static_cast<std::uint8_t>(k + 1));
        ASSERT_NE(r, nullptr);
        const ModuleFacts& f = kFacts[k];
        EXPECT_EQ(r->size(), 543U);
        EXPECT_EQ((*r)[0], 0x0A);
        EXPECT_EQ(std::memcmp(r->data() + 5, kMark, 4) == 0, f.extended);
        // The model sits at record byte 4 in the extended layout and at 122 in the basic one. The
        // last IP byte sits at 15 and 9 respectively.
        EXPECT_EQ((*r)[5 + (f.extended ? 4 : 122)], f.model);
        EXPECT_EQ((*r)[5 + (f.extended ? 15 : 9)], f.lastIpByte);
        EXPECT_EQ(descrambled(*r, f.extended), f.password);
    }
    EXPECT_EQ((*replyFrom(replies, 2))[10], 50) << "extension version at datagram byte 10";
    // The raw fixture lines `byte 73 5a` (module 2) and `byte 300 a5` (module 1) must land at
    // exactly those record offsets.
    EXPECT_EQ((*replyFrom(replies, 2))[5 + 73], 0x5A);
    EXPECT_EQ((*replyFrom(replies, 1))[5 + 300], 0xA5);

    // A station-ack naming module 1's MAC, then a release. Neither gets an answer. Once the
    // release is logged, the three received UDP datagrams are the discover, the station-ack and
    // the release.
    station.broadcast({0x11, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x01, 0x01});
    station.broadcast({0x13, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(sim.waitForLog(
        [](const LogEntry& e) { return e.kind == "NOTE" && e.text == "release"; }, 2s));
    const auto log = sim.log();
    int received = 0;
    int sent = 0;
    for (const LogEntry& e : log) {
        received += e.kind == "RX" && e.carrier == "udp" ? 1 : 0;
        sent += e.kind == "TX" && e.carrier == "udp" && e.data.size() == 543 ? 1 : 0;
    }
    EXPECT_EQ(received, 3);
    EXPECT_EQ(sent, 3);
}

TEST_F(ModuleSim, eachReplyScramblesThePasswordWithAKeyOfItsOwn) {
    startPlant();
    station.broadcast(kDiscover);
    const auto first = station.receive();
    station.broadcast(kDiscover);
    const auto second = station.receive();
    ASSERT_EQ(first.size(), 3U);
    ASSERT_EQ(second.size(), 3U);
    const Bytes& a = *replyFrom(first, 2);
    const Bytes& b = *replyFrom(second, 2);
    // Two discovers in a row must carry different keys in bytes 1..4, yet both replies must
    // descramble to the same password.
    EXPECT_NE(Bytes(a.begin() + 1, a.begin() + 5), Bytes(b.begin() + 1, b.begin() + 5));
    EXPECT_EQ(descrambled(a, true), "secret12");
    EXPECT_EQ(descrambled(b, true), "secret12");
}

TEST_F(ModuleSim, discoverWithAnotherSignatureIsNotAnswered) {
    startPlant();
    Bytes wrong = kDiscover;
    // Changes the first signature byte. The plant then drops the datagram and only writes a NOTE.
    wrong[1] = 0x57;
    station.broadcast(wrong);
    EXPECT_TRUE(station.receive().empty());
    EXPECT_TRUE(sim.waitForLog(
        [](const LogEntry& e) {
            return e.kind == "NOTE" && e.text.find("wrong signature") != std::string::npos;
        },
        1s));
}

// Which module to write, its layout, and how many record bytes the write carries. 250, 346 and 538
// are the only lengths the plant accepts.
struct WriteCase {
    std::uint8_t lastMacByte;
    bool extended;
    std::size_t length;
};

class ModuleSimWrite : public ModuleSim, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ModuleSimWrite, writeIsAcknowledgedAndTheModuleHoldsTheWrittenRecord) {
    const WriteCase c = GetParam();
    startPlant();
    station.broadcast(kDiscover);
    const auto replies = station.receive();
    const Bytes* reply = replyFrom(replies, c.lastMacByte);
    ASSERT_NE(reply, nullptr);
    // dump returns the simulator's records for all four modules, the serial one included. The
    // later comparison needs this copy taken before the write.
    const auto before = sim.dump();
    ASSERT_EQ(before.size(), 4U);

    // The record as the tool would send it back: new host name and password.
    Bytes record(reply->begin() + 5, reply->end());
    // The host-name field is 12 bytes at 18 (basic) or 24 (extended). It is zeroed first so that
    // "EDITED" ends with a terminator.
    const std::size_t host = c.extended ? 24 : 18;
    std::memset(record.data() + host, 0, 12);
    std::memcpy(record.data() + host, "EDITED", 6);
    std::memset(record.data() + passwordAt(c.extended), 0, 8);
    std::memcpy(record.data() + passwordAt(c.extended), "new1", 4);
    // expected keeps the password in clear. After the write, the module holds it in clear because
    // applyWrite inverts the sent bytes back.
    Bytes expected = record;

    // Write datagram: command, two more bytes, the eight inverted old-password bytes, then the
    // record from byte 11 on.
    Bytes write = {0x0B, 0x78, 0x56};
    const std::string old = kFacts[c.lastMacByte - 1].password;
    // The old password is padded with zero bytes to eight. Each byte is inverted, so the padding
    // goes out as 0xFF.
    for (std::size_t j = 0; j < 8; ++j) {
        write.push_back(static_cast<std::uint8_t>(~(j < old.size() ? old[j] : 0)));
    }
    // The new password is also sent inverted inside the record. applyWrite turns it back to clear.
    for (std::size_t j = 0; j < 8; ++j) {
        record[passwordAt(c.extended) + j] =
            static_cast<std::uint8_t>(~record[passwordAt(c.extended) + j]);
    }
    // Only the first `length` record bytes are sent. For module 1 that is 250 bytes, making 11 +
    // 250 = 261 bytes in all.
    write.insert(write.end(), record.begin(), record.begin() + static_cast<long>(c.length));
    ASSERT_EQ(write.size(), 11 + c.length);
    station.broadcast(write);

    const auto acks = station.receive();
    ASSERT_EQ(acks.size(), 1U);
    EXPECT_EQ(acks[0], (Bytes{0x0C, 0x01}));
    const auto after = sim.dump();
    ASSERT_EQ(after.size(), 4U);
    const auto& now = after[c.lastMacByte - 1u].record;
    const auto& was = before[c.lastMacByte - 1u].record;
    // The first `length` bytes must now equal what was sent, with the password shown in clear.
    EXPECT_TRUE(
        std::equal(now.begin(), now.begin() + static_cast<long>(c.length), expected.begin()));
    EXPECT_TRUE(std::equal(now.begin() + static_cast<long>(c.length), now.end(),
                           was.begin() + static_cast<long>(c.length)))
        << "bytes behind the written length stay as the module had them";
}

// One case per network module: the basic one with 250 bytes, the new-generation extended one with
// the whole 538, and the other extended one with 346.
INSTANTIATE_TEST_SUITE_P(Layouts, ModuleSimWrite,
                         ::testing::Values(WriteCase{1, false, 250}, WriteCase{2, true, 538},
                                           WriteCase{3, true, 346}));

// A fault for module 0, the old password the write presents, and the result byte the ack must
// carry.
struct GateCase {
    const char* fault;
    const char* oldPassword;
    std::uint8_t result;
};

class ModuleSimWriteGate : public ModuleSim, public ::testing::WithParamInterface<GateCase> {};

TEST_P(ModuleSimWriteGate, writeIsTakenOnlyWhenTheModuleAgrees) {
    const GateCase c = GetParam();
    startPlant({"--module-fault", std::string("0:") + c.fault});
    const auto before = sim.dump();
    // The 0xFF fill gives a 250-byte record without the extended mark. The copied first six bytes
    // are module 0's MAC, so the plant finds that module.
    Bytes write = {0x0B, 0x01, 0x00};
    const std::string old = c.oldPassword;
    for (std::size_t j = 0; j < 8; ++j) {
        write.push_back(static_cast<std::uint8_t>(~(j < old.size() ? old[j] : 0)));
    }
    write.resize(11 + 250, 0xFF);
    std::memcpy(write.data() + 11, before[0].record.data(), 6);
    // Sent unicast to loopback rather than broadcast.
    station.sendTo("127.0.0.1", write);
    const auto acks = station.receive();
    ASSERT_EQ(acks.size(), 1U);
    EXPECT_EQ(acks[0], (Bytes{0x0C, c.result}));
    // The record changes exactly when the ack reports 1. Both refuse-write=3 and a wrong old
    // password leave it as it was.
    EXPECT_EQ(sim.dump()[0].record == before[0].record, c.result != 1);
}

// "abc" is module 0's password. "abd" differs in the last byte. "ab" is padded with a zero, which
// strncmp finds unequal to 'c'.
INSTANTIATE_TEST_SUITE_P(Gates, ModuleSimWriteGate,
                         ::testing::Values(GateCase{"refuse-write=3", "abc", 3},
                                           GateCase{"check-password", "abc", 1},
                                           GateCase{"check-password", "abd", 0},
                                           GateCase{"check-password", "ab", 0}));

TEST_F(ModuleSim, repeatOfSixBytesIsAnsweredAndRepliesCanGoOutAsBroadcasts) {
    startPlant({"--reply", "broadcast"});
    // Only the first six bytes of kDiscover: the command and both signature bytes are among them.
    station.sendTo("127.0.0.1", Bytes(kDiscover.begin(), kDiscover.begin() + 6));
    EXPECT_EQ(station.receive().size(), 3U);
    int broadcasts = 0;
    for (const LogEntry& e : sim.log()) {
        // rfind at position 0 is a prefix test on the peer text.
        broadcasts += e.kind == "TX" && e.peer.rfind("255.255.255.255:", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(broadcasts, 3);
}

TEST_F(ModuleSim, setMacNeedsTheGuardAndChangesTheNamedModule) {
    startPlant();
    // Command, four guard bytes, the MAC the module holds now (module 2's), then the new MAC. That
    // makes 17 bytes, the least the plant accepts.
    Bytes setMac = {0x1D, 0x5A, 0xA5, 0xC3, 0x3C, 0x00, 0x1a, 0x2b, 0x3c,
                    0x4d, 0x02, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF};
    Bytes unguarded = setMac;
    // With one guard byte changed, the plant drops the command without any answer.
    unguarded[4] = 0x3D;
    station.broadcast(unguarded);
    EXPECT_TRUE(station.receive().empty());

    station.broadcast(setMac);
    const auto acks = station.receive();
    ASSERT_EQ(acks.size(), 1U);
    EXPECT_EQ(acks[0], (Bytes{0x1E, 0x01}));
    const auto modules = sim.dump();
    // Module index 1 is the extended module whose MAC ended in 02. Its MAC starts at record byte
    // 6.
    const auto& record = modules[1].record;
    EXPECT_EQ(Bytes(record.begin() + 6, record.begin() + 12),
              (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
}

TEST_F(ModuleSim, setHwidIsTakenByTheExtendedModules) {
    startPlant();
    // 32 characters, exactly the number the plant copies into the record.
    const std::string hwid = "123e4567e89b12d3a456426614174000";
    Bytes command = {0x1F};
    command.insert(command.end(), hwid.begin(), hwid.end());
    station.broadcast(command);
    const auto acks = station.receive();
    // The command names no module, so both extended modules of kPlant acknowledge it. The basic
    // and serial modules stay silent.
    ASSERT_EQ(acks.size(), 2U);
    EXPECT_EQ(acks[0], (Bytes{0x20, 0x01}));
    const auto modules = sim.dump();
    // The HWID field is 32 bytes at record offset 91, followed by a terminator at 123.
    EXPECT_EQ(std::string(modules[1].record.begin() + 91, modules[1].record.begin() + 123), hwid);
    EXPECT_EQ(modules[1].record[123], 0);
}

// A --fault value for a one-module plant, the expected number of replies, and the length and first
// byte each reply must have.
struct FaultCase {
    const char* faults;
    std::size_t replies;
    std::size_t length;
    std::uint8_t firstByte;
};

class ModuleSimFault : public ModuleSim, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ModuleSimFault, faultShapesTheConfigReply) {
    const FaultCase c = GetParam();
    // With a single module, the reply count equals the number of copies the fault produces.
    sim.setFixture("module\n layout extended\n password abc\n");
    ASSERT_TRUE(sim.start({"--fault", c.faults})) << sim.error();
    station.broadcast(kDiscover);
    const auto replies = station.receive();
    ASSERT_EQ(replies.size(), c.replies);
    for (const Bytes& r : replies) {
        EXPECT_EQ(r.size(), c.length);
        EXPECT_EQ(r[0], c.firstByte);
    }
}

// Both silent forms leave a discover unanswered, and twice sends the same reply two times. short
// and oversize cut or zero-pad the 543 bytes, and garbage replaces the first byte.
INSTANTIATE_TEST_SUITE_P(
    Faults, ModuleSimFault,
    ::testing::Values(FaultCase{"none", 1, 543, 0x0A}, FaultCase{"silent", 0, 0, 0},
                      FaultCase{"silent-to=09", 0, 0, 0}, FaultCase{"twice", 2, 543, 0x0A},
                      FaultCase{"short=100", 1, 100, 0x0A}, FaultCase{"oversize=544", 1, 544, 0x0A},
                      FaultCase{"oversize=60000", 1, 60000, 0x0A},
                      FaultCase{"garbage", 1, 543, 0xEE}));

TEST_F(ModuleSim, lateModuleAnswersAfterItsDelay) {
    // A module with no layout line whose fault holds each reply back by 400 ms.
    sim.setFixture("module\n fault late=400\n");
    ASSERT_TRUE(sim.start()) << sim.error();
    station.broadcast(kDiscover);
    // The 1 s quiet window is longer than the 400 ms delay, so the late reply is still caught.
    ASSERT_EQ(station.receive(1000ms).size(), 1U);
    double rx = 0;
    double tx = 0;
    for (const LogEntry& e : sim.log()) {
        // Keeps the times of the last RX and the last TX. With one discover and one reply, their
        // difference is the delay in seconds.
        rx = e.kind == "RX" ? e.time : rx;
        tx = e.kind == "TX" ? e.time : tx;
    }
    EXPECT_GE(tx - rx, 0.4);
}

TEST_F(ModuleSim, generatedPlantCountsMacsAndAddressesUpAndPacesItsReplies) {
    ASSERT_TRUE(
        sim.start({"--count", "300", "--base-mac", "02:00:00:00:00:fe", "--pace-us", "200"}))
        << sim.error();
    station.broadcast(kDiscover);
    const auto replies = station.receive();
    ASSERT_EQ(replies.size(), 300U);
    // Module 2 sits after a carry in the MAC; module 299 has the address 10.0.1.44.
    EXPECT_EQ(Bytes(replies[2].begin() + 5, replies[2].begin() + 11),
              (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Bytes(replies[299].begin() + 11, replies[299].begin() + 15), (Bytes{10, 0, 1, 44}));
    // first takes the first TX time, and 0 stands for "not yet set". The check below expects 299
    // gaps of 200 µs, which is 59.8 ms, and allows 80% of that, 47.84 ms.
    double first = 0;
    double last = 0;
    for (const LogEntry& e : sim.log()) {
        if (e.kind == "TX") {
            first = first == 0 ? e.time : first;
            last = e.time;
        }
    }
    // Sent no closer than the pace allows; the first may leave a little behind its time.
    EXPECT_GE(last - first, 0.8 * 299 * 200e-6);
}

// Serial tests load kPlant too, whose fourth module is the serial one. --no-udp leaves the
// pseudo-terminal as the only way in.
class ModuleSimSerial : public ModuleSim {
protected:
    void SetUp() override {
        ModuleSim::SetUp();
        sim.setFixture(kPlant);
    }
    void startSerial(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--no-udp", "--serial"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.start(args)) << sim.error();
        ASSERT_FALSE(sim.ptyPath().empty());
    }
    // The read request as a serial frame: command, signature, two more bytes, then the checksum.
    // That is six bytes, as onSerialFrame requires.
    const Bytes readRequest = withChecksum({0x09, 0x56, 0x4F, 0x21, 0x43});
};

TEST_F(ModuleSimSerial, readGetsAChecksummedFrameWithThePasswordInverted) {
    startSerial();
    SerialLine line(sim.ptyLinkPath());
    ASSERT_TRUE(line.isOpen());
    line.write(readRequest);
    const Bytes frame = line.delivery();
    // The 543-byte reply plus one checksum byte.
    ASSERT_EQ(frame.size(), 544U);
    EXPECT_EQ(frame[0], 0x0A);
    EXPECT_EQ(sum(frame, frame.size()), 0);
    // Model 12 sits at basic offset 122, and the last MAC byte 04 at record byte 5.
    EXPECT_EQ(frame[5 + 122], 12);
    EXPECT_EQ(frame[5 + 5], 0x04);
    // On the serial line, "pw" is only inverted, with no key. The zero bytes behind it go out as
    // 0xFF.
    EXPECT_EQ(frame[5 + 52], static_cast<std::uint8_t>(~'p'));
    EXPECT_EQ(frame[5 + 53], static_cast<std::uint8_t>(~'w'));
    EXPECT_EQ(frame[5 + 54], 0xFF);
}

TEST_F(ModuleSimSerial, frameWithABadChecksumIsIgnored) {
    startSerial();
    SerialLine line(sim.ptyLinkPath());
    Bytes bad = readRequest;
    // Raising one byte makes the frame's sum nonzero, so the frame is dropped without a reply.
    bad[5] = static_cast<std::uint8_t>(bad[5] + 1);
    line.write(bad);
    EXPECT_TRUE(line.delivery(500).empty());
    EXPECT_TRUE(sim.waitForLog(
        [](const LogEntry& e) {
            return e.kind == "NOTE" && e.text.find("bad checksum") != std::string::npos;
        },
        1s));
}

TEST_F(ModuleSimSerial, badChecksumFaultSendsAFrameThatDoesNotSumToZero) {
    startSerial({"--fault", "bad-checksum"});
    SerialLine line(sim.ptyLinkPath());
    line.write(readRequest);
    const Bytes frame = line.delivery();
    ASSERT_EQ(frame.size(), 544U);
    EXPECT_NE(sum(frame, frame.size()), 0);
}

TEST_F(ModuleSimSerial, writeAndSetMacAreAcknowledgedWithChecksummedFrames) {
    startSerial();
    SerialLine line(sim.ptyLinkPath());
    // Write frame: command, two bytes, the inverted old password "pw" with zero padding, a
    // 250-byte basic record and the checksum. That is 12 + 250 bytes, the length onSerialFrame
    // checks.
    Bytes write = {0x0B, 0x02, 0x00};
    for (char c : std::string("pw\0\0\0\0\0\0", 8)) {
        write.push_back(static_cast<std::uint8_t>(~c));
    }
    Bytes record(250, 0);
    // Keeps the module's last MAC byte and its model, and puts "SERIAL" in the host field.
    record[5] = 0x04;
    std::memcpy(record.data() + 18, "SERIAL", 6);
    // A new password of all 0xFF, which applyWrite inverts to zero bytes, so no password remains.
    for (std::size_t j = 52; j < 60; ++j) {
        record[j] = 0xFF;
    }
    record[122] = 12;
    write.insert(write.end(), record.begin(), record.end());
    line.write(withChecksum(write));
    EXPECT_EQ(line.delivery(), withChecksum({0x0C, 0x01}));
    auto modules = sim.dump();
    EXPECT_EQ(std::string(modules[3].record.begin() + 18, modules[3].record.begin() + 24),
              "SERIAL");
    EXPECT_EQ(modules[3].record[52], 0) << "no password after the write";

    // Serial set-MAC is eight bytes: command, six new MAC bytes and the checksum. No guard and no
    // current MAC are sent.
    line.write(withChecksum({0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x07}));
    EXPECT_EQ(line.delivery(), withChecksum({0x0E, 0x01}));
    modules = sim.dump();
    EXPECT_EQ(modules[3].record[0], 0x02);
    EXPECT_EQ(modules[3].record[5], 0x07);
}

TEST_F(ModuleSim, namedFixtureFieldsLandAtTheirOffsetsInBothLayouts) {
    sim.setFixture(R"(module
  layout basic
  mode 0x80
  grant-count 2
  grant 1 10.1.2.3 7
  portmap-count 1
  portmap 17 5 6 3 10.9.8.7
  smtp-login "a b"
module
  layout extended
  ext-version 11
  mode 0x80
  grant 0 10.1.2.3 7
  portmap 1 5 6 3 10.9.8.7
  remote-port 17 502
  alias-port 500
  modbus-port 0x1f6
  http-port 8080
  dns1 8.8.4.4
  timezone 20
  smtp-port 587
  port4-baud 3
  hwid ABCDEF
  ntp 0x31
  ntp-server pool.example
  callback-server cb.example
  smtp-server mail.example
  callback-port 5700
  smtp-password pw
module
  generate 3
  mac 02:00:00:00:00:ff
)");
    ASSERT_TRUE(sim.start({"--port", "0"})) << sim.error();
    const auto m = sim.dump();
    ASSERT_EQ(m.size(), 5U);
    // Copies n record bytes of module i, starting at off.
    const auto at = [&](std::size_t i, std::size_t off, std::size_t n) {
        return Bytes(m[i].record.begin() + static_cast<long>(off),
                     m[i].record.begin() + static_cast<long>(off + n));
    };
    EXPECT_EQ(at(0, 60, 2), (Bytes{0x80, 2}));
    // The grant entry holds the address, then the port 7 as two bytes, high byte first.
    EXPECT_EQ(at(0, 68, 6), (Bytes{10, 1, 2, 3, 0, 7}));
    EXPECT_EQ(at(0, 123, 1), (Bytes{1}));
    EXPECT_EQ(at(0, 243, 7), (Bytes{5, 6, 3, 10, 9, 8, 7}));
    // The quoted text keeps its space and ends with a zero.
    EXPECT_EQ(at(0, 468, 4), (Bytes{'a', ' ', 'b', 0}));

    EXPECT_EQ(at(1, 0, 6), (Bytes{0x58, 0x76, 0x33, 0x96, 100, 11}));
    EXPECT_EQ(at(1, 66, 1), (Bytes{0x80}));
    EXPECT_EQ(at(1, 124, 6), (Bytes{10, 1, 2, 3, 0, 7}));
    EXPECT_EQ(at(1, 191, 7), (Bytes{5, 6, 3, 10, 9, 8, 7}));
    EXPECT_EQ(at(1, 344, 2), (Bytes{0x01, 0xF6}));
    // Ports are stored high byte first: 500 is 01 F4, 502 is 01 F6 and 8080 is 1F 90.
    EXPECT_EQ(at(1, 71, 7), (Bytes{0x01, 0xF4, 0, 0x01, 0xF6, 0x1F, 0x90}));
    EXPECT_EQ(at(1, 78, 4), (Bytes{8, 8, 4, 4}));
    // Timezone 20, a zero byte, SMTP port 587 as 02 4B, then port4-baud 3.
    EXPECT_EQ(at(1, 86, 5), (Bytes{20, 0, 0x02, 0x4B, 3}));
    EXPECT_EQ(at(1, 91, 7), (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 0}));
    EXPECT_EQ(at(1, 346, 3), (Bytes{'1', 'p', 'o'}));
    EXPECT_EQ(at(1, 386, 2), (Bytes{'c', 'b'}));
    EXPECT_EQ(at(1, 426, 2), (Bytes{'m', 'a'}));
    // The callback port 5700 is 0x1644.
    EXPECT_EQ(at(1, 466, 2), (Bytes{0x16, 0x44}));
    EXPECT_EQ(at(1, 518, 3), (Bytes{'p', 'w', 0}));

    EXPECT_EQ(at(2, 0, 10), (Bytes{0x02, 0, 0, 0, 0, 0xFF, 10, 0, 0, 1}));
    EXPECT_EQ(at(4, 0, 10), (Bytes{0x02, 0, 0, 0, 1, 0x01, 10, 0, 0, 3}));
}

TEST_F(ModuleSim, fixtureMistakesKeepTheSimulatorFromStarting) {
    // An unknown key ("hots") is a fixture error.
    sim.setFixture("module\n  layout extended\n  hots TRN\n");
    EXPECT_FALSE(sim.start({"--port", "0"}));
    // An hwid line in the basic layout is a fixture error.
    sim.setFixture("module\n  layout basic\n  hwid ABC\n");
    EXPECT_FALSE(sim.start({"--port", "0"}));
    // A text may fill its whole field (no terminator), but not more.
    sim.setFixture("module\n  host thirteen-char\n");
    EXPECT_FALSE(sim.start({"--port", "0"}));
    sim.setFixture("module\n  host twelve-chars\n");
    EXPECT_TRUE(sim.start({"--port", "0"})) << sim.error();
}

TEST_F(ModuleSim, stopsOnSigtermAndByItselfWhenItsLifetimeIsOver) {
    ASSERT_TRUE(sim.start({"--count", "1"})) << sim.error();
    EXPECT_EQ(sim.stop(), 0);

    SimProcess shortLived(MODULE_SIM_PATH);
    ASSERT_TRUE(shortLived.start({"--count", "1", "--lifetime", "1"})) << shortLived.error();
    EXPECT_TRUE(shortLived.waitForLog(
        [](const LogEntry& e) { return e.kind == "NOTE" && e.text == "lifetime over"; }, 3s));
    // Polls for up to 100 × 10 ms = 1 s for the process to exit after it logs the lifetime NOTE.
    for (int i = 0; i < 100 && shortLived.running(); ++i) {
        usleep(10000);
    }
    EXPECT_FALSE(shortLived.running());
}

TEST(ModuleSimSafety, refusesToServeWhereAnotherInterfaceExists) {
    // A namespace of its own, inside the test's, with a bridge that leads nowhere.
    const std::string command = std::string("unshare -n sh -c 'ip link add velnabr0 type bridge "
                                            "|| exit 99; exec \"$0\" --count 1 --lifetime 2' ") +
                                MODULE_SIM_PATH + " 2>/dev/null";
    // unshare -n gives the shell a fresh network namespace. Creating a bridge there adds an
    // interface next to loopback, and exec then runs the simulator, whose path is $0. Exit 99
    // means the bridge could not be made. The simulator has to end with status 3.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

} // namespace
