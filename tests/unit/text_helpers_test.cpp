/*
 * Tests the text helpers for IPv4 and MAC addresses: lenient and strict IPv4 parsing, MAC and
 * hex-byte parsing, digit checks, bounded formatting into caller buffers, MAC incrementing and
 * password inversion and descrambling. Each parse test pre-fills its output with the untouched
 * marker so it can show which bytes a parser writes before it stops.
 */
#include "core/records/text_helpers.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace velna {
namespace {

using Ip = std::array<uint8_t, 4>;
using Mac = std::array<uint8_t, 6>;
constexpr uint8_t U = 0xEE; // a byte the parser did not write

// One row per input text: the expected return code and resulting bytes from the lenient parser,
// then the same pair from the strict parser.
struct IpCase {
    std::string text;
    int lenient;
    Ip lenientBytes;
    int strict;
    Ip strictBytes;
};

TEST(ParseIp, lenientAndStrictReadEveryKindOfText) {
    const IpCase cases[] = {
        {"192.168.1.10", 0, {0xC0, 0xA8, 0x01, 0x0A}, 0, {0xC0, 0xA8, 0x01, 0x0A}},
        {"1..2.3.4", 0, {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
        {".1.2.3.4.", 0, {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
        {"192.168.1", -1, {0xC0, 0xA8, 0x01, U}, -1, {0xC0, 0xA8, 0x01, U}},
        {"1.2.3.4.5", -1, {1, 2, 3, 4}, -1, {1, 2, 3, 4}},
        {"1.2.3.256", -1, {1, 2, 3, U}, -1, {1, 2, 3, U}},
        {"-1.2.3.4", -1, {U, U, U, U}, -1, {U, U, U, U}},
        {"-0.2.3.4", 0, {0, 2, 3, 4}, -1, {U, U, U, U}},
        {"+1.2.3.4", 0, {1, 2, 3, 4}, -1, {U, U, U, U}},
        {"a.b.c.d", 0, {0, 0, 0, 0}, -1, {U, U, U, U}},
        {"1.2.3.4x", 0, {1, 2, 3, 4}, -1, {1, 2, 3, U}},
        {" 1.2.3.4", 0, {1, 2, 3, 4}, -1, {U, U, U, U}},
        {"10.0.0.255", 0, {10, 0, 0, 255}, -2, {10, 0, 0, 255}},
        {"10.0.255.1", 0, {10, 0, 255, 1}, 0, {10, 0, 255, 1}},
        {"00001.0002.0003.0004", 0, {1, 2, 3, 0}, 0, {1, 2, 3, 0}},
        {"1.2.3.4" + std::string(1, '\0') + ".5", 0, {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
        {"99999999999999.1.1.1", -1, {U, U, U, U}, -1, {U, U, U, U}},
        {"1.2.3.255.", 0, {1, 2, 3, 255}, -2, {1, 2, 3, 255}},
        {"", -1, {U, U, U, U}, -1, {U, U, U, U}},
        {"...", -1, {U, U, U, U}, -1, {U, U, U, U}},
    };
    for (const IpCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Filling with the marker makes any byte the parser leaves alone visible in the comparison
        // on the next line.
        Ip lenient{U, U, U, U};
        EXPECT_EQ(c.lenient, ParseIpLenient(c.text, lenient));
        EXPECT_EQ(c.lenientBytes, lenient);
        // The overload without an output array must return the same code as the two-argument form
        // for every row.
        EXPECT_EQ(c.lenient, ParseIpLenient(c.text));
        Ip strict{U, U, U, U};
        EXPECT_EQ(c.strict, ParseIpStrict(c.text, strict));
        EXPECT_EQ(c.strictBytes, strict);
    }
}

// Both '-' and ':' separate groups, and a newline also acts as one: "1:2\n3:4" yields four bytes.
// Groups after the sixth are ignored. A run of twelve hex digits fills only the first byte.
TEST(ParseMac, readsBothFormsAndLeavesMissingBytes) {
    const std::pair<std::string, Mac> cases[] = {
        {"00-1A-2b-3C-4d-5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"0:1a:2:3:4:5", {0x00, 0x1A, 0x02, 0x03, 0x04, 0x05}},
        {"00:11:22:33:44:55\n", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"001A2B3C4D5E", {0x00, U, U, U, U, U}},
        {"1:2:3", {0x01, 0x02, 0x03, U, U, U}},
        {"::1::2-", {0x01, 0x02, U, U, U, U}},
        {"1:2:3:4:5:6:7:8", {1, 2, 3, 4, 5, 6}},
        {"1:2\n3:4", {1, 2, 3, 4, U, U}},
        {"0000000000000000001:2", {0x00, U, U, U, U, U}}, // cut after 19 characters
        {"", {U, U, U, U, U, U}},
    };
    for (const auto& [text, expected] : cases) {
        Mac out{U, U, U, U, U, U};
        ParseMac(text, out);
        EXPECT_EQ(expected, out) << text;
    }
}

// Letters past 'f' keep counting upward and the sum wraps to a byte. For "zz": z is 35, and 35*16
// = 560, which leaves 0x30 in the low byte; adding 35 gives 0x30 + 35.
TEST(ParseHexByte, takesTheFirstTwoCharactersRefusingNone) {
    const std::pair<std::string, int> cases[] = {
        {"a", 10}, {"ab", 171}, {"abc", 171}, {"F", 15},       {"0", 0},          {"ff", 255},
        {"G", 16}, {"", 0},     {"9", 9},     {"1z", 16 + 35}, {"zz", 0x30 + 35},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(value, ParseHexByte(text)) << text;
}

TEST(IsAllDigits, emptyTextCountsAsDigits) {
    const std::pair<std::string, bool> cases[] = {
        {"", true}, {"0123", true}, {"12a", false}, {"+1", false}, {" 1", false}};
    for (const auto& [text, digits] : cases)
        EXPECT_EQ(digits, IsAllDigits(text)) << text;
}

// With a buffer of n characters the text is cut to n-1 characters plus a terminator. For example,
// n = 8 gives "192.168". The character at index n must stay '#', showing nothing is written past
// the span.
TEST(FormatIp, cutsToTheBufferLeavingItsTerminator) {
    const Ip ip{0xC0, 0xA8, 0x01, 0x0A};
    const std::pair<std::size_t, std::string> cases[] = {{16, "192.168.1.10"}, {13, "192.168.1.10"},
                                                         {12, "192.168.1.1"},  {8, "192.168"},
                                                         {4, "192"},           {1, ""}};
    for (const auto& [n, text] : cases) {
        std::array<char, 20> buffer;
        buffer.fill('#');
        EXPECT_EQ(text, FormatIp(ip, std::span<char>(buffer.data(), n))) << n;
        EXPECT_EQ('\0', buffer[n - 1]) << n;
        EXPECT_EQ('#', buffer[n]) << n;
    }
    // The form without a buffer must hold the longest address, fifteen characters, in full.
    EXPECT_EQ("255.255.255.255", FormatIp(Ip{255, 255, 255, 255}));
    EXPECT_EQ("0.0.0.0", FormatIp(Ip{0, 0, 0, 0}));
}

TEST(FormatMac, writesTwoDigitAndShortForms) {
    const Mac mac{0x00, 0x1A, 0x02, 0x03, 0x04, 0x05};
    EXPECT_EQ("0:1a:2:3:4:5", FormatMacShort(mac));
    EXPECT_EQ("00:1a:02:03:04:05", FormatMac(mac));
    EXPECT_EQ("ff:ff:ff:ff:ff:ff", FormatMac(Mac{255, 255, 255, 255, 255, 255}));
    // A six-character buffer keeps five characters of each form plus the terminator.
    std::array<char, 6> small;
    EXPECT_EQ("00:1a", FormatMac(mac, small));
    EXPECT_EQ("0:1a:", FormatMacShort(mac, small));
}

// The carry moves from the last byte towards the first. An all-0xFF address wraps to all zeros.
TEST(IncrementMac, carriesTowardsTheFirstByte) {
    const std::pair<Mac, Mac> cases[] = {
        {{0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}, {0x00, 0x11, 0x22, 0x33, 0x45, 0x00}},
        {{0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF}, {0x00, 0x11, 0x23, 0x00, 0x00, 0x00}},
        {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x56}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (auto [in, expected] : cases) {
        IncrementMac(in);
        EXPECT_EQ(expected, in);
    }
}

// Input and output may be the same array. Applying the inversion twice restores the clear bytes.
TEST(Password, invertTwiceGivesTheInputBack) {
    const std::array<uint8_t, 8> clear{'a', 'b', 'c', 0, 0, 0, 0, 0};
    std::array<uint8_t, 8> wire = clear;
    InvertPassword(wire, wire);
    EXPECT_EQ((std::array<uint8_t, 8>{0x9E, 0x9D, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), wire);
    InvertPassword(wire, wire);
    EXPECT_EQ(clear, wire);
}

// The key and the mask byte together must turn the scrambled bytes back into the clear password.
TEST(Password, descrambleUsesKeyAndMaskByteForEveryFourth) {
    const std::array<uint8_t, 8> scrambled{0x8C, 0xC8, 0x04, 0x24, 0xED, 0xAA, 0x67, 0x24};
    const std::array<uint8_t, 4> key{0x01, 0x02, 0x03, 0x04};
    const std::array<uint8_t, 4> mask{0x13, 0x57, 0x9B, 0xDF};
    std::array<uint8_t, 8> clear;
    DescramblePassword(scrambled, clear, key, mask);
    EXPECT_EQ((std::array<uint8_t, 8>{'a', 'b', 'c', 0, 0, 0, 0, 0}), clear);
}

} // namespace
} // namespace velna
