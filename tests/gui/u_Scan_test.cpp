/*
 * Tests the scan window: one checks the texts, read-only station field and progress range it shows
 * when built; the other routes modal runs through recording dialogs, clicks the stop button inside
 * the registered handler, and checks that one stop signal fired and the click closed the window.
 */
#include "app/scan/u_Scan.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>
#include <gtest/gtest.h>

TEST(ScanWindow, showsItsLayoutTexts) {
    guiApp();
    TfmScan window;
    EXPECT_EQ(window.windowTitle(), "Scan Module");
    EXPECT_EQ(textOf(window, "Label2"), "Orvek Ethernet Module Found:");
    EXPECT_EQ(textOf(window, "Label1"), "Searching ......");
    EXPECT_EQ(textOf(window, "Button1"), "Stop Search");
    EXPECT_EQ(textOf(window, "ed_station"), "0");
    EXPECT_TRUE(child<QLineEdit>(window, "ed_station")->isReadOnly());
    EXPECT_EQ(child<QProgressBar>(window, "pb1")->minimum(), 0);
    EXPECT_EQ(child<QProgressBar>(window, "pb1")->maximum(), 100);
}

TEST(ScanWindow, stopSearchTellsTheScanAndEndsTheModalRun) {
    guiApp();
    velna::platform::RecordingDialogs boxes;
    // Installed so the runModal call below reaches the handler registered for "TfmScan".
    velna::platform::setDialogs(&boxes);
    TfmScan window;
    QSignalSpy stop(&window, &TfmScan::stopSearchClicked);
    window.setStationCount(3);
    bool leftOpen = true;
    boxes.onModal("TfmScan", [&](QDialog& up) {
        up.show();
        EXPECT_EQ(textOf(window, "ed_station"), "3");
        QTest::mouseClick(child<QWidget>(window, "Button1"), Qt::LeftButton);
        // Read right after the click, before the hide below, so false means Button1 itself closed
        // the dialog.
        leftOpen = up.isVisible();
        up.hide();
        return up.result();
    });
    velna::platform::dialogs().runModal(window);
    // Unregister boxes before it leaves scope at the end of the test.
    velna::platform::setDialogs(nullptr);
    EXPECT_EQ(stop.count(), 1);
    EXPECT_FALSE(leftOpen);
}
