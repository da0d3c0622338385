#pragma once
// The read request with which the link test and the serial port test poll a controller, in
// the controller maker's ASCII protocol and as a Modbus/TCP request, and the judges of the
// answers to it.
//
// ASCII frame: STX, station "%02X", command (2 characters), data, checksum "%02X" (8-bit sum
// of every character before it, STX included), ETX. The read request is command "46" with
// the register count "%02X", the area "R" and the first register "%05d".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velna {

inline constexpr std::uint8_t OrvekStx = 0x02;
inline constexpr std::uint8_t OrvekEtx = 0x03;

// Both tests read 10 registers from register 1 (Modbus: from address 0).
inline constexpr int ControllerTestFirstRegister = 1;
inline constexpr int ControllerTestRegisterCount = 10;

// The read request is 16 characters for every station of one or two hexadecimal digits.
inline constexpr std::size_t OrvekReadFrameLength = 16;
// The read reply: STX, station, "46", error code, 10 registers of four digits, checksum, ETX.
inline constexpr std::size_t OrvekReadReplyLength = 49;
inline constexpr std::size_t OrvekReplyErrorCodeAt = 5;

inline constexpr std::size_t ModbusReadRequestLength = 12;
inline constexpr std::uint8_t ModbusReadHoldingRegisters = 3;

// Formats the read request into buffer (at most buffer.size() - 1 characters, always
// zero-terminated when the buffer is not empty) and puts in its checksum; returns the length.
// A frame cut short by a small buffer gets no checksum.
std::size_t BuildOrvekReadFrame(int firstRegister, int registerCount, int station,
                                std::span<std::uint8_t> buffer);

// frame is the whole frame, its two checksum places and ETX included: writes the checksum of
// all but the last three characters at size - 3 and size - 2, and ETX at size - 1.
void AppendOrvekChecksum(std::span<std::uint8_t> frame);

// True when the 8-bit sum of all but the last three bytes differs from the two characters at
// size - 3 and size - 2 read with ParseHexPair. A frame shorter than three bytes is bad.
bool IsOrvekChecksumBad(std::span<const std::uint8_t> frame);

// Two upper-case hexadecimal digits as one byte. Lower-case letters and other characters give
// wrong values (never an error), so a checksum in lower case never matches.
std::uint8_t ParseHexPair(std::uint8_t high, std::uint8_t low);

// The 12 bytes of a Modbus/TCP read-holding-registers request, transaction identifier 0.
std::size_t BuildModbusReadRequest(std::uint16_t firstAddress, std::uint16_t registerCount,
                                   std::uint8_t unit,
                                   std::span<std::uint8_t, ModbusReadRequestLength> destination);

// What an answer to the read request turned out to be.
enum class ReplyVerdict {
    Good,        // a well-formed answer to the request, without error
    BadChecksum, // ASCII reply of the right length whose checksum does not match
    ErrorCode,   // ASCII reply whose error code is not "0"
    Exception,   // Modbus exception response (function 0x83)
    Malformed,   // wrong length, wrong header, or not an answer to this request
};

// The 49-character ASCII read reply: checksum over bytes 0..45, written as two upper-case
// hexadecimal digits, and error code "0".
ReplyVerdict JudgeOrvekReadReply(std::span<const std::uint8_t> reply);

// A Modbus/TCP response to BuildModbusReadRequest(address, registerCount, unit): transaction
// identifier 0, protocol 0, an MBAP length that matches what arrived, the request's unit and
// function 3, and a byte count of two per register.
ReplyVerdict JudgeModbusReadReply(std::span<const std::uint8_t> reply, std::uint8_t unit,
                                  std::uint16_t registerCount);

// The whole length of the Modbus/TCP frame that begins the bytes, as its MBAP header announces
// it (the six bytes up to and including the length field, then that many); nothing while
// those six bytes are not all there. TCP is a stream: a frame may arrive in pieces.
std::optional<std::size_t> ModbusFrameLength(std::span<const std::uint8_t> bytes);

} // namespace velna
