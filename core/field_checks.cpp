/*
 * Checks the text of a settings dialog's fields and turns each outcome into a CheckResult. A
 * result says whether the text is accepted, which message and box kind to show, and whether the
 * focus or the previous text comes back. Every integer text goes through ParseWholeInteger, so the
 * port, range and timing checks share one rule for a valid number and one "not a valid integer"
 * message. Key filters and cutting helpers bound what a text field may hold. The last two
 * functions move text into and out of fixed, zero-terminated byte fields.
 */
#include "core/field_checks.h"

#include "core/module_record.h"
#include "core/text_helpers.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velna {

namespace {

constexpr std::string_view kAddressRangeMessage = "IP error: X.X.X.X X = 0~255";
constexpr std::string_view kAddressLast255Message = "IP error: X.X.X.255 is illegal";
constexpr std::string_view kInvalidPortMessage = "Invalid port number !!";

constexpr char kBackspace = '\b';

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Every refusal built here sets returnFocus so the field keeps the input; conversion failures
// build their result without this helper.
CheckResult Refuse(std::string_view message, MessageKind kind) {
    CheckResult result;
    result.accepted = false;
    result.message = std::string(message);
    result.kind = kind;
    result.returnFocus = true;
    return result;
}

// A conversion failure ends the check with the error box; the focus is left where it went.
CheckResult ConversionFailure(std::string_view text) {
    CheckResult result;
    result.accepted = false;
    result.message = NotAnIntegerMessage(text);
    result.kind = MessageKind::Error;
    return result;
}

bool IsReservedPort(std::int32_t port, std::int32_t ownDefault) {
    constexpr std::array<std::int32_t, 4> reserved{111, 9999, 1024, 1000};
    return port == ownDefault ||
           std::find(reserved.begin(), reserved.end(), port) != reserved.end();
}

bool IsPortValue(std::int32_t value) {
    return value >= 0 && value <= 65535;
}

// The maker's port may not take Modbus's 502 and Modbus may not take the maker's 500; neither
// may take the ports the firmware keeps for itself, nor the other protocol's port.
CheckResult CheckPortPair(std::string_view orvekText, std::string_view modbusText, bool orvek) {
    // Both texts must convert before either is compared, and the orvek text converts first, so
    // when both are bad the message quotes the orvek text.
    const auto orvekPort = ParseWholeInteger(orvekText);
    if (!orvekPort) {
        return ConversionFailure(orvekText);
    }
    const auto modbusPort = ParseWholeInteger(modbusText);
    if (!modbusPort) {
        return ConversionFailure(modbusText);
    }
    // One function serves both fields: orvek picks which value is checked and which default counts
    // as reserved. Example: orvek 600 with modbus 600 is refused as equal, while orvek 600 with
    // modbus 502 passes.
    const std::int32_t checked = orvek ? *orvekPort : *modbusPort;
    const std::int32_t other = orvek ? *modbusPort : *orvekPort;
    if (IsReservedPort(checked, orvek ? 502 : 500) || checked == other || !IsPortValue(checked)) {
        return Refuse(kInvalidPortMessage, MessageKind::Box);
    }
    return CheckResult::Accept();
}

} // namespace

// Accepts leading blanks, one optional sign and then digits only, so trailing blanks, inner spaces
// and a lone sign all give nullopt.
std::optional<std::int32_t> ParseWholeInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
        // The bound is one past INT32_MAX so that "-2147483648" still parses; longer digit runs
        // stop at once, well before int64 could overflow.
        if (value > std::int64_t{INT32_MAX} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    // Only the positive side can exceed the range here: "2147483648" reaches this line and is
    // refused.
    if (value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::string NotAnIntegerMessage(std::string_view text) {
    std::string message;
    message.reserve(text.size() + 32);
    message.append("'").append(text).append("' is not a valid integer value");
    return message;
}

// Tag 1 selects the lenient parser; any other tag, including 0 or a negative one, is strict.
AddressRule AddressRuleForTag(int tag) {
    return tag == 1 ? AddressRule::Lenient : AddressRule::Strict;
}

CheckResult CheckAddressField(std::string_view text, AddressRule rule) {
    // The parsed bytes are not kept: storing the dialog parses the texts again.
    Ipv4Address parsed{};
    const int parse =
        rule == AddressRule::Lenient ? ParseIpLenient(text, parsed) : ParseIpStrict(text, parsed);
    if (parse == IpValid) {
        return CheckResult::Accept();
    }
    CheckResult result =
        Refuse(parse == IpLastFieldIs255 ? kAddressLast255Message : kAddressRangeMessage,
               MessageKind::Plain);
    // An address refusal also asks the field to take back its previous text, unlike the port and
    // range refusals.
    result.restorePrevious = true;
    return result;
}

CheckResult CheckOrvekPort(std::string_view orvekPortText, std::string_view modbusPortText) {
    return CheckPortPair(orvekPortText, modbusPortText, true);
}

CheckResult CheckModbusPort(std::string_view orvekPortText, std::string_view modbusPortText) {
    return CheckPortPair(orvekPortText, modbusPortText, false);
}

// Unlike CheckPortPair this ignores reserved ports and the other field; it only ensures the value
// fits 16 bits, so the cast cannot wrap.
std::optional<std::uint16_t> PortFieldValue(std::string_view text) {
    const auto value = ParseWholeInteger(text);
    if (!value || !IsPortValue(*value)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

// Tag 0 allows 38 characters, every other tag 39.
std::size_t ServerNameLimit(int tag) {
    return tag == 0 ? 38 : 39;
}

// Backspace always passes, so a full field can still shrink; with limit 38 and 38 characters
// typed, every other key is refused.
bool KeyPassesLengthLimit(std::size_t currentLength, std::size_t limit, char key) {
    return key == kBackspace || currentLength < limit;
}

// substr clips to the text, so a limit past its end returns the whole text.
std::string CutToLimit(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, limit));
}

bool DigitKeyPasses(char key) {
    return key == kBackspace || IsDigit(key);
}

// An empty text is not refused: the view offers "0" as its replacement and leaves conversion and
// red at their defaults.
ServicePortView ViewServicePort(std::string_view text) {
    ServicePortView view;
    if (text.empty()) {
        view.replacement = "0";
        return view;
    }
    const auto value = ParseWholeInteger(text);
    if (!value) {
        view.conversion = ConversionFailure(text);
        return view;
    }
    // Only the upper bound marks the field red: 70000 is red, 65535 is not.
    view.red = *value >= 65536;
    return view;
}

CheckResult CheckRange(std::string_view text, ByteRange range) {
    const auto value = ParseWholeInteger(text);
    if (!value) {
        return ConversionFailure(text);
    }
    // Both bounds are inclusive; with a range of 1 to 10, "0" is refused with "Valid range: 1~10"
    // and "10" passes.
    if (*value < range.low || *value > range.high) {
        return Refuse("Valid range: " + std::to_string(range.low) + "~" +
                          std::to_string(range.high),
                      MessageKind::Plain);
    }
    return CheckResult::Accept();
}

AdvanceTimingResult ReadAdvanceTiming(std::string_view transactionDelayText,
                                      std::string_view messageTimeoutText) {
    AdvanceTimingResult result;
    // The delay is checked first, so when both texts are bad only its failure is reported and
    // failedOnMessageTimeout stays false.
    result.failure = CheckRange(transactionDelayText, kTransactionDelayRange);
    if (!result.failure.accepted) {
        return result;
    }
    result.failure = CheckRange(messageTimeoutText, kMessageTimeoutRange);
    if (!result.failure.accepted) {
        result.failedOnMessageTimeout = true;
        return result;
    }
    // Both texts are parsed again here; each passed CheckRange above, so the dereferences hold
    // values.
    result.timing =
        AdvanceTiming{static_cast<std::uint8_t>(*ParseWholeInteger(transactionDelayText)),
                      static_cast<std::uint8_t>(*ParseWholeInteger(messageTimeoutText))};
    return result;
}

// Reads up to the first zero byte, or the whole field when it has none.
std::string FixedFieldText(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

void StoreFixedFieldText(std::string_view text, std::span<std::uint8_t> field) {
    if (field.empty()) {
        return;
    }
    // One byte is always kept for the terminator: an 8-byte field given "abcdefghij" gets
    // "abcdefg" and a zero, and every byte after the text is zeroed too.
    const std::size_t count = std::min(text.size(), field.size() - 1);
    std::copy_n(text.begin(), count, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(count), field.end(), std::uint8_t{0});
}

} // namespace velna
