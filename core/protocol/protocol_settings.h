#pragma once
// Values shared with the modules' firmware. The program fills them from the [protocol]
// settings group; the defaults are what the modules in the field expect.

#include <array>
#include <cstdint>

namespace velna {

struct ProtocolSettings {
    // Expected at bytes 1..2 of every discover and read request, low byte first.
    uint16_t requestSignature = 0x4F56;
    // Expected at bytes 1..4 of the set-MAC command, in this order.
    std::array<uint8_t, 4> setMacGuard{0x5A, 0xA5, 0xC3, 0x3C};
    // Combined with the reply's key to descramble a module's password.
    std::array<uint8_t, 4> passwordMask{0x13, 0x57, 0x9B, 0xDF};

    bool operator==(const ProtocolSettings&) const = default;
};

} // namespace velna
