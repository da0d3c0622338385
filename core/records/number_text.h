#pragma once
// The text-to-integer conversion every number field of the tool goes through, as the platform
// converts a field's text, and the text of its conversion error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velna {

// Blanks in front are skipped, then an optional sign and decimal digits up to the end of the
// text, within 32 bits. Nothing for any other text, the empty text included.
std::optional<int32_t> ConvertInteger(std::string_view text);

// "'<text>' is not a valid integer value": the platform's error for a text that does not convert.
std::string NotAnIntegerMessage(std::string_view text);

} // namespace velna
