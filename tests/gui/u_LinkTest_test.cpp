/*
 * Tests of the PLC link-test window, driven through PrepareLinkTest, btStartClick and its widgets,
 * with messages caught by RecordingDialogs instead of being shown. Each test gets a temporary
 * configuration folder and its own dialog recorder from the fixture, and reads the window back by
 * object name. PrepareLinkTest must run before a start: it sets the title, the status panel and
 * the fields for one protocol kind. Switching kinds swaps the address and port of each kind while
 * the station stays shared. Settings are read back only after the window is destroyed, when they
 * are written.
 */
#include "app/controller_test/u_LinkTest.h"
#include "gui_app.h"
#include "platform/settings.h"
#include "recording_dialogs.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <gtest/gtest.h>

namespace {

using velna::TestKind;
using velna::platform::RecordingDialogs;
namespace key = velna::platform::key;

class LinkTestWindow : public ::testing::Test {
protected:
    // guiApp() runs before any widget is made; the tests that expect a fresh program's defaults
    // rely on the configuration folder starting empty.
    void SetUp() override {
        guiApp();
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // From here on every message box goes into boxes, where a test reads its text and kind;
        // TearDown detaches it again because boxes is destroyed with the fixture.
        velna::platform::setDialogs(&boxes);
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }
    // The lamps are labels whose text colour is their state: black is off and red is lit, as the
    // tests below expect.
    static QColor colourOf(const QWidget& window, const char* name) {
        return child<QLabel>(window, name)->palette().color(QPalette::Active, QPalette::WindowText);
    }

    QTemporaryDir config;
    RecordingDialogs boxes;
};

TEST_F(LinkTestWindow, showsItsLayoutAndTheDefaultsOfAFreshProgram) {
    TfmLinkTest window;
    EXPECT_EQ(window.windowTitle(), "PLC Link Test");
    const std::pair<const char*, const char*> captions[] = {
        {"lb_com", "IP :"},
        {"Label5", "Port :"},
        {"Label6", "Station :"},
        {"Label1", "Msg. Count:"},
        {"Label2", "OK:"},
        {"Label3", "Tmo Error:"},
        {"Label4", "Chk Error:"},
        {"btStart", "Start"},
        {"btExit", "Exit"},
        {"lbConnecting", "Connecting"},
        {"lbConnected", "Connected"},
        {"lbDisconnected", "Disconnected"},
    };
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(textOf(window, name), caption) << name;
    EXPECT_EQ(child<QLineEdit>(window, "edIP")->maxLength(), 15);
    EXPECT_EQ(child<QLineEdit>(window, "edPort")->maxLength(), 5);
    EXPECT_EQ(child<QLineEdit>(window, "edStation")->maxLength(), 3);
    EXPECT_EQ(child<QLabel>(window, "lb_com")->buddy(), child<QWidget>(window, "edIP"));

    // The Orvek kind hides the connection status panel, and Modbus/TCP shows it further down.
    window.PrepareLinkTest(TestKind::tkOrvekProtocol);
    EXPECT_EQ(window.windowTitle(), "Orvek Protocol Test");
    EXPECT_EQ(textOf(window, "edIP"), "192.168.2.3");
    EXPECT_EQ(textOf(window, "edPort"), "500");
    EXPECT_EQ(textOf(window, "edStation"), "1");
    EXPECT_TRUE(child<QWidget>(window, "pnStatus")->isHidden());
    for (const char* counter : {"st_tx", "st_ok", "st_err", "st_chk"})
        EXPECT_EQ(textOf(window, counter), "0") << counter;
    // A screen reader reads each count as its number, labelled by its caption.
    const std::pair<const char*, const char*> counts[] = {{"st_tx", "Msg. Count:"},
                                                          {"st_ok", "OK:"},
                                                          {"st_err", "Tmo Error:"},
                                                          {"st_chk", "Chk Error:"}};
    // Each counter label must expose its number as its accessible name and have exactly one Label
    // relation, the caption beside it.
    for (const auto& [counter, caption] : counts) {
        QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(child<QLabel>(window, counter));
        EXPECT_EQ(a->text(QAccessible::Name), "0") << counter;
        QStringList labels;
        for (const auto& [label, relation] : a->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{caption}) << counter;
    }

    window.PrepareLinkTest(TestKind::tkModbusTcp);
    EXPECT_EQ(window.windowTitle(), "Modbus/TCP Protocol Test");
    EXPECT_EQ(textOf(window, "edPort"), "502");
    EXPECT_FALSE(child<QWidget>(window, "pnStatus")->isHidden());
    for (const char* lamp : {"lbConnecting", "lbConnected", "lbDisconnected"})
        EXPECT_EQ(colourOf(window, lamp), QColor(Qt::black)) << lamp;
    // Laying out the window and switching kinds raises no message.
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(LinkTestWindow, keepsTheTwoTestsApartSharesTheStationAndWritesThemAllAtTheEnd) {
    {
        velna::platform::Settings settings;
        settings.writeString(key::link_ip_modbus, "10.0.0.2");
        settings.writeString(key::link_port_modbus, "not a number");
        settings.writeString(key::link_station, "300");
    }
    {
        TfmLinkTest window;
        window.PrepareLinkTest(TestKind::tkModbusTcp);
        EXPECT_EQ(textOf(window, "edIP"), "10.0.0.2");
        EXPECT_EQ(textOf(window, "edPort"), "502") << "an unreadable value takes its default";
        // The stored station "300" lies outside 1 to 254, so the default 1 is shown.
        EXPECT_EQ(textOf(window, "edStation"), "1");
        child<QLineEdit>(window, "edPort")->setText("1502");
        child<QLineEdit>(window, "edStation")->setText("254");
        // The switch keeps the edited station 254 but loads the Orvek address and port instead of
        // the Modbus ones just typed.
        window.PrepareLinkTest(TestKind::tkOrvekProtocol);
        EXPECT_EQ(textOf(window, "edIP"), "192.168.2.3");
        EXPECT_EQ(textOf(window, "edPort"), "500");
        EXPECT_EQ(textOf(window, "edStation"), "254");
        child<QLineEdit>(window, "edIP")->setText("10.0.0.9");
        // Coming back restores the Modbus port as it was edited, 1502, not the unreadable stored
        // value.
        window.PrepareLinkTest(TestKind::tkModbusTcp);
        EXPECT_EQ(textOf(window, "edIP"), "10.0.0.2");
        EXPECT_EQ(textOf(window, "edPort"), "1502");
    }
    // The window is gone here, so these values are what it wrote on the way out, including the
    // Orvek address edited after the last switch to Orvek.
    const velna::platform::Settings settings;
    EXPECT_EQ(settings.readString(key::link_ip_orvek), "10.0.0.9");
    EXPECT_EQ(settings.readString(key::link_ip_modbus), "10.0.0.2");
    EXPECT_EQ(settings.readString(key::link_port_orvek), "500");
    EXPECT_EQ(settings.readString(key::link_port_modbus), "1502");
    EXPECT_EQ(settings.readString(key::link_station), "254");
}

TEST_F(LinkTestWindow, aRememberedAddressWiderThanTheFieldStaysWhole) {
    // The host has 23 characters, more than the 15 the address field accepts from typing, yet it
    // is shown and saved back whole.
    const QString host = QStringLiteral("plc-line4.plant.example");
    velna::platform::Settings().writeString(key::link_ip_orvek, host);
    {
        TfmLinkTest window;
        window.PrepareLinkTest(TestKind::tkOrvekProtocol);
        EXPECT_EQ(textOf(window, "edIP"), host);
    }
    EXPECT_EQ(velna::platform::Settings().readString(key::link_ip_orvek), host);
}

// Setting the window up for one test never changes the other test's address: one wider than
// the field, shown for its test, is neither cut nor taken for the next test's.
TEST_F(LinkTestWindow, eachTestKeepsItsOwnRememberedAddressWhateverItsLength) {
    const QString host = QStringLiteral("plc-line4.plant.example");
    {
        velna::platform::Settings settings;
        settings.writeString(key::link_ip_orvek, host);
        settings.writeString(key::link_ip_modbus, "10.0.0.2");
    }
    {
        TfmLinkTest window;
        // A second round checks that going through the field once did not cut or swap either
        // stored address.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            window.PrepareLinkTest(TestKind::tkOrvekProtocol);
            EXPECT_EQ(textOf(window, "edIP"), host);
            window.PrepareLinkTest(TestKind::tkModbusTcp);
            EXPECT_EQ(textOf(window, "edIP"), "10.0.0.2");
            EXPECT_EQ(window.orvekAddress(), host);
            EXPECT_EQ(window.modbusAddress(), "10.0.0.2");
        }
    }
    const velna::platform::Settings settings;
    EXPECT_EQ(settings.readString(key::link_ip_orvek), host);
    EXPECT_EQ(settings.readString(key::link_ip_modbus), "10.0.0.2");
}

TEST_F(LinkTestWindow, refusesAStationOutsideItsRangeAndKeepsThePreviousOne) {
    TfmLinkTest window;
    window.PrepareLinkTest(TestKind::tkOrvekProtocol);
    // Both values are rejected as they are typed, one message each, and station() keeps 1.
    for (const char* station : {"255", "0"}) {
        child<QLineEdit>(window, "edStation")->setText(station);
        EXPECT_EQ(window.station(), 1) << station;
    }
    EXPECT_EQ(boxes.texts(), (QStringList{"Input range: 1 ~ 254", "Input range: 1 ~ 254"}));
    EXPECT_EQ(boxes.entries().first().kind, RecordingDialogs::Kind::Plain);
    child<QLineEdit>(window, "edStation")->setText("254");
    EXPECT_EQ(window.station(), 254);
    // An accepted station reaches the machine as well as the window.
    EXPECT_EQ(window.machine().station(), 254);
}

TEST_F(LinkTestWindow, aPortThatIsNoPortDoesNotStartTheTest) {
    TfmLinkTest window;
    window.PrepareLinkTest(TestKind::tkOrvekProtocol);
    child<QLineEdit>(window, "edPort")->setText("0");
    // Port 0 is refused before anything starts, so the button still reads Start.
    window.btStartClick();
    EXPECT_EQ(textOf(window, "btStart"), "Start");
    EXPECT_EQ(boxes.texts(), QStringList{"Invalid port number !!"});
    EXPECT_EQ(boxes.entries().first().kind, RecordingDialogs::Kind::Box);
    boxes.clear();
    child<QLineEdit>(window, "edPort")->setText("");
    window.btStartClick();
    EXPECT_FALSE(window.machine().running());
    // An empty port raises two Error messages and leaves the machine stopped.
    EXPECT_EQ(boxes.texts(),
              (QStringList{"'' is not a valid integer value", "'' is not a valid integer value"}));
    EXPECT_EQ(boxes.entries().first().kind, RecordingDialogs::Kind::Error);
}

TEST_F(LinkTestWindow, aRunningTestStopsEvenWithItsPortFieldEmptied) {
    TfmLinkTest window;
    window.PrepareLinkTest(TestKind::tkOrvekProtocol);
    child<QLineEdit>(window, "edIP")->setText("127.0.0.1");
    child<QLineEdit>(window, "edPort")->setText("1500");
    window.btStartClick();
    EXPECT_EQ(textOf(window, "btStart"), "Stop");
    child<QLineEdit>(window, "edPort")->setText("");
    // Stopping does not read the port, so an emptied field does not block it.
    window.btStartClick();
    EXPECT_EQ(textOf(window, "btStart"), "Start");
    EXPECT_FALSE(window.machine().running());
}

// A typing slip or an unknown name is told as such, with the text typed: not as an error of
// the network. It is told once, and the run sends nothing more until it is stopped.
TEST_F(LinkTestWindow, anAddressThatDoesNotResolveIsReportedOnceByTheTextTyped) {
    // A fresh window per case, with boxes cleared, so each case expects exactly one message.
    for (const TestKind kind : {TestKind::tkModbusTcp, TestKind::tkOrvekProtocol}) {
        for (const char* typed : {"192.168.2.300", "plc7.invalid"}) {
            SCOPED_TRACE(typed);
            SCOPED_TRACE(static_cast<int>(kind));
            boxes.clear();
            TfmLinkTest window;
            window.PrepareLinkTest(kind);
            window.show();
            auto* ip = child<QLineEdit>(window, "edIP");
            ip->clear();
            // The address is typed key by key, as a user would, rather than set with setText.
            QTest::keyClicks(ip, QString::fromLatin1(typed));
            child<QLineEdit>(window, "edPort")->setText("1502");
            QTest::mouseClick(child<QPushButton>(window, "btStart"), Qt::LeftButton);
            // Three ticks give a polling run the chance to send or report again; the checks below
            // expect it did neither.
            QTest::qWait(3 * velna::LinkTest::TickMs); // ticks, were the test still polling
            // ASSERT ends the test at the first wrong case instead of repeating its failures for
            // the others.
            ASSERT_EQ(boxes.texts(), QStringList{QStringLiteral("Host not found: ") + typed});
            EXPECT_EQ(boxes.entries().first().kind, RecordingDialogs::Kind::Error);
            // The run stays started after the message; only the user's click stops it.
            EXPECT_EQ(textOf(window, "btStart"), "Stop");
            EXPECT_EQ(textOf(window, "st_tx"), "0");
            EXPECT_EQ(textOf(window, "st_err"), "0");
            EXPECT_EQ(colourOf(window, "lbConnecting"), QColor(Qt::black));
            QTest::mouseClick(child<QPushButton>(window, "btStart"), Qt::LeftButton);
            EXPECT_EQ(textOf(window, "btStart"), "Start");
        }
    }
}

// The namespace the test runs in has no route to 10.0.0.9: every send is refused.
TEST_F(LinkTestWindow, aSendTheSystemRefusesIsShownOnceWithItsReasonWhileTheTicksGoOn) {
    TfmLinkTest window;
    window.PrepareLinkTest(TestKind::tkOrvekProtocol);
    window.show();
    child<QLineEdit>(window, "edIP")->setText("10.0.0.9");
    child<QLineEdit>(window, "edPort")->setText("500");
    QTest::mouseClick(child<QPushButton>(window, "btStart"), Qt::LeftButton);
    // Waits up to 5 s for three ticks; the refused sends count as errors, yet the message appears
    // only once.
    QTRY_COMPARE_WITH_TIMEOUT(textOf(window, "st_tx"), QStringLiteral("3"), 5000);
    EXPECT_EQ(boxes.texts(), QStringList{"Unable to send a message to 10.0.0.9:500 (Network is "
                                         "unreachable)"});
    EXPECT_EQ(boxes.entries().first().kind, RecordingDialogs::Kind::Error);
    EXPECT_EQ(textOf(window, "st_err"), "2");
    EXPECT_EQ(textOf(window, "btStart"), "Stop");
}

TEST_F(LinkTestWindow, theConnectedLampLightsOnceTheConnectionIsMade) {
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is then typed into the window.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TfmLinkTest window;
    window.PrepareLinkTest(TestKind::tkModbusTcp);
    child<QLineEdit>(window, "edIP")->setText("127.0.0.1");
    child<QLineEdit>(window, "edPort")->setText(QString::number(server.serverPort()));
    window.btStartClick();
    // The connected lamp turns red once the connection is accepted; the other two stay black.
    QTRY_COMPARE_WITH_TIMEOUT(colourOf(window, "lbConnected"), QColor(Qt::red), 2000);
    EXPECT_EQ(colourOf(window, "lbConnecting"), QColor(Qt::black));
    EXPECT_EQ(colourOf(window, "lbDisconnected"), QColor(Qt::black));
    // Closing the window stops the running test.
    window.close();
    EXPECT_FALSE(window.machine().running());
}

} // namespace
