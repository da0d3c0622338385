/*
 * Parses, formats and advances the MAC running number kept in "mac.ini", builds the refusal texts
 * of Set MAC and Set HWID, and checks and converts the UUID text of a hardware identifier.
 * ParseMacForModule reads the text field by field, then refuses group and all-zero addresses.
 * NextMac refuses to wrap past the last address. SetHwidRefusal counts the listed modules that may
 * take an identifier.
 */
#include "core/factory/factory_tools.h"

#include "core/records/model_code.h"
#include "core/records/module_table.h"
#include "core/records/text_helpers.h"

#include <algorithm>

namespace velna {

namespace {

constexpr std::size_t MaxMacLine = 99;

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsHexDigit(char c) {
    return HexValue(c) >= 0;
}

} // namespace

std::optional<std::string> MacFileLine(std::string_view fileContent) {
    if (fileContent.empty())
        return std::nullopt;
    // find gives npos when there is no line feed, and substr then keeps the whole rest. From
    // "00:11:22:33:44:55\r\n" the CR is stripped below. Content of only "\n" gives an empty line,
    // which ParseMacForModule refuses.
    std::string_view line = fileContent.substr(0, fileContent.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::string(line.substr(0, MaxMacLine));
}

std::string MacFileText(std::span<const std::uint8_t, 6> mac) {
    return FormatMacShort(mac) + "\n";
}

std::optional<MacAddress> ParseMacForModule(std::string_view text, std::string* message) {
    const auto refuse = [message](std::string_view why) -> std::optional<MacAddress> {
        if (message)
            *message = std::string(why);
        return std::nullopt;
    };
    MacAddress mac{};
    std::size_t field = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        // The whole run of hex digits is read before its length is checked, so "123" is refused as
        // one three-digit field rather than split in two.
        while (at < text.size() && IsHexDigit(text[at])) {
            value = value * 16 + HexValue(text[at]);
            ++digits;
            ++at;
        }
        // field == mac.size() catches a seventh field, as in "1:2:3:4:5:6:7". A trailing separator
        // leaves a field with no digits, which is also refused here.
        if (digits == 0 || digits > 2 || field == mac.size())
            return refuse(kMacTextInvalid);
        mac[field++] = static_cast<std::uint8_t>(value);
        if (at == text.size())
            break;
        if (text[at] != ':' && text[at] != '-')
            return refuse(kMacTextInvalid);
        ++at;
    }
    if (field != mac.size())
        return refuse(kMacTextInvalid);
    // The lowest bit of the first byte marks a group address. For example, 01:... and ff:... are
    // refused.
    if (mac[0] & 0x01)
        return refuse(kMacMulticast);
    if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; }))
        return refuse(kMacZero);
    return mac;
}

std::string MacJustGivenMessage(std::span<const std::uint8_t, 6> mac) {
    return FormatMacShort(mac) +
           " has just been given to a module: Set MAC again for the next number";
}

std::string HwidBroadcastRefusal(int takers) {
    return "The list holds " + std::to_string(takers) +
           " modules that take a hardware identifier (TRNW modules, or modules with the extended "
           "record). Set HWID is sent to the whole LAN and names no module, so each of them "
           "would take the same identifier: leave one of them on the line and scan again, or "
           "read it by its address (\"Internet\").";
}

std::optional<std::string> SetHwidRefusal(const ModuleTable& table, bool reachesEveryModule) {
    if (!reachesEveryModule)
        return std::nullopt;
    // A module's firmware, not its model code, decides whether it takes the command: every
    // module whose record holds an identifier field may.
    int takers = 0;
    for (int i = 0; i < table.moduleCount; ++i) {
        const auto n = static_cast<std::size_t>(i);
        // A module that is both extended and TRNW is counted once.
        if (table.isExtended[n] == 1 || GetModelIndex(table.moduleRecords[n].modelCode()) == TRNW)
            ++takers;
    }
    // With one taker or none, the broadcast cannot give one identifier to two modules.
    if (takers <= 1)
        return std::nullopt;
    return HwidBroadcastRefusal(takers);
}

std::optional<MacAddress> NextMac(std::span<const std::uint8_t, 6> mac) {
    // All 0xFF would wrap to 00:00:00:00:00:00, so it yields nothing.
    if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0xFF; }))
        return std::nullopt;
    MacAddress next{};
    // The input span is read-only, so the increment works on a copy.
    std::copy(mac.begin(), mac.end(), next.begin());
    IncrementMac(next);
    return next;
}

bool IsUuidText(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const bool hyphenPlace = k == 8 || k == 13 || k == 18 || k == 23;
        if (hyphenPlace ? text[k] != '-' : !IsHexDigit(text[k]))
            return false;
    }
    return true;
}

HardwareId HardwareIdFromUuidText(std::string_view text) {
    HardwareId id{};
    if (!IsUuidText(text))
        return id;
    std::size_t out = 0;
    // 36 characters less 4 hyphens fill the 32 bytes exactly. Each byte holds the character code
    // of its digit, not its value, so 'a' is stored as the code of 'a'.
    for (char c : text) {
        if (c != '-')
            id[out++] = static_cast<std::uint8_t>(c);
    }
    return id;
}

} // namespace velna
