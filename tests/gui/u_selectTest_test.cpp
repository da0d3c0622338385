/*
 * Drives the test-selection window through its modal run. The recording dialogs catch the window's
 * modal display, note whether the serial button was enabled and click a scripted button. Each
 * SelectTestKind call then returns the kind behind that button or, with none pressed, the choice
 * it already held.
 */
#include "app/controller_test/u_selectTest.h"
#include "gui_app.h"
#include "recording_dialogs.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using velna::TestKind;

TEST(SelectTestWindow, eachButtonChoosesItsTestAndClosingKeepsTheLastChoice) {
    guiApp();
    velna::platform::RecordingDialogs boxes;
    velna::platform::setDialogs(&boxes);
    TfmSelectTest chooser;
    EXPECT_EQ(chooser.windowTitle(), "Select Test");
    EXPECT_EQ(textOf(chooser, "Button2"), "ORVEK");
    EXPECT_EQ(textOf(chooser, "btModbusTcpTest"), "Modbus/TCP");
    EXPECT_EQ(textOf(chooser, "btSerial"), "Serial Port");

    const char* pressed = nullptr;
    bool serialEnabled = false;
    // The hook returns 0 as the modal result; with pressed null nothing is clicked, as if the
    // window were closed.
    boxes.onModal("TfmSelectTest", [&](QDialog& window) {
        serialEnabled = child<QPushButton>(window, "btSerial")->isEnabled();
        if (pressed)
            child<QPushButton>(window, pressed)->click();
        return 0;
    });
    // The argument sets whether the serial button is enabled, as serialEnabled shows after each
    // call.
    EXPECT_EQ(chooser.SelectTestKind(false), TestKind::tkOrvekProtocol) << "a fresh program";
    EXPECT_FALSE(serialEnabled);
    pressed = "btSerial";
    EXPECT_EQ(chooser.SelectTestKind(true), TestKind::tkSerialPort);
    EXPECT_TRUE(serialEnabled);
    pressed = "btModbusTcpTest";
    EXPECT_EQ(chooser.SelectTestKind(false), TestKind::tkModbusTcp);
    pressed = nullptr;
    // No button pressed: the Modbus/TCP choice from the previous call stands.
    EXPECT_EQ(chooser.SelectTestKind(false), TestKind::tkModbusTcp);
    pressed = "Button2";
    EXPECT_EQ(chooser.SelectTestKind(true), TestKind::tkOrvekProtocol);
    velna::platform::setDialogs(nullptr);
}

} // namespace
