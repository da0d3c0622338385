#pragma once

// The local password gate before a module is edited or given a factory command, and the
// password page's change and removal. A module password is 8 bytes, zero-padded, without a
// terminator when all 8 are used; 0x00 or 0xFF in the first byte means "no password".

#include "core/properties/field_checks.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velna {

inline constexpr std::string_view kWrongPasswordMessage = "Wrong Password !!";
inline constexpr std::string_view kPasswordFirstCharacterMessage =
    "First character must be plain ASCII!, Fail to set";

// A typed character that the module's character set lacks: no module password holds it, and
// comparing the text with it turned into "?" would let "?" in the password stand for any such
// character.
std::string PasswordCharacterMessage(std::string_view characterUtf8);

// True when the user must type the password before going on.
bool PasswordQuestionNeeded(std::span<const std::uint8_t, 8> password, std::uint8_t modeFlags,
                            bool overSerial);
// The text the user must type. A first byte of 0x80 or more marks the bit-inverted stored
// form, which is inverted back (its 0x00 padding read as 0xFF) before the comparison.
std::string ExpectedPasswordText(std::span<const std::uint8_t, 8> password);
// Byte-for-byte comparison with the expected text, case included.
bool PasswordMatches(std::span<const std::uint8_t, 8> password, std::string_view typed);

// Asks the user for the password; nothing when the question was cancelled.
class PasswordAsker {
public:
    virtual ~PasswordAsker() = default;
    virtual std::optional<std::string> askPassword() = 0;
};

enum class PasswordOutcome {
    NotAsked,  // no password, RS232, or the module asks for none: go on
    Accepted,  // the typed password matches: go on
    Cancelled, // the question was closed without OK: stop, nothing to show
    Wrong,     // stop with kWrongPasswordMessage as a warning
};
// May the user go on? Wipes the typed text once it has been compared.
PasswordOutcome CheckModulePassword(std::span<const std::uint8_t, 8> password,
                                    std::uint8_t modeFlags, bool overSerial, PasswordAsker& asker);
inline bool MayGoOn(PasswordOutcome outcome) {
    return outcome == PasswordOutcome::NotAsked || outcome == PasswordOutcome::Accepted;
}

// The "Current Password:" text: "No Password", or one "x" per character before the first
// 0x00 or 0xFF byte, at most 8.
std::string PasswordStatusText(std::span<const std::uint8_t, 8> password);

// "Change": equal texts store the new password (its first 8 characters, zero-padded) and give
// "Password Set OK !"; different texts leave the password alone and give the warning
// "Password not consistent!, Fail to set", and so does a first character of 0x80 or more
// (one byte of the code page's upper half), with kPasswordFirstCharacterMessage.
CheckResult ChangePassword(std::string_view newText, std::string_view confirmText,
                           std::span<std::uint8_t, 8> password);
// "Remove": all 8 bytes become zero, so that no character of the old password stays behind.
CheckResult RemovePassword(std::span<std::uint8_t, 8> password);

} // namespace velna
