#include "core/properties/password_check.h"

#include "core/records/module_record.h"

#include <algorithm>

namespace velna {

namespace {

// Overwrites a secret before its storage is given back.
void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

CheckResult Tell(std::string_view message, BoxKind kind, bool accepted) {
    CheckResult result;
    result.accepted = accepted;
    result.message = std::string(message);
    result.kind = kind;
    return result;
}

} // namespace

std::string PasswordCharacterMessage(std::string_view characterUtf8) {
    return QuotedCharacterMessage(
        characterUtf8,
        "' is not in the module's character set (Windows-1252): no module password holds it");
}

bool PasswordQuestionNeeded(std::span<const std::uint8_t, 8> password, std::uint8_t modeFlags,
                            bool overSerial) {
    return !PasswordIsEmpty(password) && !overSerial &&
           (modeFlags & ModeFlags::NoPasswordPrompt) == 0;
}

std::string ExpectedPasswordText(std::span<const std::uint8_t, 8> password) {
    const bool inverted = PasswordIsInverted(password);
    std::string text;
    for (std::uint8_t b : password) {
        if (inverted) {
            b = static_cast<std::uint8_t>(~(b == 0x00 ? 0xFF : b));
        }
        if (b == 0x00) {
            break;
        }
        text.push_back(static_cast<char>(b));
    }
    return text;
}

bool PasswordMatches(std::span<const std::uint8_t, 8> password, std::string_view typed) {
    std::string expected = ExpectedPasswordText(password);
    const bool equal = typed == expected;
    Wipe(expected);
    return equal;
}

PasswordOutcome CheckModulePassword(std::span<const std::uint8_t, 8> password,
                                    std::uint8_t modeFlags, bool overSerial, PasswordAsker& asker) {
    if (!PasswordQuestionNeeded(password, modeFlags, overSerial)) {
        return PasswordOutcome::NotAsked;
    }
    std::optional<std::string> typed = asker.askPassword();
    if (!typed) {
        return PasswordOutcome::Cancelled;
    }
    const bool equal = PasswordMatches(password, *typed);
    Wipe(*typed);
    return equal ? PasswordOutcome::Accepted : PasswordOutcome::Wrong;
}

// One "x" per character of the password the module expects: every byte before the first zero
// (0xFF is a letter of the code page), or, for the inverted form, the characters it stands for.
std::string PasswordStatusText(std::span<const std::uint8_t, 8> password) {
    std::string text = PasswordIsEmpty(password) ? std::string() : ExpectedPasswordText(password);
    const std::size_t count = text.size();
    Wipe(text);
    return count == 0 ? std::string("No Password") : std::string(count, 'x');
}

CheckResult ChangePassword(std::string_view newText, std::string_view confirmText,
                           std::span<std::uint8_t, 8> password) {
    if (newText != confirmText) {
        return Tell("Password not consistent!, Fail to set", BoxKind::Warning, false);
    }
    // A first byte of 0x80 or more marks the inverted stored form: such a password would be
    // read back inverted and never match what its owner types.
    if (!newText.empty() && static_cast<std::uint8_t>(newText.front()) >= 0x80) {
        return Tell(kPasswordFirstCharacterMessage, BoxKind::Warning, false);
    }
    const std::size_t count = std::min(newText.size(), password.size());
    std::fill(password.begin(), password.end(), std::uint8_t{0});
    std::copy_n(newText.begin(), count, password.begin());
    return Tell("Password Set OK !", BoxKind::Information, true);
}

CheckResult RemovePassword(std::span<std::uint8_t, 8> password) {
    std::fill(password.begin(), password.end(), std::uint8_t{0});
    return Tell("Password has been removed !", BoxKind::Information, true);
}

} // namespace velna
