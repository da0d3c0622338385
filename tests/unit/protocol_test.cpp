/*
 * Tests the byte-level protocol: discovery and write-config requests built into SendBuffers, short
 * commands that share one buffer, datagram acceptance and completeness, config-reply decoding, and
 * serial-frame acceptance. Builders return the message length, and a zero length means nothing was
 * built. A ScriptedTags generator makes the 16-bit request tags predictable and counts seeding.
 * Serial frames end with a two's-complement checksum, so all their bytes sum to zero modulo 256,
 * which ComputeFrameSum checks.
 */
#include "core/protocol/protocol.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

namespace velna {
namespace {

using Bytes = std::vector<uint8_t>;

template <std::size_t N> Bytes Head(const std::array<uint8_t, N>& buffer, std::size_t n) {
    return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

// Writes the values one after another starting at offset; the span must be long enough.
void Put(std::span<uint8_t> b, std::size_t offset, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values)
        b[offset++] = v;
}

// Hands out the given values in turn and counts how often it was seeded.
class ScriptedTags final : public TagGenerator {
public:
    explicit ScriptedTags(std::vector<uint32_t> values) : values_(std::move(values)) {}
    void Seed() override { ++seeds; }
    // Hands out the scripted values in order and starts over after the last one.
    uint32_t Next() override { return values_[next_++ % values_.size()]; }
    int seeds = 0;

private:
    std::vector<uint32_t> values_;
    std::size_t next_ = 0;
};

const MacAddress ModuleMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

TEST(Discover, udpRequestCarriesSignatureTagAndFixedWords) {
    SendBuffers buffers;
    ScriptedTags tags({0x1234});
    // The nine bytes are the command 0x09, the default request signature and the tag, both
    // little-endian, then two fixed words of 0x002A.
    EXPECT_EQ(9u, BuildUdpDiscover(buffers, ProtocolSettings{}, tags));
    EXPECT_EQ((Bytes{0x09, 0x56, 0x4F, 0x34, 0x12, 0x2A, 0x00, 0x2A, 0x00}),
              Head(buffers.requestBuffer, 9));
}

TEST(Discover, readRequestEndsWithTwosComplementOfItsFirstFiveBytes) {
    SendBuffers buffers;
    ScriptedTags tags({0x1234});
    ProtocolSettings settings;
    EXPECT_EQ(6u, BuildSerialDiscover(buffers, settings, tags));
    // 09 + 56 + 4F + 34 + 12 = F4; 100 - F4 = 0C
    EXPECT_EQ((Bytes{0x09, 0x56, 0x4F, 0x34, 0x12, 0x0C}), Head(buffers.requestBuffer, 6));

    // A configured signature replaces the default, stored low byte first: 0xBEEF goes out as EF
    // BE.
    settings.requestSignature = 0xBEEF;
    BuildSerialDiscover(buffers, settings, tags);
    EXPECT_EQ((Bytes{0x09, 0xEF, 0xBE, 0x34, 0x12}), Head(buffers.requestBuffer, 5));
    EXPECT_EQ(0, ComputeFrameSum(std::span(buffers.requestBuffer).first(6)));
}

TEST(RequestTag, firstRequestSeedsAndAZeroTagSeedsAgain) {
    SendBuffers buffers;
    // Tag values are cut to 16 bits, so 0x15678 gives 0x5678 and 0x10000 gives 0. A build that
    // starts with lastTag at 0 seeds first, which is why the fourth request seeds again.
    ScriptedTags tags({0x1234, 0x15678, 0x10000, 0x0042, 0x0043});
    const ProtocolSettings settings;
    BuildUdpDiscover(buffers, settings, tags);
    EXPECT_EQ(1, tags.seeds);
    EXPECT_EQ(0x1234, buffers.lastTag);
    BuildSerialDiscover(buffers, settings, tags);
    EXPECT_EQ(1, tags.seeds);
    EXPECT_EQ(0x5678, buffers.lastTag); // kept to 16 bits
    BuildUdpDiscover(buffers, settings, tags);
    EXPECT_EQ(0, buffers.lastTag);
    EXPECT_EQ(1, tags.seeds);
    BuildUdpDiscover(buffers, settings, tags);
    EXPECT_EQ(2, tags.seeds);
    EXPECT_EQ(0x42, buffers.lastTag);

    buffers.lastTag = 0;
    auto table = std::make_unique<ModuleTable>();
    table->moduleCount = 1;
    // Even with lastTag at 0, a write-config takes the next tag without seeding; it lands
    // little-endian after the 0x0B command.
    BuildWriteConfig(buffers, *table, 0, PasswordBytes{}, tags, Carrier::Udp);
    EXPECT_EQ(2, tags.seeds); // a write never seeds
    EXPECT_EQ(0x43, buffers.lastTag);
    EXPECT_EQ((Bytes{0x0B, 0x43, 0x00}), Head(buffers.requestBuffer, 3));
}

TEST(RequestTag, seededGeneratorRepeatsForTheSameSeed) {
    // Two generators fed the same clock value must produce the same sequence after Seed.
    SeededTagGenerator a([] { return uint64_t{1700000000}; });
    SeededTagGenerator b([] { return uint64_t{1700000000}; });
    a.Seed();
    b.Seed();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.Next(), b.Next());
}

class WriteConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The SetUp puts the password "new" at basic byte 52 and the extended mark at bytes 0..3.
        // It also puts markers at the last remote-port and SMTP-password bytes, so tests can see
        // how much of the record a message carries.
        ModuleRecord& b = table->moduleRecords[0];
        b.setMacAddress(ModuleMac);
        Put(b.bytes, 52, {'n', 'e', 'w'});
        ExtendedModuleRecord& x = table->extendedRecords[0];
        Put(x.bytes, 0, {0x58, 0x76, 0x33, 0x96});
        x.bytes[345] = 0x77; // last byte of the remote ports
        x.bytes[537] = 0x99; // last byte of the SMTP password
        // moduleCount of 1 makes index 0 the only valid index.
        table->moduleCount = 1;
    }

    void MakeExtended(uint8_t modelCode) {
        // Marks slot 0 as extended and writes the model code at record byte 4, which decides how
        // much of the extended record is sent.
        table->isExtended[0] = 1;
        table->extendedRecords[0].bytes[4] = modelCode;
    }

    std::unique_ptr<ModuleTable> table = std::make_unique<ModuleTable>();
    SendBuffers buffers;
    ScriptedTags tags{{0xA1B2}};
    const PasswordBytes oldPassword{'o', 'l', 'd'};
};

TEST_F(WriteConfigTest, lengthsAndInvertedPasswordsForEveryKindOfModule) {
    struct Case {
        int extendedModelCode; // -1: the module answered in the basic layout
        Carrier carrier;
        std::size_t length;
        std::size_t recordPassword; // where the record's password lands in the message
    };
    // Serial messages are one byte longer than UDP ones because of the trailing checksum. Model 57
    // gets the shorter extended layout, and models 75 and 105 the full one.
    const Case cases[] = {
        {-1, Carrier::Udp, 261, 63},    {57, Carrier::Udp, 357, 69},
        {75, Carrier::Udp, 549, 69},    {-1, Carrier::Serial, 262, 63},
        {57, Carrier::Serial, 358, 69}, {105, Carrier::Serial, 550, 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        table->isExtended[0] = 0;
        if (c.extendedModelCode >= 0)
            MakeExtended(static_cast<uint8_t>(c.extendedModelCode));
        buffers.requestBuffer.fill(0);
        ASSERT_EQ(c.length, BuildWriteConfig(buffers, *table, 0, oldPassword, tags, c.carrier));

        const auto& m = buffers.requestBuffer;
        // After the command and tag come the old password's bytes inverted: 'o' (0x6F) becomes
        // 0x90, and the zero padding becomes 0xFF.
        EXPECT_EQ((Bytes{0x0B, 0xB2, 0xA1, 0x90, 0x93, 0x9B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                  Head(m, 11));
        EXPECT_EQ((Bytes{0x91, 0x9A, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                  Bytes(m.begin() + c.recordPassword, m.begin() + c.recordPassword + 8));
        // The record starts at message byte 11. Its MAC sits at 11 in the basic layout and at 17
        // in the extended one, after the mark, model and version.
        const std::size_t macAt = c.extendedModelCode >= 0 ? 17 : 11;
        EXPECT_EQ((Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}),
                  Bytes(m.begin() + macAt, m.begin() + macAt + 6));
        // A UDP message has no checksum, so the zero just past its length shows nothing was
        // written beyond it.
        if (c.carrier == Carrier::Serial)
            EXPECT_EQ(0, ComputeFrameSum(std::span(m).first(c.length)));
        else
            EXPECT_EQ(0, m[c.length]);
    }
    // The table keeps the password in the clear.
    EXPECT_EQ('n', table->moduleRecords[0].bytes[52]);
}

TEST_F(WriteConfigTest, olderExtendedModuleGetsRecordUpToItsRemotePorts) {
    MakeExtended(57);
    ASSERT_EQ(357u, BuildWriteConfig(buffers, *table, 0, oldPassword, tags, Carrier::Udp));
    EXPECT_EQ((Bytes{0x58, 0x76, 0x33, 0x96, 57}),
              Bytes(buffers.requestBuffer.begin() + 11, buffers.requestBuffer.begin() + 16));
    // Record byte 345 arrives at message byte 356, so a model-57 message stops exactly at the end
    // of the remote ports. Model 75 runs on to the SMTP password's last byte, 537, at 548.
    EXPECT_EQ(0x77, buffers.requestBuffer[356]);

    MakeExtended(75);
    ASSERT_EQ(549u, BuildWriteConfig(buffers, *table, 0, oldPassword, tags, Carrier::Udp));
    EXPECT_EQ(0x99, buffers.requestBuffer[548]);
}

TEST_F(WriteConfigTest, indexOutsideTheTableBuildsNothing) {
    // Index 1 equals moduleCount and -1 is negative: both build nothing and leave the request
    // buffer untouched.
    EXPECT_EQ(0u, BuildWriteConfig(buffers, *table, 1, oldPassword, tags, Carrier::Udp));
    EXPECT_EQ(0u, BuildWriteConfig(buffers, *table, -1, oldPassword, tags, Carrier::Udp));
    EXPECT_EQ(0, buffers.requestBuffer[0]);
}

TEST(ShortCommands, firstReleaseCarriesSevenZeros) {
    SendBuffers buffers;
    EXPECT_EQ(8u, BuildRelease(buffers));
    // A release copies bytes 1..7 of whatever the short-command buffer last held, so with nothing
    // sent before it carries seven zeros.
    EXPECT_EQ((Bytes{0x13, 0, 0, 0, 0, 0, 0, 0}), Head(buffers.shortCommandBuffer, 8));
}

TEST(ShortCommands, releaseAfterScanCarriesLastAck) {
    SendBuffers buffers;
    EXPECT_EQ(8u, BuildStationAck(buffers, MacAddress{1, 2, 3, 4, 5, 6}, 2));
    EXPECT_EQ(8u, BuildStationAck(buffers, ModuleMac, 3));
    // The station ack holds the MAC and the station number, which the following release repeats.
    EXPECT_EQ((Bytes{0x11, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x03}),
              Head(buffers.shortCommandBuffer, 8));
    BuildRelease(buffers);
    EXPECT_EQ((Bytes{0x13, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x03}),
              Head(buffers.shortCommandBuffer, 8));
}

TEST(ShortCommands, stationNumberOfThe300thModuleIs44) {
    SendBuffers buffers;
    BuildStationAck(buffers, ModuleMac, 300);
    // Only the low byte of the station number is sent: 300 modulo 256 is 44, or 0x2C.
    EXPECT_EQ(0x2C, buffers.shortCommandBuffer[7]);
}

TEST(ShortCommands, setMacAndSetHwidAndTheReleasesAfterThem) {
    SendBuffers buffers;
    EXPECT_EQ(17u, BuildSetMac(buffers, ProtocolSettings{}, ModuleMac,
                               MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}));
    // Set-MAC carries the command, the four-byte guard, the current MAC and the new MAC.
    EXPECT_EQ((Bytes{0x1D, 0x5A, 0xA5, 0xC3, 0x3C, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x00, 0x1A,
                     0x2B, 0x3C, 0x4D, 0x5F}),
              Head(buffers.shortCommandBuffer, 17));
    BuildRelease(buffers);
    EXPECT_EQ((Bytes{0x13, 0x5A, 0xA5, 0xC3, 0x3C, 0x00, 0x1A, 0x2B}),
              Head(buffers.shortCommandBuffer, 8));

    // Set-HWID carries the command followed by the 32 identifier characters, 33 bytes in all.
    EXPECT_EQ(33u, BuildSetHwid(buffers, "0123456789abcdefABCDEF0123456789"));
    EXPECT_EQ(0x1F, buffers.shortCommandBuffer[0]);
    EXPECT_EQ('0', buffers.shortCommandBuffer[1]);
    EXPECT_EQ('9', buffers.shortCommandBuffer[32]);
    BuildRelease(buffers);
    EXPECT_EQ((Bytes{0x13, '0', '1', '2', '3', '4', '5', '6'}),
              Head(buffers.shortCommandBuffer, 8));
}

TEST(ShortCommands, serialSetMacIsChecksummed) {
    SendBuffers buffers;
    EXPECT_EQ(8u, BuildSerialSetMac(buffers, ModuleMac));
    // 0D + 00 + 1A + 2B + 3C + 4D + 5E = 139; 100 - 39 = C7
    EXPECT_EQ((Bytes{0x0D, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xC7}),
              Head(buffers.requestBuffer, 8));
}

TEST(Datagram, acceptedUpTo543BytesAndZeroFilledBeyondItsEnd) {
    struct Case {
        std::size_t length;
        bool accepted;
    };
    for (const Case c :
         {Case{543, true}, Case{544, false}, Case{100, true}, Case{0, true}, Case{65535, false}}) {
        SCOPED_TRACE(c.length);
        const Bytes datagram(c.length, 0x5A);
        DatagramBuffer out;
        out.fill(0xAA);
        EXPECT_EQ(c.accepted, AcceptDatagram(datagram, out));
        for (std::size_t i = 0; i < out.size(); ++i) {
            const uint8_t expected = !c.accepted ? 0xAA : (i < c.length ? 0x5A : 0x00);
            ASSERT_EQ(expected, out[i]) << i;
        }
    }
}

TEST(Datagram, onlyAWholeMessageIsOne) {
    struct Case {
        uint8_t command;
        std::size_t length;
        bool whole;
    };
    // Each known command needs its full length: 543 for 0x0A, 2 for 0x0C, 40 for 0x20, and 0x1E is
    // not whole at 1 byte. A command not listed is whole at any length, and an empty datagram
    // never is.
    for (const Case c :
         {Case{0x0A, 543, true}, Case{0x0A, 542, false}, Case{0x0A, 255, false},
          Case{0x0A, 1, false}, Case{0x0C, 2, true}, Case{0x0C, 1, false}, Case{0x1E, 1, false},
          Case{0x20, 1, false}, Case{0x20, 40, true}, Case{0x99, 1, true}, Case{0x00, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.command) + " of " + std::to_string(c.length));
        Bytes datagram(c.length, 0);
        if (!datagram.empty())
            datagram[0] = c.command;
        EXPECT_EQ(c.whole, DatagramIsWhole(datagram));
    }
}

TEST(ConfigReply, basicReplyOf255BytesLeavesTheRestOfTheRecordZero) {
    Bytes datagram(255, 0);
    Put(datagram, 0, {0x0A, 0x01, 0x02, 0x03, 0x04});
    Put(datagram, 5, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 192, 168, 1, 7});
    for (std::size_t i = 15; i < 255; ++i)
        datagram[i] = static_cast<uint8_t>(i);
    DatagramBuffer buffer;
    ASSERT_TRUE(AcceptDatagram(datagram, buffer));
    ConfigReply reply;
    reply.basic.bytes.fill(0xCC);
    DecodeConfigReply(buffer, reply);

    EXPECT_FALSE(reply.isExtended);
    EXPECT_EQ((std::array<uint8_t, 4>{1, 2, 3, 4}), reply.key);
    EXPECT_EQ((MacAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}), reply.basic.macAddress());
    EXPECT_EQ((Ipv4Address{192, 168, 1, 7}), reply.basic.ipAddress());
    // Record byte i comes from datagram byte 5 + i. A 255-byte reply fills record bytes up to 249,
    // and everything after is zero, replacing the 0xCC fill.
    for (std::size_t i = 10; i < 250; ++i)
        ASSERT_EQ(datagram[5 + i], reply.basic.bytes[i]) << i;
    for (std::size_t i = 250; i < RecordSize; ++i)
        ASSERT_EQ(0, reply.basic.bytes[i]) << i;
}

TEST(ConfigReply, markWrongInOneByteMeansBasicLayout) {
    DatagramBuffer buffer{};
    Put(buffer, 0, {0x0A, 0, 0, 0, 0, 0x58, 0x76, 0x33, 0x96});
    EXPECT_TRUE(IsExtendedReply(buffer));
    // All four mark bytes at 5..8 must match exactly; a single flipped bit means the basic layout.
    for (std::size_t at = 5; at <= 8; ++at) {
        DatagramBuffer changed = buffer;
        changed[at] ^= 0x01;
        EXPECT_FALSE(IsExtendedReply(changed)) << at;
    }
}

TEST(ConfigReply, extendedReplyIsConvertedDescrambledAndStored) {
    DatagramBuffer buffer{};
    Put(buffer, 0, {0x0A, 0x01, 0x02, 0x03, 0x04});                    // key
    Put(buffer, 5, {0x58, 0x76, 0x33, 0x96, 75, 10});                  // mark, model, version 10
    Put(buffer, 11, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});             // MAC
    Put(buffer, 63, {0x8C, 0xC8, 0x04, 0x24, 0xED, 0xAA, 0x67, 0x24}); // scrambled "abc"
    Put(buffer, 71, {0x41});                                           // server mode
    Put(buffer, 79, {0x13, 0x88});                                     // Modbus port 5000

    ConfigReply reply;
    DecodeConfigReply(buffer, reply);
    ASSERT_TRUE(reply.isExtended);
    EXPECT_EQ(10, reply.extensionVersion);
    PrepareNewModule(reply, ProtocolSettings{});
    EXPECT_EQ((PasswordBytes{'a', 'b', 'c', 0, 0, 0, 0, 0}), reply.basic.password());
    // The received record keeps the scrambled password as it arrived; only the basic record gets
    // the descrambled "abc".
    EXPECT_EQ(0x8C, reply.received.bytes[58]); // the kept record keeps what arrived
    // At extension version 10 the Modbus port 5000 from buffer bytes 79..80 is kept as 502
    // (0x01F6) at received bytes 74..75, the received record starting at buffer byte 5.
    EXPECT_EQ(0x01, reply.received.bytes[74]);
    EXPECT_EQ(0xF6, reply.received.bytes[75]);
    EXPECT_EQ(75, reply.basic.bytes[122]);

    auto table = std::make_unique<ModuleTable>();
    ASSERT_EQ(-1, table->FindModuleByMac(reply.basic.macAddress()));
    EXPECT_EQ(0,
              table->Append(reply.basic, reply.received, reply.isExtended, reply.extensionVersion));
    // FindModuleByMac gives 1 for the module Append put at index 0, and -1 when none matches.
    EXPECT_EQ(1, table->FindModuleByMac(MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(10, table->extensionVersions[0]);
}

TEST(ProtocolSettings, configuredMaskDescramblesAndConfiguredGuardIsSent) {
    DatagramBuffer buffer{};
    Put(buffer, 0, {0x0A, 0x01, 0x02, 0x03, 0x04});
    Put(buffer, 57, {0x9F, 0x9F, 0x9F, 0xFB, 0xFE, 0xFD, 0xFC, 0xFB}); // "abc" under a zero mask
    ConfigReply reply;
    DecodeConfigReply(buffer, reply);
    ProtocolSettings settings;
    // A configured mask replaces the default. With a zero mask the password bytes at 57, the basic
    // layout's password position, still descramble to "abc".
    settings.passwordMask = {0x00, 0x00, 0x00, 0x00};
    PrepareNewModule(reply, settings);
    EXPECT_EQ((PasswordBytes{'a', 'b', 'c', 0, 0, 0, 0, 0}), reply.basic.password());

    SendBuffers buffers;
    settings.setMacGuard = {0x01, 0x02, 0x03, 0x04};
    BuildSetMac(buffers, settings, ModuleMac, ModuleMac);
    // A configured guard replaces the four bytes after the Set-MAC command.
    EXPECT_EQ((Bytes{0x1D, 0x01, 0x02, 0x03, 0x04}), Head(buffers.shortCommandBuffer, 5));
}

TEST(ConfigReply, laterExtensionVersionKeepsItsModbusPort) {
    DatagramBuffer buffer{};
    Put(buffer, 5, {0x58, 0x76, 0x33, 0x96, 75, 11});
    Put(buffer, 79, {0x13, 0x88});
    ConfigReply reply;
    DecodeConfigReply(buffer, reply);
    PrepareNewModule(reply, ProtocolSettings{});
    // From extension version 11 the Modbus port from the reply is kept, 5000, and not replaced as
    // at version 10.
    EXPECT_EQ(5000, reply.received.aliasModbusPort());
}

TEST(SerialFrame, checksumLengthAndCommandDecide) {
    SerialReceiveBuffer buffer{};
    // A frame is accepted only if its bytes sum to zero and its length fits the command expected:
    // 0C 01 F3 is a write ack but not a serial Set-MAC ack, which is the two-byte 0E F2.
    EXPECT_FALSE(AcceptSerialFrame(Bytes{0x0C, 0x01, 0xF4}, CmdWriteAck, buffer)); // sums to 1
    EXPECT_TRUE(AcceptSerialFrame(Bytes{0x0C, 0x01, 0xF3}, CmdWriteAck, buffer));
    EXPECT_FALSE(AcceptSerialFrame(Bytes{0x0C, 0x01, 0xF3}, CmdSerialSetMacAck, buffer));
    EXPECT_TRUE(AcceptSerialFrame(Bytes{0x0E, 0xF2}, CmdSerialSetMacAck, buffer));
    EXPECT_FALSE(AcceptSerialFrame(Bytes{}, CmdWriteAck, buffer));

    Bytes reply(544, 0);
    reply[0] = 0x0A;
    Put(reply, 57, {0x9E, 0x9D, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // inverted "abc"
    reply[543] = 0x24; // 0A + 9E + 9D + 9C + 5 x FF = 6DC
    // The 544-byte frame sums to zero, but only a config reply may have that length.
    // DecodeSerialConfigReply then finds the inverted password at byte 57.
    EXPECT_FALSE(AcceptSerialFrame(reply, CmdWriteAck, buffer));
    EXPECT_TRUE(AcceptSerialFrame(reply, CmdConfigReply, buffer));
    EXPECT_EQ((PasswordBytes{'a', 'b', 'c', 0, 0, 0, 0, 0}),
              DecodeSerialConfigReply(buffer).password());

    Bytes tooLong(545, 0);
    tooLong[0] = 0x0A;
    tooLong[544] = 0xF6; // sums to 0: only the length is wrong
    buffer.fill(0x33);
    // A refused frame writes nothing into the receive buffer.
    EXPECT_FALSE(AcceptSerialFrame(tooLong, CmdConfigReply, buffer));
    EXPECT_EQ(0x33, buffer[0]);
}

TEST(SerialFrame, aConfigurationReplyIsTheFirst544BytesOfItsDeliveryAndNeverFewer) {
    Bytes reply(544, 0);
    reply[0] = 0x0A;
    reply[20] = 0x42;
    reply[543] = static_cast<uint8_t>(0x100 - 0x0A - 0x42);
    SerialReceiveBuffer buffer{};
    Bytes twice = reply;
    twice.insert(twice.end(), reply.begin(), reply.begin() + 300);
    // A longer delivery is cut to its first 544 bytes, whose checksum alone decides.
    ASSERT_TRUE(AcceptSerialFrame(twice, CmdConfigReply, buffer));
    EXPECT_EQ(0x42, buffer[20]);
    // Cut short, with a checksum that makes the bytes sum to 0 again.
    Bytes cut(reply.begin(), reply.begin() + 100);
    cut.back() = static_cast<uint8_t>(0x100 - 0x0A - 0x42);
    buffer.fill(0x33);
    // Fewer than 544 bytes are refused even when their sum is zero.
    EXPECT_FALSE(AcceptSerialFrame(cut, CmdConfigReply, buffer));
    EXPECT_EQ(0x33, buffer[0]);
}

TEST(SerialFrame, shortDeliveryKeepsLaterBytesOfTheEarlierOne) {
    SerialReceiveBuffer buffer{};
    AcceptSerialFrame(Bytes{0x01, 0x02, 0x03, 0x04}, CmdWriteAck, buffer);
    AcceptSerialFrame(Bytes{0x0C, 0xF4}, CmdWriteAck, buffer);
    // An accepted short frame overwrites only its own length, so bytes 2 and 3 of the earlier
    // frame remain.
    EXPECT_EQ((Bytes{0x0C, 0xF4, 0x03, 0x04}), Head(buffer, 4));
}

TEST(Checksum, appendWritesTwosComplementAndZeroStaysZero) {
    std::array<uint8_t, 4> bytes{0x00, 0x00, 0x00, 0xEE};
    // AppendChecksum writes, at index n, the byte that makes bytes 0..n sum to zero. All zeros
    // give 0, and FF 02 gives FF, since 0x1FF + 0xFF wraps to zero.
    AppendChecksum(bytes, 3);
    EXPECT_EQ(0x00, bytes[3]);
    bytes = {0xFF, 0x02, 0x00, 0x00};
    AppendChecksum(bytes, 2);
    EXPECT_EQ(0xFF, bytes[2]);
    // Index 4 is past the four-byte array, so nothing is written and bytes 0..2 still sum to zero.
    AppendChecksum(bytes, 4); // outside the buffer: nothing written
    EXPECT_EQ(0, ComputeFrameSum(std::span(bytes).first(3)));
}

} // namespace
} // namespace velna
