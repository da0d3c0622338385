#pragma once
// Text forms of IPv4 and MAC addresses, and the wire forms of a module password. Every field
// of the tool that takes an address or a MAC accepts exactly what these parsers accept,
// including their lenient corners. Texts end at their first zero character, if any.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velna {

// Parsers look at no more than this many characters of their text.
inline constexpr std::size_t ParsedTextLimit = 19;

// Results of the address parsers.
inline constexpr int IpValid = 0;
inline constexpr int IpInvalid = -1;
inline constexpr int IpLastFieldIs255 = -2; // ParseIpStrict only

// True when every character is '0'..'9'; an empty text is all digits.
bool IsAllDigits(std::string_view text);

// out[j] := ~in[j]; in and out may be the same bytes.
void InvertPassword(std::span<const uint8_t, 8> in, std::span<uint8_t, 8> out);

// out[j] := ~(in[j] ^ key[j % 4] ^ passwordMask[j % 4]); in and out may be the same bytes.
// The key comes with the configuration reply, the mask is the [protocol] PasswordMask.
void DescramblePassword(std::span<const uint8_t, 8> in, std::span<uint8_t, 8> out,
                        std::span<const uint8_t, 4> key, std::span<const uint8_t, 4> passwordMask);

// Dotted decimal text, cut to buffer.size() - 1 characters and zero-terminated; returns the
// text written (empty for an empty buffer).
std::string_view FormatIp(std::span<const uint8_t, 4> ip, std::span<char> buffer);
std::string FormatIp(std::span<const uint8_t, 4> ip);

// IpValid or IpInvalid. Reads at most 19 characters; empty fields are skipped; each field's
// value is its leading decimal number ("4x" is 4, "a" is 0). Bytes are written as their fields
// are accepted, so a failing text may have written some of them.
int ParseIpLenient(std::string_view text);
int ParseIpLenient(std::string_view text, std::span<uint8_t, 4> out);

// As ParseIpLenient, but every field must be digits only; IpLastFieldIs255 for a valid address
// whose last field is 255 (all four bytes are then written too).
int ParseIpStrict(std::string_view text, std::span<uint8_t, 4> out);

// The value of the first one or two characters as hexadecimal digits, refusing none: a code up
// to '9' counts as code - '0', any other (upper-cased) as code - 55, in 8-bit arithmetic.
// The result can exceed 255; callers keep the low 8 bits. An empty text gives 0.
int ParseHexByte(std::string_view text);

// Up to six fields separated by '-' or ':' (a line feed also ends any field after the first),
// each read with ParseHexByte; bytes without a field are left as they were.
void ParseMac(std::string_view text, std::span<uint8_t, 6> out);

// "%x:%x:%x:%x:%x:%x" (no leading zeros), cut to buffer.size() - 1 characters.
std::string_view FormatMacShort(std::span<const uint8_t, 6> mac, std::span<char> buffer);
std::string FormatMacShort(std::span<const uint8_t, 6> mac);

// "%02x:%02x:%02x:%02x:%02x:%02x", cut to buffer.size() - 1 characters.
std::string_view FormatMac(std::span<const uint8_t, 6> mac, std::span<char> buffer);
std::string FormatMac(std::span<const uint8_t, 6> mac);

// Adds one, carrying from the last byte towards the first; all FF wraps to all 00.
void IncrementMac(std::span<uint8_t, 6> mac);

} // namespace velna
