/*
 * Unit tests for the controller frames of two protocols: an Orvek ASCII frame between STX and ETX
 * with a two-hex-digit sum checksum, and a Modbus TCP read with function 3. The builders fill a
 * caller's buffer and return the length written; the judges return a ReplyVerdict for a received
 * reply. kGoodReply is the 49-byte reference reply that the checksum and verdict tests alter one
 * character at a time.
 */
#include "core/controller_test/controller_frames.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using velna::ReplyVerdict;
using Bytes = std::vector<std::uint8_t>;

// Copies each character as one byte, so "\x02" and "\x03" stay the control bytes STX and ETX.
Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A good read reply: station 01, error code "0", registers 0001..0009 and 00AB, checksum CD.
const std::string kGoodReply = "\x02"
                               "01460"
                               "00010002000300040005000600070008000900AB"
                               "CD"
                               "\x03";

TEST(OrvekReadFrame, IsTheSixteenCharactersOfTheReadRequestWithItsChecksum) {
    struct Case {
        int station;
        std::string frame;
    };
    // The station is written as two upper-case hex digits, so 254 becomes "FE".
    const Case cases[] = {
        {1, "\x02"
            "01460AR00001"
            "81"
            "\x03"},
        {254, "\x02"
              "FE460AR00001"
              "AB"
              "\x03"},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 100> buffer;
        buffer.fill(0xEE);
        // The frame is 16 bytes: STX, twelve characters, two checksum digits and ETX, followed by
        // a zero byte that the length does not count.
        const std::size_t length = velna::BuildOrvekReadFrame(1, 10, c.station, buffer);
        ASSERT_EQ(length, 16u) << c.station;
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 16), c.frame) << c.station;
        EXPECT_EQ(buffer[16], 0) << "zero-terminated";
    }
}

TEST(OrvekReadFrame, ACutFrameStaysInsideItsBufferAndIsTerminated) {
    std::array<std::uint8_t, 8> buffer;
    buffer.fill(0xEE);
    // With 8 bytes of room only 7 frame bytes are written, so the zero still fits inside the
    // buffer and the checksum and ETX are lost.
    const std::size_t length = velna::BuildOrvekReadFrame(1, 10, 1, buffer);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), "\x02"
                                                               "01460A");
    EXPECT_EQ(buffer[7], 0);
}

TEST(OrvekChecksum, AppendWritesTheSumOfAllButTheLastThreeAndEtx) {
    Bytes frame = BytesOf("\x02"
                          "01460AR00001"
                          "xxx");
    // Worked sum: STX (2) plus the twelve characters (639) is 641, whose low byte is 0x81; the
    // three placeholders become "81" and ETX. For station FE the characters "FE" add 42, so 683
    // gives 0xAB.
    velna::AppendOrvekChecksum(frame);
    EXPECT_EQ(frame, BytesOf("\x02"
                             "01460AR00001"
                             "81"
                             "\x03"));
}

TEST(OrvekChecksum, TellsGoodFromBadFrames) {
    std::string lowerCase = kGoodReply;
    lowerCase[46] = 'c';
    lowerCase[47] = 'd';
    std::string changed = kGoodReply;
    // Index 10 is the first digit of register 0002, so the sum changes and the frame is caught.
    changed[10] = '9';
    std::string swapped = kGoodReply; // same sum, other order: not caught by a sum
    // Swapping indexes 8 and 9 turns register 0001 into 0010 without changing the sum.
    std::swap(swapped[8], swapped[9]);
    struct Case {
        const char* what;
        std::string frame;
        bool bad;
    };
    const Case cases[] = {
        {"good reply", kGoodReply, false},
        {"good request",
         "\x02"
         "FE460AR00001"
         "AB"
         "\x03",
         false},
        {"lower-case checksum", lowerCase, true},
        {"a data character changed", changed, true},
        {"same sum", swapped, false},
        {"too short", "\x02\x03", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::IsOrvekChecksumBad(BytesOf(c.frame)), c.bad) << c.what;
}

TEST(OrvekChecksum, ParseHexPairReadsUpperCaseDigitsOnly) {
    // The first argument is the high digit.
    EXPECT_EQ(velna::ParseHexPair('8', '1'), 0x81);
    EXPECT_EQ(velna::ParseHexPair('A', 'B'), 0xAB);
    EXPECT_EQ(velna::ParseHexPair('F', 'F'), 0xFF);
    EXPECT_EQ(velna::ParseHexPair('0', '0'), 0x00);
    EXPECT_NE(velna::ParseHexPair('a', 'b'), 0xAB);
}

TEST(ModbusReadRequest, IsTheTwelveBytesOfAFunctionThreeRequest) {
    std::array<std::uint8_t, 12> request;
    request.fill(0xEE);
    // The twelve bytes are transaction 0, protocol 0, length 6, then unit, function 3, and the
    // start and count each as two big-endian bytes.
    EXPECT_EQ(velna::BuildModbusReadRequest(0, 10, 1, request), 12u);
    EXPECT_EQ(Bytes(request.begin(), request.end()),
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}));
    // The buffer is not refilled, so every one of the twelve bytes must be overwritten for the
    // expectation to hold.
    velna::BuildModbusReadRequest(0x1234, 0x0102, 0xFE, request);
    EXPECT_EQ(Bytes(request.begin(), request.end()),
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0xFE, 0x03, 0x12, 0x34, 0x01, 0x02}));
}

TEST(OrvekReadReply, OnlyAFortyNineCharacterReplyWithItsChecksumAndErrorCodeZeroIsGood) {
    // The error code is the character at index 5; changing it from '0' to '5' raises the sum by 5,
    // from 0xCD to 0xD2.
    std::string errorCode = "\x02"
                            "01465"
                            "00010002000300040005000600070008000900AB"
                            "D2"
                            "\x03";
    std::string lowerCase = kGoodReply;
    lowerCase[46] = 'c';
    lowerCase[47] = 'd';
    // "cD": the sum still matches (IsOrvekChecksumBad is false), the reply is not well formed.
    std::string highLower = kGoodReply;
    highLower[46] = 'c';
    EXPECT_FALSE(velna::IsOrvekChecksumBad(BytesOf(highLower)));
    struct Case {
        const char* what;
        std::string reply;
        ReplyVerdict verdict;
    };
    // Length is judged first: the echoed request has a good checksum but only 16 bytes, so it is
    // Malformed, not Good.
    const Case cases[] = {
        {"good", kGoodReply, ReplyVerdict::Good},
        {"error code 5", errorCode, ReplyVerdict::ErrorCode},
        {"checksum in lower case", lowerCase, ReplyVerdict::BadChecksum},
        {"high digit in lower case", highLower, ReplyVerdict::BadChecksum},
        {"one byte", "\x06", ReplyVerdict::Malformed},
        {"48 bytes", kGoodReply.substr(0, 48), ReplyVerdict::Malformed},
        {"50 bytes", kGoodReply + "\x03", ReplyVerdict::Malformed},
        {"the request echoed",
         "\x02"
         "01460AR00001"
         "81"
         "\x03",
         ReplyVerdict::Malformed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::JudgeOrvekReadReply(BytesOf(c.reply)), c.verdict) << c.what;
}

TEST(ModbusReadReply, OnlyAConsistentAnswerToTheRequestIsGood) {
    // Unit 1, function 3, 20 bytes: registers 1..10.
    const Bytes good{0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x01, 0x03, 0x14, 0x00,
                     0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00,
                     0x06, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09, 0x00, 0x0A};
    // Copies the good reply and changes one byte, so each case tests exactly one field.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Nine registers with length 0x15 (21) and byte count 0x12 (18) form a consistent reply, yet
    // still fail because 10 registers were asked for.
    Bytes shortened(good.begin(), good.end() - 2);
    shortened[5] = 0x15;
    shortened[8] = 0x12;
    struct Case {
        const char* what;
        Bytes reply;
        ReplyVerdict verdict;
    };
    // The good reply's length 0x17 (23) counts unit, function, byte count and 20 data bytes; an
    // exception reply must be function 0x83 with exactly one code byte and length 3.
    const Case cases[] = {
        {"good", good, ReplyVerdict::Good},
        {"exception 02",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02},
         ReplyVerdict::Exception},
        {"exception with a tail",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x83, 0x02, 0x00},
         ReplyVerdict::Malformed},
        {"other transaction", with(1, 0x01), ReplyVerdict::Malformed},
        {"other protocol", with(3, 0x01), ReplyVerdict::Malformed},
        {"length one too many", with(5, 0x18), ReplyVerdict::Malformed},
        {"length one too few", with(5, 0x16), ReplyVerdict::Malformed},
        {"other unit", with(6, 0x02), ReplyVerdict::Malformed},
        {"function 4", with(7, 0x04), ReplyVerdict::Malformed},
        {"byte count 18", with(8, 0x12), ReplyVerdict::Malformed},
        {"nine registers, consistent", shortened, ReplyVerdict::Malformed},
        {"header only", {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}, ReplyVerdict::Malformed},
        {"one byte", {0x00}, ReplyVerdict::Malformed},
        {"empty", {}, ReplyVerdict::Malformed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::JudgeModbusReadReply(c.reply, 1, 10), c.verdict) << c.what;
}

} // namespace
