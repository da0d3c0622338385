/*
 * Tests the factory-tool helpers: the one-line MAC file, parsing MAC text for a module, stepping
 * to the next MAC, checking UUID text and turning it into a hardware identifier, and deciding when
 * Set HWID must be refused for a module table. Most tests are tables of cases, each streaming its
 * input on failure so the failing case is named. The Set HWID test builds a fresh ModuleTable per
 * case through Append before asking SetHwidRefusal.
 */
#include "core/factory/factory_tools.h"
#include "core/records/module_table.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using velna::MacAddress;

// The last case shows the 99-character cut: 120 'a' and a newline give 99 'a', so the line stops
// at 99 before its end is reached. Empty content gives no line at all, while a bare newline gives
// an empty line.
TEST(MacFile, readsTheFirstLineWithoutItsLineEndAndAtMost99Characters) {
    struct Case {
        std::string content;
        // nullopt: no line could be read.
        std::optional<std::string> line;
    } cases[] = {
        {"02:00:00:00:01:FF\n", "02:00:00:00:01:FF"},
        {"2:0:0:0:2:0\r\nsecond line\r\n", "2:0:0:0:2:0"},
        {"no line end", "no line end"},
        {"\n", ""},
        {"", std::nullopt},
        // Not `std::string(120, 'a') + "\n"`: GCC 12 warns falsely (-Warray-bounds) on it.
        {std::string(120, 'a').append(1, '\n'), std::string(99, 'a')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::MacFileLine(c.content), c.line) << c.content;
}

// The short form drops leading zeros in each byte, so 0x02 prints as "2" and 0x00 as "0", and
// exactly one "\n" ends the text.
TEST(MacFile, isWrittenInTheShortFormWithOneLineEnd) {
    const MacAddress mac{0x02, 0x00, 0x00, 0x00, 0x02, 0x00};
    EXPECT_EQ(velna::MacFileText(mac), "2:0:0:0:2:0\n");
}

// Both ':' and '-' separate fields, hex digits count in either case, and a trailing space is
// refused like any other stray character.
TEST(MacText, takesSixFieldsOfOneOrTwoHexDigitsAndRefusesEverythingElse) {
    struct Case {
        const char* text;
        std::optional<MacAddress> mac;
    } cases[] = {
        {"02:00:00:00:01:FF", MacAddress{0x02, 0, 0, 0, 0x01, 0xFF}},
        {"2-0-0-0-2-0", MacAddress{0x02, 0, 0, 0, 0x02, 0}},
        {"0:1a:2B:3c:4d:5e", MacAddress{0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"02:00:00:00:01", std::nullopt},       // five fields
        {"02:00:00:00:01:02:03", std::nullopt}, // seven
        {"02:00:00:00:01:", std::nullopt},      // an empty last field
        {"02::00:00:00:01", std::nullopt},
        {"02:00:00:00:01:1FF", std::nullopt}, // three digits
        {"02:00:00:00:01:g1", std::nullopt},
        {"02:00:00:00:01:01 ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(velna::ParseMacForModule(c.text, &message), c.mac) << c.text;
        // The message is empty exactly when an address comes back, so every refusal must say why.
        EXPECT_EQ(message.empty(), c.mac.has_value()) << c.text;
    }
}

// The message pointer is optional, as the calls without it show. Only the exact all-zero address
// gets kMacZero; 0:0:0:0:0:1 passes.
TEST(MacText, refusesGroupAndZeroAddressesNoModuleMayTake) {
    std::string message;
    EXPECT_FALSE(velna::ParseMacForModule("01:00:5e:00:00:01", &message));
    EXPECT_EQ(message, velna::kMacMulticast);
    EXPECT_FALSE(velna::ParseMacForModule("ff:ff:ff:ff:ff:ff"));
    EXPECT_FALSE(velna::ParseMacForModule("0:0:0:0:0:0", &message));
    EXPECT_EQ(message, velna::kMacZero);
    EXPECT_TRUE(velna::ParseMacForModule("0:0:0:0:0:1"));
}

// The six bytes step as one big-endian number: ...01:FF becomes ...02:00, and 02:FF:FF:FF:FF:FF
// carries through five bytes into 03:00:00:00:00:00. FF:FF:FF:FF:FF:FF has no successor and gives
// nullopt rather than wrapping to zero.
TEST(NextMac, carriesAndRefusesToWrapPastTheLastAddress) {
    EXPECT_EQ(velna::NextMac(MacAddress{2, 0, 0, 0, 1, 0xFF}), (MacAddress{2, 0, 0, 0, 2, 0}));
    EXPECT_EQ(velna::NextMac(MacAddress{2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
              (MacAddress{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(velna::NextMac(MacAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt);
}

// Only 36 characters with hyphens where the first case has them and hex digits everywhere else
// pass. One character more or less, or another character in a hyphen's place, is refused.
TEST(UuidText, isThirtySixCharactersWithHyphensInTheirPlaces) {
    struct Case {
        std::string text;
        bool uuid;
    } cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},
        {"123e4567-e89b-12d3-a456-42661417400", false},   // 35 characters
        {"123e4567_e89b-12d3-a456-426614174000", false},  // underscore at 8
        {"123e4567-e89b-12d3-a456-4266141740000", false}, // 37
        {"123e4567-e89b-12d3-a456-42661417400g", false},
        {"123e45670e89b-12d3-a456-42661417400", false},
        {"Auto generation failed. Please input valid Version 1 UUID...", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::IsUuidText(c.text), c.uuid) << c.text;
}

// The hyphens are dropped and the 32 digits kept in the case they were typed, with no folding.
// Text that is no UUID gives a value-initialised HardwareId.
TEST(UuidText, givesItsThirtyTwoDigitsInTheCaseTypedOrAllZero) {
    const auto lower = velna::HardwareIdFromUuidText("123e4567-e89b-12d3-a456-426614174000");
    EXPECT_EQ(std::string(lower.begin(), lower.end()), "123e4567e89b12d3a456426614174000");
    const auto upper = velna::HardwareIdFromUuidText("123E4567-E89B-12D3-A456-42661417400F");
    EXPECT_EQ(std::string(upper.begin(), upper.end()), "123E4567E89B12D3A45642661417400F");
    EXPECT_EQ(velna::HardwareIdFromUuidText("123e4567-e89b-12d3-a456-42661417400"),
              velna::HardwareId{});
}

// Set HWID names no module: every listed module that holds an identifier field takes it, the
// TRNW model or not, so a second one of either kind is enough to refuse it.
TEST(SetHwid, isRefusedWhereMoreThanOneListedModuleWouldTakeTheIdentifier) {
    // Whether a row is added with an extended record, which the test's comment ties to holding an
    // identifier field.
    struct Listed {
        std::uint8_t model;
        bool extended;
    };
    struct Case {
        std::vector<Listed> modules;
        bool reachesEveryModule;
        // nullopt: no refusal expected.
        std::optional<int> refusedFor; // the number the refusal names
    } cases[] = {
        {{{100, true}}, true, std::nullopt},
        {{{100, true}, {57, false}}, true, std::nullopt},
        {{{100, true}, {104, true}}, true, 2},
        {{{100, true}, {79, true}}, true, 2},
        {{{101, false}, {91, true}, {41, true}}, true, 3},
        {{{100, true}, {79, true}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh table per case, so rows from one case never reach the next.
        auto table = std::make_unique<velna::ModuleTable>();
        for (const Listed& m : c.modules) {
            velna::ModuleRecord record;
            record.setModelCode(m.model);
            // The last argument goes with the extended flag: 48 for an extended row, 0 otherwise.
            table->Append(record, velna::ExtendedModuleRecord{}, m.extended, m.extended ? 48 : 0);
        }
        const std::optional<std::string> refusal =
            velna::SetHwidRefusal(*table, c.reachesEveryModule);
        EXPECT_EQ(refusal.has_value(), c.refusedFor.has_value()) << c.modules.size();
        // The texts are compared only when both sides expect a refusal; any disagreement about
        // whether there is one is already reported by the check above.
        if (refusal && c.refusedFor) {
            EXPECT_EQ(*refusal, velna::HwidBroadcastRefusal(*c.refusedFor));
        }
    }
}

} // namespace
