#include "app/scan/u_232Msg.h"
#include "gui_app.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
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
    EXPECT_EQ(child<QWidget>(window, "ed_count")->focusPolicy(), Qt::NoFocus);
}

TEST(ConnectWindow, retryControlsAppearAndHideTogether) {
    guiApp();
    Tfm232Msg window;
    window.ShowRetryControls();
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

TEST(ConnectWindow, cancelTellsTheReadAndEndsTheModalRun) {
    guiApp();
    Tfm232Msg window;
    QSignalSpy cancel(&window, &Tfm232Msg::cancelClicked);
    QTimer::singleShot(0, &window, [&] {
        window.ShowRetryControls();
        QTest::mouseClick(child<QWidget>(window, "bt1"), Qt::LeftButton);
    });
    EXPECT_EQ(window.exec(), QDialog::Rejected);
    EXPECT_EQ(cancel.count(), 1);
}

TEST(ConnectWindow, escapeCancelsOnlyOnceCancelIsShown) {
    guiApp();
    Tfm232Msg window;
    QSignalSpy cancel(&window, &Tfm232Msg::cancelClicked);
    int result = -1;
    QTimer::singleShot(0, &window, [&] {
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(cancel.count(), 0);
        window.ShowRetryControls();
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    result = window.exec();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(cancel.count(), 1);
}
