#pragma once
// The module configuration protocol: every message built byte for byte into the two send
// buffers, the serial checksum, the request tag, and the rules by which received datagrams
// and serial frames are accepted. Nothing here sends or receives; the exchange engine does.

#include "core/protocol/protocol_settings.h"
#include "core/records/module_record.h"
#include "core/records/module_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string_view>
#include <utility>

namespace velna {

// Commands: the first byte of every datagram and frame.
inline constexpr uint8_t CmdDiscover = 0x09;
inline constexpr uint8_t CmdConfigReply = 0x0A;
inline constexpr uint8_t CmdWriteConfig = 0x0B;
inline constexpr uint8_t CmdWriteAck = 0x0C;
inline constexpr uint8_t CmdSerialSetMac = 0x0D;
inline constexpr uint8_t CmdSerialSetMacAck = 0x0E;
inline constexpr uint8_t CmdStationAck = 0x11;
inline constexpr uint8_t CmdRelease = 0x13;
inline constexpr uint8_t CmdSetMac = 0x1D;
inline constexpr uint8_t CmdSetMacAck = 0x1E;
inline constexpr uint8_t CmdSetHwid = 0x1F;
inline constexpr uint8_t CmdSetHwidAck = 0x20;

inline constexpr uint16_t ModuleConfigPort = 111;

// Lengths of what the builders produce.
inline constexpr std::size_t UdpDiscoverLength = 9;
inline constexpr std::size_t InternetDiscoverResendLength = 6; // an Internet retry sends 0..5
inline constexpr std::size_t SerialDiscoverLength = 6;
inline constexpr std::size_t StationAckLength = 8;
inline constexpr std::size_t ReleaseLength = 8;
inline constexpr std::size_t WriteHeaderLength = 11;
inline constexpr std::size_t SerialSetMacLength = 8;
inline constexpr std::size_t SetMacLength = 17;
inline constexpr std::size_t SetHwidLength = 33;
inline constexpr std::size_t HardwareIdLength = 32;

// Received messages.
inline constexpr std::size_t DatagramBufferSize = 543;
inline constexpr std::size_t SerialReceiveBufferSize = 544;
inline constexpr std::size_t SerialAckFrameLimit = 543; // write and set-MAC acknowledgements
inline constexpr std::size_t UdpConfigReplyLength = 543;
inline constexpr std::size_t SerialConfigReplyLength = 544;
inline constexpr std::size_t UdpAckLength = 2; // the command and its result
inline constexpr std::size_t ReplyKeyOffset = 1;
inline constexpr std::size_t ReplyRecordOffset = 5;
inline constexpr std::size_t ReplyExtensionVersionOffset =
    ReplyRecordOffset + ExtendedModuleRecord::OffExtensionVersion;

using DatagramBuffer = std::array<uint8_t, DatagramBufferSize>;
using SerialReceiveBuffer = std::array<uint8_t, SerialReceiveBufferSize>;

// The two buffers every exchange sends from, and the last request tag. A builder writes only
// the bytes its message names, so a release carries bytes 1..7 of the previous short command.
struct SendBuffers {
    std::array<uint8_t, 555> requestBuffer{};
    std::array<uint8_t, 33> shortCommandBuffer{};
    int lastTag = 0; // 0 makes the next discover or read request seed the generator
};

// Source of the 16-bit request tags. The program seeds it from the calendar time.
class TagGenerator {
public:
    virtual ~TagGenerator() = default;
    virtual void Seed() = 0;
    virtual uint32_t Next() = 0; // only the low 16 bits are used
};

// A standard pseudo-random generator seeded from a value the host supplies on each Seed()
// (the current time in seconds in the program, a fixed number in tests).
class SeededTagGenerator final : public TagGenerator {
public:
    explicit SeededTagGenerator(std::function<uint64_t()> seedSource)
        : seedSource_(std::move(seedSource)) {}
    void Seed() override {
        engine_.seed(static_cast<std::minstd_rand::result_type>(seedSource_()));
    }
    uint32_t Next() override { return static_cast<uint32_t>(engine_()); }

private:
    std::function<uint64_t()> seedSource_;
    std::minstd_rand engine_;
};

enum class Carrier { Udp, Serial };

// Serial checksum: the two's complement of the 8-bit sum of the bytes before it.
// AppendChecksum writes it at bytes[n] (nothing when n is outside the buffer).
void AppendChecksum(std::span<uint8_t> bytes, std::size_t n);
// The 8-bit sum of the bytes; 0 for a valid received frame.
uint8_t ComputeFrameSum(std::span<const uint8_t> bytes);

// Draws a new tag into lastTag. A request seeds first when lastTag is 0; a write never seeds.
uint16_t DrawRequestTag(SendBuffers& buffers, TagGenerator& tags, bool isRequest);

// Builders: each returns the number of bytes to send from the start of its buffer.
// requestBuffer:
std::size_t BuildUdpDiscover(SendBuffers& buffers, const ProtocolSettings& settings,
                             TagGenerator& tags);
std::size_t BuildSerialDiscover(SendBuffers& buffers, const ProtocolSettings& settings,
                                TagGenerator& tags);
// The write of table entry `index` after the edit was stored into it; `oldPassword` is the
// entry's password as it was before the edit. 261/357/549 bytes over UDP, one more (the
// checksum) over RS232; 0 when index is not a table entry.
std::size_t BuildWriteConfig(SendBuffers& buffers, const ModuleTable& table, int index,
                             std::span<const uint8_t, 8> oldPassword, TagGenerator& tags,
                             Carrier carrier);
std::size_t BuildSerialSetMac(SendBuffers& buffers, std::span<const uint8_t, 6> newMac);
// shortCommandBuffer:
// `position` is the module's 1-based table position; its low 8 bits are the station number.
std::size_t BuildStationAck(SendBuffers& buffers, std::span<const uint8_t, 6> mac, int position);
std::size_t BuildRelease(SendBuffers& buffers);
std::size_t BuildSetMac(SendBuffers& buffers, const ProtocolSettings& settings,
                        std::span<const uint8_t, 6> currentMac, std::span<const uint8_t, 6> newMac);
// The 32 characters of the identifier; a shorter text is padded with zero bytes.
std::size_t BuildSetHwid(SendBuffers& buffers, std::string_view hardwareId);

// A datagram longer than 543 bytes is dropped (false, `out` untouched); any other is copied
// into `out`, zeroed first so that bytes beyond a short datagram read as 0.
bool AcceptDatagram(std::span<const uint8_t> datagram, DatagramBuffer& out);

// Whether an accepted datagram is the whole message its first byte names: a configuration reply
// only at its full 543 bytes, an acknowledgement only with its result byte. Anything shorter is
// no message at all (what it lacks would be read as zeros and written back to a module), and
// the exchange goes on as if it never came. An empty datagram is nothing either; any other first
// byte is left to the exchange, which reports what it did not expect.
bool DatagramIsWhole(std::span<const uint8_t> datagram);

// A configuration reply carries an extended record exactly when bytes 5..8 are the mark.
bool IsExtendedReply(const DatagramBuffer& datagram);

// A configuration reply taken apart. `basic` is the canonical record, its password still
// scrambled; `received` is bytes 5..542 as they arrived (the kept record of an extended reply).
struct ConfigReply {
    std::array<uint8_t, 4> key{};
    bool isExtended = false;
    int extensionVersion = 0;
    ExtendedModuleRecord received;
    ModuleRecord basic;
};
void DecodeConfigReply(const DatagramBuffer& datagram, ConfigReply& reply);

// A digest of the record a decoded, prepared reply carries (its password as the module keeps
// it, whatever key scrambled it): two replies of one module give the same digest.
uint64_t RecordDigest(const ConfigReply& prepared);

// Makes a decoded reply from a new module ready for ModuleTable::Append: the basic record's
// password descrambled, and an older extended layout (version 10 or less) given Modbus port 502.
void PrepareNewModule(ConfigReply& reply, const ProtocolSettings& settings);

// Takes one serial delivery. A configuration reply is its first 544 bytes: accepted when they
// sum to 0 and begin with the command, also when more bytes follow them in the same delivery (a
// module that answered a repeat sends its answers back to back); they are then copied to the
// buffer, and a shorter delivery is dropped without touching it. An acknowledgement is the
// whole delivery: an empty one or one longer than the receive buffer is dropped without
// touching it; any other is copied to the buffer's start (later bytes keep what an earlier
// delivery left), and accepted when no longer than 543 bytes, its bytes sum to 0 and byte 0 is
// `expectedCommand`.
bool AcceptSerialFrame(std::span<const uint8_t> delivery, uint8_t expectedCommand,
                       SerialReceiveBuffer& buffer);

// The record of an accepted serial configuration reply, its password inverted back.
ModuleRecord DecodeSerialConfigReply(const SerialReceiveBuffer& buffer);

} // namespace velna
