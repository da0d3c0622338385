/*
 * Checks the property dialogs' fields. Each check returns a CheckResult: whether the text is
 * accepted and, if not, the message, the box kind and where focus goes. Keystroke filters and
 * helpers move text into and out of fixed zero-terminated byte fields. Number texts go through
 * WholeNumber, and a text that does not convert ends a check with the error box instead of a range
 * message. The port checks judge one of the maker's and Modbus ports against the other.
 * ReadAdvanceTiming checks two ranges before returning both values.
 */
#include "core/properties/field_checks.h"

#include "core/properties/property_tables.h"
#include "core/records/module_record.h"
#include "core/records/text_helpers.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velna {

namespace {

constexpr std::string_view kAddressRangeMessage = "IP error: X.X.X.X X = 0~255";
constexpr std::string_view kAddressLast255Message = "IP error: X.X.X.255 is illegal";
constexpr std::string_view kInvalidPortMessage = "Invalid port number !!";

constexpr char kBackspace = '\b';

// The whole text as a number, as the dialogs' number fields convert it.
std::optional<long long> WholeNumber(std::string_view text) {
    long long value = 0;
    // The text is copied into a std::string for ParseWholeNumber, and any conversion failure gives
    // nullopt.
    if (!ParseWholeNumber(std::string(text), value)) {
        return std::nullopt;
    }
    return value;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
CheckResult Refuse(std::string_view message, BoxKind kind) {
    CheckResult result;
    result.accepted = false;
    result.message = std::string(message);
    result.kind = kind;
    // Setting returnFocus sends the focus back to the refused field.
    result.returnFocus = true;
    return result;
}

// A conversion failure ends the check with the error box; the focus is left where it went.
CheckResult ConversionFailure(std::string_view text) {
    CheckResult result;
    result.accepted = false;
    result.message = NotAnIntegerMessage(text);
    result.kind = BoxKind::Error;
    return result;
}

// For the maker's port, ownDefault is 502, and for Modbus it is 500. So the maker's port may be
// 500 but never 502.
bool IsReservedPort(long long port, long long ownDefault) {
    constexpr std::array<long long, 4> reserved{111, 9999, 1024, 1000};
    return port == ownDefault ||
           std::find(reserved.begin(), reserved.end(), port) != reserved.end();
}

// The maker's port may not take Modbus's 502 and Modbus may not take the maker's 500; neither
// may take the ports the firmware keeps for itself, nor the other protocol's port.
CheckResult CheckPortPair(std::string_view orvekText, std::string_view modbusText, bool orvek) {
    // Both texts are converted first, so an unconvertible other-port text fails the check even
    // while the field being checked is valid.
    const auto orvekPort = WholeNumber(orvekText);
    if (!orvekPort) {
        return ConversionFailure(orvekText);
    }
    const auto modbusPort = WholeNumber(modbusText);
    if (!modbusPort) {
        return ConversionFailure(modbusText);
    }
    const long long checked = orvek ? *orvekPort : *modbusPort;
    const long long other = orvek ? *modbusPort : *orvekPort;
    // A port equal to the other protocol's port is refused. For example, the maker's port 600 with
    // Modbus also at 600 gives "Invalid port number !!".
    if (IsReservedPort(checked, orvek ? 502 : 500) || checked == other || !IsPortInRange(checked)) {
        return Refuse(kInvalidPortMessage, BoxKind::Box);
    }
    return CheckResult::Accept();
}

} // namespace

AddressRule AddressRuleForTag(int tag) {
    // Tag 1 selects the lenient parse, and every other tag the strict one.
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
    // A 255 in the last field gets its own message, and every other failure the range message.
    // restorePrevious asks for the field's earlier text to be put back.
    CheckResult result = Refuse(
        parse == IpLastFieldIs255 ? kAddressLast255Message : kAddressRangeMessage, BoxKind::Plain);
    result.restorePrevious = true;
    return result;
}

CheckResult CheckOrvekPort(std::string_view orvekPortText, std::string_view modbusPortText) {
    return CheckPortPair(orvekPortText, modbusPortText, true);
}

CheckResult CheckModbusPort(std::string_view orvekPortText, std::string_view modbusPortText) {
    return CheckPortPair(orvekPortText, modbusPortText, false);
}

std::size_t ServerNameLimit(int tag) {
    // Tag 0 allows 38 characters, and every other tag 39.
    return tag == 0 ? 38 : 39;
}

bool KeyPassesLengthLimit(std::size_t currentLength, std::size_t limit, char key) {
    // Backspace always passes so a full field can still be shortened; any other key passes only
    // below the limit.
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
        // An empty text is not converted; the field is shown as "0" instead.
        view.replacement = "0";
        return view;
    }
    const auto value = WholeNumber(text);
    if (!value) {
        view.conversion = ConversionFailure(text);
        return view;
    }
    // Values of 65536 and up, beyond 16 bits, are only marked red, not refused.
    view.red = *value >= 65536;
    return view;
}

CheckResult CheckRange(std::string_view text, ByteRange range) {
    const auto value = WholeNumber(text);
    if (!value) {
        return ConversionFailure(text);
    }
    // Both bounds are inclusive. For example, with low 1 and high 10, the value 11 gives "Valid
    // range: 1~10" in a plain box.
    if (*value < range.low || *value > range.high) {
        return Refuse("Valid range: " + std::to_string(range.low) + "~" +
                          std::to_string(range.high),
                      BoxKind::Plain);
    }
    return CheckResult::Accept();
}

AdvanceTimingResult ReadAdvanceTiming(std::string_view transactionDelayText,
                                      std::string_view messageTimeoutText) {
    AdvanceTimingResult result;
    result.failure = CheckRange(transactionDelayText, kTransactionDelayRange);
    // If the transaction delay fails, failedOnMessageTimeout stays false, which tells the caller
    // the first field failed.
    if (!result.failure.accepted) {
        return result;
    }
    result.failure = CheckRange(messageTimeoutText, kMessageTimeoutRange);
    if (!result.failure.accepted) {
        result.failedOnMessageTimeout = true;
        return result;
    }
    // Both texts passed CheckRange, so converting them again always yields a value, and each is
    // narrowed to one byte.
    result.timing = AdvanceTiming{static_cast<std::uint8_t>(*WholeNumber(transactionDelayText)),
                                  static_cast<std::uint8_t>(*WholeNumber(messageTimeoutText))};
    return result;
}

std::string FixedFieldText(std::span<const std::uint8_t> field) {
    // Reads up to the first zero byte, or the whole field when it has none.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

void StoreFixedFieldText(std::string_view text, std::span<std::uint8_t> field) {
    if (field.empty()) {
        return;
    }
    // The last byte is kept for the terminator. An 8-byte field takes at most 7 characters and the
    // rest is zero-filled. An empty field is left untouched.
    const std::size_t count = std::min(text.size(), field.size() - 1);
    std::copy_n(text.begin(), count, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(count), field.end(), std::uint8_t{0});
}

namespace {

CheckResult CheckCredentialLength(std::string_view text, std::size_t limit, std::string_view what) {
    // The length is counted in bytes, so a multi-byte UTF-8 character counts more than once; a
    // text exactly at the limit passes.
    if (text.size() <= limit)
        return CheckResult::Accept();
    CheckResult refused;
    refused.accepted = false;
    refused.message = std::string(what) + " holds at most " + std::to_string(limit) + " characters";
    refused.kind = BoxKind::Warning;
    refused.returnFocus = true;
    return refused;
}

} // namespace

std::string QuotedCharacterMessage(std::string_view characterUtf8, std::string_view rest) {
    // The message opens with a single quote followed by the character; the rest text follows as
    // given.
    std::string message(1, '\'');
    message.append(characterUtf8);
    message.append(rest);
    return message;
}

CheckResult CheckSmtpLoginName(std::string_view text) {
    // An over-long name gives "The SMTP login name holds at most N characters" in a warning box,
    // with the focus sent back.
    return CheckCredentialLength(text, kSmtpLoginNameLimit, "The SMTP login name");
}

CheckResult CheckSmtpPassword(std::string_view text) {
    return CheckCredentialLength(text, kSmtpPasswordLimit, "The SMTP password");
}

} // namespace velna
