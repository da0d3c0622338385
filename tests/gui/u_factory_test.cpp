// The factory tools' windows: Set Module MAC and Set HWID.
#include "app/factory/u_SetHWID.h"
#include "app/factory/u_SetMac.h"
#include "gui_app.h"
#include "recording_dialogs.h"

#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using velna::platform::RecordingDialogs;

namespace {

// Fixture for the Set MAC and Set HWID windows. It installs the recording dialogs so that modal
// runs go to handlers registered with onModal and message boxes are captured.
class FactoryWindows : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    // While the window is up: the user types `keys` (after clearing the field when `clear`)
    // and clicks `button`.
    void whenUp(const char* window, const char* field, QString keys, const char* button,
                bool clear = false) {
        // Captures by value because the handler runs later, inside askMac or askHwid, after whenUp
        // has returned and its parameters are gone. The dialog is shown first so key clicks reach
        // a visible widget. The return value is whatever result the button click left on the
        // dialog.
        boxes.onModal(window, [=](QDialog& dialog) {
            dialog.show();
            auto* edit = child<QLineEdit>(dialog, field);
            if (clear)
                edit->clear();
            QTest::keyClicks(edit, keys);
            QTest::mouseClick(child<QPushButton>(dialog, button), Qt::LeftButton);
            return dialog.result();
        });
    }
    // Reads the colour the window has set for the field's text in the active palette, which the
    // tests use to see how the field is marked.
    QColor textColour(const QWidget& window, const char* field) {
        return child<QLineEdit>(window, field)->palette().color(QPalette::Active, QPalette::Text);
    }

    RecordingDialogs boxes;
};

TEST_F(FactoryWindows, setMacOffersTheRunningNumberAndTypingTurnsAutoIncrementOff) {
    TfmSetMac window;
    EXPECT_EQ(window.windowTitle(), "Set Module MAC");
    EXPECT_EQ(textOf(window, "chk_auto_mac"), "Enable Auto MAC increment");
    EXPECT_EQ(textOf(window, "Label1"), "Module MAC:");
    EXPECT_EQ(textOf(window, "BitBtn1"), "OK");
    EXPECT_EQ(textOf(window, "BitBtn2"), "Cancel");
    // The MAC field's text is drawn in teal.
    EXPECT_EQ(textColour(window, "ed_mac"), QColor(0x00, 0x80, 0x80));

    const velna::MacAddress running{0x02, 0, 0, 0, 0x01, 0xFF};
    // No keys and OK: the running number offered by askMac is accepted unchanged.
    whenUp("TfmSetMac", "ed_mac", "", "BitBtn1");
    EXPECT_EQ(window.askMac(running), running);
    // Groups are shown in hex without leading zeros: 0x02 becomes "2" and 0xFF becomes "ff".
    EXPECT_EQ(textOf(window, "ed_mac"), "2:0:0:0:1:ff");
    EXPECT_TRUE(window.autoIncrement());

    // Clearing the field and typing a different address returns that address and turns
    // auto-increment off.
    whenUp("TfmSetMac", "ed_mac", "2:0:0:0:9:1", "BitBtn1", true);
    EXPECT_EQ(window.askMac(running), (velna::MacAddress{0x02, 0, 0, 0, 0x09, 0x01}));
    EXPECT_FALSE(window.autoIncrement());
    // Shown again, it starts with auto-increment on.
    whenUp("TfmSetMac", "ed_mac", "", "BitBtn2");
    EXPECT_EQ(window.askMac(running), std::nullopt);
    EXPECT_TRUE(window.autoIncrement());
    // None of these uses raised a message box.
    EXPECT_TRUE(boxes.entries().isEmpty());
}

// Only what changes the offered address is the user's own MAC: Enter (which accepts the
// window), moving about, modifiers and keys that change nothing leave auto-increment on.
TEST_F(FactoryWindows, setMacKeysThatChangeNothingLeaveAutoIncrementOn) {
    // Each case opens the window, performs one action on the MAC field and cancels. The flag read
    // afterwards therefore reflects only what that action did during that showing.
    TfmSetMac window;
    const velna::MacAddress running{0x02, 0, 0, 0, 0x01, 0xFF};
    struct Case {
        const char* what;
        std::function<void(QLineEdit&)> act;
        bool autoIncrement;
    };
    // Turns a list of key combinations into an action that clicks each key with its modifiers. The
    // list is copied into a vector because an initializer_list's storage does not outlive the call
    // that made it.
    const auto keys = [](std::initializer_list<QKeyCombination> list) {
        return [combos = std::vector<QKeyCombination>(list)](QLineEdit& edit) {
            for (const QKeyCombination combo : combos)
                QTest::keyClick(&edit, combo.key(), combo.keyboardModifiers());
        };
    };
    const Case cases[] = {
        {"Tab", keys({Qt::Key_Tab}), true},
        {"Escape", keys({Qt::Key_Escape}), true},
        {"Shift+Tab", keys({Qt::ShiftModifier | Qt::Key_Tab}), true},
        {"arrows", keys({Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}), true},
        {"Home, End", keys({Qt::Key_Home, Qt::Key_End}), true},
        {"modifiers",
         [](QLineEdit& edit) {
             // As the keyboard sends them: a key code and no text.
             for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt}) {
                 // Sent as raw press and release events with a key code and no text, so the edit
                 // sees exactly what a modifier key delivers.
                 QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                 QApplication::sendEvent(&edit, &press);
                 QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                 QApplication::sendEvent(&edit, &release);
             }
         },
         true},
        {"select all, copy",
         keys({Qt::ControlModifier | Qt::Key_A, Qt::ControlModifier | Qt::Key_C}), true},
        {"Delete at the end", keys({Qt::Key_Delete}), true},
        {"a character", [](QLineEdit& edit) { QTest::keyClicks(&edit, "0"); }, false},
        {"Backspace", keys({Qt::Key_Backspace}), false},
        {"Delete", keys({Qt::Key_Home, Qt::Key_Delete}), false},
        {"Cut", keys({Qt::ControlModifier | Qt::Key_A, Qt::ControlModifier | Qt::Key_X}), false},
        {"Paste",
         [](QLineEdit& edit) {
             // The clipboard holds a valid address, so select-all and paste replace the offered
             // text with a different one.
             QApplication::clipboard()->setText(QStringLiteral("2:0:0:0:9:1"));
             QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
         },
         false},
        // The edit's context menu and a drop change the text without a key.
        {"context menu Paste", [](QLineEdit& edit) { edit.paste(); }, false},
    };
    for (const Case& c : cases) {
        // Enter and Escape may already have closed the window, so Cancel is clicked only when it
        // is still visible.
        boxes.onModal("TfmSetMac", [&](QDialog& dialog) {
            return WhileUp(dialog, [&] {
                c.act(*child<QLineEdit>(dialog, "ed_mac"));
                if (dialog.isVisible())
                    QTest::mouseClick(child<QPushButton>(dialog, "BitBtn2"), Qt::LeftButton);
            });
        });
        // The returned address is not checked here; only the auto-increment flag matters.
        window.askMac(running);
        EXPECT_EQ(window.autoIncrement(), c.autoIncrement) << c.what;
    }

    // Enter on the window just opened takes the offered number, auto-increment on.
    boxes.onModal("TfmSetMac", [](QDialog& dialog) {
        return WhileUp(
            dialog, [&] { QTest::keyClick(child<QLineEdit>(dialog, "ed_mac"), Qt::Key_Return); });
    });
    EXPECT_EQ(window.askMac(running), running);
    EXPECT_TRUE(window.autoIncrement());
    // On failure, every recorded message is printed joined by '|'.
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
}

// Each typed text must yield no address and exactly one plain message box. The texts are one group
// short, one with non-hex digits, and one with six well-formed groups that the window still
// refuses.
TEST_F(FactoryWindows, setMacRefusesATextNoModuleMayTakeAndSaysWhy) {
    TfmSetMac window;
    const velna::MacAddress running{0x02, 0, 0, 0, 0x01, 0xFF};
    for (const char* typed : {"2:0:0:0:1", "2:0:0:0:1:zz", "1:0:5e:0:0:1"}) {
        boxes.clear();
        whenUp("TfmSetMac", "ed_mac", typed, "BitBtn1", true);
        EXPECT_EQ(window.askMac(running), std::nullopt) << typed;
        ASSERT_EQ(boxes.entries().size(), 1) << typed;
        EXPECT_EQ(boxes.entries()[0].kind, RecordingDialogs::Kind::Plain);
    }
}

TEST_F(FactoryWindows, setHwidProposesAUuidInBlackAndSendsItsDigitsInTheCaseTyped) {
    // The proposal function is passed in so the proposed text is fixed. The default window uses
    // the library instead, as the last test shows.
    TfmSetHWID window(nullptr,
                      [] { return QStringLiteral("123e4567-e89b-12d3-a456-426614174000"); });
    EXPECT_EQ(window.windowTitle(), "Set HWID");
    EXPECT_EQ(textOf(window, "Label1"), "HWID:");

    whenUp("TfmSetHWID", "Edit1", "", "BitBtn1");
    const auto proposed = window.askHwid();
    ASSERT_TRUE(proposed);
    // The identifier holds the 32 hex digits with the dashes dropped.
    EXPECT_EQ(std::string(proposed->begin(), proposed->end()), "123e4567e89b12d3a456426614174000");
    EXPECT_EQ(textColour(window, "Edit1"), QColor(Qt::black));

    // Upper-case digits are kept as typed, not folded to lower case.
    whenUp("TfmSetHWID", "Edit1", "123E4567-E89B-12D3-A456-42661417400F", "BitBtn1", true);
    const auto typed = window.askHwid();
    ASSERT_TRUE(typed);
    EXPECT_EQ(std::string(typed->begin(), typed->end()), "123E4567E89B12D3A45642661417400F");
}

// An empty proposal makes the window put kAutoGenerationFailed into the field, marked in red.
TEST_F(FactoryWindows, setHwidShowsATextThatIsNoUuidInRedAndGivesNoIdentifierForIt) {
    TfmSetHWID window(nullptr, [] { return QString(); });
    boxes.onModal("TfmSetHWID", [&](QDialog& dialog) {
        EXPECT_EQ(textOf(dialog, "Edit1"), TfmSetHWID::kAutoGenerationFailed);
        EXPECT_EQ(textColour(dialog, "Edit1"), QColor(Qt::red));
        auto* edit = child<QLineEdit>(dialog, "Edit1");
        // The field turns black only for a complete UUID text: one character short stays red, and
        // replacing a dash with '_' is refused.
        edit->setText("123e4567-e89b-12d3-a456-42661417400"); // 35 characters
        EXPECT_EQ(textColour(dialog, "Edit1"), QColor(Qt::red));
        edit->setText("123e4567-e89b-12d3-a456-426614174000");
        EXPECT_EQ(textColour(dialog, "Edit1"), QColor(Qt::black));
        edit->setText("123e4567_e89b-12d3-a456-426614174000");
        return int(QDialog::Accepted);
    });
    // Accepted with a text that is no UUID, askHwid returns an empty HardwareId, not nullopt. Only
    // a rejected window gives nullopt.
    EXPECT_EQ(window.askHwid(), velna::HardwareId{});
    boxes.onModal("TfmSetHWID", [](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_EQ(window.askHwid(), std::nullopt);
}

TEST_F(FactoryWindows, theLibraryProposesAFreshTimeBasedUuid) {
    TfmSetHWID window;
    boxes.onModal("TfmSetHWID", [](QDialog& dialog) {
        const QString text = textOf(dialog, "Edit1");
        EXPECT_TRUE(velna::IsUuidText(text.toStdString())) << text.toStdString();
        // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group, which holds
        // the UUID version; 1 marks a time-based UUID.
        EXPECT_EQ(text.mid(14, 1), "1") << "version 1";
        return int(QDialog::Rejected);
    });
    window.askHwid();
}

} // namespace
