// The real windows, offscreen, against the simulated plant over real UDP sockets on the
// namespace's loopback and a real pseudo-terminal. Bytes expected here are written out by hand.
#include "app/scan/u_232Msg.h"
#include "app/scan/u_Scan.h"
#include "app/scan/u_main.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"
#include "e2e_windows.h"
#include "platform/datagram_socket.h"
#include "platform/settings.h"
#include "sim_process.h"

#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velna::sim::LogEntry;
using velna::sim::SimProcess;
using Bytes = std::vector<std::uint8_t>;

// Five modules of mixed layouts and models, in the order the plant answers.
const char* const kPlant = R"(
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:01
  ip 192.168.1.10
  host PLC1
  comment "press line 3"
  mode 0x80
module
  layout extended
  model 100
  ext-version 50
  mac 00:1a:2b:3c:4d:02
  ip 192.168.1.11
  host TRNW-B
  comment dock
  mode 0x00
module
  layout extended
  model 60
  ext-version 10
  mac 00:1a:2b:3c:4d:03
  ip 10.1.2.3
module
  layout basic
  model 20
  mac 0a:0b:0c:0d:0e:0f
  ip 255.255.255.254
  host ABCDEFGHIJK
  comment "twenty-one characters"
module
  layout extended
  model 75
  ext-version 11
  mac 00:1a:2b:3c:4d:05
  ip 172.16.0.5
  host Q5
  mode 0x80
)";

struct Row {
    const char* cells[5];
};

const std::vector<Row> kRows{
    {{"192.168.1.10 <PLC1> ", "00:1a:2b:3c:4d:01", "Client", "press line 3", "1"}},
    {{"192.168.1.11 <TRNW-B> ", "00:1a:2b:3c:4d:02", "Server", "dock", "2"}},
    {{"10.1.2.3 <> ", "00:1a:2b:3c:4d:03", "Server", "", "3"}},
    {{"255.255.255.254 <ABCDEFGHIJK>", "0a:0b:0c:0d:0e:0f", "Server", "twenty-one characters",
      "4"}},
    {{"172.16.0.5 <Q5> ", "00:1a:2b:3c:4d:05", "Client", "", "5"}},
};

const char* const kSerialModule = R"(
module
  layout basic
  carrier serial
  model 12
  mac 00:1a:2b:3c:4d:99
  ip 192.168.5.7
  host LKRG
  comment "serial one"
  password pw
)";

// One module each at two loopback addresses of the namespace, both on port 111.
const char* const kModuleAtOne = R"(
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:a1
  ip 127.0.0.1
  host AT-ONE
)";
const char* const kModuleAtTwo = R"(
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:a2
  ip 127.0.0.2
  host AT-TWO
)";

// A configuration reply in the basic layout, key 0, from nobody that was asked: the module
// 02:57:00:00:00:01 at 192.0.2.99, host name STRAY.
QByteArray StrayReply() {
    QByteArray d(543, '\0');
    d[0] = 0x0A;
    const char mac[] = {0x02, 0x57, 0x00, 0x00, 0x00, 0x01};
    const char ip[] = {char(192), 0, 2, 99};
    d.replace(5, 6, mac, 6);
    d.replace(11, 4, ip, 4);
    d.replace(23, 5, "STRAY", 5);
    return d;
}

class ScanEndToEnd : public EndToEndWindows {
protected:
    void chooseMedia(const char* item) {
        QTest::mouseClick(child<QRadioButton>(main(), item), Qt::LeftButton);
    }
    // "Load.." for the address typed, after its check.
    void readAt(const char* address) {
        child<QLineEdit>(main(), "ed_ip")->setText(QString::fromLatin1(address));
        main().ed_ipExit();
        main().bt_scanClick();
    }
    // Sends `bytes` to the program's UDP component from `from`, an address of the namespace
    // that the program never asked.
    void strayDatagram(const char* from, const QByteArray& bytes) {
        QUdpSocket stray;
        ASSERT_TRUE(stray.bind(QHostAddress(QString::fromLatin1(from)), 0));
        ASSERT_EQ(stray.writeDatagram(bytes, QHostAddress::LocalHost, main().udp1().LocalPort()),
                  bytes.size());
    }
    void expectRow(int row, const Row& expected) {
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(grid()->Cells(c, row), expected.cells[c]) << "row " << row << " col " << c;
    }
};

TEST_F(ScanEndToEnd, lanScanListsFiveModulesInAnswerOrderAndAcknowledgesEach) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kPlant);
    ASSERT_TRUE(sim.start()) << sim.error();
    createWindows();

    main().bt_scanClick(); // returns when the scan window has closed, after 8 s

    ASSERT_EQ(main().moduleCount(), 5);
    // The plant answered in fixture order; the list shows them as they came.
    const auto replies = sim.sent("udp");
    ASSERT_GE(replies.size(), 5u);
    for (int i = 0; i < 5; ++i)
        expectRow(i + 1, kRows[static_cast<std::size_t>(i)]);

    // Four discovers (0, 2, 4, 6 s), each answered by every module; every answer acknowledged
    // with the module's MAC and its station number.
    EXPECT_EQ(sim.received(0x09).size(), 4u);
    const std::vector<Bytes> macs{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x01},
                                  {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x02},
                                  {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x03},
                                  {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f},
                                  {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x05}};
    const auto acks = sim.received(0x11);
    ASSERT_EQ(acks.size(), 20u);
    for (std::size_t k = 0; k < acks.size(); ++k) {
        Bytes expected{0x11};
        expected.insert(expected.end(), macs[k % 5].begin(), macs[k % 5].end());
        expected.push_back(static_cast<std::uint8_t>(k % 5 + 1));
        EXPECT_EQ(acks[k].data, expected) << "acknowledgement " << k;
    }
    // Nobody was told "No ORVEK Ethernet Module found !!".
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();

    // Closing the window releases the modules twice; the scan's own start sent two already.
    EXPECT_EQ(sim.received(0x13).size(), 2u);
    main().close();
    ASSERT_TRUE(
        sim.waitForLog([&](const LogEntry&) { return sim.received(0x13).size() >= 4; }, 20s));
    const auto releases = sim.received(0x13);
    ASSERT_EQ(releases.size(), 4u);
    EXPECT_EQ(releases[2].data.size(), 8u);
    EXPECT_GE(releases[3].time - releases[2].time, 0.09);
}

TEST_F(ScanEndToEnd, internetReadGoesToTheTypedPortAndListsTheOneModule) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kPlant);
    ASSERT_TRUE(sim.start({"--port", "1111"})) << sim.error();
    createWindows();
    chooseMedia("rg_ch_internet");
    child<QLineEdit>(main(), "ed_ip")->setText("127.000.0.1");
    main().ed_ipExit();
    child<QLineEdit>(main(), "edPortNo")->setText("1111");

    main().bt_scanClick(); // returns when the first reply has ended the read

    EXPECT_EQ(textOf(main(), "ed_ip"), "127.0.0.1");
    ASSERT_EQ(main().moduleCount(), 1);
    expectRow(1, kRows[0]);
    EXPECT_EQ(grid()->Cells(0, 2), "");
    const auto discovers = sim.received(0x09);
    ASSERT_EQ(discovers.size(), 1u);
    EXPECT_EQ(discovers[0].data.size(), 9u);
    // The first reply ends the read: it alone is acknowledged, to the module's address; the
    // other four answers find the exchange idle.
    ASSERT_TRUE(
        sim.waitForLog([&](const LogEntry&) { return sim.received(0x11).size() >= 1; }, 20s));
    QTest::qWait(300);
    const auto acks = sim.received(0x11);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].data, (Bytes{0x11, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x01, 0x01}));
    EXPECT_FALSE(windows->fm232Msg->isVisible());

    main().close();
    ASSERT_TRUE(
        sim.waitForLog([&](const LogEntry&) { return sim.received(0x13).size() >= 2; }, 20s));
    EXPECT_EQ(sim.received(0x13).size(), 2u);
}

TEST_F(ScanEndToEnd, anInternetReadPassesOverRepliesLongerThan543BytesAndTakesTheNext) {
    // The first two modules answer the read first, padded to 544 and 600 bytes: neither may
    // end the read, be listed or be acknowledged. The third answers as it should.
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kPlant);
    ASSERT_TRUE(sim.start({"--module-fault", "0:oversize=544", "--module-fault", "1:oversize=600"}))
        << sim.error();
    createWindows();
    chooseMedia("rg_ch_internet");
    child<QLineEdit>(main(), "ed_ip")->setText("127.0.0.1");
    main().ed_ipExit();

    main().bt_scanClick(); // returns when a reply has ended the read

    const auto replies = sim.sent("udp");
    ASSERT_GE(replies.size(), 3u);
    EXPECT_EQ(replies[0].data.size(), 544u);
    EXPECT_EQ(replies[1].data.size(), 600u);
    ASSERT_EQ(main().moduleCount(), 1);
    expectRow(1, Row{{"10.1.2.3 <> ", "00:1a:2b:3c:4d:03", "Server", "", "1"}});
    ASSERT_TRUE(
        sim.waitForLog([&](const LogEntry&) { return sim.received(0x11).size() >= 1; }, 20s));
    QTest::qWait(300);
    const auto acks = sim.received(0x11);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].data, (Bytes{0x11, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x03, 0x01}));
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
}

TEST_F(ScanEndToEnd, rs232ReadIgnoresABadChecksumAndTakesAGoodFrame) {
    // First a module whose frames all carry a wrong checksum: every one is ignored and the
    // read gives up after its ten repeats.
    {
        SimProcess bad(MODULE_SIM_PATH);
        bad.setFixture(std::string(kSerialModule) + "  fault bad-checksum\n");
        ASSERT_TRUE(bad.start({"--serial", "--no-udp"})) << bad.error();
        velna::platform::Settings().writeString("serial/COM1",
                                                QString::fromStdString(bad.ptyPath()));
        createWindows();
        chooseMedia("rg_ch_rs232");
        ASSERT_EQ(boxes.entries().size(), 1);
        boxes.clear();
        main().bt_scanClick();
        EXPECT_EQ(main().moduleCount(), 0);
        EXPECT_EQ(boxes.texts(), QStringList{"Connect Failed !!"});
        EXPECT_EQ(bad.received(0x09).size(), 11u);
        EXPECT_GE(bad.sent("pty").size(), 1u);
    }
    // Then the same module answering properly: the first good frame ends the read.
    SimProcess good(MODULE_SIM_PATH);
    good.setFixture(kSerialModule);
    ASSERT_TRUE(good.start({"--serial", "--no-udp"})) << good.error();
    velna::platform::Settings().writeString("serial/COM1", QString::fromStdString(good.ptyPath()));
    boxes.clear();
    main().bt_scanClick();
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    ASSERT_EQ(main().moduleCount(), 1);
    const Row serial{{"192.168.5.7 <LKRG> ", "00:1a:2b:3c:4d:99", "Server", "serial one", "1"}};
    expectRow(1, serial);
    const auto requests = good.received(0x09);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].data.size(), 6u);
    std::uint8_t sum = 0;
    for (std::uint8_t b : requests[0].data)
        sum = static_cast<std::uint8_t>(sum + b);
    EXPECT_EQ(sum, 0);
    // The password came inverted over the line and is kept in the clear.
    EXPECT_EQ(main().moduleTable().moduleRecords[0].password()[0], 'p');

    // RS232 reads alone leave nothing to release.
    main().close();
    EXPECT_TRUE(good.received(0x13).empty());
}

TEST_F(ScanEndToEnd, stopSearchAndCancelEndTheirExchangeFromTheirWindows) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kPlant);
    ASSERT_TRUE(sim.start({"--fault", "late=1500"})) << sim.error();
    createWindows();

    // The plant answers 1.5 s late. "Stop Search" once the five answers are listed: the scan
    // ends at the next tick, long before its 8 s are over, with no warning.
    int progressAtStop = -1;
    boxes.onModal("TfmScan", [&](QDialog& window) {
        return WhileUp(window, [&] {
            EXPECT_TRUE(QTest::qWaitFor([&] { return main().moduleCount() == 5; }, 20000));
            progressAtStop = windows->fmScan->progress();
            QTest::mouseClick(child(*windows->fmScan, "Button1"), Qt::LeftButton);
        });
    });
    main().bt_scanClick();
    EXPECT_EQ(main().moduleCount(), 5);
    EXPECT_LT(progressAtStop, 100);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !child<QTimer>(main(), "timer1")->isActive(); }, 20000));
    EXPECT_LT(windows->fmScan->progress(), 100);
    EXPECT_EQ(boxes.texts(), QStringList{});
    // The answers to the discovers sent before the stop are still taken in.
    const std::size_t discovers = sim.received(0x09).size();
    ASSERT_TRUE(sim.waitForLog(
        [&](const LogEntry&) { return sim.sent("udp").size() >= 5 * discovers; }, 20s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.received(0x11).size() >= 5 * discovers; }, 20000));

    // An Internet read of the module that answers 1.5 s late: Cancel appears with the first
    // retry; after it the late reply is not listed and not acknowledged.
    chooseMedia("rg_ch_internet");
    child<QLineEdit>(main(), "ed_ip")->setText("127.0.0.1");
    main().ed_ipExit();
    boxes.onModal("Tfm232Msg", [&](QDialog& window) {
        return WhileUp(window, [&] {
            EXPECT_TRUE(child(window, "bt1")->isHidden());
            EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(window, "ed_count") == "1"; }, 20000));
            EXPECT_EQ(window.windowTitle(), "Configuration thru. Internet");
            QTest::mouseClick(child(window, "bt1"), Qt::LeftButton);
        });
    });
    const std::size_t acksBefore = sim.received(0x11).size();
    const std::size_t answersBefore = sim.sent("udp").size();
    main().bt_scanClick();
    EXPECT_EQ(main().engine().udpState(), velna::UdpState::usIdle);
    // The late answer comes in after the Cancel and is dropped.
    ASSERT_TRUE(sim.waitForLog(
        [&](const LogEntry&) { return sim.sent("udp").size() > answersBefore; }, 20s));
    QTest::qWait(300);
    EXPECT_EQ(main().moduleCount(), 0);
    EXPECT_EQ(sim.received(0x11).size(), acksBefore);
    EXPECT_EQ(boxes.texts(), QStringList{});
}

TEST_F(ScanEndToEnd, anInternetReadTakesItsAnswerOnlyFromTheAddressItAsked) {
    SimProcess one(MODULE_SIM_PATH);
    one.setFixture(kModuleAtOne);
    ASSERT_TRUE(one.start({"--bind", "127.0.0.1", "--fault", "late=2500"})) << one.error();
    SimProcess two(MODULE_SIM_PATH);
    two.setFixture(kModuleAtTwo);
    ASSERT_TRUE(two.start({"--bind", "127.0.0.2", "--fault", "late=1000"})) << two.error();
    createWindows();
    chooseMedia("rg_ch_internet");
    const Row atOne{{"127.0.0.1 <AT-ONE> ", "00:1a:2b:3c:4d:a1", "Server", "", "1"}};
    const Bytes ackAtOne{0x11, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xa1, 0x01};

    // A read of the module at 127.0.0.2, cancelled with the first retry: its late answers
    // come in while the module at 127.0.0.1 is read next, and must not end that read.
    boxes.onModal("Tfm232Msg", [&](QDialog& window) {
        return WhileUp(window, [&] {
            EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(window, "ed_count") == "1"; }, 20000));
            QTest::mouseClick(child(window, "bt1"), Qt::LeftButton);
        });
    });
    readAt("127.0.0.2");
    ASSERT_EQ(main().moduleCount(), 0);
    boxes.onModal("Tfm232Msg", nullptr);
    readAt("127.0.0.1");
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_FALSE(two.sent("udp").empty()) << "the earlier read was never answered";
    ASSERT_EQ(main().moduleCount(), 1);
    expectRow(1, atOne);
    ASSERT_TRUE(
        one.waitForLog([&](const LogEntry&) { return one.received(0x11).size() >= 1; }, 20s));
    EXPECT_EQ(one.received(0x11).at(0).data, ackAtOne);

    // Read again, and a stray sender at 127.0.0.3 answers first, unasked.
    boxes.onModal("Tfm232Msg", [&](QDialog& window) {
        return WhileUp(window, [&] {
            strayDatagram("127.0.0.3", StrayReply());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 20000));
        });
    });
    readAt("127.0.0.1");
    ASSERT_EQ(main().moduleCount(), 1);
    expectRow(1, atOne);
    QTest::qWait(300);
    const auto acks = one.received(0x11);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[1].data, ackAtOne);
    EXPECT_TRUE(two.received(0x11).empty());
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
}

TEST_F(ScanEndToEnd, anInternetReadOfTheBroadcastAddressTakesWhoeverAnswersAsTheLanDoes) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kModuleAtTwo);
    ASSERT_TRUE(sim.start({"--port", "1111"})) << sim.error();
    createWindows();
    chooseMedia("rg_ch_internet");
    child<QLineEdit>(main(), "edPortNo")->setText("1111");
    readAt("255.255.255.255");
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    ASSERT_EQ(main().moduleCount(), 1);
    expectRow(1, Row{{"127.0.0.2 <AT-TWO> ", "00:1a:2b:3c:4d:a2", "Server", "", "1"}});
}

// A LAN scan stopped before a slow module answers, then another Attached Media chosen: the
// slow answer that comes afterwards is neither listed nor acknowledged, whether the serial
// module is read meanwhile or not.
TEST_F(ScanEndToEnd, anotherMediumChosenEndsTheLanScanSoItsLateAnswerIsNeitherListedNorAnswered) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(std::string(kModuleAtTwo) + "  fault late=2500\n" + kSerialModule);
    ASSERT_TRUE(sim.start({"--serial"})) << sim.error();
    velna::platform::Settings().writeString("serial/COM1", QString::fromStdString(sim.ptyPath()));
    createWindows();
    const Row serial{{"192.168.5.7 <LKRG> ", "00:1a:2b:3c:4d:99", "Server", "serial one", "1"}};

    struct Case {
        const char* media;
        bool load; // "Load.." the serial module after the change
    };
    for (const Case& c : {Case{"rg_ch_rs232", true}, Case{"rg_ch_internet", false}}) {
        SCOPED_TRACE(c.media);
        chooseMedia("rg_ch_lan");
        boxes.onModal("TfmScan", [&](QDialog& window) {
            return WhileUp(window, [&] {
                QTest::mouseClick(child(*windows->fmScan, "Button1"), Qt::LeftButton);
            });
        });
        const std::size_t answersBefore = sim.sent("udp").size();
        main().bt_scanClick();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !child<QTimer>(main(), "timer1")->isActive(); }, 20000));
        ASSERT_EQ(main().moduleCount(), 0) << "the slow module answered before the stop";
        const std::size_t acksBefore = sim.received(0x11).size();

        chooseMedia(c.media);
        if (c.load) {
            main().bt_scanClick();
            ASSERT_EQ(main().moduleCount(), 1);
            expectRow(1, serial);
        }
        ASSERT_TRUE(sim.waitForLog(
            [&](const LogEntry&) { return sim.sent("udp").size() > answersBefore; }, 20s));
        QTest::qWait(300);
        EXPECT_EQ(main().moduleCount(), c.load ? 1 : 0);
        EXPECT_EQ(grid()->Cells(1, c.load ? 2 : 1), "");
        EXPECT_EQ(sim.received(0x11).size(), acksBefore);
        boxes.clear();
    }
}

} // namespace
