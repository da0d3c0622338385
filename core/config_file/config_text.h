#pragma once
// Configuration files (".nfg") as line lists: one "KEY=value" entry per line, no sections, no
// comments. Lines hold the file's bytes unchanged, in the PC's 8-bit code page
// (Windows-1252); callers convert a value to a field's text only where it reaches the field.

#include "core/records/module_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velna {

using ConfigLines = std::vector<std::string>;

// CR, LF and CR LF each end a line; a NUL byte ends the text. Nothing is trimmed, and a last
// line without its line end is a line all the same.
ConfigLines SplitConfigText(std::string_view text);
// Every line followed by CR LF, as files are written.
std::string JoinConfigLines(const ConfigLines& lines);

// A line's name: its text before the first "=", the empty name when it has none.
std::string_view ConfigLineName(std::string_view line);
// The value of `key`: the text after the first "=" of the first line whose name equals the key
// without regard to letter case; empty when no line has that name. A line without "=" never
// matches.
std::string_view ConfigValue(const ConfigLines& lines, std::string_view key);
// Appends "key=value"; an empty value appends nothing, so the key stays absent. The value stays
// on its line whatever it holds: each line break in it (CR LF, CR or LF) is written as one
// blank, and so is a NUL, which would end the file's text there; otherwise the rest of the
// value would read back as a line of its own, or as another key.
void SetConfigValue(ConfigLines& lines, std::string_view key, std::string_view value);

// An optionally signed 32-bit integer and nothing else: leading blanks skipped, then decimal
// digits, or hexadecimal digits after "$", "x" or "0x" (their bit pattern, up to FFFFFFFF).
// Nothing for any other text: trailing blanks and the empty text included.
std::optional<int32_t> ConvertStrict(std::string_view text);
// As ConvertStrict, with `fallback` for a text that does not convert.
int32_t ConvertDefault(std::string_view text, int32_t fallback);
// Leading white space skipped, an optional sign, then the decimal digits up to the first other
// character, accumulated in 32 bits with wrap-around; 0 without digits.
uint32_t ConvertNumber(std::string_view text);
// The position of the item equal to `value` without regard to letter case; -1 for none.
int FindConfigItem(std::span<const std::string_view> items, std::string_view value);

// Table addresses (access-control base IP, port-mapping remote IP) travel as the four address
// bytes, first octet first, read as one little-endian 32-bit number: 192.168.1.1 is 16885952.
uint32_t TableAddressNumber(const Ipv4Address& address);
Ipv4Address TableAddressFromNumber(uint32_t number);

// 0 when the two lists describe the same configuration, 1 when they differ: the same number of
// lines, and every name of `first` has the same value in both lists (letter case counts).
int CompareConfigTexts(const ConfigLines& first, const ConfigLines& second);

// The built-in time server an empty NTP_NAME falls back to.
inline constexpr std::string_view DefaultTimeServer = "pool.ntp.org";

// The models a file can be edited for, in the order of the model lists and of the setting
// module_index.
struct ModelPreset {
    std::string_view text;
    int modelCode;
    int extensionVersion;
};
inline constexpr int ModelPresetCount = 7;
inline constexpr std::array<ModelPreset, ModelPresetCount> ModelPresets{{
    {"TRNQ", 70, 70},
    {"TRN", 57, 50},
    {"TVN", 20, 11},
    {"TVNQ", 80, 80},
    {"TV7NQ", 90, 90},
    {"TRNQW", 40, 40},
    {"TRNW", 100, 100},
}};
// Below this model code a new configuration starts from "Default_tvn.nfg", else "Default.nfg".
inline constexpr int TvnDefaultFileBelowCode = 40;
std::string_view DefaultConfigFileName(int modelCode);

} // namespace velna
