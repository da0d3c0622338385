/*
 * Tests TfmAdvanceSetup through EditAdvanceTiming, which shows a transaction delay and a message
 * timeout and runs the window modally. On OK it writes both values to the caller's ints and to the
 * ModuleRecord, and it returns whether it did. The fixture seeds the record and the ints with 7
 * and 30, so any write shows as a change. Out-of-range values raise a Plain message naming the
 * range, either when the field is left or when OK is pressed. The timeout takes 5 to 255 and the
 * delay 0 to 255. A text that is not a number raises an Error message instead.
 */
#include "app/properties/u_AdvanceSetup.h"
#include "core/records/module_record.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <gtest/gtest.h>

using velna::platform::RecordingDialogs;

namespace {

class AdvanceSetupWindow : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
        record.setTransactionDelay(7);
        record.setMessageTimeout(30);
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    // Fields and buttons are found by object name on each call.
    QLineEdit* td() { return child<QLineEdit>(window, "ed_td"); }
    QLineEdit* tmo() { return child<QLineEdit>(window, "ed_msg_tmo"); }
    QPushButton* ok() { return child<QPushButton>(window, "BitBtn1"); }
    QPushButton* cancel() { return child<QPushButton>(window, "BitBtn2"); }

    // Runs the window as the properties dialog's button does, with the user's actions.
    bool edit(std::function<void()> act) {
        boxes.onModal("TfmAdvanceSetup", [act](QDialog& up) { return WhileUp(up, act); });
        // The return value says whether the pair was stored; the ints and the record change only
        // when it is true.
        return EditAdvanceTiming(window, delay, timeout, record);
    }

    // Selecting all before typing replaces the whole text, as a user retyping the field would.
    static void retype(QLineEdit* field, const char* text) {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    RecordingDialogs boxes;
    TfmAdvanceSetup window;
    // These start equal to the record's values, so a refused edit leaves all four at 7 and 30.
    int delay = 7;
    int timeout = 30;
    velna::ModuleRecord record;
};

TEST_F(AdvanceSetupWindow, showsTheWorkingValuesAndStoresBothOnOk) {
    EXPECT_EQ(window.windowTitle(), "Advance Setup");
    EXPECT_EQ(textOf(window, "Label1"), "Message Time out:");
    EXPECT_EQ(textOf(window, "lb_td"), "Transaction delay:");
    EXPECT_EQ(textOf(window, "Label2"), "(x10ms)");
    EXPECT_EQ(textOf(window, "lb_tm"), "(x10ms)");
    const bool stored = edit([this] {
        EXPECT_EQ(td()->text(), "7");
        EXPECT_EQ(tmo()->text(), "30");
        EXPECT_EQ(window.focusWidget(), td());
        retype(td(), "12");
        retype(tmo(), "255");
        QTest::mouseClick(ok(), Qt::LeftButton);
    });
    EXPECT_TRUE(stored);
    EXPECT_EQ(delay, 12);
    EXPECT_EQ(timeout, 255);
    EXPECT_EQ(record.transactionDelay(), 12);
    EXPECT_EQ(record.messageTimeout(), 255);
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(AdvanceSetupWindow, theTransactionDelayComesFirstInTheTabOrder) {
    edit([this] {
        QTest::keyClick(td(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), tmo());
        QTest::keyClick(tmo(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), ok());
    });
}

// One check made by leaving a field: which field, the text typed into it, and the message
// expected.
struct LeaveCase {
    const char* field;
    const char* text;
    const char* message; // nullptr: accepted
};

TEST_F(AdvanceSetupWindow, leavingAFieldOutOfItsRangeShowsTheRangeAndKeepsTheFocus) {
    // Both edges of each range: the timeout refuses 4 and 256 and takes 5 and 255; the delay takes
    // 0 and refuses 256.
    const LeaveCase cases[] = {
        {"ed_msg_tmo", "4", "Valid range: 5~255"},
        {"ed_msg_tmo", "5", nullptr},
        {"ed_msg_tmo", "255", nullptr},
        {"ed_msg_tmo", "256", "Valid range: 5~255"},
        {"ed_td", "0", nullptr},
        {"ed_td", "256", "Valid range: 0~255"},
    };
    // Focus changes, and the leave checks they trigger, need a shown and active window, so the
    // test waits for that before the loop.
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        boxes.clear();
        auto* field = child<QLineEdit>(window, c.field);
        QLineEdit* other = field == td() ? tmo() : td();
        // "10" is inside both ranges, so the field that receives the focus never raises a message
        // of its own.
        other->setText("10");
        retype(field, c.text);
        // Moving the focus away is what runs the leave check on field.
        other->setFocus(Qt::TabFocusReason);
        if (c.message == nullptr) {
            EXPECT_TRUE(boxes.entries().isEmpty());
            EXPECT_EQ(QApplication::focusWidget(), other);
        } else {
            EXPECT_EQ(boxes.texts(), QStringList{c.message});
            EXPECT_EQ(boxes.entries().value(0).kind, RecordingDialogs::Kind::Plain);
            EXPECT_EQ(QApplication::focusWidget(), field);
            EXPECT_EQ(field->text(), c.text); // the text is not put back
        }
    }
    window.hide();
}

// 300 is 0x12C; storing only its low byte would give 44, so OK must refuse it instead.
TEST_F(AdvanceSetupWindow, okRefusesAValueOutOfRangeInsteadOfStoringItsLowByte) {
    bool stillOpen = false;
    const bool stored = edit([&] {
        retype(td(), "300");
        // Enter presses OK without leaving the field.
        QTest::keyClick(td(), Qt::Key_Return);
        stillOpen = window.isVisible();
        EXPECT_EQ(QApplication::focusWidget(), td());
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(stored);
    // Exactly one message, though Return both confirms and runs the check.
    EXPECT_EQ(boxes.texts(), QStringList{"Valid range: 0~255"});
    EXPECT_EQ(boxes.entries().value(0).kind, RecordingDialogs::Kind::Plain);
    EXPECT_EQ(delay, 7);
    EXPECT_EQ(record.transactionDelay(), 7);
    EXPECT_EQ(record.messageTimeout(), 30);
}

TEST_F(AdvanceSetupWindow, aClickOnOkWithABadValueShowsOneMessage) {
    const bool stored = edit([&] {
        retype(tmo(), "4");
        QTest::mouseClick(ok(), Qt::LeftButton);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), tmo());
    });
    EXPECT_FALSE(stored);
    // Only one message, though the click both leaves the field and presses OK.
    EXPECT_EQ(boxes.texts(), QStringList{"Valid range: 5~255"});
}

// Both values are checked before either is written, so the valid delay of 12 is not stored either.
TEST_F(AdvanceSetupWindow, aTextThatIsNoNumberStoresNothing) {
    const bool stored = edit([&] {
        retype(td(), "12");
        retype(tmo(), "1x");
        QTest::mouseClick(ok(), Qt::LeftButton);
    });
    EXPECT_FALSE(stored);
    EXPECT_EQ(boxes.texts(), QStringList{"'1x' is not a valid integer value"});
    EXPECT_EQ(boxes.entries().value(0).kind, RecordingDialogs::Kind::Error);
    // The delay was fine, but nothing of the pair is written.
    EXPECT_EQ(delay, 7);
    EXPECT_EQ(record.transactionDelay(), 7);
}

TEST_F(AdvanceSetupWindow, cancelChangesNothingAtTheFirstClickWhateverTheFieldsHold) {
    const bool stored = edit([&] {
        // 999 is out of range, yet Cancel closes on its first click without any message.
        retype(td(), "999");
        QTest::mouseClick(cancel(), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
    });
    EXPECT_FALSE(stored);
    EXPECT_TRUE(boxes.entries().isEmpty());
    EXPECT_EQ(delay, 7);
    EXPECT_EQ(timeout, 30);
    EXPECT_EQ(record.transactionDelay(), 7);
    EXPECT_EQ(record.messageTimeout(), 30);
}

} // namespace
