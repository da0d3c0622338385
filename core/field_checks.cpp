#include "core/field_checks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace velna::core {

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

// The address fields' own reading of dotted text: the first 19 characters, split at dots,
// empty fields skipped, exactly four fields of 0..255. The lenient form reads each field as
// its leading number; the strict form wants digits only and tells a last field of 255 apart.
enum class AddressParse { Valid, Invalid, Last255 };

AddressParse ParseAddress(std::string_view text, AddressRule rule) {
    text = text.substr(0, 19);
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            dot = text.size();
        }
        if (dot > start) {
            fields.push_back(text.substr(start, dot - start));
        }
        start = dot + 1;
    }
    if (fields.size() != 4) {
        return AddressParse::Invalid;
    }
    int last = 0;
    for (std::string_view field : fields) {
        std::size_t i = 0;
        bool negative = false;
        if (rule == AddressRule::Lenient) {
            while (i < field.size() && IsBlank(field[i])) {
                ++i;
            }
            if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
                negative = field[i] == '-';
                ++i;
            }
        } else if (!std::all_of(field.begin(), field.end(), IsDigit)) {
            return AddressParse::Invalid;
        }
        int value = 0;
        for (; i < field.size() && IsDigit(field[i]); ++i) {
            value = std::min(value * 10 + (field[i] - '0'), 256);
        }
        if (negative && value != 0) {
            return AddressParse::Invalid;
        }
        if (value > 255) {
            return AddressParse::Invalid;
        }
        last = value;
    }
    if (rule == AddressRule::Strict && last == 255) {
        return AddressParse::Last255;
    }
    return AddressParse::Valid;
}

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
    const auto orvekPort = ParseWholeInteger(orvekText);
    if (!orvekPort) {
        return ConversionFailure(orvekText);
    }
    const auto modbusPort = ParseWholeInteger(modbusText);
    if (!modbusPort) {
        return ConversionFailure(modbusText);
    }
    const std::int32_t checked = orvek ? *orvekPort : *modbusPort;
    const std::int32_t other = orvek ? *modbusPort : *orvekPort;
    if (IsReservedPort(checked, orvek ? 502 : 500) || checked == other || !IsPortValue(checked)) {
        return Refuse(kInvalidPortMessage, MessageKind::Box);
    }
    return CheckResult::Accept();
}

} // namespace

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
        if (value > std::int64_t{INT32_MAX} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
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

AddressRule AddressRuleForTag(int tag) {
    return tag == 1 ? AddressRule::Lenient : AddressRule::Strict;
}

CheckResult CheckAddressField(std::string_view text, AddressRule rule) {
    const AddressParse parse = ParseAddress(text, rule);
    if (parse == AddressParse::Valid) {
        return CheckResult::Accept();
    }
    CheckResult result =
        Refuse(parse == AddressParse::Last255 ? kAddressLast255Message : kAddressRangeMessage,
               MessageKind::Plain);
    result.restorePrevious = true;
    return result;
}

CheckResult CheckOrvekPort(std::string_view orvekPortText, std::string_view modbusPortText) {
    return CheckPortPair(orvekPortText, modbusPortText, true);
}

CheckResult CheckModbusPort(std::string_view orvekPortText, std::string_view modbusPortText) {
    return CheckPortPair(orvekPortText, modbusPortText, false);
}

std::optional<std::uint16_t> PortFieldValue(std::string_view text) {
    const auto value = ParseWholeInteger(text);
    if (!value || !IsPortValue(*value)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

std::size_t ServerNameLimit(int tag) {
    return tag == 0 ? 38 : 39;
}

bool KeyPassesLengthLimit(std::size_t currentLength, std::size_t limit, char key) {
    return key == kBackspace || currentLength < limit;
}

std::string CutToLimit(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, limit));
}

bool DigitKeyPasses(char key) {
    return key == kBackspace || IsDigit(key);
}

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
    view.red = *value >= 65536;
    return view;
}

CheckResult CheckRange(std::string_view text, ByteRange range) {
    const auto value = ParseWholeInteger(text);
    if (!value) {
        return ConversionFailure(text);
    }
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
    result.failure = CheckRange(transactionDelayText, kTransactionDelayRange);
    if (!result.failure.accepted) {
        return result;
    }
    result.failure = CheckRange(messageTimeoutText, kMessageTimeoutRange);
    if (!result.failure.accepted) {
        result.failedOnMessageTimeout = true;
        return result;
    }
    result.timing =
        AdvanceTiming{static_cast<std::uint8_t>(*ParseWholeInteger(transactionDelayText)),
                      static_cast<std::uint8_t>(*ParseWholeInteger(messageTimeoutText))};
    return result;
}

std::string FixedFieldText(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

void StoreFixedFieldText(std::string_view text, std::span<std::uint8_t> field) {
    if (field.empty()) {
        return;
    }
    const std::size_t count = std::min(text.size(), field.size() - 1);
    std::copy_n(text.begin(), count, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(count), field.end(), std::uint8_t{0});
}

} // namespace velna::core
