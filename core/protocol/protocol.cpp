/*
 * Builds each outgoing configuration message in place in SendBuffers, and checks and decodes
 * incoming ones. Discover, write and serial set-MAC requests fill requestBuffer, and the other
 * commands fill shortCommandBuffer. Each builder overwrites only its own bytes and returns how
 * many to send, and every tag passes through DrawRequestTag into lastTag. On the receive side,
 * AcceptDatagram fills the buffer that DecodeConfigReply reads, and PrepareNewModule and
 * RecordDigest then take the decoded reply; serially, AcceptSerialFrame fills the buffer that
 * DecodeSerialConfigReply reads.
 */
#include "core/protocol/protocol.h"

#include "core/records/model_code.h"
#include "core/records/text_helpers.h"

#include <algorithm>
#include <numeric>

namespace velna {

namespace {

// Little-endian: 0x1234 is written as 0x34, then 0x12.
void PutLe16(std::span<uint8_t> bytes, std::size_t off, uint16_t value) {
    bytes[off] = static_cast<uint8_t>(value & 0xFF);
    bytes[off + 1] = static_cast<uint8_t>(value >> 8);
}

// off + N must lie within the buffer, since std::copy writes past no checked end.
template <std::size_t N>
void PutBytes(std::span<uint8_t> bytes, std::size_t off, std::span<const uint8_t, N> in) {
    std::copy(in.begin(), in.end(), bytes.begin() + static_cast<std::ptrdiff_t>(off));
}

// The fixed 16-bit words at bytes 5..8 of the UDP discover request.
constexpr uint16_t DiscoverFixedWord = 42;

} // namespace

// The sum runs in unsigned and keeps only its low 8 bits: 0xF0 + 0x20 = 0x110 gives 0x10.
uint8_t ComputeFrameSum(std::span<const uint8_t> bytes) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u) & 0xFF);
}

void AppendChecksum(std::span<uint8_t> bytes, std::size_t n) {
    if (n >= bytes.size())
        return;
    // A sum of 0x10 gives 0xF0, so the frame with its checksum sums to 0x100, which is 0 in 8
    // bits. A sum of 0 gives 0x100, which the cast turns into 0.
    bytes[n] = static_cast<uint8_t>(0x100 - ComputeFrameSum(bytes.first(n)));
}

uint16_t DrawRequestTag(SendBuffers& buffers, TagGenerator& tags, bool isRequest) {
    // A tag whose low 16 bits are 0 leaves lastTag at 0, so the next request seeds the generator
    // again.
    if (isRequest && buffers.lastTag == 0)
        tags.Seed();
    const auto tag = static_cast<uint16_t>(tags.Next() & 0xFFFF);
    buffers.lastTag = tag;
    return tag;
}

namespace {

// Bytes 0..4, the same over UDP and RS232.
std::span<uint8_t> PutDiscoverHeader(SendBuffers& buffers, const ProtocolSettings& settings,
                                     TagGenerator& tags) {
    // Byte 0 is the command, bytes 1..2 the signature and bytes 3..4 a fresh tag, both
    // little-endian. As a request, this may seed the generator.
    std::span<uint8_t> b = buffers.requestBuffer;
    b[0] = CmdDiscover;
    PutLe16(b, 1, settings.requestSignature);
    PutLe16(b, 3, DrawRequestTag(buffers, tags, true));
    return b;
}

} // namespace

std::size_t BuildUdpDiscover(SendBuffers& buffers, const ProtocolSettings& settings,
                             TagGenerator& tags) {
    const std::span<uint8_t> b = PutDiscoverHeader(buffers, settings, tags);
    PutLe16(b, 5, DiscoverFixedWord);
    PutLe16(b, 7, DiscoverFixedWord);
    return UdpDiscoverLength;
}

std::size_t BuildSerialDiscover(SendBuffers& buffers, const ProtocolSettings& settings,
                                TagGenerator& tags) {
    const std::span<uint8_t> b = PutDiscoverHeader(buffers, settings, tags);
    AppendChecksum(b, SerialDiscoverLength - 1);
    return SerialDiscoverLength;
}

std::size_t BuildWriteConfig(SendBuffers& buffers, const ModuleTable& table, int index,
                             std::span<const uint8_t, 8> oldPassword, TagGenerator& tags,
                             Carrier carrier) {
    // An index past the table's capacity or its current count is refused with length 0.
    if (index < 0 || index >= std::min(table.moduleCount, ModuleTable::Capacity))
        return 0;
    const auto i = static_cast<std::size_t>(index);
    std::span<uint8_t> b = buffers.requestBuffer;
    std::span<uint8_t> record = b.subspan(WriteHeaderLength);
    std::size_t recordLength = 0;
    std::size_t passwordOffset = 0;
    // An extended entry is sent in its extended layout, rebuilt from the canonical record the edit
    // changed. New-generation models send the full record; older ones send a shorter prefix.
    if (table.isExtended[i] == 1) {
        ExtendedModuleRecord rebuilt;
        table.CanonicalToExtended(index, rebuilt);
        recordLength = IsNewGenerationModel(table.extendedRecords[i].modelCode())
                           ? RecordSize
                           : ExtendedModuleRecord::OlderModelWriteLength;
        passwordOffset = ExtendedModuleRecord::OffPassword;
        std::copy_n(rebuilt.bytes.begin(), recordLength, record.begin());
    } else {
        recordLength = ModuleRecord::BasicWriteLength;
        passwordOffset = ModuleRecord::OffPassword;
        std::copy_n(table.moduleRecords[i].bytes.begin(), recordLength, record.begin());
    }
    // Only the copy in the send buffer goes through InvertPassword; the table's record keeps its
    // password as stored.
    const std::span<uint8_t, 8> recordPassword = record.subspan(passwordOffset).first<8>();
    InvertPassword(recordPassword, recordPassword);

    b[0] = CmdWriteConfig;
    PutLe16(b, 1, DrawRequestTag(buffers, tags, false));
    // The header is 11 bytes: the command, the 2-byte tag, then the old password inverted into
    // bytes 3..10, ahead of the record.
    InvertPassword(oldPassword, b.subspan(3).first<8>());

    const std::size_t length = WriteHeaderLength + recordLength;
    // Over RS232 the checksum follows the record and covers both header and record.
    if (carrier == Carrier::Serial) {
        AppendChecksum(b, length);
        return length + 1;
    }
    return length;
}

std::size_t BuildSerialSetMac(SendBuffers& buffers, std::span<const uint8_t, 6> newMac) {
    std::span<uint8_t> b = buffers.requestBuffer;
    b[0] = CmdSerialSetMac;
    PutBytes(b, 1, newMac);
    AppendChecksum(b, SerialSetMacLength - 1);
    return SerialSetMacLength;
}

std::size_t BuildStationAck(SendBuffers& buffers, std::span<const uint8_t, 6> mac, int position) {
    std::span<uint8_t> b = buffers.shortCommandBuffer;
    b[0] = CmdStationAck;
    PutBytes(b, 1, mac);
    b[7] = StationNumber(position);
    return StationAckLength;
}

std::size_t BuildRelease(SendBuffers& buffers) {
    // When a station ack was the last short command, bytes 1..7 still hold its MAC and station
    // number, and the release sends them again.
    buffers.shortCommandBuffer[0] = CmdRelease;
    return ReleaseLength;
}

std::size_t BuildSetMac(SendBuffers& buffers, const ProtocolSettings& settings,
                        std::span<const uint8_t, 6> currentMac,
                        std::span<const uint8_t, 6> newMac) {
    std::span<uint8_t> b = buffers.shortCommandBuffer;
    // Layout: command, 4-byte guard at 1..4, current MAC at 5..10, new MAC at 11..16, for 17
    // bytes.
    b[0] = CmdSetMac;
    PutBytes(b, 1, std::span<const uint8_t, 4>(settings.setMacGuard));
    PutBytes(b, 5, currentMac);
    PutBytes(b, 11, newMac);
    return SetMacLength;
}

std::size_t BuildSetHwid(SendBuffers& buffers, std::string_view hardwareId) {
    std::span<uint8_t> b = buffers.shortCommandBuffer;
    b[0] = CmdSetHwid;
    const std::size_t n = std::min(hardwareId.size(), HardwareIdLength);
    // Bytes 1..32 are zeroed first, so a short identifier leaves no bytes of an earlier command
    // behind. A longer identifier is cut at 32.
    std::fill_n(b.begin() + 1, HardwareIdLength, uint8_t{0});
    std::copy_n(hardwareId.begin(), n, b.begin() + 1);
    return SetHwidLength;
}

bool AcceptDatagram(std::span<const uint8_t> datagram, DatagramBuffer& out) {
    if (datagram.size() > out.size())
        return false;
    out.fill(0);
    std::copy(datagram.begin(), datagram.end(), out.begin());
    return true;
}

bool DatagramIsWhole(std::span<const uint8_t> datagram) {
    if (datagram.empty())
        return false;
    switch (datagram[0]) {
    case CmdConfigReply:
        return datagram.size() == UdpConfigReplyLength;
    case CmdWriteAck:
    case CmdSetMacAck:
    case CmdSetHwidAck:
        return datagram.size() >= UdpAckLength;
    default:
        return true;
    }
}

bool IsExtendedReply(const DatagramBuffer& datagram) {
    return std::equal(ExtendedRecordMark.begin(), ExtendedRecordMark.end(),
                      datagram.begin() + ReplyRecordOffset);
}

void DecodeConfigReply(const DatagramBuffer& datagram, ConfigReply& reply) {
    // The key is at bytes 1..4 and the record starts at byte 5. basic begins as a copy of the
    // received bytes and is replaced by the canonical conversion only for an extended reply.
    std::copy_n(datagram.begin() + ReplyKeyOffset, reply.key.size(), reply.key.begin());
    std::copy_n(datagram.begin() + ReplyRecordOffset, RecordSize, reply.received.bytes.begin());
    reply.basic.bytes = reply.received.bytes;
    reply.isExtended = IsExtendedReply(datagram);
    reply.extensionVersion = reply.isExtended ? datagram[ReplyExtensionVersionOffset] : 0;
    if (reply.isExtended)
        ExtendedToCanonical(reply.received, reply.basic);
}

uint64_t RecordDigest(const ConfigReply& prepared) {
    // FNV-1a over the canonical record (password in the clear) and, for an extended reply,
    // over the received record without its scrambled password.
    uint64_t digest = 0xcbf29ce484222325ULL;
    const auto add = [&digest](uint8_t byte) { digest = (digest ^ byte) * 0x100000001b3ULL; };
    for (const uint8_t byte : prepared.basic.bytes)
        add(byte);
    if (prepared.isExtended) {
        const std::size_t password = ExtendedModuleRecord::OffPassword;
        for (std::size_t i = 0; i < prepared.received.bytes.size(); ++i)
            if (i < password || i >= password + 8)
                add(prepared.received.bytes[i]);
    }
    return digest;
}

void PrepareNewModule(ConfigReply& reply, const ProtocolSettings& settings) {
    const std::span<uint8_t, 8> password = reply.basic.passwordField();
    DescramblePassword(password, password, reply.key, settings.passwordMask);
    // The isExtended test guards a basic reply, whose version reads 0 and would otherwise pass the
    // version test.
    if (reply.isExtended && reply.extensionVersion <= 10)
        reply.received.setAliasModbusPort(ExtendedModuleRecord::DefaultModbusPort);
}

bool AcceptSerialFrame(std::span<const uint8_t> delivery, uint8_t expectedCommand,
                       SerialReceiveBuffer& buffer) {
    if (expectedCommand == CmdConfigReply) {
        // All 544 bytes, checksum included, must sum to 0. Any bytes after them are ignored.
        if (delivery.size() < SerialConfigReplyLength)
            return false;
        const std::span<const uint8_t> frame = delivery.first(SerialConfigReplyLength);
        if (ComputeFrameSum(frame) != 0 || frame[0] != CmdConfigReply)
            return false;
        std::copy(frame.begin(), frame.end(), buffer.begin());
        return true;
    }
    if (delivery.empty() || delivery.size() > buffer.size())
        return false;
    // The copy happens before the checks, so a rejected acknowledgement still overwrites the
    // buffer's start. A 544-byte delivery fits the buffer but fails the 543-byte limit.
    std::copy(delivery.begin(), delivery.end(), buffer.begin());
    return delivery.size() <= SerialAckFrameLimit && ComputeFrameSum(delivery) == 0 &&
           buffer[0] == expectedCommand;
}

ModuleRecord DecodeSerialConfigReply(const SerialReceiveBuffer& buffer) {
    ModuleRecord record;
    // Reads from byte 5, as in a UDP reply. The password is inverted in place in the returned
    // copy.
    std::copy_n(buffer.begin() + ReplyRecordOffset, RecordSize, record.bytes.begin());
    const std::span<uint8_t, 8> password = record.passwordField();
    InvertPassword(password, password);
    return record;
}

} // namespace velna
