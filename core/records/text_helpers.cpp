/*
 * Parses and formats IPv4 and MAC text, and turns the eight password bytes into their wire forms.
 * The parsers cut their text with ParsedPart and split it with FieldSplitter. ParseIp serves both
 * IP forms, which differ only in requiring digit-only fields and in the 255 check. The formatters
 * write into a caller's buffer and return a view of what was written; the string overloads supply
 * a buffer sized for the longest text.
 */
#include "core/records/text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace velna {

namespace {

// The part of a text the parsers look at: up to its first zero, at most 19 characters.
std::string_view ParsedPart(std::string_view text) {
    // With no zero, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    return text.substr(0, std::min(text.size(), ParsedTextLimit));
}

// Splits a text into fields the way a classic token splitter does: runs of delimiters count as
// one and delimiters at either end give no empty field. Each call may use its own delimiters.
class FieldSplitter {
public:
    explicit FieldSplitter(std::string_view text) : text_(text) {}

    std::optional<std::string_view> Next(std::string_view delimiters) {
        while (pos_ < text_.size() && IsDelimiter(text_[pos_], delimiters))
            ++pos_;
        if (pos_ >= text_.size())
            return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !IsDelimiter(text_[pos_], delimiters))
            ++pos_;
        const std::string_view field = text_.substr(start, pos_ - start);
        // Taken here rather than by the next call's skip, so it cannot begin the next field when
        // that call uses other delimiters.
        if (pos_ < text_.size())
            ++pos_; // the delimiter that ended the field
        return field;
    }

private:
    static bool IsDelimiter(char c, std::string_view delimiters) {
        return delimiters.find(c) != std::string_view::npos;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    // Space plus the characters tab through carriage return: the C locale's isspace set.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Values beyond a byte are refused anyway; stop growing long before int could overflow.
constexpr int ValueCap = 1000;

int DigitsValue(std::string_view digits) {
    int v = 0;
    for (char c : digits) {
        if (!IsDigit(c))
            break;
        // Capping keeps the value no higher than 1000, so "99999" gives 1000 and is then refused
        // as above 255.
        v = std::min(v * 10 + (c - '0'), ValueCap);
    }
    return v;
}

// Leading blanks, an optional sign, then digits up to the first other character.
int LeadingNumber(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    // A sign counts even with no digits after it: "-0" and "-" give 0 and are accepted, while "-5"
    // gives -5 and is refused.
    const int v = DigitsValue(field.substr(i));
    return negative ? -v : v;
}

int ParseIp(std::string_view text, uint8_t* out, bool strict) {
    FieldSplitter fields(ParsedPart(text));
    int count = 0;
    int last = 0;
    // Empty fields never reach this loop, so "1..2.3.4" gives four fields and is valid.
    while (const auto field = fields.Next(".")) {
        // A fifth field fails only when it appears, after all four bytes were written: "1.2.3.4.5"
        // leaves out holding 1.2.3.4.
        if (count == 4)
            return IpInvalid;
        if (strict && !std::all_of(field->begin(), field->end(), IsDigit))
            return IpInvalid;
        const int v = strict ? DigitsValue(*field) : LeadingNumber(*field);
        if (v < 0 || v > 255)
            return IpInvalid;
        if (out)
            out[count] = static_cast<uint8_t>(v);
        last = v;
        ++count;
    }
    if (count < 4)
        return IpInvalid;
    // Lenient parsing returns IpValid even for an address ending in 255.
    return strict && last == 255 ? IpLastFieldIs255 : IpValid;
}

uint8_t HexDigitValue(char c) {
    const auto u = static_cast<uint8_t>(c);
    const uint8_t upper = (u >= 'a' && u <= 'z') ? static_cast<uint8_t>(u - ('a' - 'A')) : u;
    // No digit is refused: 'f' is upper-cased to 'F' and gives 15, 'g' gives 16, and '!' gives 33
    // - 48, which wraps to 241 in 8 bits.
    return static_cast<uint8_t>(upper <= '9' ? upper - '0' : upper - 55);
}

std::string_view Written(std::span<char> buffer) {
    if (buffer.empty())
        return {};
    // snprintf zero-terminates inside a non-empty buffer, so the first zero marks the end of the
    // text, cut or not.
    return {buffer.data(), std::string_view(buffer.data(), buffer.size()).find('\0')};
}

std::string_view FormatMacWith(const char* format, std::span<const uint8_t, 6> m,
                               std::span<char> buffer) {
    if (buffer.empty())
        return {};
    std::snprintf(buffer.data(), buffer.size(), format, m[0], m[1], m[2], m[3], m[4], m[5]);
    return Written(buffer);
}

constexpr const char* MacShortFormat = "%x:%x:%x:%x:%x:%x";
constexpr const char* MacFormat = "%02x:%02x:%02x:%02x:%02x:%02x";
constexpr std::size_t MacTextSize = 18; // "00:00:00:00:00:00" and its terminator
constexpr std::size_t IpTextSize = 16;  // "255.255.255.255" and its terminator

} // namespace

bool IsAllDigits(std::string_view text) {
    // Unlike the parsers, no 19-character limit applies here.
    text = text.substr(0, text.find('\0'));
    return std::all_of(text.begin(), text.end(), IsDigit);
}

void InvertPassword(std::span<const uint8_t, 8> in, std::span<uint8_t, 8> out) {
    for (std::size_t j = 0; j < 8; ++j)
        out[j] = static_cast<uint8_t>(~in[j]);
}

void DescramblePassword(std::span<const uint8_t, 8> in, std::span<uint8_t, 8> out,
                        std::span<const uint8_t, 4> key, std::span<const uint8_t, 4> mask) {
    for (std::size_t j = 0; j < 8; ++j)
        out[j] = static_cast<uint8_t>(~(in[j] ^ key[j % 4] ^ mask[j % 4]));
}

std::string_view FormatIp(std::span<const uint8_t, 4> ip, std::span<char> buffer) {
    if (buffer.empty())
        return {};
    // One place is kept for the terminator, so text is cut at buffer.size() - 1.
    const std::size_t limit = buffer.size() - 1;
    std::size_t len = 0;
    auto append = [&](std::string_view part) {
        // len never passes limit, so this difference cannot wrap below zero; once full, later
        // parts copy nothing.
        const std::size_t n = std::min(part.size(), limit - len);
        std::copy_n(part.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(len));
        len += n;
    };
    for (std::size_t k = 0; k < 4; ++k) {
        char digits[4];
        // A byte needs at most three digits, which fit in four characters with the terminator.
        const int n = std::snprintf(digits, sizeof digits, "%u", unsigned{ip[k]});
        append(std::string_view(digits, static_cast<std::size_t>(n)));
        if (k < 3)
            append(".");
    }
    buffer[len] = '\0';
    buffer[limit] = '\0';
    return {buffer.data(), len};
}

std::string FormatIp(std::span<const uint8_t, 4> ip) {
    // Sixteen characters hold the longest address, so this overload never cuts.
    std::array<char, IpTextSize> text;
    return std::string(FormatIp(ip, text));
}

int ParseIpLenient(std::string_view text) {
    return ParseIp(text, nullptr, false);
}

int ParseIpLenient(std::string_view text, std::span<uint8_t, 4> out) {
    return ParseIp(text, out.data(), false);
}

int ParseIpStrict(std::string_view text, std::span<uint8_t, 4> out) {
    return ParseIp(text, out.data(), true);
}

int ParseHexByte(std::string_view text) {
    if (text.empty())
        return 0;
    const uint8_t first = HexDigitValue(text[0]);
    if (text.size() == 1)
        return first;
    // Only the first digit's product is cut to 8 bits ("g0" gives 256 → 0); the sum can still
    // exceed 255: "fg" gives 240 + 16 = 256.
    return static_cast<uint8_t>(first * 16) + HexDigitValue(text[1]);
}

void ParseMac(std::string_view text, std::span<uint8_t, 6> out) {
    FieldSplitter fields(ParsedPart(text));
    // A line feed inside the first field stays part of it; ParseHexByte reads only its first two
    // characters anyway.
    std::string_view delimiters = "-:";
    for (std::size_t k = 0; k < 6; ++k) {
        const auto field = fields.Next(delimiters);
        if (!field)
            return;
        out[k] = static_cast<uint8_t>(ParseHexByte(*field) & 0xFF);
        delimiters = "-:\n";
    }
}

std::string_view FormatMacShort(std::span<const uint8_t, 6> mac, std::span<char> buffer) {
    return FormatMacWith(MacShortFormat, mac, buffer);
}

std::string FormatMacShort(std::span<const uint8_t, 6> mac) {
    // The short form is never longer than the padded one, so one size serves both.
    std::array<char, MacTextSize> text;
    return std::string(FormatMacShort(mac, text));
}

std::string_view FormatMac(std::span<const uint8_t, 6> mac, std::span<char> buffer) {
    return FormatMacWith(MacFormat, mac, buffer);
}

std::string FormatMac(std::span<const uint8_t, 6> mac) {
    std::array<char, MacTextSize> text;
    return std::string(FormatMac(mac, text));
}

void IncrementMac(std::span<uint8_t, 6> mac) {
    // Counts down from index 5 to 0; testing k-- > 0 stops the unsigned index before it wraps.
    for (std::size_t k = 6; k-- > 0;) {
        ++mac[k];
        // The carry stops at the first byte that did not wrap: ...:01:ff becomes ...:02:00.
        if (mac[k] != 0)
            return;
    }
}

} // namespace velna
