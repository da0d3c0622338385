/*
 * Builds the three firmware download requests as byte buffers. Byte 0 is always the command code
 * and the module's MAC follows from byte 1. Each builder then fills only its own trailing fields,
 * and every byte it does not set stays zero from value-initialisation.
 */
#include "core/firmware/firmware_packets.h"

#include <algorithm>

namespace velna {

std::array<uint8_t, UpdateQuerySize> UpdateQueryPacket(const MacAddress& mac) {
    std::array<uint8_t, UpdateQuerySize> packet{};
    packet[0] = CmdUpdateQuery;
    std::copy(mac.begin(), mac.end(), packet.begin() + 1);
    return packet;
}

std::array<uint8_t, ModeChangeSize> ModeChangePacket(const MacAddress& mac,
                                                     const PasswordBytes& password) {
    std::array<uint8_t, ModeChangeSize> packet{};
    packet[0] = CmdModeChange;
    std::copy(mac.begin(), mac.end(), packet.begin() + 1);
    // The password starts at byte 12, so the bytes between the end of the MAC and the password
    // stay zero.
    std::copy(password.begin(), password.end(), packet.begin() + 12);
    return packet;
}

std::vector<uint8_t> ImageBlockPacket(const MacAddress& mac, uint32_t offset,
                                      std::span<const uint8_t> data) {
    // Longer data is cut to ImageBlockMax, so the length field never exceeds 256 and a packet
    // holds at most 268 bytes.
    data = data.first(std::min(data.size(), ImageBlockMax));
    std::vector<uint8_t> packet(ImageBlockHeaderSize + data.size());
    packet[0] = CmdImageBlock;
    std::copy(mac.begin(), mac.end(), packet.begin() + 1);
    // The offset goes big-endian in bytes 7..9 and its top eight bits are dropped; for example,
    // 0x012345 is sent as 01 23 45.
    packet[7] = static_cast<uint8_t>(offset >> 16);
    packet[8] = static_cast<uint8_t>(offset >> 8);
    packet[9] = static_cast<uint8_t>(offset);
    packet[10] = static_cast<uint8_t>(data.size() >> 8);
    packet[11] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), packet.begin() + ImageBlockHeaderSize);
    return packet;
}

} // namespace velna
