/*
 * Tests Tfm232Msg, the window shown while a connection over RS232 is tried: its captions and its
 * retry controls. The label lb1 and the field ed_count start hidden, and ShowRetryControls and
 * HideRetryControls change them together with the button bt1. The ConnectWindowRun fixture runs
 * the window modally through RecordingDialogs. Its handler shows the window, plays the user's
 * actions, notes whether the window is still up, then hides it and returns its result. A
 * QSignalSpy counts cancelClicked so a test can check that Cancel is reported exactly once.
 */
#include "app/scan/u_232Msg.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>
#include <gtest/gtest.h>

TEST(ConnectWindow, startsWithItsSerialCaptionAndTheRetryControlsHidden) {
    guiApp();
    Tfm232Msg window;
    EXPECT_EQ(window.windowTitle(), "Configuration Via RS232 ");
    EXPECT_EQ(textOf(window, "Label2"), "Connecting .....");
    EXPECT_EQ(textOf(window, "lb1"), "Retry Count:");
    EXPECT_EQ(textOf(window, "bt1"), "Cancel");
    EXPECT_FALSE(window.retryControlsShown());
    EXPECT_TRUE(child<QWidget>(window, "lb1")->isHidden());
    EXPECT_TRUE(child<QWidget>(window, "ed_count")->isHidden());
    // The count field only displays retries, so it never takes the focus.
    EXPECT_EQ(child<QWidget>(window, "ed_count")->focusPolicy(), Qt::NoFocus);
}

TEST(ConnectWindow, retryControlsAppearAndHideTogether) {
    guiApp();
    Tfm232Msg window;
    window.ShowRetryControls();
    // The count shows as plain text: setRetryCount(4) gives "4".
    window.setRetryCount(4);
    EXPECT_FALSE(child<QWidget>(window, "lb1")->isHidden());
    EXPECT_FALSE(child<QWidget>(window, "ed_count")->isHidden());
    EXPECT_FALSE(child<QWidget>(window, "bt1")->isHidden());
    EXPECT_EQ(window.retryCountText(), "4");
    window.HideRetryControls();
    EXPECT_TRUE(child<QWidget>(window, "lb1")->isHidden());
    EXPECT_TRUE(child<QWidget>(window, "ed_count")->isHidden());
    EXPECT_TRUE(child<QWidget>(window, "bt1")->isHidden());
}

// The window run modally, with what the user does while it is up; whether it was still up
// afterwards is in `leftOpen`.
class ConnectWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }
    int run(std::function<void()> act) {
        boxes.onModal("Tfm232Msg", [this, act](QDialog& up) {
            // Presetting -1 makes a run that neither accepts nor rejects distinguishable from
            // QDialog::Rejected (0).
            up.setResult(-1);
            up.show();
            act();
            leftOpen = up.isVisible();
            // Hidden after leftOpen is read, so the handler always ends with the window down,
            // whatever act did.
            up.hide();
            return up.result();
        });
        // runModal is given the window object itself, not a window number.
        return velna::platform::dialogs().runModal(window);
    }

    velna::platform::RecordingDialogs boxes;
    Tfm232Msg window;
    // The spy is built after window because the members are declared in that order, so the window
    // it watches already exists.
    QSignalSpy cancel{&window, &Tfm232Msg::cancelClicked};
    bool leftOpen = false;
};

TEST_F(ConnectWindowRun, cancelTellsTheReadAndEndsTheModalRun) {
    const int result = run([&] {
        window.ShowRetryControls();
        QTest::mouseClick(child<QWidget>(window, "bt1"), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(cancel.count(), 1);
}

TEST_F(ConnectWindowRun, escapeCancelsOnlyOnceCancelIsShown) {
    const int result = run([&] {
        // Escape before the retry controls are shown must neither close the window nor emit
        // cancelClicked.
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(cancel.count(), 0);
        window.ShowRetryControls();
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(cancel.count(), 1);
}
