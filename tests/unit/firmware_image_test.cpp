/*
 * Tests the image descrambler and the checks run on a firmware file before it is sent to a module.
 * The scrambling helper from the test support builds images and inputs, and ImageDescrambler must
 * undo it. CheckImage is driven through header, length, size and model cases, and returns a
 * message and the version text. The model tests parse reply text into a display name and variant
 * flags, then check that a flag's name fragment must occur in an image path.
 */
#include "../support/scrambled_image.h"
#include "core/firmware/firmware_image.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velna {
namespace {

// One key pair is used throughout, so the helper's scrambling and the descrambler agree; only the
// otherKeysReadNoHeader test departs from it.
constexpr ImageScrambleKeys Keys{0x1000, 0x0101};

// Passes this file's key type to the support helper, which takes the same two fields in the same
// order.
void Scramble(std::vector<uint8_t>& bytes, std::size_t words, ImageScrambleKeys keys) {
    test::Scramble(bytes, words, {keys.sumStart, keys.addend});
}

TEST(ImageDescrambler, firstWordsFollowTheRuleByHand) {
    // 0000 -> 0000 + 0101 - 1 = 0100; 0000 -> 0101 - 2 = 00FF; 0304 -> 0304 + 0101 - 4 = 0401.
    std::vector<uint8_t> bytes{0x00, 0x00, 0x00, 0x00, 0x04, 0x03, 0xAA};
    ImageDescrambler descrambler(Keys);
    // Only the first three words are descrambled. Words are little-endian, so 0x0100 becomes bytes
    // 00 01, and the trailing 0xAA, outside the word count, stays as it is.
    descrambler.DescrambleImageWords(bytes, 3);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0x00, 0x01, 0x04, 0xAA}));
}

TEST(ImageDescrambler, keptStateContinuesAcrossCallsAndResetStartsAfresh) {
    std::vector<uint8_t> plain(400);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> scrambled = plain;
    Scramble(scrambled, 200, Keys);
    ASSERT_NE(scrambled, plain);

    ImageDescrambler descrambler(Keys);
    std::vector<uint8_t> work = scrambled;
    std::span<uint8_t> rest(work);
    // The chunks add up to 1 + 62 + 1 + 70 + 66 = 200 words, the whole image. The result matches
    // only if the descrambler carries its running state from one call to the next.
    for (std::size_t words : {1, 62, 1, 70, 66}) {
        descrambler.DescrambleImageWords(rest, words);
        rest = rest.subspan(2 * words);
    }
    EXPECT_EQ(work, plain);

    // A fresh pass after a reset reads the same image again.
    work = scrambled;
    // Without the reset, the kept state from the first pass would carry into this one.
    descrambler.reset();
    descrambler.DescrambleImageWords(work, 200);
    EXPECT_EQ(work, plain);
}

std::vector<uint8_t> MakeImage(int32_t length, std::string model, std::string version,
                               std::size_t size) {
    return test::MakeImage(length, model, version, size, {Keys.sumStart, Keys.addend});
}

TEST(CheckImage, headerAndSizeCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        ModelCode module;
        std::string_view message;
        std::string version;
    };
    std::vector<uint8_t> negative = MakeImage(100, "TRNQ", "x", 400);
    negative[31] ^= 0x80; // the top byte of L: the descrambled length turns negative
    // The header is 64 bytes, and a file is taken only while smaller than 229376 bytes. L + 64 may
    // equal the file size (36 + 64 = 100) but not exceed it (37 + 64 = 101 > 100). A wrong model
    // is reported before an oversize file.
    const Case cases[] = {
        {"largest file taken", MakeImage(1000, "TRNQ", "TRNQ V2.1", 229375), 70, {}, "TRNQ V2.1"},
        {"limit refused", MakeImage(1000, "TRNQ", "TRNQ V2.1", 229376), 70, MsgImageTooBig, ""},
        {"wrong model and too big: header only", MakeImage(1000, "ABCD", "v", 229376), 70,
         MsgWrongImage, ""},
        {"odd L + 64 still gives its text", MakeImage(101, "TRQW", "W 1.0", 165), 45, {}, "W 1.0"},
        {"L + 64 is the whole file", MakeImage(36, "TVNQ", "TVNQ", 100), 80, {}, "TVNQ"},
        {"L + 64 past the end", MakeImage(37, "TVNQ", "TVNQ", 100), 80, MsgWrongImage, ""},
        {"negative L", negative, 70, MsgWrongImage, ""},
        {"shorter than a header", std::vector<uint8_t>(63, 0), 70, MsgWrongImage, ""},
        {"TRNQ image for a TVNQ module", MakeImage(100, "TRNQ", "v", 300), 85, MsgWrongImage, ""},
        {"V7NQ for TV7NQ", MakeImage(100, "V7NQ", "7", 300), 95, {}, "7"},
        {"TRNW for TRNW", MakeImage(100, "TRNW", "w", 300), 109, {}, "w"},
        {"no image fits an old model", MakeImage(100, "TRNQ", "v", 300), 57, MsgWrongImage, ""},
        {"version cut at 31 characters",
         MakeImage(100, "TRNQ", std::string(40, 'V'), 300),
         79,
         {},
         std::string(31, 'V')},
    };
    // The version stays empty on every refusal, and a 40-character version comes back cut to 31
    // characters.
    for (const Case& c : cases) {
        std::string version;
        EXPECT_EQ(CheckImage(c.image, c.module, Keys, version), c.message) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
    }
}

// With any other addend, the header does not descramble to a valid one, so the image is refused as
// wrong.
TEST(CheckImage, otherKeysReadNoHeader) {
    const auto image = MakeImage(100, "TRNQ", "v", 300);
    std::string version;
    EXPECT_EQ(CheckImage(image, 70, {0x1000, 0x0102}, version), MsgWrongImage);
}

TEST(ModuleModel, fromReplyTextAndNameFragment) {
    struct Case {
        const char* text;
        const char* name;
        int flags;
        const char* fragment;
    };
    const Case cases[] = {
        {"TRNQW 2A H V1.2", "TRNQW-2A-H", 6, "2A_H"},
        {"TRNQW-0A2A P H", "TRNQW-0A-H", 5, "0A_H"},
        {"TVNQ 1.0 L", "TVNQ-L", 11, "_L"},
        {"TV7NQ 3.1", "TV7NQ", 4, "_H"},
        {"TV7NQ 3.1 L", "TV7NQ-L", 12, "_P"},
        {"TRNW 2A", "TRNW-2A", 2, "2A"},
        {"plain", "TRNQ", 0, ""},
        {"TRNQ 0A P", "TRNQ-0A-P", 13, "0A_P"},
    };
    for (const Case& c : cases) {
        const ModuleModel model = UpdateModelFromReply(c.text);
        EXPECT_EQ(model.displayName, c.name) << c.text;
        EXPECT_EQ(model.variantFlags, c.flags) << c.text;
        EXPECT_EQ(ImageNameFragment(model.variantFlags), c.fragment) << c.text;
    }
}

// Flags 0 accept any path. Otherwise the fragment is matched case-sensitively anywhere in the full
// path, directories included. Model 70 and 74 are OS-image models, while 69 and 75 are not.
TEST(ModuleModel, osxNameRuleOnTheWholePath) {
    EXPECT_TRUE(ImagePathFitsModel("/img/any.osx", 0));
    EXPECT_TRUE(ImagePathFitsModel("/img/2A_H/fw.osx", 6));
    EXPECT_TRUE(ImagePathFitsModel("/img/fw_2A_H.osx", 6));
    EXPECT_FALSE(ImagePathFitsModel("/img/fw_2a_h.osx", 6));
    EXPECT_FALSE(ImagePathFitsModel("/img/fw_2A_L.osx", 6));
    EXPECT_TRUE(IsOsImageModel(70));
    EXPECT_TRUE(IsOsImageModel(74));
    EXPECT_FALSE(IsOsImageModel(75));
    EXPECT_FALSE(IsOsImageModel(69));
}

} // namespace
} // namespace velna
