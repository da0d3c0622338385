#include "app/program/U_about.h"
#include "gui_app.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <gtest/gtest.h>

TEST(AboutBox, showsTheVersionLineWithTwoBlanksBeforeBuild) {
    guiApp();
    TfmAbout window;
    EXPECT_EQ(window.windowTitle(), "About");
    EXPECT_EQ(window.versionLine(), "Version 4.2  build 20201130");
    EXPECT_EQ(textOf(window, "Label1"), "Orvek PLC ");
    EXPECT_EQ(textOf(window, "Label2"), "Ethernet Module ");
    EXPECT_EQ(textOf(window, "Label3"), " Configuration Utility");
    EXPECT_EQ(textOf(window, "BitBtn1"), QString::fromUtf8("确定"));
}
