/*
 * Tests the password window and ConfirmModulePassword, which compares what the user types with a
 * module's eight stored bytes. whenShown registers a modal handler that counts showings and runs
 * the test's action while the window is up. typeAndConfirm is the usual action: type text, then
 * press OK. askPassword returns the text typed, or nullopt when the window is closed. A mismatch
 * or a refused character ends in a warning recorded by the dialogs.
 */
#include "app/properties/u_Password.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <array>
#include <gtest/gtest.h>

using velna::platform::RecordingDialogs;

namespace {

class PasswordWindow : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    QLineEdit* edit() { return child<QLineEdit>(window, "ed_pass"); }

    // What the user does once the window is up; counts how often it came up.
    void whenShown(std::function<void()> act) {
        boxes.onModal("TfmPassword", [this, act](QDialog& up) {
            ++shown;
            // `shown` lets a test prove that the window never came up.
            return WhileUp(up, act);
        });
    }
    void typeAndConfirm(const char* text) {
        whenShown([this, text] {
            QTest::keyClicks(edit(), text);
            QTest::mouseClick(child<QWidget>(window, "BitBtn1"), Qt::LeftButton);
        });
    }

    RecordingDialogs boxes;
    TfmPassword window;
    int shown = 0;
};

// kAbc is "abc" padded to eight bytes with zeros. kErased starts with 0xFF, and the last test
// shows that such a password asks no question.
const std::array<std::uint8_t, 8> kAbc{'a', 'b', 'c', 0, 0, 0, 0, 0};
const std::array<std::uint8_t, 8> kErased{0xFF, 'a', 0, 0, 0, 0, 0, 0};

TEST_F(PasswordWindow, asksForAtMostEightCharactersShownAsStars) {
    EXPECT_EQ(window.windowTitle(), "Password input");
    EXPECT_EQ(textOf(window, "Label2"), "Password required!");
    EXPECT_EQ(textOf(window, "Label1"), "Password : ");
    EXPECT_EQ(textOf(window, "BitBtn1"), "OK");
    EXPECT_EQ(edit()->maxLength(), 8);
    EXPECT_EQ(edit()->echoMode(), QLineEdit::Password);
    edit()->setText(QStringLiteral("abc"));
    EXPECT_EQ(edit()->displayText(), "***");
    edit()->clear();
    // OK is the only button.
    EXPECT_EQ(window.findChildren<QPushButton*>().size(), 1);
    typeAndConfirm("123456789");
    // The length limit keeps only the first eight of the nine characters typed.
    EXPECT_EQ(window.askPassword(), "12345678");
}

TEST_F(PasswordWindow, theTypedTextNeverStaysInTheWindow) {
    edit()->setText("left over");
    whenShown([this] {
        EXPECT_TRUE(edit()->text().isEmpty());
        EXPECT_EQ(window.focusWidget(), edit());
        QTest::keyClicks(edit(), "abc");
        QTest::mouseClick(child<QWidget>(window, "BitBtn1"), Qt::LeftButton);
    });
    EXPECT_EQ(window.askPassword(), "abc");
    EXPECT_TRUE(edit()->text().isEmpty());
    // Shown again by anyone, it comes up empty.
    edit()->setText("typed before");
    window.show();
    EXPECT_TRUE(edit()->text().isEmpty());
    window.hide();
}

TEST_F(PasswordWindow, theCloseBoxCancels) {
    whenShown([this] {
        QTest::keyClicks(edit(), "abc");
        // Closing the window after typing cancels: askPassword gives nullopt and the edit is
        // emptied.
        window.close();
    });
    EXPECT_EQ(window.askPassword(), std::nullopt);
    EXPECT_TRUE(edit()->text().isEmpty());
}

TEST_F(PasswordWindow, theRightPasswordLetsTheUserGoOnWithoutAMessage) {
    typeAndConfirm("abc");
    // The typed "abc" matches kAbc, so the check passes after exactly one showing and without any
    // message.
    EXPECT_TRUE(ConfirmModulePassword(window, kAbc, 0x00, false));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(PasswordWindow, aWrongPasswordIsReportedAndStopsTheEdit) {
    typeAndConfirm("ABC");
    EXPECT_FALSE(ConfirmModulePassword(window, kAbc, 0x00, false));
    EXPECT_EQ(boxes.entries(), (QList<RecordingDialogs::Entry>{{RecordingDialogs::Kind::Warning,
                                                                "Warning", "Wrong Password !!"}}));
}

// The module keeps its password in the PC's code page: a typed character it lacks is refused
// in the window, not turned into the "?" that a password may hold.
TEST_F(PasswordWindow, aCharacterOutsideTheCodePageIsRefusedNotMatchedAsQuestionMark) {
    const std::array<std::uint8_t, 8> questionMark{'a', '?', 'c', 0, 0, 0, 0, 0};
    bool stayedUp = false;
    whenShown([&] {
        // As a Polish keyboard types it: the key gives the text, no key code Qt knows.
        QTest::keyClicks(edit(), "a");
        QTest::sendKeyEvent(QTest::Click, edit(), Qt::Key_unknown, QString::fromUtf8("\u0141"),
                            Qt::NoModifier);
        QTest::keyClicks(edit(), "c");
        EXPECT_EQ(edit()->text(), QString::fromUtf8("a\u0141c"));
        QTest::mouseClick(child<QWidget>(window, "BitBtn1"), Qt::LeftButton);
        // OK leaves the window up with the focus in the edit while the text holds the refused
        // character; the test closes the window itself.
        stayedUp = window.isVisible();
        EXPECT_EQ(window.focusWidget(), edit());
        window.close();
    });
    // The close cancels, yet the refusal was already reported as a warning naming the character.
    EXPECT_FALSE(ConfirmModulePassword(window, questionMark, 0x00, false));
    EXPECT_TRUE(stayedUp);
    EXPECT_EQ(boxes.entries(),
              (QList<RecordingDialogs::Entry>{
                  {RecordingDialogs::Kind::Warning, "Warning",
                   QString::fromUtf8("'\u0141' is not in the module's character set "
                                     "(Windows-1252): no module password holds it")}}));
    // The question mark itself is a character of the password.
    boxes.clear();
    typeAndConfirm("a?c");
    // Typed as a plain "?", the same stored bytes match.
    EXPECT_TRUE(ConfirmModulePassword(window, questionMark, 0x00, false));
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(PasswordWindow, closingTheQuestionStopsTheEditSilently) {
    whenShown([this] { window.close(); });
    EXPECT_FALSE(ConfirmModulePassword(window, kAbc, 0x00, false));
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(PasswordWindow, noQuestionWithoutPasswordOverRs232OrWhenTheModuleWaivesIt) {
    // Should the window come up after all, the user closes it.
    whenShown([] {});
    // Each call differs in one argument from the asking case in
    // theRightPasswordLetsTheUserGoOnWithoutAMessage, and none brings the window up.
    EXPECT_TRUE(ConfirmModulePassword(window, std::array<std::uint8_t, 8>{}, 0x00, false));
    EXPECT_TRUE(ConfirmModulePassword(window, kErased, 0x00, false));
    EXPECT_TRUE(ConfirmModulePassword(window, kAbc, 0x00, true));
    EXPECT_TRUE(ConfirmModulePassword(window, kAbc, 0x10, false));
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(boxes.modalRuns().isEmpty());
    EXPECT_TRUE(boxes.entries().isEmpty());
}

} // namespace
