#include "app/scan/u_Scan.h"
#include "gui_app.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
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
    TfmScan window;
    QSignalSpy stop(&window, &TfmScan::stopSearchClicked);
    window.setStationCount(3);
    QTimer::singleShot(0, &window, [&] {
        EXPECT_EQ(textOf(window, "ed_station"), "3");
        QTest::mouseClick(child<QWidget>(window, "Button1"), Qt::LeftButton);
    });
    window.exec();
    EXPECT_EQ(stop.count(), 1);
    EXPECT_FALSE(window.isVisible());
}
