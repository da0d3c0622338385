/*
 * Tests TfmGrantIp, the dialog that takes an address and a size for an access entry. The fixture
 * calls the dialog's slots (BitBtn1Click, ed_ipExit) directly instead of running it modally. It
 * installs RecordingDialogs so that messages and beeps can be checked. pressOk fills both fields,
 * presets the result to Rejected and calls the OK slot. An Accepted result afterwards therefore
 * proves that OK accepted.
 */
#include "app/properties/u_GrantIp.h"
#include "gui_app.h"
#include "recording_dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using velna::platform::RecordingDialogs;

class GrantIp : public ::testing::Test {
protected:
    void SetUp() override { velna::platform::setDialogs(&boxes); }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    bool pressOk(const QString& ip, const QString& size) {
        dialog.ed_ip()->setText(ip);
        dialog.ed_size()->setText(size);
        dialog.setResult(QDialog::Rejected);
        dialog.BitBtn1Click();
        return dialog.result() == QDialog::Accepted;
    }

    RecordingDialogs boxes;
    TfmGrantIp dialog;
};

TEST_F(GrantIp, opensWithItsLayoutTexts) {
    EXPECT_EQ(dialog.windowTitle(), "Access Permited IP");
    EXPECT_EQ(dialog.ed_ip()->text(), "1.1.1.1");
    EXPECT_EQ(dialog.ed_ip()->maxLength(), 15);
    EXPECT_EQ(dialog.ed_size()->text(), "1");
    EXPECT_EQ(dialog.ed_size()->maxLength(), 3);
    // Walks the focus chain from ed_ip until it comes back round, keeping only widgets that take
    // Tab focus; the size field comes last, after both buttons.
    QStringList order;
    QWidget* w = dialog.ed_ip();
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != dialog.ed_ip());
    EXPECT_EQ(order, (QStringList{"ed_ip", "BitBtn1", "BitBtn2", "ed_size"}));
}

TEST_F(GrantIp, leavingAnUnreadableAddressKeepsItsText) {
    dialog.ed_ip()->setText("1.2.3");
    dialog.ed_ipExit();
    // The title is compared with itself, so only the kind and the text count.
    EXPECT_EQ(boxes.entries(), (QList<RecordingDialogs::Entry>{
                                   {RecordingDialogs::Kind::Plain, boxes.entries().value(0).title,
                                    "IP error: Usage: X.X.X.X , X=0~255"}}));
    EXPECT_EQ(dialog.ed_ip()->text(), "1.2.3");
    boxes.clear();
    dialog.ed_ip()->setText("010.000.000.001");
    dialog.ed_ipExit();
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(GrantIp, sizeFieldTakesDigitsOnlyAndBeepsOtherwise) {
    dialog.ed_size()->clear();
    // The "a" is dropped with one beep, while the digits on either side are kept.
    QTest::keyClicks(dialog.ed_size(), "1a2");
    EXPECT_EQ(dialog.ed_size()->text(), "12");
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0].kind, RecordingDialogs::Kind::Beep);
    QTest::keyClick(dialog.ed_size(), Qt::Key_Backspace);
    EXPECT_EQ(dialog.ed_size()->text(), "1");
}

TEST_F(GrantIp, okTakesOnlyWhatAnEntryCanHold) {
    struct Case {
        const char* ip;
        const char* size;
        bool accepted;
        const char* message;
    };
    // Only 1 through 255 are taken. 0, 256, 999, an empty field, "+5" and " 5" are refused, even
    // though the last two hold an in-range number. An unreadable address is refused whatever the
    // size.
    const Case cases[] = {
        {"192.168.1.0", "255", true, ""},
        {"192.168.1.0", "1", true, ""},
        {"192.168.1.0", "256", false, "Valid size: 1~255"},
        {"192.168.1.0", "999", false, "Valid size: 1~255"},
        {"192.168.1.0", "0", false, "Valid size: 1~255"},
        {"192.168.1.0", "", false, "Valid size: 1~255"},
        {"192.168.1.0", "+5", false, "Valid size: 1~255"},
        {"192.168.1.0", " 5", false, "Valid size: 1~255"},
        {"1.2.3", "4", false, "IP error: Usage: X.X.X.X , X=0~255"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        EXPECT_EQ(pressOk(c.ip, c.size), c.accepted) << c.ip << " " << c.size;
        // Joined with "", so an empty expected text means no message at all.
        EXPECT_EQ(boxes.texts().join(""), c.message) << c.ip << " " << c.size;
    }
}

TEST_F(GrantIp, cancelButtonRejects) {
    // Preset to Accepted, so a Rejected result can only come from the click.
    dialog.setResult(QDialog::Accepted);
    dialog.findChild<QPushButton*>("BitBtn2")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
