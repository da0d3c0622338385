/*
 * Splits file text into lines and joins it back, finds and appends KEY=value entries, and converts
 * values to numbers, list positions and table addresses. Every name and item comparison goes
 * through equalNoCase, whose foldCase folds only ASCII a..z, so other letters of the code page
 * must match exactly. ConvertStrict decides whether a value converts at all, while ConvertNumber
 * reads as far as it can and never fails. CompareConfigTexts builds on ConfigLineName and
 * ConfigValue and so shares their first-match and letter-case rules.
 */
#include "core/config_file/config_text.h"

namespace velna {

namespace {

// Bytes outside a..z, those above 127 included, pass unchanged.
char foldCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    return true;
}

// 36 lies past every base used here, so a character that is neither a digit nor an ASCII letter
// gives -1; so does a letter too large for the base, as 'G' gives 16, which is not below 16.
int digitValue(char c, int base) {
    int value = 36;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'z')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// Cutting at the first NUL first means nothing behind it ever becomes a line. A line break at the
// very end adds no empty last line: "a\r\n" gives just "a".
ConfigLines SplitConfigText(std::string_view text) {
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    ConfigLines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // Only a CR takes the LF after it along, so "a\n\rb" gives "a", "", "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::string JoinConfigLines(const ConfigLines& lines) {
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append("\r\n");
    return text;
}

std::string_view ConfigLineName(std::string_view line) {
    const std::size_t equals = line.find('=');
    return equals == std::string_view::npos ? std::string_view{} : line.substr(0, equals);
}

// The first matching line wins, so a later duplicate of a key is never read. The view points into
// the line and is valid only while that string is unchanged.
std::string_view ConfigValue(const ConfigLines& lines, std::string_view key) {
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos &&
            equalNoCase(std::string_view(line).substr(0, equals), key))
            return std::string_view(line).substr(equals + 1);
    }
    return {};
}

void SetConfigValue(ConfigLines& lines, std::string_view key, std::string_view value) {
    if (value.empty())
        return;
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append("=");
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // The CR of a CR LF pair is replaced and its LF skipped, so "a\r\nb" becomes "a b" with
        // one blank.
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            ++i;
        line.push_back(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);
    }
    lines.push_back(std::move(line));
}

// Examples: "-2147483648" is allowed by the negative limit 0x80000000 and gives -2147483648;
// "$FFFFFFFF" gives -1; "0x" alone and "x" alone have no digits and give nothing.
std::optional<int32_t> ConvertStrict(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;
    // Decimal values must fit a signed 32-bit number; hexadecimal ones give their bit pattern.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checking after each digit keeps the value far inside 64 bits, at most limit * 16 + 15
        // before the check.
        if (value > limit)
            return std::nullopt;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    // Negation in unsigned arithmetic: "-$1" gives 0xFFFFFFFF, read back as -1.
    if (negative)
        bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

int32_t ConvertDefault(std::string_view text, int32_t fallback) {
    return ConvertStrict(text).value_or(fallback);
}

// Unlike ConvertStrict, all white space is skipped and trailing text is ignored: "12ab" gives 12,
// "-1" gives 4294967295, and "4294967296" wraps to 0.
uint32_t ConvertNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return negative ? 0u - value : value;
}

// No trimming happens, so "modbus server" finds 1 in Port2ModeItems but "Modbus Server " finds -1.
int FindConfigItem(std::span<const std::string_view> items, std::string_view value) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (equalNoCase(items[i], value))
            return static_cast<int>(i);
    return -1;
}

// Byte 0 lands in the low byte; TableAddressFromNumber takes the bytes back in the same order, so
// every address survives the round trip.
uint32_t TableAddressNumber(const Ipv4Address& address) {
    return static_cast<uint32_t>(address[0]) | static_cast<uint32_t>(address[1]) << 8 |
           static_cast<uint32_t>(address[2]) << 16 | static_cast<uint32_t>(address[3]) << 24;
}

Ipv4Address TableAddressFromNumber(uint32_t number) {
    return {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
}

// Each name is looked up in both lists with ConfigValue, so for a duplicate name only its first
// line counts, and a name missing from second reads there as empty.
int CompareConfigTexts(const ConfigLines& first, const ConfigLines& second) {
    if (first.size() != second.size())
        return 1;
    for (const std::string& line : first) {
        const std::string_view name = ConfigLineName(line);
        if (ConfigValue(second, name) != ConfigValue(first, name))
            return 1;
    }
    return 0;
}

// Among the presets only TVN's code 20 is below 40; TRNQW's 40 and every higher code take
// "Default.nfg".
std::string_view DefaultConfigFileName(int modelCode) {
    return modelCode < TvnDefaultFileBelowCode ? "Default_tvn.nfg" : "Default.nfg";
}

} // namespace velna
