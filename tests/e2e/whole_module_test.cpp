// A row of the module list is one whole module, and stays that module: replies cut short, a
// phantom datagram, more modules than the table holds, two modules with one MAC and a serial
// module at the line's real speed, against the simulated plant in the private namespace.
#include "app/properties/u_Property.h"
#include "app/scan/u_main.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"
#include "e2e_windows.h"
#include "platform/datagram_socket.h"
#include "platform/settings.h"
#include "sim_process.h"

#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QUdpSocket>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velna::sim::LogEntry;
using velna::sim::SimProcess;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kDiscover = 0x09;
constexpr std::uint8_t kWriteConfig = 0x0B;
constexpr std::uint8_t kSetMac = 0x1D;
constexpr std::uint8_t kSetHwid = 0x1F;

const char* const kTwoModules = R"(
module
  layout extended
  model 75
  mac 00:1a:2b:3c:4d:01
  ip 192.168.1.10
  host WHOLE
  ntp-server pool.example
  remote-port 3 1502
module
  layout extended
  model 75
  mac 00:1a:2b:3c:4d:02
  ip 192.168.1.11
  host CUT
  ntp-server pool.example
  remote-port 3 1502
  fault short=300
)";

const char* const kSerialModule = R"(
module
  layout basic
  carrier serial
  model 12
  mac 00:1a:2b:3c:4d:99
  ip 192.168.5.7
  host LKRG
  comment "serial one"
)";

// Two modules of one plant with one MAC, answering from two addresses of the loopback.
const char* const kSharedMac = R"(
module
  layout extended
  model 100
  mac 00:1a:2b:3c:4d:07
  ip 192.168.1.21
  host FIRST
  comment "line one"
module
  layout extended
  model 100
  mac 00:1a:2b:3c:4d:07
  ip 192.168.1.22
  host SECOND
  comment "line two"
  source 127.0.0.2
)";

class WholeModuleEndToEnd : public EndToEndWindows {
protected:
    void chooseMedia(const char* item) {
        QTest::mouseClick(child<QWidget>(main(), item), Qt::LeftButton);
    }
    TfmProperty& property() { return *windows->fmProperty; }
    // Opens list row `row` as a double click does (no password is asked for), runs `whileUp`
    // with the dialog up, sets the host name and presses OK.
    void editHostName(int row, const char* hostName, const std::function<void()>& whileUp = {}) {
        boxes.onModal("TfmProperty", [&](QDialog& dialog) {
            return WhileUp(dialog, [&] {
                if (whileUp)
                    whileUp();
                child<QLineEdit>(property(), "ed_host")->setText(QString::fromLatin1(hostName));
                QTest::mouseClick(child<QPushButton>(property(), "btOk"), Qt::LeftButton);
            });
        });
        grid()->SetRow(row);
        main().grid1DblClick();
    }
    void useSerialPeer(const SimProcess& sim) {
        velna::platform::Settings().writeString("serial/COM1",
                                                QString::fromStdString(sim.ptyPath()));
    }
};

// A reply cut short would be listed with what it lacks as zeros, and OK would write those zeros
// into the module; a lone 0x0A from anyone would list "0.0.0.0 <>".
TEST_F(WholeModuleEndToEnd, aCutReplyAndAPhantomByteAreNeitherListedNorWritten) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kTwoModules);
    ASSERT_TRUE(sim.start()) << sim.error();
    createWindows();
    boxes.onModal("TfmScan", [&](QDialog& window) {
        return WhileUp(window, [&] {
            QUdpSocket stray;
            EXPECT_TRUE(stray.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
            stray.writeDatagram(QByteArray(1, '\x0A'), QHostAddress::LocalHost,
                                main().udp1().LocalPort());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 30000));
        });
    });
    main().bt_scanClick();
    ASSERT_GE(sim.sent("udp").size(), 2u);
    EXPECT_EQ(sim.sent("udp").at(1).data.size(), 300u);
    ASSERT_EQ(main().moduleCount(), 1);
    EXPECT_EQ(grid()->Cells(0, 1), "192.168.1.10 <WHOLE> ");
    EXPECT_EQ(grid()->Cells(0, 2), "");
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();

    // The whole module is written with everything it sent back as it was.
    const auto before = sim.dump();
    editHostName(1, "EDITED");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main().engine().udpState() == velna::UdpState::usIdle; }, 20000));
    ASSERT_TRUE(sim.waitForLog(
        [&](const LogEntry&) { return sim.received(kWriteConfig).size() == 1; }, 10s));
    const auto after = sim.dump();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].record, before[1].record) << "the cut module was written";
    // Its remote ports and NTP server, which the dialog leaves as they came.
    for (std::size_t k = 310; k < 346; ++k)
        EXPECT_EQ(after[0].record[k], before[0].record[k]) << "record byte " << k;
    for (std::size_t k = 347; k < 386; ++k)
        EXPECT_EQ(after[0].record[k], before[0].record[k]) << "record byte " << k;

    // Over RS232: a frame cut to 300 bytes whose checksum still closes it.
    SimProcess serial(MODULE_SIM_PATH);
    serial.setFixture(std::string(kSerialModule) + "  fault short=300\n");
    ASSERT_TRUE(serial.start({"--serial", "--no-udp"})) << serial.error();
    useSerialPeer(serial);
    chooseMedia("rg_ch_rs232");
    boxes.clear();
    main().bt_scanClick();
    EXPECT_EQ(main().moduleCount(), 0);
    EXPECT_EQ(boxes.texts(), QStringList{"Connect Failed !!"});
    EXPECT_EQ(serial.received(kDiscover).size(), 11u);
    EXPECT_TRUE(serial.received(kWriteConfig).empty());
}

// More modules than the table holds: the first 1000 stay, the limit is said once, the scan
// ends, and nothing scans again by itself, also while a module's dialog is up when the 1001st
// answers; OK stores and writes that module.
TEST_F(WholeModuleEndToEnd, aFullTableEndsTheScanAndTheOpenDialogStoresIntoItsOwnModule) {
    SimProcess sim(MODULE_SIM_PATH);
    // The 1001st answers 9 s after each discover: after the scan window has closed.
    ASSERT_TRUE(
        sim.start({"--count", "1001", "--module-fault", "1000:late=9000", "--lifetime", "120"}))
        << sim.error();
    createWindows();
    main().bt_scanClick();
    ASSERT_EQ(main().moduleCount(), 1000);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    const std::size_t discovers = sim.received(kDiscover).size();
    EXPECT_EQ(discovers, 4u);

    const QString limit = QStringLiteral("Total station exceed 1000 !");
    editHostName(3, "EDIT-3", [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.texts().contains(limit); }, 30000));
        // Its next answer comes in too, and is handled while the dialog is still up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sim.sent("udp").size() >= 4 * 1000 + 2; }, 30000));
        QTest::qWait(300);
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main().engine().udpState() == velna::UdpState::usIdle; }, 20000));
    EXPECT_EQ(boxes.texts(), QStringList{limit});
    EXPECT_EQ(sim.received(kDiscover).size(), discovers) << "scanned again";
    EXPECT_EQ(main().moduleCount(), 1000);

    // The write named the module opened, and that module alone took the edit.
    ASSERT_TRUE(sim.waitForLog(
        [&](const LogEntry&) { return sim.received(kWriteConfig).size() == 1; }, 10s));
    const Bytes write = sim.received(kWriteConfig).at(0).data;
    EXPECT_EQ(Bytes(write.begin() + 11, write.begin() + 17),
              (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x03}));
    const auto modules = sim.dump();
    ASSERT_EQ(modules.size(), 1001u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(modules[2].record.data() + 18)), "EDIT-3");
    EXPECT_EQ(grid()->Cells(0, 3), "10.0.0.3 <EDIT-3>");
    EXPECT_EQ(grid()->Cells(4, 3), "3");
}

// Two modules with one MAC: the user is told once, with both addresses, and no write, Set MAC
// or Set HWID goes out under that MAC; a scan that hears one module only lifts the refusal.
TEST_F(WholeModuleEndToEnd, twoModulesWithOneMacAreToldAndNeverWrittenBlind) {
    velna::platform::Settings().writeString(velna::platform::key::SetMacGuard, "0BADF00D");
    for (const char* name : {"mac.ini", "hwid_cal"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("02:00:00:00:01:FF\n");
    }
    boxes.onModal("TfmSetMac", [](QDialog&) { return int(QDialog::Accepted); });
    boxes.onModal("TfmSetHWID", [](QDialog& dialog) {
        child<QLineEdit>(dialog, "Edit1")->setText("123E4567-e89b-12d3-a456-426614174000");
        return int(QDialog::Accepted);
    });
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kSharedMac);
    ASSERT_TRUE(sim.start({"--guard", "0BADF00D"})) << sim.error();
    createWindows();
    main().bt_scanClick();
    ASSERT_EQ(main().moduleCount(), 1);
    EXPECT_EQ(boxes.texts(),
              QStringList{"Two modules answer with the MAC 00:1a:2b:3c:4d:07, at 127.0.0.1 and "
                          "at 127.0.0.2. A write, Set MAC or Set HWID to it would reach both: "
                          "leave one of them on the line and scan again."});

    const QString refusal = QStringLiteral(
        "Not sent: two modules answer with the MAC 00:1a:2b:3c:4d:07 (at 127.0.0.1 and at "
        "127.0.0.2). A write, Set MAC or Set HWID names the module by its MAC alone and would "
        "reach both. Leave one module on the line and scan again.");
    const auto before = sim.dump();
    boxes.clear();
    editHostName(1, "CLONE");
    EXPECT_EQ(boxes.texts(), QStringList{refusal});
    EXPECT_EQ(grid()->Cells(0, 1), "192.168.1.21 <FIRST> ");
    for (void (TfmMain::*command)() : {&TfmMain::bt_macClick, &TfmMain::SetHWID1Click}) {
        boxes.clear();
        grid()->SetRow(1);
        (main().*command)();
        EXPECT_EQ(boxes.texts(), QStringList{refusal});
    }
    QTest::qWait(300);
    EXPECT_TRUE(sim.received(kWriteConfig).empty());
    EXPECT_TRUE(sim.received(kSetMac).empty());
    EXPECT_TRUE(sim.received(kSetHwid).empty());
    const auto after = sim.dump();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].record, before[0].record);
    EXPECT_EQ(after[1].record, before[1].record);

    // One of them left the line: the next scan hears the MAC once, and the write goes out.
    sim.stop();
    SimProcess one(MODULE_SIM_PATH);
    one.setFixture(std::string(kSharedMac).substr(0, std::string(kSharedMac).find("module", 5)));
    ASSERT_TRUE(one.start()) << one.error();
    boxes.clear();
    main().bt_scanClick();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    editHostName(1, "ALONE");
    ASSERT_TRUE(one.waitForLog(
        [&](const LogEntry&) { return one.received(kWriteConfig).size() == 1; }, 10s));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

// At 9600 baud 8E1 a configuration frame takes 0.62 s, longer than the repeat interval, and the
// module answers every request, also a repeat, back to back.
TEST_F(WholeModuleEndToEnd, aSerialModuleAtTheLinesOwnSpeedIsRead) {
    struct Case {
        const char* name;
        const char* fault; // "twice": two frames back to back for each request
    };
    createWindows();
    for (const Case& c : {Case{"answers every request", "none"}, Case{"answers twice", "twice"}}) {
        SCOPED_TRACE(c.name);
        SimProcess sim(MODULE_SIM_PATH);
        sim.setFixture(kSerialModule);
        ASSERT_TRUE(
            sim.start({"--serial", "--no-udp", "--serial-byte-us", "1146", "--fault", c.fault}))
            << sim.error();
        useSerialPeer(sim);
        chooseMedia("rg_ch_rs232");
        boxes.clear();
        main().bt_scanClick();
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
        ASSERT_EQ(main().moduleCount(), 1);
        EXPECT_EQ(grid()->Cells(0, 1), "192.168.5.7 <LKRG> ");
        // No repeat went out while the answer was still coming in.
        EXPECT_EQ(sim.received(kDiscover).size(), 1u);
        chooseMedia("rg_ch_lan");
    }
}

} // namespace
