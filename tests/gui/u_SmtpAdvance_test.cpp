/*
 * Tests the SMTP authentication window through EditSmtpCredentials, which edits a 50-byte login
 * buffer and a 20-byte password buffer in place. Each test calls edit(), which arms the recording
 * dialogs with a handler for the window's modal run and then starts that run. The handler acts on
 * the window while it is up. Afterwards the test checks the returned result, both buffers and
 * every message box the window raised. The recording dialogs must be installed before any window
 * code runs, and they are removed again when each test ends.
 */
#include "app/properties/u_SmtpAdvance.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>

namespace {

class SmtpWindow : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
        // Copies six bytes and no terminator. The rest of each zero-initialised array stays zero,
        // so the buffers read as "mailer" and "s3cret" followed by zero bytes.
        std::memcpy(login.data(), "mailer", 6);
        std::memcpy(password.data(), "s3cret", 6);
    }
    // Uninstalls the recorder before the fixture and its boxes member are destroyed, so no later
    // dialog call can reach it.
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    QLineEdit* loginEdit() { return child<QLineEdit>(window, "edLoginName"); }
    QLineEdit* passwordEdit() { return child<QLineEdit>(window, "edPassword"); }

    // The handler must be registered before EditSmtpCredentials is called, because that call
    // blocks in the window's modal run. The handler runs act while the window is shown, and the
    // call's return value becomes the test's result. The tests read 1 as accepted and 0
    // (QDialog::Rejected) as cancelled or refused.
    int edit(std::function<void()> act) {
        boxes.onModal("Tfm_SmtpAuthen", [act](QDialog& up) { return WhileUp(up, act); });
        return EditSmtpCredentials(window, login, password);
    }
    // BitBtn1 is the window's OK button. Clicking it makes the window run its checks and, when
    // they pass, write both buffers.
    void confirm() { QTest::mouseClick(child<QWidget>(window, "BitBtn1"), Qt::LeftButton); }

    velna::platform::RecordingDialogs boxes;
    Tfm_SmtpAuthen window;
    // Fifty and twenty bytes leave room for at most 49 and 19 characters plus a zero byte, which
    // are the limits the typing and paste tests expect.
    std::array<std::uint8_t, 50> login{};
    std::array<std::uint8_t, 20> password{};
};

// Builds the buffer a confirmed edit should leave: the text's bytes followed by zeros. text.size()
// must not exceed N. For example, Field<50>("mailer") yields six letters then 44 zero bytes.
template <std::size_t N> std::array<std::uint8_t, N> Field(const std::string& text) {
    std::array<std::uint8_t, N> bytes{};
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

TEST_F(SmtpWindow, presetsTheCredentialsWithThePasswordStarred) {
    EXPECT_EQ(window.windowTitle(), "SMTP Authentication Setup");
    EXPECT_EQ(textOf(window, "Label1"), "Login Name:");
    EXPECT_EQ(textOf(window, "Label2"), "Password:");
    edit([this] {
        EXPECT_EQ(loginEdit()->text(), "mailer");
        EXPECT_EQ(passwordEdit()->text(), "s3cret");
        EXPECT_EQ(passwordEdit()->echoMode(), QLineEdit::Password);
        // One asterisk per stored character: six for the six-letter password.
        EXPECT_EQ(passwordEdit()->displayText(), "******");
        EXPECT_EQ(window.focusWidget(), loginEdit());
    });
}

// The record keeps the credentials in the PC's 8-bit code page: a character it lacks is
// refused on OK, where the module would otherwise get '?' in its place and fail to sign in.
TEST_F(SmtpWindow, aCharacterTheCodePageLacksIsRefusedAndTheWindowStaysUp) {
    // Snapshot taken so the test can prove that refused confirmations leave both buffers byte for
    // byte unchanged.
    const auto before = std::make_pair(login, password);
    struct Case {
        const char* login;
        const char* password;
        const char* character;
        const char* focused;
    };
    // Each case puts one character the code page lacks into one field. `character` is the one the
    // message must name, and `focused` is the field that must get the focus back.
    const Case cases[] = {
        {"\u0142ukasz@poczta.pl", "s3cret", "\u0142", "edLoginName"},
        {"mailer", "\u017c\u00f3\u0142w", "\u017c", "edPassword"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        // Cleared so each case is checked against its own messages only.
        boxes.clear();
        bool stayedUp = false;
        const int result = edit([&] {
            loginEdit()->setText(QString::fromUtf8(c.login));
            passwordEdit()->setText(QString::fromUtf8(c.password));
            confirm();
            // Read inside the handler, because once edit returns the window is hidden whatever
            // happened.
            stayedUp = window.isVisible();
            EXPECT_EQ(window.focusWidget(), child<QWidget>(window, c.focused));
        });
        EXPECT_TRUE(stayedUp);
        // Since OK was refused, no accepted close took place and the modal run reports Rejected.
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(boxes.texts(),
                  QStringList{QLatin1Char('\'') + QString::fromUtf8(c.character) +
                              QStringLiteral("' has no place in the module's character set "
                                             "(Windows-1252) and cannot be stored")});
        // Neither buffer may be written when either field is refused.
        EXPECT_EQ(std::make_pair(login, password), before);
    }
    // The upper half of the code page is welcome.
    boxes.clear();
    edit([&] {
        loginEdit()->setText(QString::fromUtf8("m\u00fcller"));
        confirm();
    });
    EXPECT_TRUE(boxes.texts().isEmpty());
    // Each character of the upper half is stored as a single byte, so the six-character name
    // occupies six bytes and the rest stay zero.
    EXPECT_EQ(login, Field<50>("m\xfcller"));
}

TEST_F(SmtpWindow, typingStopsAtTheLimitsAndBackspaceStillWorks) {
    const int result = edit([this] {
        loginEdit()->clear();
        QTest::keyClicks(loginEdit(), QString(50, 'n'));
        // The login field stops accepting keys at 49 characters, so the 50th click is lost.
        // Backspace then still removes one, leaving 48.
        EXPECT_EQ(loginEdit()->text(), QString(49, 'n'));
        QTest::keyClick(loginEdit(), Qt::Key_Backspace);
        EXPECT_EQ(loginEdit()->text().size(), 48);
        passwordEdit()->clear();
        QTest::keyClicks(passwordEdit(), QString(20, 'p'));
        // The same limit one below the buffer size applies to the password: 20 clicks leave 19
        // characters, Backspace leaves 18, and "q" brings it back to 19.
        EXPECT_EQ(passwordEdit()->text(), QString(19, 'p'));
        QTest::keyClick(passwordEdit(), Qt::Key_Backspace);
        QTest::keyClicks(passwordEdit(), "q");
        confirm();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(login, Field<50>(std::string(48, 'n')));
    // Not `std::string(18, 'p') + "q"`: GCC 12 warns falsely (-Warray-bounds) on it.
    EXPECT_EQ(password, Field<20>(std::string(18, 'p').append(1, 'q')));
}

// A pasted text longer than the record keeps is refused on OK with its limit named, never cut:
// the module would sign in with a name or password nobody chose.
TEST_F(SmtpWindow, aPastedTextBeyondItsLimitIsRefusedNotCut) {
    // A paste is not cut by the fields' typing limit, so only the check on OK stands between an
    // over-long text and the buffers.
    const auto before = std::make_pair(login, password);
    struct Case {
        const char* field;
        int length;
        const char* message;
    };
    // The password case pastes exactly 20 characters, one past its limit of 19, to show the
    // boundary itself is refused.
    const Case cases[] = {
        {"edLoginName", 60, "The SMTP login name holds at most 49 characters"},
        {"edPassword", 20, "The SMTP password holds at most 19 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        boxes.clear();
        auto* field = child<QLineEdit>(window, c.field);
        const QString pasted(c.length, QLatin1Char('a'));
        bool stayedUp = false;
        const int result = edit([&] {
            QGuiApplication::clipboard()->setText(pasted);
            field->setFocus();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            // The field holds the whole pasted text, longer than typing could make it.
            EXPECT_EQ(field->text(), pasted);
            confirm();
            stayedUp = window.isVisible();
            EXPECT_EQ(window.focusWidget(), field);
        });
        EXPECT_TRUE(stayedUp);
        EXPECT_EQ(result, QDialog::Rejected);
        // ASSERT stops the case here, so entries().at(0) below is only read when exactly one
        // message was recorded.
        ASSERT_EQ(boxes.texts(), QStringList{QString::fromLatin1(c.message)});
        // The refusal appears as a warning box, not a plain or error one.
        EXPECT_EQ(boxes.entries().at(0).kind, velna::platform::RecordingDialogs::Kind::Warning);
        EXPECT_EQ(std::make_pair(login, password), before);
    }
    // Shortened to its limit, the pasted name is taken whole.
    boxes.clear();
    // Exactly 49 pasted characters pass the check and fill the buffer up to its final zero byte.
    const int result = edit([&] {
        QGuiApplication::clipboard()->setText(QString(49, QLatin1Char('n')));
        loginEdit()->setFocus();
        loginEdit()->selectAll();
        QTest::keyClick(loginEdit(), Qt::Key_V, Qt::ControlModifier);
        confirm();
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(login, Field<50>(std::string(49, 'n')));
}

TEST_F(SmtpWindow, anEmptyPasswordConfirmedLeavesTwentyZeroBytes) {
    const int result = edit([this] {
        passwordEdit()->clear();
        confirm();
    });
    EXPECT_EQ(result, 1);
    // An empty field is stored as all zeros: no leftover bytes of "s3cret" remain.
    EXPECT_EQ(password, (std::array<std::uint8_t, 20>{}));
    EXPECT_EQ(login, Field<50>("mailer"));
}

TEST_F(SmtpWindow, cancelAndTheCloseBoxLeaveBothBuffersAsTheyWere) {
    const auto loginBefore = login;
    const auto passwordBefore = password;
    // BitBtn2 (Cancel) and, in the next call, the close box both yield 0. The characters typed
    // beforehand must not reach either buffer.
    EXPECT_EQ(edit([this] {
                  QTest::keyClicks(loginEdit(), "x");
                  QTest::mouseClick(child<QWidget>(window, "BitBtn2"), Qt::LeftButton);
              }),
              0);
    EXPECT_EQ(edit([this] {
                  QTest::keyClicks(passwordEdit(), "y");
                  window.close();
              }),
              0);
    EXPECT_EQ(login, loginBefore);
    EXPECT_EQ(password, passwordBefore);
}

TEST_F(SmtpWindow, theHiddenWindowKeepsNoCredentials) {
    edit([this] {
        QTest::keyClicks(passwordEdit(), "more");
        confirm();
    });
    // Once a use ends, both fields are emptied, so the hidden window holds no copy of the
    // credentials.
    EXPECT_TRUE(loginEdit()->text().isEmpty());
    EXPECT_TRUE(passwordEdit()->text().isEmpty());
    // Text typed into a cancelled use does not come back in the next one.
    std::memcpy(login.data(), "other\0", 6);
    edit([this] {
        QTest::keyClicks(loginEdit(), "zzz");
        window.close();
    });
    // The fields are reloaded from the buffers on every use, so this run shows "other" rather than
    // "otherzzz" from the cancelled one.
    edit([this] {
        EXPECT_EQ(loginEdit()->text(), "other");
        EXPECT_EQ(window.focusWidget(), loginEdit());
    });
}

} // namespace
