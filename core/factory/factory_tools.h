#pragma once
// The factory tools' values: the running MAC number kept in "mac.ini" and the hardware
// identifier typed or proposed as a UUID text. Pure functions; the windows read and write the
// files and send the commands.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velna {

struct ModuleTable;

using MacAddress = std::array<std::uint8_t, 6>;
using HardwareId = std::array<std::uint8_t, 32>;

// The first line of "mac.ini" as the tool reads it: at most 99 characters, without its line
// end (LF, or the CR LF of a file made on Windows). Nothing when the file holds no line.
std::optional<std::string> MacFileLine(std::string_view fileContent);

// What "mac.ini" holds after a save: the short MAC form and one line end.
std::string MacFileText(std::span<const std::uint8_t, 6> mac);

// Why a MAC text is refused (empty when it is accepted).
inline constexpr std::string_view kMacTextInvalid =
    "Invalid MAC address: six hexadecimal fields separated by \":\" or \"-\"";
inline constexpr std::string_view kMacMulticast =
    "A multicast or broadcast MAC address cannot be given to a module";
inline constexpr std::string_view kMacExhausted =
    "ff:ff:ff:ff:ff:ff is the last MAC address: mac.ini is not advanced";
inline constexpr std::string_view kMacZero =
    "00:00:00:00:00:00 is no MAC address a module can take";

// Set MAC while the last one waits for its answer, which names no module: the same number
// would go out twice.
inline constexpr std::string_view MsgSetMacStillWaiting =
    "The last Set MAC is still waiting for its module's answer";
// The MAC chosen is the one a module has just acknowledged (its answer came while the window
// was up).
std::string MacJustGivenMessage(std::span<const std::uint8_t, 6> mac);
// Set HWID on the LAN while the list holds `takers` (more than one) modules that may take it:
// the command names no module, so every one of them would take the same identifier.
std::string HwidBroadcastRefusal(int takers);
// Why Set HWID is refused for the modules of `table`, when it goes to every module on the line
// (the LAN, or a broadcast address): more than one listed module may take an identifier, a
// TRNW module or one whose record is the extended one. Nothing when it may go.
std::optional<std::string> SetHwidRefusal(const ModuleTable& table, bool reachesEveryModule);

// A MAC text of exactly six fields of one or two hexadecimal digits, separated by ':' or '-'.
// Anything else (another character, an empty or three-digit field, fewer or more fields) is
// refused, and so are a group address (lowest bit of the first byte set) and the all-zero
// address (what an empty file or field would give), which no module may take. On refusal
// `message` gets the reason.
std::optional<MacAddress> ParseMacForModule(std::string_view text, std::string* message = nullptr);

// The next MAC of the running number, or nothing after ff:ff:ff:ff:ff:ff (which would wrap to
// a number already given out).
std::optional<MacAddress> NextMac(std::span<const std::uint8_t, 6> mac);

// True exactly for 36 characters with '-' at 8, 13, 18 and 23 and hexadecimal digits elsewhere.
// The UUID's version digit is not looked at.
bool IsUuidText(std::string_view text);

// The 32 hexadecimal digits of a UUID text, in order and in the case typed; all zero when the
// text is not a UUID text.
HardwareId HardwareIdFromUuidText(std::string_view text);

} // namespace velna
