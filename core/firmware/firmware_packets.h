#pragma once
// The firmware download protocol on UDP port 9998: the three requests, each naming the module
// by its MAC, and the reply codes. Multi-byte numbers are big-endian.

#include "core/records/module_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velna {

inline constexpr uint16_t FirmwareUpdatePort = 9998;

inline constexpr uint8_t CmdUpdateQuery = 0xBC;
inline constexpr uint8_t CmdModeChange = 0x56;
inline constexpr uint8_t CmdImageBlock = 0x34;
inline constexpr uint8_t ReplyIllegalCommand = 0x9A;

inline constexpr std::size_t UpdateQuerySize = 7;
inline constexpr std::size_t ModeChangeSize = 20;
inline constexpr std::size_t ImageBlockHeaderSize = 12;
inline constexpr std::size_t ImageBlockMax = 256;
// A longer reply is not one of the module's and is ignored unread.
inline constexpr std::size_t FirmwareReplyMax = 258;

// Query reply: byte 1 is the module's mode, bytes 3..34 its model and version text.
inline constexpr uint8_t ModeApplication = 0x10;
inline constexpr std::size_t ModuleIdOffset = 3;
inline constexpr std::size_t ModuleIdSize = 32;
// Block reply byte 1: the module refuses the image.
inline constexpr uint8_t BlockRefused = 0xFF;

std::array<uint8_t, UpdateQuerySize> UpdateQueryPacket(const MacAddress& mac);
// The password goes as the module table holds it: the module compares it byte for byte.
std::array<uint8_t, ModeChangeSize> ModeChangePacket(const MacAddress& mac,
                                                     const PasswordBytes& password);
// `data` holds 1..256 bytes; `offset` is sent in 24 bits.
std::vector<uint8_t> ImageBlockPacket(const MacAddress& mac, uint32_t offset,
                                      std::span<const uint8_t> data);

} // namespace velna
