/*
 * Tests ConvertInteger, which accepts leading spaces, one optional sign and decimal digits running
 * to the end of the text. It returns nullopt for anything else and for values outside int32_t.
 * Also tests the message that quotes a rejected field.
 */
#include "core/records/number_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace velna {
namespace {

struct ConversionCase {
    std::string_view text;
    std::optional<int32_t> value;
};

TEST(ConvertInteger, takesBlanksInFrontOneSignAndDigitsToTheEndWithin32Bits) {
    // Only spaces are skipped in front, not tabs, and nothing may follow the digits. A zero byte
    // inside the string_view still counts as a stray character. An overflow fails however many
    // digits are given.
    const ConversionCase cases[] = {
        {"0", 0},
        {"  42", 42},
        {"+65535", 65535},
        {"-7", -7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"5 ", std::nullopt},
        {"\t5", std::nullopt},
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {"0x1F", std::nullopt},
        {std::string_view("5\0"
                          "1",
                          3),
         std::nullopt},
    };
    for (const ConversionCase& c : cases)
        EXPECT_EQ(ConvertInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(ConvertInteger, failureTextQuotesTheWholeField) {
    // The field is quoted exactly as given, with a leading space or no text at all.
    EXPECT_EQ(NotAnIntegerMessage(" 1x"), "' 1x' is not a valid integer value");
    EXPECT_EQ(NotAnIntegerMessage(""), "'' is not a valid integer value");
}

} // namespace
} // namespace velna
