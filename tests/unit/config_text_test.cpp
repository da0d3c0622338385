/*
 * Unit tests for the text helpers of the configuration file: splitting text into lines, joining
 * them with CR LF, reading and setting values by name, strict and loose number conversion, table
 * addresses, item lookup, comparing two line lists and choosing a default file. Most tests run a
 * table of cases through one helper and stream the input on failure, so a broken case names
 * itself. The line-break test chains SetConfigValue, JoinConfigLines, SplitConfigText and
 * CompareConfigTexts, so a value must survive a write and a read as one line.
 */
#include "core/config_file/config_text.h"

#include <gtest/gtest.h>

namespace {

using velna::ConfigLines;

// Each of CR LF, lone CR and lone LF ends one line, and LF followed by CR counts as two ends,
// which is why "A=1\n\rB=2" gives an empty line in the middle.
TEST(ConfigText, splitterEndsLinesAtCrLfAndCrLfAndStopsAtNul) {
    struct Case {
        std::string_view text;
        ConfigLines lines;
    };
    using namespace std::string_view_literals;
    // The NUL case needs the sv suffix: a plain literal turned into string_view stops at its first
    // NUL, so the splitter would never see the bytes after it.
    const Case cases[] = {
        {"A=1\r\nB=2\r\n", {"A=1", "B=2"}},
        {"A=1\nB=2", {"A=1", "B=2"}},              // no final line end
        {"A=1\rB=2\r", {"A=1", "B=2"}},            // CR only
        {"A=1\r\n\r\nB=2", {"A=1", "", "B=2"}},    // an empty line stays a line
        {"A=1\n\rB=2", {"A=1", "", "B=2"}},        // LF CR is two line ends
        {"A=1\r\nB=2\0C=3\r\n"sv, {"A=1", "B=2"}}, // NUL ends the text
        {" A = 1 \r\n", {" A = 1 "}},              // nothing trimmed
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::SplitConfigText(c.text), c.lines) << c.text;
}

TEST(ConfigText, writtenLinesEndWithCrLf) {
    // The last line also gets its CR LF, and an empty list gives empty text with no line end at
    // all.
    EXPECT_EQ(velna::JoinConfigLines({"GIP_CNT=0", "COMMENT=x"}), "GIP_CNT=0\r\nCOMMENT=x\r\n");
    EXPECT_EQ(velna::JoinConfigLines({}), "");
}

TEST(ConfigText, lookupTakesTheFirstLineWhoseNameMatchesWithoutRegardToCase) {
    // The name is everything before the first '=', so "COMMENT=a=b" yields "a=b", and a line with
    // no '=' matches no name.
    const ConfigLines lines{"no equals sign", "host_name=first", "HOST_NAME=second",
                            "COMMENT=a=b",    "EMPTY=",          " MY_IP=10.0.0.1"};
    EXPECT_EQ(velna::ConfigValue(lines, "HOST_NAME"), "first");
    EXPECT_EQ(velna::ConfigValue(lines, "COMMENT"), "a=b");
    // An empty value and a missing name both give "", so callers cannot tell the two apart from
    // the result.
    EXPECT_EQ(velna::ConfigValue(lines, "EMPTY"), "");
    EXPECT_EQ(velna::ConfigValue(lines, "MISSING"), "");
    EXPECT_EQ(velna::ConfigValue(lines, "no equals sign"), "");
    EXPECT_EQ(velna::ConfigValue(lines, "MY_IP"), ""); // the blank is part of the name
    EXPECT_EQ(velna::ConfigValue(lines, " my_ip"), "10.0.0.1");
}

TEST(ConfigText, settingAnEmptyValueAddsNoLine) {
    ConfigLines lines;
    // On an empty list an empty value adds nothing, so only the COMMENT line remains.
    velna::SetConfigValue(lines, "HOST_NAME", "");
    velna::SetConfigValue(lines, "COMMENT", "line 1");
    EXPECT_EQ(lines, (ConfigLines{"COMMENT=line 1"}));
}

// A value never ends its line early: a line break in it (CR LF, CR or LF) is one blank, and so
// is a NUL, which would end the text of the file where it stands. The value after it stays the
// value, never a line of its own.
TEST(ConfigText, aValueWithALineBreakIsWrittenOnItsOwnLineAsBlanks) {
    using namespace std::string_view_literals;
    // Worked case: "a\r\n\r\nb\r" holds two CR LF pairs and a lone CR, three breaks, so it reads
    // back as "a  b " with three blanks.
    struct Case {
        std::string_view value;
        std::string_view readBack;
    };
    const Case cases[] = {
        {"hall 2\r\ncabinet 7", "hall 2 cabinet 7"},
        {"hall 2\ncabinet 7", "hall 2 cabinet 7"},
        {"hall 2\rcabinet 7", "hall 2 cabinet 7"},
        {"a\n\rb", "a  b"}, // LF CR is two line breaks
        {"a\r\n\r\nb\r", "a  b "},
        {"a\0b"sv, "a b"},
        {"\r\n", " "},
        {"x\r\nGIP_CNT=9", "x GIP_CNT=9"}, // no key of its own
    };
    for (const Case& c : cases) {
        ConfigLines lines;
        velna::SetConfigValue(lines, "COMMENT", c.value);
        velna::SetConfigValue(lines, "REMOTE_CFG", "1");
        // Joining and splitting again is the same path as writing the file and reading it back.
        const ConfigLines read = velna::SplitConfigText(velna::JoinConfigLines(lines));
        EXPECT_EQ(read, (ConfigLines{"COMMENT=" + std::string(c.readBack), "REMOTE_CFG=1"}))
            << c.value;
        // The result must be 0 even though values are compared exactly, so SetConfigValue itself
        // stores the blanks instead of the breaks.
        EXPECT_EQ(velna::CompareConfigTexts(lines, read), 0) << c.value;
    }
}

// Leading spaces are allowed but a tab is not, and trailing characters are not. Decimal is
// range-checked for int32, while hex ($, x or 0x) takes up to eight digits as 32 bits, so
// "0XFFFFFFFF" becomes -1 and nine digits fail.
TEST(ConfigText, strictConversionTakesOnlyAWholeInteger) {
    struct Case {
        std::string_view text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"18", 18},
        {"  7", 7},
        {"-5", -5},
        {"+5", 5},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"$1F", 31},
        {"x1f", 31},
        {"0x10", 16},
        {"0XFFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {"7 ", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"\t7", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::ConvertStrict(c.text), c.value) << "'" << c.text << "'";
    EXPECT_EQ(velna::ConvertDefault("junk", 500), 500);
    EXPECT_EQ(velna::ConvertDefault("", 25), 25);
    // Leading zeros do not mean octal: "0080" converts to 80.
    EXPECT_EQ(velna::ConvertDefault("0080", 80), 80);
}

// Unlike ConvertStrict this never fails: it skips leading white space, reads digits up to the
// first non-digit and wraps modulo 2^32, so "4294967296" gives 0, "-1" gives 4294967295, and "" or
// "abc" give 0.
TEST(ConfigText, numberConversionReadsLeadingDigitsWithWrapAround) {
    struct Case {
        std::string_view text;
        uint32_t value;
    };
    const Case cases[] = {
        {"16885952", 16885952u},
        {"3355443210", 3355443210u},
        {"4294967295", 4294967295u},
        {"4294967296", 0u},
        {"-1", 4294967295u},
        {" \t42x", 42u},
        {"192.168.1.1", 192u},
        {"", 0u},
        {"abc", 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::ConvertNumber(c.text), c.value) << "'" << c.text << "'";
}

TEST(ConfigText, tableAddressesAreTheBytesReadAsOneLittleEndianNumber) {
    struct Case {
        velna::Ipv4Address address;
        uint32_t number;
    };
    const Case cases[] = {
        {{192, 168, 1, 1}, 16885952u},
        {{10, 0, 0, 200}, 3355443210u},
        {{192, 168, 1, 200}, 3355551936u},
        {{192, 0, 0, 0}, 192u},
        {{0, 0, 0, 0}, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velna::TableAddressNumber(c.address), c.number);
        EXPECT_EQ(velna::TableAddressFromNumber(c.number), c.address);
    }
}

TEST(ConfigText, itemLookupIgnoresLetterCase) {
    constexpr std::array<std::string_view, 3> items{"Orvek Client", "Modbus Server",
                                                    "Modbus Client"};
    // Only letter case is ignored: a trailing blank or an empty name finds nothing and gives -1.
    EXPECT_EQ(velna::FindConfigItem(items, "modbus server"), 1);
    EXPECT_EQ(velna::FindConfigItem(items, "Modbus Server "), -1);
    EXPECT_EQ(velna::FindConfigItem(items, ""), -1);
}

TEST(ConfigText, compareSeesValuesCountAndNotOrder) {
    const ConfigLines a{"GIP_CNT=0", "HOST_NAME=node", "COMMENT=x"};
    EXPECT_EQ(velna::CompareConfigTexts(a, a), 0);
    // Order does not matter, since each name is looked up wherever it stands.
    EXPECT_EQ(velna::CompareConfigTexts(a, {"COMMENT=x", "GIP_CNT=0", "HOST_NAME=node"}), 0);
    EXPECT_EQ(velna::CompareConfigTexts(a, {"GIP_CNT=0", "HOST_NAME=Node", "COMMENT=x"}), 1);
    // An extra line in the second list makes the texts differ even though every name of the first
    // list matches.
    EXPECT_EQ(velna::CompareConfigTexts(a, {"GIP_CNT=0", "HOST_NAME=node", "COMMENT=x", "X=1"}), 1);
    // Names are looked up without regard to case, values compared exactly.
    EXPECT_EQ(velna::CompareConfigTexts(a, {"gip_cnt=0", "host_name=node", "comment=x"}), 0);
    // Only the names of the first list are looked up, each by its first line on both sides.
    EXPECT_EQ(velna::CompareConfigTexts({"A=1", "A=2"}, {"A=1", "B=3"}), 0);
    // B=3 from the first list has no line in the second, so the texts differ, while the reversed
    // call at the line above compares only A, by its first line A=1, and finds them equal.
    EXPECT_EQ(velna::CompareConfigTexts({"A=1", "B=3"}, {"A=1", "A=2"}), 1);
}

TEST(ConfigText, newConfigurationsOfTvnStartFromTheirOwnDefaultFile) {
    // Of the arguments tried, 20 and 39 give the tvn default file and 40 and 57 the plain one.
    EXPECT_EQ(velna::DefaultConfigFileName(20), "Default_tvn.nfg");
    EXPECT_EQ(velna::DefaultConfigFileName(39), "Default_tvn.nfg");
    EXPECT_EQ(velna::DefaultConfigFileName(40), "Default.nfg");
    EXPECT_EQ(velna::DefaultConfigFileName(57), "Default.nfg");
}

} // namespace
