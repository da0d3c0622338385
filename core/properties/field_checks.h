#pragma once

// Checks of the properties dialog's fields and of its small setup dialogs. Each check is a
// pure function of the field texts: it says whether the entry stands and, when not, which
// message to show in which kind of box and what the window does next. The windows only show
// the message and move the focus.

#include "core/host/boxes.h"
#include "core/records/number_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velna {

struct CheckResult {
    bool accepted = true;
    std::string message;
    BoxKind kind = BoxKind::None;
    // The field gets back the text it held when the focus entered it.
    bool restorePrevious = false;
    // The focus goes back to the checked field.
    bool returnFocus = false;

    static CheckResult Accept() { return {}; }
};

// Address fields. The layout's Tag picks the rule: 1 (the subnet mask) is lenient, so that
// its last part may be 255; every other address field is strict.
enum class AddressRule { Strict, Lenient };
AddressRule AddressRuleForTag(int tag);
CheckResult CheckAddressField(std::string_view text, AddressRule rule);

// Ports of the maker's protocol and of Modbus, checked when either port field (or the HTTP
// port, which runs the Modbus check) is left. Both texts are converted whole.
CheckResult CheckOrvekPort(std::string_view orvekPortText, std::string_view modbusPortText);
CheckResult CheckModbusPort(std::string_view orvekPortText, std::string_view modbusPortText);

// Server names: the layout's Tag picks the limit of the record field behind the edit
// (0 NTP, 1 call-back, 2 SMTP).
std::size_t ServerNameLimit(int tag);
// What a text-length limit does with one typed key: Backspace always passes, any other key is
// dropped once the field holds its limit.
bool KeyPassesLengthLimit(std::size_t currentLength, std::size_t limit, char key);
// A text set by the program or pasted is cut to the limit.
std::string CutToLimit(std::string_view text, std::size_t limit);

// Digit-only port fields (call-back and SMTP ports).
bool DigitKeyPasses(char key);
struct ServicePortView {
    // Set when the field is to show this text instead (an emptied field reads "0").
    std::optional<std::string> replacement;
    // The font is red from 65,536 on: the record keeps the port in 16 bits.
    bool red = false;
    // Set when the text is not a whole number (pasted); the window shows it as an error.
    CheckResult conversion;
};
ServicePortView ViewServicePort(std::string_view text);

// Timing values of the advanced setup, in units of 10 ms and one byte each.
struct ByteRange {
    int low;
    int high;
};
inline constexpr ByteRange kTransactionDelayRange{0, 255};
inline constexpr ByteRange kMessageTimeoutRange{5, 255};
CheckResult CheckRange(std::string_view text, ByteRange range);

struct AdvanceTiming {
    std::uint8_t transactionDelay = 0;
    std::uint8_t messageTimeout = 0;
};
// Both values when both texts hold a number within their ranges; otherwise the first
// failure in the order transaction delay, message time-out, and which field it was.
struct AdvanceTimingResult {
    std::optional<AdvanceTiming> timing;
    CheckResult failure;
    bool failedOnMessageTimeout = false;
};
AdvanceTimingResult ReadAdvanceTiming(std::string_view transactionDelayText,
                                      std::string_view messageTimeoutText);

// The SMTP credentials: the records keep a login name of at most 49 characters and a password
// of at most 19. A longer text is refused with a message that names the limit: cut, it would
// make the module's sign-in fail without a word.
inline constexpr std::size_t kSmtpLoginNameLimit = 49;
inline constexpr std::size_t kSmtpPasswordLimit = 19;
CheckResult CheckSmtpLoginName(std::string_view text);
CheckResult CheckSmtpPassword(std::string_view text);

// A message about one character: the character in single quotes, then `rest`.
std::string QuotedCharacterMessage(std::string_view characterUtf8, std::string_view rest);

// Fixed text fields of the records: zero-terminated within their bytes.
std::string FixedFieldText(std::span<const std::uint8_t> field);
// Copies at most size - 1 characters and fills the rest with zero bytes, so the last byte is
// always zero.
void StoreFixedFieldText(std::string_view text, std::span<std::uint8_t> field);

} // namespace velna
