#pragma once
// Firmware images as the tools that make them write them, for tests: written from the
// descrambling rule backwards and independent of the program's descrambler. The first 64
// words carry their running sums, every later word is offset by the table those sums built.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velna::test {

struct ScrambleWords {
    std::uint16_t sumStart;
    std::uint16_t addend;
};

inline void Scramble(std::vector<std::uint8_t>& bytes, std::size_t words, ScrambleWords keys) {
    std::uint16_t sum = keys.sumStart;
    std::uint16_t table[64] = {};
    for (std::size_t i = 0; i < words; ++i) {
        const auto plain = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        std::uint16_t stored;
        if (i < 64) {
            stored = static_cast<std::uint16_t>(plain - keys.addend + (1u << (i % 16)));
            sum = static_cast<std::uint16_t>(sum + plain);
            table[i] = sum;
        } else {
            stored = static_cast<std::uint16_t>(plain + table[(i - 64) % 64]);
        }
        bytes[2 * i] = static_cast<std::uint8_t>(stored);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(stored >> 8);
    }
}

// `size` bytes: a 64-byte header with the length L and the model name, the version text at
// L + 10, the first L + 64 bytes scrambled (as far as `size` reaches); the rest a counting
// pattern.
inline std::vector<std::uint8_t> MakeImage(std::int32_t length, const std::string& model,
                                           const std::string& version, std::size_t size,
                                           ScrambleWords keys) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 13 + 7);
    const std::size_t covered = static_cast<std::size_t>(length) + 64;
    std::vector<std::uint8_t> plain(covered, 0x00);
    const auto L = static_cast<std::uint32_t>(length);
    plain[28] = static_cast<std::uint8_t>(L);
    plain[29] = static_cast<std::uint8_t>(L >> 8);
    plain[30] = static_cast<std::uint8_t>(L >> 16);
    plain[31] = static_cast<std::uint8_t>(L >> 24);
    std::copy(model.begin(), model.end(), plain.begin() + 32);
    std::copy(version.begin(), version.end(), plain.begin() + length + 10);
    Scramble(plain, covered / 2, keys);
    // An image may be cut short of L + 64 bytes (a header that claims too much).
    std::copy_n(plain.begin(), std::min(covered, size), image.begin());
    return image;
}

} // namespace velna::test
