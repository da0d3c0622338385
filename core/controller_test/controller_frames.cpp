/*
 * Builds the read request of the controller tests in the ASCII protocol and in Modbus/TCP, and
 * judges the replies. The ASCII frame is formatted by snprintf with "00" in the checksum places,
 * which AppendOrvekChecksum then overwrites; IsOrvekChecksumBad sums the same span again and
 * compares the result through ParseHexPair. The Modbus request is a fixed 12-byte array, and a
 * reply is checked against its MBAP header, the unit and the register count; ModbusFrameLength
 * lets a caller gather a reply that arrives over TCP in pieces before judging it.
 */
#include "core/controller_test/controller_frames.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace velna {

namespace {

// Summing in unsigned and truncating at the end gives the same result as an 8-bit wrapping sum.
std::uint8_t SumOf(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return static_cast<std::uint8_t>(sum);
}

// Digits minus 0x30 give 0..9; letters minus 55 put 'A' at 10 and 'F' at 15.
std::uint8_t HexDigitValue(std::uint8_t c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - 0x30 : c - 55);
}

std::uint16_t BigEndianAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

// Station 1, count 10 and register 1 give STX, "01", "46", "0A", "R", "00001", "00", ETX: 16
// characters.
std::size_t BuildOrvekReadFrame(int firstRegister, int registerCount, int station,
                                std::span<std::uint8_t> buffer) {
    if (buffer.empty())
        return 0;
    // Room for any int in each field; the checksum's place holds "00" until it is summed.
    std::array<char, 64> text{};
    const int written = std::snprintf(text.data(), text.size(), "\x02%02X46%02XR%05d00\x03",
                                      station, registerCount, firstRegister);
    std::size_t length = written < 0 ? 0 : static_cast<std::size_t>(written);
    // snprintf returns the length it would have written, so the length is capped to what text
    // holds and to the buffer without its terminator.
    length = std::min({length, text.size() - 1, buffer.size() - 1});
    std::copy_n(text.begin(), length, buffer.begin());
    buffer[length] = 0;
    // Only an uncut frame ends in the checksum places and ETX; in a cut one those positions hold
    // other characters.
    if (length == static_cast<std::size_t>(written))
        AppendOrvekChecksum(buffer.first(length));
    return length;
}

void AppendOrvekChecksum(std::span<std::uint8_t> frame) {
    if (frame.size() < 3)
        return;
    const std::size_t n = frame.size();
    // The sum runs from STX through the data; a sum of 0x3C writes '3' and 'C'.
    const std::uint8_t sum = SumOf(frame.first(n - 3));
    static constexpr char digits[] = "0123456789ABCDEF";
    frame[n - 3] = static_cast<std::uint8_t>(digits[sum >> 4]);
    frame[n - 2] = static_cast<std::uint8_t>(digits[sum & 0x0F]);
    frame[n - 1] = OrvekEtx;
}

bool IsOrvekChecksumBad(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3)
        return true;
    const std::size_t n = frame.size();
    return SumOf(frame.first(n - 3)) != ParseHexPair(frame[n - 3], frame[n - 2]);
}

std::uint8_t ParseHexPair(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint8_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
}

std::size_t BuildModbusReadRequest(std::uint16_t firstAddress, std::uint16_t registerCount,
                                   std::uint8_t unit,
                                   std::span<std::uint8_t, ModbusReadRequestLength> destination) {
    // Byte 5 is 6 because unit, function, address and count make up six bytes after the length
    // field.
    const std::array<std::uint8_t, ModbusReadRequestLength> request{
        0,
        0, // transaction identifier
        0,
        0, // protocol identifier
        0,
        6, // bytes that follow
        unit,
        ModbusReadHoldingRegisters,
        static_cast<std::uint8_t>(firstAddress >> 8),
        static_cast<std::uint8_t>(firstAddress & 0xFF),
        static_cast<std::uint8_t>(registerCount >> 8),
        static_cast<std::uint8_t>(registerCount & 0xFF),
    };
    std::copy(request.begin(), request.end(), destination.begin());
    return ModbusReadRequestLength;
}

ReplyVerdict JudgeOrvekReadReply(std::span<const std::uint8_t> reply) {
    if (reply.size() != OrvekReadReplyLength)
        return ReplyVerdict::Malformed;
    // ParseHexPair takes a lower-case letter in the high digit for its upper-case value
    // (the stray 32 times 16 wraps away), so the digits are checked for what they are too.
    const auto upperHex = [](std::uint8_t c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    };
    // In a 49-byte reply ETX sits at 48, so bytes 46 and 47 are the checksum places.
    if (!upperHex(reply[46]) || !upperHex(reply[47]) || IsOrvekChecksumBad(reply))
        return ReplyVerdict::BadChecksum;
    // Position 5 follows STX at 0, the station at 1 and 2, and "46" at 3 and 4.
    if (reply[OrvekReplyErrorCodeAt] != '0')
        return ReplyVerdict::ErrorCode;
    return ReplyVerdict::Good;
}

std::optional<std::size_t> ModbusFrameLength(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t lengthFieldEnd = 6;
    if (bytes.size() < lengthFieldEnd)
        return std::nullopt;
    // A length field of 23 gives 29 bytes, the size of a 10-register reply.
    return lengthFieldEnd + BigEndianAt(bytes, 4);
}

ReplyVerdict JudgeModbusReadReply(std::span<const std::uint8_t> reply, std::uint8_t unit,
                                  std::uint16_t registerCount) {
    // MBAP header (7 bytes) and the function code.
    constexpr std::size_t headerLength = 8;
    constexpr std::size_t unitAt = 6;
    constexpr std::size_t functionAt = 7;
    constexpr std::size_t byteCountAt = 8;
    if (reply.size() < headerLength)
        return ReplyVerdict::Malformed;
    // The length field has to count exactly the bytes after it, so a reply that is cut short or
    // has extra bytes behind it is malformed.
    if (BigEndianAt(reply, 0) != 0 || BigEndianAt(reply, 2) != 0 ||
        BigEndianAt(reply, 4) != reply.size() - 6 || reply[unitAt] != unit)
        return ReplyVerdict::Malformed;
    if (reply[functionAt] == (ModbusReadHoldingRegisters | 0x80))
        return reply.size() == headerLength + 1 ? ReplyVerdict::Exception : ReplyVerdict::Malformed;
    // For 10 registers this is 20 data bytes, so a good reply has byte count 20 and 8 + 1 + 20 =
    // 29 bytes.
    const std::size_t dataLength = 2u * registerCount;
    if (reply[functionAt] != ModbusReadHoldingRegisters ||
        reply.size() != headerLength + 1 + dataLength || reply[byteCountAt] != dataLength)
        return ReplyVerdict::Malformed;
    return ReplyVerdict::Good;
}

} // namespace velna
