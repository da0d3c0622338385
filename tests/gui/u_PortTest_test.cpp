/*
 * Tests the serial port test window: its captions, the line settings of its Comm1 port, a port
 * that fails to open, and the counters across a stop and a reactivation. Port names such as COM1
 * are mapped to device paths through the "serial/" settings keys. The last test maps COM1 to the
 * device side of a pseudo-terminal, whose controller side plays the module. Recording dialogs take
 * each modal run and error message.
 */
#include "app/controller_test/u_PortTest.h"
#include "gui_app.h"
#include "platform/serial_port.h"
#include "platform/settings.h"
#include "recording_dialogs.h"

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace {

TEST(PortTestWindow, showsItsLayoutAndOpensTheControllersLine) {
    guiApp();
    Tport_test window;
    EXPECT_EQ(window.windowTitle(), "Port #0 Test");
    const std::pair<const char*, const char*> captions[] = {
        {"lb_com", "Com. Port :"}, {"Label1", "Msg. Count:"}, {"Label2", "OK:"},
        {"Label3", "Error:"},      {"Label4", "Chk err:"},    {"bt_control", "Start"},
        {"Button3", "Exit"},
    };
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(textOf(window, name), caption) << name;
    auto* ports = child<QComboBox>(window, "cb_com");
    ASSERT_EQ(ports->count(), 4);
    EXPECT_EQ(ports->currentText(), "COM1");
    EXPECT_EQ(ports->itemText(3), "COM4");

    // These are the settings the window gives Comm1 before anything opens: 9600 baud, 7 data bits,
    // even parity, 1 stop bit, XON/XOFF both ways, DTR and RTS on, and a 50 ms read interval.
    const velna::platform::SerialLineSettings& line = window.Comm1().lineSettings();
    EXPECT_EQ(line.baudRate, 9600);
    EXPECT_EQ(line.dataBits, QSerialPort::Data7);
    EXPECT_EQ(line.parity, QSerialPort::EvenParity);
    EXPECT_EQ(line.stopBits, QSerialPort::OneStop);
    EXPECT_TRUE(line.xonXoffInput);
    EXPECT_TRUE(line.xonXoffOutput);
    EXPECT_TRUE(line.dtrOn);
    EXPECT_TRUE(line.rtsOn);
    EXPECT_EQ(line.readIntervalMs, 50);
}

TEST(PortTestWindow, aPortThatWillNotOpenIsShownAndTheCloseBoxStopsTheRun) {
    guiApp();
    velna::platform::RecordingDialogs boxes;
    velna::platform::setDialogs(&boxes);
    Tport_test window;
    boxes.onModal("Tport_test", [](QDialog& w) {
        w.show();
        child<QComboBox>(w, "cb_com")->setCurrentIndex(3);
        child<QPushButton>(w, "bt_control")->click();
        EXPECT_EQ(textOf(w, "bt_control"), "Stop");
        w.close();
        return 0;
    });
    // COM4 names a device that does not exist.
    velna::platform::Settings().writeString("serial/COM4", "/nonexistent/ttyS3");
    window.ShowModal();
    EXPECT_EQ(boxes.texts(), QStringList{"Error opening serial port\n"
                                         "/nonexistent/ttyS3: No such file or directory"});
    // The button read "Stop" right after the click. After the failed open and the close, the
    // machine is not running and the button reads "Start" again.
    EXPECT_FALSE(window.machine().running());
    EXPECT_EQ(textOf(window, "bt_control"), "Start");
    velna::platform::setDialogs(nullptr);
}

// The controller on the other end of a pseudo-terminal answers once, with a bad checksum; the
// technician stops the run, works in another window and comes back.
TEST(PortTestWindow, eachActivationZeroesTheMessageOkAndErrorCountsButNotTheChecksumErrors) {
    guiApp();
    int controller = -1;
    int device = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&controller, &device, name, nullptr, nullptr), 0);
    // The device side's name becomes COM1's path, and the test writes its answers to the
    // controller side.
    velna::platform::Settings().writeString("serial/COM1", QString::fromLocal8Bit(name));
    velna::platform::RecordingDialogs boxes;
    velna::platform::setDialogs(&boxes);
    Tport_test window;
    // This is the only answer sent. The window counts it as a checksum error, which the wait on
    // st_chk reaching 1 confirms.
    const QByteArray badChecksum = "\x02"
                                   "01460"
                                   "00010002000300040005000600070008000900AB"
                                   "CE"
                                   "\x03";
    QStringList before;
    QStringList after;
    const auto counts = [](const QDialog& w) {
        return QStringList{textOf(w, "st_tx"), textOf(w, "st_ok"), textOf(w, "st_err"),
                           textOf(w, "st_chk")};
    };
    boxes.onModal("Tport_test", [&](QDialog& w) {
        return WhileUp(w, [&] {
            child<QPushButton>(w, "bt_control")->click();
            ASSERT_EQ(write(controller, badChecksum.constData(), badChecksum.size()),
                      badChecksum.size());
            QTRY_COMPARE_WITH_TIMEOUT(textOf(w, "st_chk"), QStringLiteral("1"), 5000);
            // The window keeps sending without a further answer, so the errors grow; the test
            // waits for at least two before pressing Stop.
            QTRY_VERIFY_WITH_TIMEOUT(textOf(w, "st_err").toInt() >= 2, 5000);
            child<QPushButton>(w, "bt_control")->click();
            before = counts(w);
            // Moving the focus to another window and back counts as a reactivation. It zeroes the
            // sent, OK and error counts but leaves the checksum count at 1.
            const std::unique_ptr<QWidget> elsewhere = AnotherWindowWithTheFocus();
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            after = counts(w);
        });
    });
    window.ShowModal();
    velna::platform::setDialogs(nullptr);
    close(device);
    close(controller);
    EXPECT_TRUE(boxes.texts().isEmpty());
    ASSERT_EQ(before.size(), 4);
    EXPECT_NE(before[0], "0");
    // Every message sent went without a good answer, so the sent count and the error count match.
    EXPECT_EQ(before[0], before[2]); // every cycle without a good answer
    EXPECT_EQ(after, (QStringList{"0", "0", "0", "1"}));
}

} // namespace
