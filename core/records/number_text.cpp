/*
 * Turns a field's text into a 32-bit integer: leading spaces and one sign are taken off by hand,
 * std::from_chars reads the digits into 64 bits, and the range is checked last. It also builds the
 * error text shown when that fails.
 */
#include "core/records/number_text.h"

#include <charconv>
#include <limits>

namespace velna {

std::optional<int32_t> ConvertInteger(std::string_view text) {
    std::string_view rest = text;
    // Only the space character is skipped; a leading tab, or any trailing blank, makes the text
    // fail the checks below.
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // from_chars would take a second sign; the text may carry one only.
    if (rest.empty() || rest.front() < '0' || rest.front() > '9')
        return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc{} || end != rest.data() + rest.size())
        return std::nullopt;
    // Negating after the parse lets "-2147483648" through: 2147483648 fits in int64_t and becomes
    // the int32_t minimum.
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::string NotAnIntegerMessage(std::string_view text) {
    std::string message;
    message.reserve(text.size() + 32);
    message.append("'").append(text).append("' is not a valid integer value");
    return message;
}

} // namespace velna
