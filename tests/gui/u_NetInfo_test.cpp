/*
 * Tests the network information dialog against an adapter list that each test sets itself. The
 * window's listing function counts its calls and returns `list` as it stands at that moment, so a
 * test can change the list between showings. show() registers a modal handler on the recording
 * dialogs that brings the window up, runs the test's action and presses OK. It then runs the
 * window through the dialogs object and returns the handler's result. SetUp installs the recording
 * dialogs before the window is built, and TearDown removes them.
 */
#include "app/network_info/u_NetInfo.h"
#include "app/scan/u_main.h"
#include "core/network_info/adapter_listing.h"
#include "core/protocol/protocol_settings.h"
#include "gui_app.h"
#include "recording_dialogs.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

using velna::platform::RecordingDialogs;

// Builds one connected Ethernet adapter with a fixed description and hardware address, one
// address/mask pair and one gateway. The fields that tests check come from these four arguments.
velna::AdapterInfo Adapter(const char* name, const char* ip, const char* mask, const char* gw) {
    velna::AdapterInfo a;
    a.name = name;
    a.connected = true;
    a.description = "virtio_net";
    a.type = velna::adapter_type::Ethernet;
    a.hardwareAddress = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    a.addresses = {{ip, mask}};
    a.gateways = {gw};
    return a;
}

class NetInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
        list.adapters = {Adapter("eth0", "192.168.1.20", "255.255.255.0", "192.168.1.1")};
        // The lambda reads `list` through `this` on each call, so a change to `list` made after
        // SetUp shows up in the next showing. `listings` tells how many times the window asked for
        // the list.
        window = std::make_unique<TfmNetInfo>(nullptr, [this] {
            ++listings;
            return list;
        });
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    QString field(const char* name) { return child<QLineEdit>(*window, name)->text(); }
    QStringList memoLines() {
        return child<QPlainTextEdit>(*window, "mmInfo")->toPlainText().split(QLatin1Char('\n'));
    }
    QPushButton* button(const char* name) { return child<QPushButton>(*window, name); }
    // One showing: the window comes up, the user does what `act` does, and presses OK.
    int show(const std::function<void()>& act = {}) {
        boxes.onModal("TfmNetInfo", [&](QDialog& w) {
            w.show();
            if (act)
                act();
            // Pressing OK ends the showing. Its result becomes runModal's return value, which is
            // why show() yields QDialog::Accepted.
            QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
            return w.result();
        });
        return velna::platform::dialogs().runModal(*window);
    }

    RecordingDialogs boxes;
    velna::AdapterList list;
    int listings = 0;
    std::unique_ptr<TfmNetInfo> window;
};

TEST_F(NetInfoTest, layoutCarriesItsCaptionsLabelsAndPictureButtonNames) {
    EXPECT_EQ(window->windowTitle(), "Network Infomation");
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "ed_netmask"}, {"Label2", "ed_mip"}, {"Label3", "edRouter"}};
    const char* captions[] = {"Sub-Net Mask:", "My IP:", "Router:"};
    for (int i = 0; i < 3; ++i) {
        QLabel* label = child<QLabel>(*window, labels[i].first);
        EXPECT_EQ(label->text(), captions[i]);
        EXPECT_EQ(label->buddy(), child<QLineEdit>(*window, labels[i].second));
    }
    EXPECT_EQ(textOf(*window, "BitBtn1"), "OK");
    EXPECT_EQ(button("btExpand")->accessibleName(), "Expand");
    EXPECT_EQ(button("btCollapse")->accessibleName(), "Collapse");
    // Each picture is fetched when its button is first shown.
    window->show();
    EXPECT_FALSE(button("btExpand")->icon().isNull());
    button("btExpand")->click();
    EXPECT_FALSE(button("btCollapse")->icon().isNull());
}

TEST_F(NetInfoTest, startsCollapsedAndListsNothingBeforeItIsShown) {
    // Collapsed, the window is 208 high; expanded, it is 400 high (see the next test).
    EXPECT_EQ(window->height(), 208);
    EXPECT_FALSE(window->expanded());
    EXPECT_FALSE(button("btExpand")->isHidden());
    EXPECT_TRUE(button("btCollapse")->isHidden());
    // Collapsed, the listing lies below the window's edge.
    EXPECT_GE(child<QPlainTextEdit>(*window, "mmInfo")->geometry().top(), 208);
    EXPECT_EQ(listings, 0);
}

TEST_F(NetInfoTest, aShowingFillsTheFieldsAndTheListingLineByLine) {
    EXPECT_EQ(show(), QDialog::Accepted);
    EXPECT_EQ(field("ed_mip"), "192.168.1.20");
    EXPECT_EQ(field("ed_netmask"), "255.255.255.0");
    EXPECT_EQ(field("edRouter"), "192.168.1.1");
    // Each text is one new line; its line feeds are part of it.
    const QStringList expected{"",
                               "Ethernet adapter ",
                               "eth0:",
                               "",
                               "",
                               "Description . . . . . . . . : virtio_net",
                               "",
                               "Physical Address. . . . . . :52:54:00:12:34:56",
                               "DHCP Enabled. . . . . . . . : no",
                               "",
                               "IP Address. . . . . . . . . : 192.168.1.20",
                               "",
                               "Subnet Mask . . . . . . . . : 255.255.255.0",
                               "",
                               "Default Gateway . . . . . . : 192.168.1.1",
                               "",
                               "DHCP Server . . . . . . . . : ",
                               "",
                               "Primary WINS Server . . . . : ",
                               "",
                               "Secondary WINS Server . . . : ",
                               "",
                               "Lease Obtained. . . . . . . : not available",
                               "",
                               "Lease Expires . . . . . . . : not available",
                               ""};
    // Splitting on line feeds gives an empty first item, because the listing begins with one, and
    // an empty last item, because it ends with one. The adapter sets no DHCP server or lease, so
    // those lines end empty or read "not available".
    EXPECT_EQ(memoLines(), expected);
}

TEST_F(NetInfoTest, theExpansionTogglesTheHeightAndSurvivesToTheNextShowingWhichListsAnew) {
    show([&] {
        QTest::mouseClick(button("btExpand"), Qt::LeftButton);
        EXPECT_EQ(window->height(), 400);
        EXPECT_TRUE(button("btExpand")->isHidden());
        EXPECT_TRUE(button("btCollapse")->isVisible());
        EXPECT_TRUE(child<QPlainTextEdit>(*window, "mmInfo")->isVisible());
    });
    // The second showing lists anew: `listings` reaches 2, and "Ethernet adapter " appears once,
    // so the new listing replaces the memo rather than adding to it. The expanded height carried
    // over from the first showing.
    list.adapters = {Adapter("eth1", "10.0.0.5", "255.0.0.0", "10.0.0.1")};
    show([&] {
        EXPECT_EQ(window->height(), 400);
        EXPECT_TRUE(button("btCollapse")->isVisible());
    });
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(field("ed_mip"), "10.0.0.5");
    const QStringList lines = memoLines();
    EXPECT_EQ(lines.count("Ethernet adapter "), 1);
    EXPECT_TRUE(lines.contains("eth1:"));
    EXPECT_FALSE(lines.contains("eth0:"));

    show([&] {
        QTest::mouseClick(button("btCollapse"), Qt::LeftButton);
        EXPECT_EQ(window->height(), 208);
        EXPECT_TRUE(button("btExpand")->isVisible());
    });
    // Once collapsed, the window stays at 208 in the following showing.
    show([&] { EXPECT_EQ(window->height(), 208); });
}

TEST_F(NetInfoTest, aFailedListShowsItsLineAndEmptiesTheFieldsOfTheShowingBefore) {
    show();
    // A nonzero sizing result turns the whole listing into one line carrying that number, here 12.
    // It also empties the three fields that the previous showing had filled.
    list.sizeResult = 12;
    show();
    EXPECT_EQ(field("ed_mip") + field("ed_netmask") + field("edRouter"), "");
    EXPECT_EQ(memoLines(), (QStringList{"GetAdaptersInfo sizing failed with error 12", ""}));
}

TEST_F(NetInfoTest, infoInTheMainWindowRunsTheDialogModallyOnceItIsHandedOver) {
    TfmMain main(QString(), velna::ProtocolSettings{});
    QAction* info = main.findChild<QAction*>(QStringLiteral("Info1"));
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->isEnabled());
    // Info1 is disabled until a window is handed over; handing it over enables the action and
    // changes its tooltip.
    main.setNetInfoWindow(window.get());
    EXPECT_TRUE(info->isEnabled());
    EXPECT_NE(info->toolTip(), "Not available in this version");
    // This handler accepts directly without pressing OK; the checks below still see one modal run
    // and one listing.
    boxes.onModal("TfmNetInfo", [](QDialog& w) {
        w.show();
        w.accept();
        return QDialog::Accepted;
    });
    info->trigger();
    EXPECT_EQ(boxes.modalRuns(), QStringList{"TfmNetInfo"});
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(field("ed_mip"), "192.168.1.20");
}

} // namespace
