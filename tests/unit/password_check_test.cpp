/*
 * Tests the module password gate and editor. CheckModulePassword asks the PasswordAsker only when
 * a password is set, mode bit 0x10 is clear and the link is not serial. It then compares the typed
 * text with the stored eight bytes, inverting them back when the first byte marks the inverted
 * form. ChangePassword, RemovePassword and PasswordStatusText work on the same eight bytes; the
 * status shows one x per character or No Password.
 */
#include "core/properties/password_check.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

namespace velna {
namespace {

using Bytes = std::array<std::uint8_t, 8>;

// Returns the same scripted answer on every call and counts the calls, so a test can see whether
// the gate asked at all.
class ScriptedAsker : public PasswordAsker {
public:
    explicit ScriptedAsker(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> askPassword() override {
        ++asked;
        return answer_;
    }
    int asked = 0;

private:
    std::optional<std::string> answer_;
};

struct GateCase {
    const char* name;
    Bytes password;
    std::uint8_t modeFlags;
    bool overSerial;
    std::optional<std::string> typed; // nullopt: the window is closed without OK
    PasswordOutcome outcome;
    const char* status;
};

const Bytes kAbc{'a', 'b', 'c', 0, 0, 0, 0, 0};
const Bytes kEight{'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
// "abc" as the modules keep it after inversion: its characters inverted, 0xFF behind them.
const Bytes kAbcInverted{0x9E, 0x9D, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Rows expecting NotAsked still carry a status, so the status text is checked even where no
// question is asked.
const GateCase kGateCases[] = {
    {"emptyPasswordAsksNothing",
     {0x00, 'x', 'y', 0, 0, 0, 0, 0},
     0x00,
     false,
     std::nullopt,
     PasswordOutcome::NotAsked,
     "No Password"},
    {"erasedPasswordAsksNothing",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     0x00,
     false,
     std::nullopt,
     PasswordOutcome::NotAsked,
     "No Password"},
    {"modeFlagsBit4AsksNothing", kAbc, 0x10, false, std::nullopt, PasswordOutcome::NotAsked, "xxx"},
    {"serialLinkAsksNothing", kAbc, 0x00, true, std::nullopt, PasswordOutcome::NotAsked, "xxx"},
    {"otherBitsStillAsk", kAbc, 0xEF, false, std::string("abc"), PasswordOutcome::Accepted, "xxx"},
    {"threeLettersMatch", kAbc, 0x00, false, std::string("abc"), PasswordOutcome::Accepted, "xxx"},
    {"upperCaseIsWrong", kAbc, 0x00, false, std::string("ABC"), PasswordOutcome::Wrong, "xxx"},
    {"aPrefixIsWrong", kAbc, 0x00, false, std::string("ab"), PasswordOutcome::Wrong, "xxx"},
    {"nothingTypedIsWrong", kAbc, 0x00, false, std::string(), PasswordOutcome::Wrong, "xxx"},
    {"closedWindowCancels", kAbc, 0x00, false, std::nullopt, PasswordOutcome::Cancelled, "xxx"},
    {"eightCharactersMatch", kEight, 0x00, false, std::string("password"),
     PasswordOutcome::Accepted, "xxxxxxxx"},
    {"sevenOfEightAreWrong", kEight, 0x00, false, std::string("passwor"), PasswordOutcome::Wrong,
     "xxxxxxxx"},
    {"invertedFormIsInvertedBack", kAbcInverted, 0x00, false, std::string("abc"),
     PasswordOutcome::Accepted, "xxx"},
    {"invertedFormIsNotTypedRaw", kAbcInverted, 0x00, false, std::string("\x9E\x9D\x9C"),
     PasswordOutcome::Wrong, "xxx"},
    {"invertedFormWithZeroPadding",
     {0x9E, 0x9D, 0x9C, 0x00, 0x00, 0x00, 0x00, 0x00},
     0x00,
     false,
     std::string("abc"),
     PasswordOutcome::Accepted,
     "xxx"},
};

class PasswordGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(PasswordGate, asksOnlyWhenNeededAndComparesExactly) {
    const GateCase& c = GetParam();
    ScriptedAsker asker(c.typed);
    const PasswordOutcome outcome =
        CheckModulePassword(c.password, c.modeFlags, c.overSerial, asker);
    EXPECT_EQ(outcome, c.outcome);
    // Every outcome other than NotAsked, Cancelled included, calls the asker exactly once.
    EXPECT_EQ(asker.asked, c.outcome == PasswordOutcome::NotAsked ? 0 : 1);
    // Only NotAsked and Accepted let the caller go on; Wrong and Cancelled both stop it.
    EXPECT_EQ(MayGoOn(outcome),
              c.outcome == PasswordOutcome::NotAsked || c.outcome == PasswordOutcome::Accepted);
    // The status depends only on the stored bytes, not on the mode byte or the link.
    EXPECT_EQ(PasswordStatusText(c.password), c.status);
}

// Each row's name becomes its test name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PasswordGate, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PasswordChange, equalTextsStoreTheNewPasswordZeroPadded) {
    Bytes password{'o', 'l', 'd', 'p', 'a', 's', 's', '!'};
    // Matching texts are stored with zeros after them; an eight-character text fills all eight
    // bytes with no terminator.
    const CheckResult r = ChangePassword("abc", "abc", password);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.message, "Password Set OK !");
    EXPECT_EQ(r.kind, BoxKind::Information);
    EXPECT_EQ(password, (Bytes{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    EXPECT_EQ(PasswordStatusText(password), "xxx");

    ChangePassword("12345678", "12345678", password);
    EXPECT_EQ(password, (Bytes{'1', '2', '3', '4', '5', '6', '7', '8'}));
    EXPECT_EQ(PasswordStatusText(password), "xxxxxxxx");
}

TEST(PasswordChange, bothFieldsEmptyClearsThePassword) {
    Bytes password = kEight;
    // Two empty texts count as a match and store all zeros, which reads as no password.
    EXPECT_TRUE(ChangePassword("", "", password).accepted);
    EXPECT_EQ(password, Bytes{});
    EXPECT_EQ(PasswordStatusText(password), "No Password");
}

TEST(PasswordChange, differentTextsLeaveThePasswordAlone) {
    Bytes password = kAbc;
    // A mismatch is reported as a warning and no byte is written.
    const CheckResult r = ChangePassword("abc", "abd", password);
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.message, "Password not consistent!, Fail to set");
    EXPECT_EQ(r.kind, BoxKind::Warning);
    EXPECT_EQ(password, kAbc);
}

// A first byte of 0x80 or more marks the inverted stored form: a password beginning with one
// would be expected inverted and never match what its owner types.
TEST(PasswordChange, aFirstByteFromTheUpperHalfIsRefusedAndLaterOnesAreKept) {
    // Each of these texts starts with a byte of 0x80 or more and is refused even when both fields
    // agree.
    for (const char* typed : {"\xE9"
                              "clair",
                              "\x80uro", "\xFF", "\xA0x"}) {
        Bytes password = kAbc;
        const CheckResult r = ChangePassword(typed, typed, password);
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(r.message, "First character must be plain ASCII!, Fail to set");
        EXPECT_EQ(r.kind, BoxKind::Warning);
        EXPECT_EQ(password, kAbc);
    }
    Bytes password = kAbc;
    // Upper-half bytes after the first are stored as typed. PasswordMatches compares them raw,
    // because the first byte does not mark inversion.
    EXPECT_TRUE(ChangePassword("a\xE9\xFF", "a\xE9\xFF", password).accepted);
    EXPECT_EQ(password, (Bytes{'a', 0xE9, 0xFF, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(PasswordMatches(password, "a\xE9\xFF"));
}

// Every byte before the first zero is a character of the password, 0xFF ("\xFF" is a letter
// of the code page) included; a password held inverted counts the characters it stands for.
TEST(PasswordStatus, countsEveryByteBeforeTheFirstZero) {
    // 0xFF counts as a character after the first byte but means no password as the first. Counting
    // stops at the first zero, even if bytes follow it.
    const std::pair<Bytes, const char*> cases[] = {
        {{'a', 0xFF, 'b', 0, 0, 0, 0, 0}, "xxx"},
        {{'a', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "xxxxxxxx"},
        {{'a', 'b', 0, 0xFF, 0, 0, 0, 0}, "xx"},
        {{0x9E, 0x9D, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "xxx"}, // "abc" inverted
        {{0xFF, 'a', 0, 0, 0, 0, 0, 0}, "No Password"},
        {{0, 'a', 0, 0, 0, 0, 0, 0}, "No Password"},
    };
    for (const auto& [password, status] : cases)
        EXPECT_EQ(PasswordStatusText(password), status);
}

TEST(PasswordRemoval, clearsAllEightBytes) {
    Bytes password = kAbc;
    // RemovePassword zeroes all eight bytes and reports an information box.
    const CheckResult r = RemovePassword(password);
    EXPECT_EQ(r.message, "Password has been removed !");
    EXPECT_EQ(r.kind, BoxKind::Information);
    EXPECT_EQ(password, Bytes{});
    EXPECT_EQ(PasswordStatusText(password), "No Password");
}

} // namespace
} // namespace velna
