// "Set MAC" and "Set HWID" end to end: the real windows, offscreen, scan the simulated plant
// and give its modules a MAC from the running number in "mac.ini" and a hardware identifier,
// over real datagrams on the namespace's loopback and over a pseudo-terminal. The bytes that
// are expected on the wire are written out here by hand.
#include "app/scan/u_main.h"
#include "core/factory/factory_tools.h"
#include "core/scan/exchange_engine.h"
#include "e2e_windows.h"
#include "file_size_limit.h"
#include "platform/datagram_socket.h"
#include "platform/settings.h"
#include "sim_process.h"
#include "unprivileged_user.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QUdpSocket>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;
using velna::platform::RecordingDialogs;
using velna::sim::SimProcess;
using Bytes = std::vector<std::uint8_t>;
using Kind = RecordingDialogs::Kind;

constexpr std::uint8_t kSetMac = 0x1D;
constexpr std::uint8_t kSerialSetMac = 0x0D;
constexpr std::uint8_t kSetHwid = 0x1F;

// Listed sorted by IP, the rows run 10.0.0.1 (the third found), .2, .3.
const char* const kPlant = R"(
module
  mac 00:1a:2b:3c:4d:01
  ip 10.0.0.3
  host REFUSES
  fault refuse-mac
module
  mac 00:1a:2b:3c:4d:02
  ip 10.0.0.2
  host SILENT
  fault silent-to=1d
module
  mac 00:1a:2b:3c:4d:03
  ip 10.0.0.1
  host TAKES
)";

const char* const kHwidPlant = R"(
module
  layout extended
  model 100
  mac 00:1a:2b:3c:4d:11
  ip 10.0.0.1
  host TRNW
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:12
  ip 10.0.0.2
  host TRN
)";

const char* const kSerialModule = R"(
module
  layout basic
  carrier serial
  model 100
  mac 00:1a:2b:3c:4d:99
  ip 192.168.5.7
  host SERIAL
)";

// Three modules that take a MAC.
const char* const kLine = R"(
module
  mac 00:1a:2b:3c:4d:21
module
  mac 00:1a:2b:3c:4d:22
module
  mac 00:1a:2b:3c:4d:23
)";

// The first answers 1.6 s late, after the tool's second of waiting, so it is listed second.
const char* const kSlowAndQuick = R"(
module
  mac 00:1a:2b:3c:4d:24
  host SLOW
  fault late=1600
module
  mac 00:1a:2b:3c:4d:25
  host QUICK
)";

const char* const kTwoTrnw = R"(
module
  layout extended
  model 100
  mac 00:1a:2b:3c:4d:31
  host TRNW-1
module
  layout extended
  model 104
  mac 00:1a:2b:3c:4d:32
  host TRNW-2
)";

const char* const kRefusingSerialModule = R"(
module
  layout basic
  carrier serial
  model 100
  mac 00:1a:2b:3c:4d:98
  host REFUSES
  fault refuse-mac
)";

const Bytes kGuard{0x0B, 0xAD, 0xF0, 0x0D};
const char* const kUuid = "123E4567-e89b-12d3-a456-426614174000";

template <typename Range> Bytes slice(const Range& bytes, std::size_t offset, std::size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

class FactoryEndToEnd : public EndToEndWindows {
protected:
    void SetUp() override {
        EndToEndWindows::SetUp();
        velna::platform::Settings().writeString(velna::platform::key::SetMacGuard, "0BADF00D");
        writeMacFile("02:00:00:00:01:FF\n");
        QFile hwid(folder.filePath(QStringLiteral("hwid_cal")));
        ASSERT_TRUE(hwid.open(QIODevice::WriteOnly));
        // The user takes what the set-MAC window offers (or types `typedMac` in its place); the
        // set-HWID window gets kUuid.
        boxes.onModal("TfmSetMac", [this](QDialog& dialog) {
            auto* edit = child<QLineEdit>(dialog, "ed_mac");
            offered = edit->text();
            if (!typedMac.isEmpty()) {
                dialog.show();
                edit->clear();
                QTest::keyClicks(edit, typedMac);
            }
            return int(QDialog::Accepted);
        });
        boxes.onModal("TfmSetHWID", [](QDialog& dialog) {
            child<QLineEdit>(dialog, "Edit1")->setText(QString::fromLatin1(kUuid));
            return int(QDialog::Accepted);
        });
    }
    void writeMacFile(const QByteArray& content) {
        QFile file(folder.filePath(QStringLiteral("mac.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray macFile() {
        QFile file(folder.filePath(QStringLiteral("mac.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void scan(const char* plant, int modules) {
        sim.setFixture(plant);
        ASSERT_TRUE(sim.start({"--guard", "0BADF00D"})) << sim.error();
        createWindows();
        main().bt_scanClick(); // returns when the scan window has closed
        ASSERT_EQ(main().moduleCount(), modules);
        boxes.clear();
    }
    // Runs the command on list row `row` and waits for its box.
    QStringList runOnRow(int row, void (TfmMain::*command)()) {
        boxes.clear();
        grid()->SetRow(row);
        (main().*command)();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.entries().isEmpty(); }, 10000));
        return boxes.texts();
    }

    // The new MAC of the last set-MAC command the plant received.
    Bytes lastMacSent() {
        const auto commands = sim.received(kSetMac);
        return commands.empty() ? Bytes{} : slice(commands.back().data, 11, 6);
    }
    QStringList waitForBoxes(int count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.entries().size() >= count; }, 10000));
        QTest::qWait(100); // nothing more comes
        return boxes.texts();
    }

    SimProcess sim{MODULE_SIM_PATH};
    QString typedMac;
    QString offered;
};

// A production line: a failed save, then a MAC typed by hand for the next module, then Enter
// on the third. The third is offered the running number held since the failed save, never the
// typed one, and the file catches up.
TEST_F(FactoryEndToEnd, aMacTypedAfterAFailedSaveNeverBecomesTheNumberOffered) {
    scan(kLine, 3);
    {
        const FileSizeLimit limit(4); // mac.ini cannot be written
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(runOnRow(2, &TfmMain::bt_macClick),
                  (QStringList{"mac.ini write protect!", "Set MAC OK"}));
    }
    EXPECT_EQ(lastMacSent(), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(macFile(), "02:00:00:00:01:FF\n");

    typedMac = "2:0:0:0:7:1";
    EXPECT_EQ(runOnRow(3, &TfmMain::bt_macClick), QStringList{"Set MAC OK"});
    EXPECT_EQ(offered, "2:0:0:0:2:0");
    EXPECT_EQ(lastMacSent(), (Bytes{0x02, 0x00, 0x00, 0x00, 0x07, 0x01}));

    typedMac.clear();
    EXPECT_EQ(runOnRow(1, &TfmMain::bt_macClick), QStringList{"Set MAC OK"});
    EXPECT_EQ(offered, "2:0:0:0:2:0");
    EXPECT_EQ(lastMacSent(), (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:1\n");
}

// An installed program: the operator may read its folder but not write it, and may write the
// "mac.ini" in it. The next number replaces the file's content where it is. Once the file is
// no longer the operator's, "mac.ini write protect!" shows and the number held in memory is
// the one the next Set MAC offers.
TEST_F(FactoryEndToEnd, macIniInAFolderTheOperatorCannotWriteStillAdvances) {
    uid_t uid = 0;
    gid_t gid = 0;
    {
        const UnprivilegedUser probe; // taken on and given back at once
        if (!probe.active() || !UnprivilegedUser::Lookup(uid, gid)) {
            GTEST_SKIP() << "no unprivileged user can be had: " << probe.reason();
        }
    }
    scan(kLine, 3);
    const QByteArray macIni = QFile::encodeName(folder.filePath(QStringLiteral("mac.ini")));
    const QByteArray folderName = QFile::encodeName(folder.path());
    ASSERT_EQ(chown(macIni.constData(), uid, gid), 0);
    ASSERT_EQ(chmod(macIni.constData(), 0644), 0);
    ASSERT_EQ(chmod(folderName.constData(), 0555), 0);
    const auto asOperator = [&](int row) {
        const UnprivilegedUser operatorUser;
        EXPECT_TRUE(operatorUser.active()) << operatorUser.reason();
        return runOnRow(row, &TfmMain::bt_macClick);
    };

    EXPECT_EQ(asOperator(1), QStringList{"Set MAC OK"});
    EXPECT_EQ(lastMacSent(), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"hwid_cal", "mac.ini"}));

    ASSERT_EQ(chown(macIni.constData(), 0, 0), 0);
    EXPECT_EQ(asOperator(2), (QStringList{"mac.ini write protect!", "Set MAC OK"}));
    EXPECT_EQ(offered, "2:0:0:0:2:0");
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");
    EXPECT_EQ(asOperator(3), (QStringList{"mac.ini write protect!", "Set MAC OK"}));
    EXPECT_EQ(offered, "2:0:0:0:2:1");
    EXPECT_EQ(lastMacSent(), (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x01}));
}

// The module answers after the tool's second of waiting. A second Set MAC during that second
// is refused (it would send the same number); the late answer is the success it is, so the
// next module gets the next number.
TEST_F(FactoryEndToEnd, aSecondSetMacDuringTheWaitIsRefusedAndALateAnswerCounts) {
    scan(kSlowAndQuick, 2);
    const QString stillWaiting =
        QString::fromUtf8(velna::MsgSetMacStillWaiting.data(), velna::MsgSetMacStillWaiting.size());
    grid()->SetRow(2);
    main().bt_macClick();
    grid()->SetRow(1);
    main().bt_macClick();
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0].title, "Tkv Set MAC");
    EXPECT_EQ(boxes.texts(), QStringList{stillWaiting});

    EXPECT_EQ(waitForBoxes(3),
              (QStringList{stillWaiting, "Set New MAC no Response", "Set MAC OK"}));
    EXPECT_EQ(sim.received(kSetMac).size(), 1u);
    EXPECT_EQ(slice(sim.dump().at(0).record, 0, 6), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");

    EXPECT_EQ(runOnRow(1, &TfmMain::bt_macClick), QStringList{"Set MAC OK"});
    EXPECT_EQ(lastMacSent(), (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:1\n");
}

TEST_F(FactoryEndToEnd, aSerialModuleThatRefusesTheMacIsReportedAndTheNumberStays) {
    loadSerialModule(sim, kRefusingSerialModule);
    grid()->SetRow(1);
    main().bt_macClick();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main().engine().serialState() == velna::SerialState::ssIdle; }, 10000));
    ASSERT_EQ(sim.received(kSerialSetMac).size(), 1u);
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0].kind, Kind::Titled);
    EXPECT_EQ(boxes.entries()[0].title, "Tkv Set MAC");
    EXPECT_EQ(boxes.texts(), QStringList{"Set MAC Fail !!"});
    EXPECT_EQ(macFile(), "02:00:00:00:01:FF\n");
}

// Set HWID names no module: on the LAN every TRNW takes it. With two listed it is refused
// before anything is asked or sent.
TEST_F(FactoryEndToEnd, setHwidWithTwoTrnwModulesListedOnTheLanIsRefused) {
    scan(kTwoTrnw, 2);
    const QStringList texts = runOnRow(1, &TfmMain::SetHWID1Click);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(boxes.entries()[0].title, "HWID");
    EXPECT_TRUE(texts[0].contains("2 modules that take a hardware identifier"))
        << texts[0].toStdString();
    EXPECT_EQ(boxes.modalRuns().count("TfmPassword"), 0);
    EXPECT_EQ(boxes.modalRuns().count("TfmSetHWID"), 0);
    QTest::qWait(300);
    EXPECT_TRUE(sim.received(kSetHwid).empty());
    for (const auto& module : sim.dump())
        EXPECT_EQ(module.record.at(91), 0) << module.index;
}

// In "Internet" mode the identifier goes to the address the module was read at, and only an
// answer from there counts.
TEST_F(FactoryEndToEnd, overTheInternetSetHwidGoesToTheModuleReadAndHearsOnlyIt) {
    sim.setFixture(R"(
module
  layout extended
  model 100
  mac 00:1a:2b:3c:4d:41
  host FAR-TRNW
  fault late=300
)");
    // Bound to an address of its own, the module hears no broadcast.
    ASSERT_TRUE(sim.start({"--guard", "0BADF00D", "--bind", "127.0.0.2"})) << sim.error();
    createWindows();
    chooseInternetAt("127.0.0.2");
    main().bt_scanClick();
    ASSERT_EQ(main().moduleCount(), 1);
    boxes.clear();

    grid()->SetRow(1);
    main().SetHWID1Click();
    // Another host refuses before the module answers: it is not the module.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.3"), 0));
    const char refusal[] = {0x20, 0x00};
    stranger.writeDatagram(refusal, 2, QHostAddress("127.0.0.1"), main().udp1().LocalPort());
    EXPECT_EQ(waitForBoxes(1), QStringList{"Set HWID OK"});
    ASSERT_EQ(sim.received(kSetHwid).size(), 1u);
    EXPECT_EQ(sim.received(kSetHwid)[0].data.size(), 33u);
}

TEST_F(FactoryEndToEnd, setMacOnASortedListAddressesTheRowsModuleAndOnlySuccessAdvances) {
    scan(kPlant, 3);
    main().SortRowsByIp();

    // Row 1 is the third module found: it takes the running number.
    EXPECT_EQ(runOnRow(1, &TfmMain::bt_macClick), QStringList{"Set MAC OK"});
    EXPECT_EQ(boxes.entries()[0].title, "Tkv Set MAC");
    ASSERT_EQ(sim.received(kSetMac).size(), 1u);
    const Bytes sent = sim.received(kSetMac)[0].data;
    ASSERT_EQ(sent.size(), 17u);
    EXPECT_EQ(sent[0], 0x1D);
    EXPECT_EQ(slice(sent, 1, 4), kGuard);
    EXPECT_EQ(slice(sent, 5, 6), (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x03}));
    EXPECT_EQ(slice(sent, 11, 6), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(slice(sim.dump().at(2).record, 0, 6), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");

    // Refused and unanswered: the number stays for the next module.
    EXPECT_EQ(runOnRow(3, &TfmMain::bt_macClick), QStringList{"Set MAC Fail !!"});
    EXPECT_EQ(slice(sim.received(kSetMac).back().data, 5, 12),
              (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runOnRow(2, &TfmMain::bt_macClick), QStringList{"Set New MAC no Response"});
    EXPECT_EQ(boxes.entries()[0].title, "Tkv set MAC");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    EXPECT_EQ(slice(sim.received(kSetMac).back().data, 5, 6),
              (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x02}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");
    EXPECT_EQ(sim.received(kSetMac).size(), 3u);
}

// The way a production line works: Set MAC, Enter, next module. Enter takes the offered
// number and the running number moves on, so the next module is never offered the same MAC.
TEST_F(FactoryEndToEnd, enterInTheSetMacWindowGivesTheNumberAndAdvancesTheRunningNumber) {
    boxes.onModal("TfmSetMac", [](QDialog& dialog) {
        return WhileUp(
            dialog, [&] { QTest::keyClick(child<QLineEdit>(dialog, "ed_mac"), Qt::Key_Return); });
    });
    scan(kPlant, 3);
    main().SortRowsByIp();
    EXPECT_EQ(runOnRow(1, &TfmMain::bt_macClick), QStringList{"Set MAC OK"});
    ASSERT_EQ(sim.received(kSetMac).size(), 1u);
    EXPECT_EQ(slice(sim.received(kSetMac)[0].data, 11, 6),
              (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(slice(sim.dump().at(2).record, 0, 6), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");
}

TEST_F(FactoryEndToEnd, setHwidSendsTheDigitsToATrnwModuleAndRefusesAnotherModel) {
    scan(kHwidPlant, 2);
    EXPECT_EQ(runOnRow(1, &TfmMain::SetHWID1Click), QStringList{"Set HWID OK"});
    EXPECT_EQ(boxes.entries()[0].title, "HWID");
    ASSERT_EQ(sim.received(kSetHwid).size(), 1u);
    const Bytes sent = sim.received(kSetHwid)[0].data;
    const std::string digits = "123E4567e89b12d3a456426614174000";
    Bytes expected{0x1F};
    expected.insert(expected.end(), digits.begin(), digits.end());
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(slice(sim.dump().at(0).record, 91, 32), slice(expected, 1, 32));

    EXPECT_EQ(runOnRow(2, &TfmMain::SetHWID1Click), QStringList{"Not support!"});
    EXPECT_EQ(boxes.entries()[0].kind, Kind::Titled);
    EXPECT_EQ(boxes.entries()[0].title, "HWID");
    QTest::qWait(300);
    EXPECT_EQ(sim.received(kSetHwid).size(), 1u);
}

TEST_F(FactoryEndToEnd, overRs232SetMacIsOneChecksummedFrameAndSetHwidSendsNothing) {
    loadSerialModule(sim, kSerialModule);

    grid()->SetRow(1);
    main().bt_macClick();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main().engine().serialState() == velna::SerialState::ssIdle; }, 10000));
    ASSERT_EQ(sim.received(kSerialSetMac).size(), 1u);
    EXPECT_EQ(sim.received(kSerialSetMac)[0].data,
              (Bytes{0x0D, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xF1}));
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();

    const std::size_t heard = sim.log().size();
    main().SetHWID1Click();
    EXPECT_EQ(boxes.modalRuns().count("TfmSetHWID"), 1);
    QTest::qWait(500);
    EXPECT_EQ(sim.log().size(), heard);
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
}

// --- What the module took is what the list holds --------------------------------------------

class FactoryThenEdit : public FactoryEndToEnd {
protected:
    // Opens list row `row` (no password asked) and presses OK at once; returns what the
    // hardware identifier field showed.
    QString openAndOk(int row) {
        QString hwid;
        boxes.onModal("TfmProperty", [&](QDialog& dialog) {
            return WhileUp(dialog, [&] {
                hwid = child<QLineEdit>(dialog, "ed_hwid")->text();
                QTest::mouseClick(child<QPushButton>(dialog, "btOk"), Qt::LeftButton);
            });
        });
        const std::size_t writes = sim.received(0x0B).size();
        boxes.clear();
        grid()->SetRow(row);
        main().grid1DblClick();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return main().engine().udpState() == velna::UdpState::usIdle; }, 20000));
        EXPECT_TRUE(sim.waitForLog(
            [&](const velna::sim::LogEntry&) { return sim.received(0x0B).size() > writes; }, 10s));
        return hwid;
    }
};

TEST_F(FactoryThenEdit, anIdentifierSetIsShownAndWrittenBackByTheNextEdit) {
    scan(kHwidPlant, 2);
    ASSERT_EQ(runOnRow(1, &TfmMain::SetHWID1Click), QStringList{"Set HWID OK"});
    const std::string digits = "123E4567e89b12d3a456426614174000";

    EXPECT_EQ(openAndOk(1), QString::fromStdString(digits));
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    const auto held = slice(sim.dump().at(0).record, 91, 33);
    EXPECT_EQ(std::string(held.begin(), held.end() - 1), digits);
    EXPECT_EQ(held.back(), 0);
}

TEST_F(FactoryThenEdit, aMacSetIsListedAndTheNextEditReachesTheModuleUnderIt) {
    scan(kLine, 3);
    ASSERT_EQ(runOnRow(1, &TfmMain::bt_macClick), QStringList{"Set MAC OK"});
    EXPECT_EQ(grid()->Cells(1, 1), "02:00:00:00:01:ff");

    openAndOk(1);
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    const auto write = sim.received(0x0B).back().data;
    EXPECT_EQ(slice(write, 11, 6), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(slice(sim.dump().at(0).record, 0, 6), (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF}));
}

// "Internet" at 255.255.255.255, which every module on the line answers, as on the LAN.
class BroadcastRead : public FactoryEndToEnd {
protected:
    void readAtBroadcast(const char* plant, int modules) {
        sim.setFixture(plant);
        ASSERT_TRUE(sim.start({"--guard", "0BADF00D", "--own-address"})) << sim.error();
        createWindows();
        chooseInternetAt("255.255.255.255");
        main().bt_scanClick();
        // Whoever answers after the first is listed too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return main().moduleCount() == modules; }, 10000));
        QTest::qWait(300);
        ASSERT_EQ(main().moduleCount(), modules);
        boxes.clear();
    }
};

TEST_F(BroadcastRead, setMacHearsTheModuleFromItsOwnAddressAndTheNumberAdvances) {
    readAtBroadcast(R"(
module
  mac 00:1a:2b:3c:4d:71
  ip 127.0.0.71
  host ONE
)",
                    1);
    EXPECT_EQ(runOnRow(1, &TfmMain::bt_macClick), QStringList{"Set MAC OK"});
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");
    EXPECT_EQ(runOnRow(1, &TfmMain::bt_macClick), QStringList{"Set MAC OK"});
    EXPECT_EQ(offered, "2:0:0:0:2:0");
    EXPECT_EQ(macFile(), "2:0:0:0:2:1\n");
    const auto commands = sim.received(kSetMac);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(slice(commands[1].data, 5, 6), slice(commands[0].data, 11, 6));
    EXPECT_NE(slice(commands[1].data, 11, 6), slice(commands[0].data, 11, 6));
    EXPECT_EQ(slice(sim.dump().at(0).record, 0, 6), (Bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00}));
}

TEST_F(BroadcastRead, setHwidReachesTheOneTrnwModuleListedAndHearsIt) {
    readAtBroadcast(R"(
module
  layout extended
  model 100
  mac 00:1a:2b:3c:4d:72
  ip 127.0.0.72
  host TRNW
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:73
  ip 127.0.0.73
  host TRN
)",
                    2);
    const int trnw = main().moduleTable().moduleRecords[0].modelCode() == 100 ? 1 : 2;
    EXPECT_EQ(runOnRow(trnw, &TfmMain::SetHWID1Click), QStringList{"Set HWID OK"});
}

TEST_F(BroadcastRead, setHwidWithTwoTrnwModulesOnTheLineIsRefused) {
    readAtBroadcast(R"(
module
  layout extended
  model 100
  mac 00:1a:2b:3c:4d:74
  ip 127.0.0.74
  host TRNW-1
module
  layout extended
  model 104
  mac 00:1a:2b:3c:4d:75
  ip 127.0.0.75
  host TRNW-2
)",
                    2);
    const QStringList texts = runOnRow(1, &TfmMain::SetHWID1Click);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("2 modules that take a hardware identifier"))
        << texts[0].toStdString();
    QTest::qWait(300);
    EXPECT_TRUE(sim.received(kSetHwid).empty());
    for (const auto& module : sim.dump())
        EXPECT_EQ(module.record.at(91), 0) << module.index;
}

} // namespace
