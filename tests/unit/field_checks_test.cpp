/*
 * Tests the checks that property edits run on a field's text: IPv4 address rules per edit tag, the
 * two service ports that must not clash, server-name length limits, the service-port display, byte
 * ranges for timing values, and fixed-width text fields. Each check returns a CheckResult whose
 * accepted flag, message, box kind, restorePrevious and returnFocus tell the caller what to show,
 * whether to put the old text back and whether to keep focus. Text that is no number gives
 * BoxKind::Error with a conversion message, apart from the range refusals, which use
 * BoxKind::Plain or BoxKind::Box.
 */
#include "core/properties/field_checks.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace velna {
namespace {

constexpr const char* kRange = "IP error: X.X.X.X X = 0~255";
constexpr const char* kLast255 = "IP error: X.X.X.255 is illegal";

struct AddressCase {
    const char* text;
    int tag;             // 0 ed_ip, 1 ed_mask, 2 ed_gate and the DNS fields
    const char* message; // nullptr: accepted
};

// Parameterised, so each AddressCase runs and is reported as its own test.
class AddressFieldCheck : public ::testing::TestWithParam<AddressCase> {};

// An accepted text carries BoxKind::None. A refusal is always a plain box that puts the previous
// text back and returns focus to the edit.
TEST_P(AddressFieldCheck, refusesWithItsMessageAndPutsThePreviousTextBack) {
    const AddressCase& c = GetParam();
    const CheckResult r = CheckAddressField(c.text, AddressRuleForTag(c.tag));
    if (c.message == nullptr) {
        EXPECT_TRUE(r.accepted);
        EXPECT_EQ(r.kind, BoxKind::None);
        return;
    }
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.kind, BoxKind::Plain);
    EXPECT_TRUE(r.restorePrevious);
    EXPECT_TRUE(r.returnFocus);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressFieldCheck,
    ::testing::Values(
        // A last part of 255 is a broadcast address: refused where a host address belongs,
        // accepted in the mask.
        AddressCase{"192.168.1.255", 0, kLast255}, AddressCase{"192.168.1.255", 2, kLast255},
        AddressCase{"192.168.1.255", 1, nullptr},
        // Not four parts, a part above 255, nothing at all: refused everywhere.
        AddressCase{"1.2.3", 0, kRange}, AddressCase{"1.2.3", 1, kRange},
        AddressCase{"1.2.3.4.5", 2, kRange}, AddressCase{"1.2.3.4.5", 1, kRange},
        AddressCase{"1.2.3.256", 0, kRange}, AddressCase{"1.2.3.256", 1, kRange},
        AddressCase{"", 0, kRange}, AddressCase{"", 1, kRange}, AddressCase{"-1.2.3.4", 1, kRange},
        // A masks' part counts as its leading number; a host address wants digits only.
        AddressCase{"255.255.255.0", 0, nullptr}, AddressCase{"255.255.255.0", 1, nullptr},
        AddressCase{"255.255.255.0", 2, nullptr}, AddressCase{"1.2.3.4x", 0, kRange},
        AddressCase{"1.2.3.4x", 1, nullptr}, AddressCase{" 1.2.3.4", 2, kRange},
        AddressCase{" 1.2.3.4", 1, nullptr}, AddressCase{"a.b.c.d", 1, nullptr},
        AddressCase{"+1.2.3.4", 0, kRange},
        // Empty parts are skipped; only the first 19 characters are read.
        AddressCase{"1..2.3.4", 0, nullptr}, AddressCase{".10.0.0.1.", 0, nullptr},
        AddressCase{"10.0.255.1", 0, nullptr}, AddressCase{"00001.0002.0003.0004", 0, nullptr},
        AddressCase{"10.0.0.1.......5", 0, kRange}, AddressCase{"10.0.0.1...........5", 0, nullptr},
        AddressCase{"0001.0002.0003.0255", 0, kLast255}));

// The text in each of the two port edits; both checks receive both texts so each can compare
// against the other.
struct PortCase {
    const char* orvek;
    const char* modbus;
    bool orvekAccepted;  // leaving ed_alias_port
    bool modbusAccepted; // leaving ed_alias_mbus_port or the HTTP port
};

// From the table: 500 and 502 together pass, as do 65535 and 0. A port equal to the other edit's,
// equal to the other protocol's default, equal to 111, in the kept set shown by 1000, 1024 and
// 9999, or above 65535 is refused in the edit that holds it. Unlike the address check, a port
// refusal uses BoxKind::Box and leaves the text as typed.
TEST(PortConflictCheck, refusesReservedAndSharedPortsWithTheDefaultTitledBox) {
    const std::array<PortCase, 10> cases{{
        {"500", "502", true, true},   // the defaults
        {"600", "600", false, false}, // the same port for both protocols
        {"502", "500", false, false}, // each protocol's default taken by the other
        {"111", "503", false, true},  // the configuration port
        {"501", "111", true, false},
        {"1000", "1024", false, false}, // ports the firmware keeps
        {"9999", "9999", false, false},
        {"501", "1000", true, false},
        {"65535", "0", true, true},
        {"70000", "65536", false, false}, // beyond the record's 16 bits
    }};
    for (const PortCase& c : cases) {
        SCOPED_TRACE(std::string(c.orvek) + " / " + c.modbus);
        const CheckResult orvek = CheckOrvekPort(c.orvek, c.modbus);
        const CheckResult modbus = CheckModbusPort(c.orvek, c.modbus);
        EXPECT_EQ(orvek.accepted, c.orvekAccepted);
        EXPECT_EQ(modbus.accepted, c.modbusAccepted);
        // The refusal has the same shape whichever edit is refused.
        for (const CheckResult* r : {&orvek, &modbus}) {
            if (!r->accepted) {
                EXPECT_EQ(r->message, "Invalid port number !!");
                EXPECT_EQ(r->kind, BoxKind::Box);
                EXPECT_TRUE(r->returnFocus);
                EXPECT_FALSE(r->restorePrevious);
            }
        }
    }
}

// A conversion failure is an error box that quotes the text and does not return focus.
TEST(PortConflictCheck, aTextThatIsNoNumberEndsTheCheckWithTheConversionError) {
    const CheckResult r = CheckModbusPort("500", "50x");
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.kind, BoxKind::Error);
    EXPECT_EQ(r.message, "'50x' is not a valid integer value");
    EXPECT_FALSE(r.returnFocus);
    // The maker's port is converted first, so its error is the one shown.
    EXPECT_EQ(CheckOrvekPort("", "abc").message, "'' is not a valid integer value");
}

// Tag 0 is limited to 38 characters and tags 1 and 2 to 39. A typed character is refused once the
// length reaches the limit, but backspace always passes, even when the text is already over it (45
// against 39), so the user can shorten it. CutToLimit trims longer text to the limit and leaves
// shorter text as it is.
TEST(ServerNameLimit, followsTheRecordFieldsBehindTheEdits) {
    EXPECT_EQ(ServerNameLimit(0), 38u);
    EXPECT_EQ(ServerNameLimit(1), 39u);
    EXPECT_EQ(ServerNameLimit(2), 39u);
    EXPECT_TRUE(KeyPassesLengthLimit(37, 38, 'a'));
    EXPECT_FALSE(KeyPassesLengthLimit(38, 38, 'a'));
    EXPECT_TRUE(KeyPassesLengthLimit(38, 38, '\b'));
    EXPECT_FALSE(KeyPassesLengthLimit(45, 39, 'a'));
    EXPECT_EQ(CutToLimit(std::string(45, 'm'), 39), std::string(39, 'm'));
    EXPECT_EQ(CutToLimit("ntp.example", 38), "ntp.example");
}

// Only digits and backspace pass as keys. An empty field is replaced by "0", while "0" itself gets
// no replacement. Values above 65535 are shown red yet still convert, as 70000 does; text pasted
// past the key filter, such as "25a", fails conversion with the usual message.
TEST(ServicePortField, readsEmptyAsZeroAndShowsSeventeenBitValuesInRed) {
    EXPECT_TRUE(DigitKeyPasses('0'));
    EXPECT_TRUE(DigitKeyPasses('9'));
    EXPECT_TRUE(DigitKeyPasses('\b'));
    EXPECT_FALSE(DigitKeyPasses('-'));
    EXPECT_FALSE(DigitKeyPasses('a'));

    EXPECT_EQ(ViewServicePort("").replacement, "0");
    EXPECT_FALSE(ViewServicePort("0").replacement.has_value());
    EXPECT_FALSE(ViewServicePort("65535").red);
    EXPECT_TRUE(ViewServicePort("65536").red);
    const ServicePortView tooLarge = ViewServicePort("70000");
    EXPECT_TRUE(tooLarge.red);
    EXPECT_TRUE(tooLarge.conversion.accepted);
    const ServicePortView pasted = ViewServicePort("25a");
    EXPECT_FALSE(pasted.conversion.accepted);
    EXPECT_EQ(pasted.conversion.message, "'25a' is not a valid integer value");
}

struct RangeCase {
    const char* text;
    ByteRange range;
    const char* message; // nullptr: accepted
};

// The message time-out allows 5 to 255 and the transaction delay 0 to 255, both ends included; -1
// is refused like 256. A range refusal is a plain box that keeps focus and leaves the text as
// typed, while "1x" fails conversion with an error box.
TEST(RangeCheck, refusesValuesOutsideTheirRangeWithThePlainBox) {
    const std::array<RangeCase, 9> cases{{
        {"4", kMessageTimeoutRange, "Valid range: 5~255"},
        {"5", kMessageTimeoutRange, nullptr},
        {"255", kMessageTimeoutRange, nullptr},
        {"256", kMessageTimeoutRange, "Valid range: 5~255"},
        {"0", kTransactionDelayRange, nullptr},
        {"255", kTransactionDelayRange, nullptr},
        {"256", kTransactionDelayRange, "Valid range: 0~255"},
        {"300", kTransactionDelayRange, "Valid range: 0~255"},
        {"-1", kTransactionDelayRange, "Valid range: 0~255"},
    }};
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const CheckResult r = CheckRange(c.text, c.range);
        EXPECT_EQ(r.accepted, c.message == nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(r.message, c.message);
            EXPECT_EQ(r.kind, BoxKind::Plain);
            EXPECT_TRUE(r.returnFocus);
            EXPECT_FALSE(r.restorePrevious);
        }
    }
    EXPECT_EQ(CheckRange("1x", kTransactionDelayRange).kind, BoxKind::Error);
}

// The result holds both values or none; on failure, failure holds the failing field's CheckResult
// and failedOnMessageTimeout says which field it was.
TEST(AdvanceTiming, givesBothValuesOrNeither) {
    const AdvanceTimingResult ok = ReadAdvanceTiming("12", "30");
    ASSERT_TRUE(ok.timing.has_value());
    EXPECT_EQ(ok.timing->transactionDelay, 12);
    EXPECT_EQ(ok.timing->messageTimeout, 30);

    // 300 is refused, not kept as its low byte 44.
    const AdvanceTimingResult tooLong = ReadAdvanceTiming("300", "30");
    EXPECT_FALSE(tooLong.timing.has_value());
    EXPECT_EQ(tooLong.failure.message, "Valid range: 0~255");
    EXPECT_FALSE(tooLong.failedOnMessageTimeout);

    // The delay is read first; a failure of the time-out gives nothing at all.
    const AdvanceTimingResult badTimeout = ReadAdvanceTiming("12", "x");
    EXPECT_FALSE(badTimeout.timing.has_value());
    EXPECT_TRUE(badTimeout.failedOnMessageTimeout);
    EXPECT_EQ(badTimeout.failure.kind, BoxKind::Error);
    EXPECT_EQ(ReadAdvanceTiming("abc", "4").failure.message, "'abc' is not a valid integer value");
}

// A 6-byte field takes at most 5 characters: "abcdefgh" leaves "abcde" and a zero. Every byte past
// the text is zeroed, so the 0xAA filler and the old "cde" are all overwritten. Reading stops at
// the first zero, or at the field's end when there is none, as "xyz" in 3 bytes shows.
TEST(FixedFieldText, copiesUpToOneLessThanTheFieldAndZeroFillsTheRest) {
    std::array<std::uint8_t, 6> field{};
    field.fill(0xAA);
    StoreFixedFieldText("abcdefgh", field);
    EXPECT_EQ(field, (std::array<std::uint8_t, 6>{'a', 'b', 'c', 'd', 'e', 0x00}));
    StoreFixedFieldText("ab", field);
    EXPECT_EQ(field, (std::array<std::uint8_t, 6>{'a', 'b', 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(FixedFieldText(field), "ab");
    const std::array<std::uint8_t, 3> full{'x', 'y', 'z'};
    EXPECT_EQ(FixedFieldText(full), "xyz");
}

} // namespace
} // namespace velna
