// The main road end to end: scan the simulated plant, open a module with its password, edit
// it in the properties dialog, OK, and the module holds the new configuration. The windows are
// the real ones, offscreen, over real datagrams on the namespace's loopback; the bytes that
// are expected on the wire are written out here by hand.
#include "app/properties/u_Password.h"
#include "app/properties/u_Property.h"
#include "app/scan/u_UpdateMsg.h"
#include "app/scan/u_main.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"
#include "e2e_windows.h"
#include "platform/settings.h"
#include "sim_process.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;
using velna::sim::LogEntry;
using velna::sim::SimProcess;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kWriteConfig = 0x0B; // first byte of the write command

// Each module refuses a write whose old password is not its own.
const char* const kPlant = R"(
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:01
  ip 192.168.1.10
  host BASIC
  password abc
  fault check-password
module
  layout extended
  model 60
  ext-version 11
  mac 00:1a:2b:3c:4d:02
  ip 192.168.1.11
  host OLDEXT
  password secret12
  fault check-password
module
  layout extended
  model 100
  ext-version 50
  mac 00:1a:2b:3c:4d:03
  ip 192.168.1.12
  host NEWGEN
  password Pw
  fault check-password
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:04
  ip 192.168.1.13
  host REFUSES
  fault refuse-write
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:05
  ip 192.168.1.14
  host SILENT
  fault silent-to=0b
)";

const char* const kOneModule = R"(
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:01
  ip 127.0.0.1
  host ONE
  password abc
  fault check-password
)";

const char* const kSerialModule = R"(
module
  layout basic
  carrier serial
  model 12
  mac 00:1a:2b:3c:4d:99
  ip 192.168.5.7
  host LKRG
  password pw
  fault check-password
)";

// The 8 password bytes as the write carries them: each bit-inverted, zero padding as 0xFF.
Bytes inverted(const std::string& password) {
    Bytes out(8, 0xFF);
    for (std::size_t i = 0; i < password.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(~static_cast<std::uint8_t>(password[i]));
    }
    return out;
}

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

class WriteEndToEnd : public EndToEndWindows {
protected:
    // The plant of five modules, scanned over the LAN.
    void scanPlant() {
        sim.setFixture(kPlant);
        ASSERT_TRUE(sim.start()) << sim.error();
        createWindows();
        main().bt_scanClick(); // returns when the scan window has closed, after 8 s
        ASSERT_EQ(main().moduleCount(), 5);
        boxes.clear();
    }

    TfmProperty& property() { return *windows->fmProperty; }

    // Opens list row `row` as a double click does: types `password` when it is asked for,
    // then sets the host name in the dialog and presses OK. Returns what "Current Password:"
    // showed.
    QString editHostName(int row, const char* password, const char* hostName) {
        QString status;
        boxes.onModal("TfmProperty", [&](QDialog& dialog) {
            status = textOf(property(), "st_status");
            child<QLineEdit>(property(), "ed_host")->setText(QString::fromLatin1(hostName));
            dialog.setResult(QDialog::Rejected);
            QTest::mouseClick(child<QPushButton>(property(), "btOk"), Qt::LeftButton);
            return dialog.result();
        });
        if (password != nullptr) {
            QTimer::singleShot(0, windows->fmPassword.get(), [&] {
                QTest::keyClicks(child<QLineEdit>(*windows->fmPassword, "ed_pass"),
                                 QString::fromLatin1(password));
                QTest::mouseClick(child<QPushButton>(*windows->fmPassword, "BitBtn1"),
                                  Qt::LeftButton);
            });
        }
        grid()->SetRow(row);
        main().grid1DblClick();
        return status;
    }
    bool writeEnded(std::chrono::milliseconds timeout) {
        return QTest::qWaitFor(
            [&] { return main().engine().udpState() == velna::UdpState::usIdle; },
            static_cast<int>(timeout.count()));
    }

    SimProcess sim{MODULE_SIM_PATH};
};

struct WriteCase {
    int row;
    const char* password;
    const char* hostName;
    std::size_t length;         // of the write datagram
    std::size_t passwordOffset; // of the record's password in the datagram
    std::size_t compared;       // record bytes the module takes over
};

TEST_F(WriteEndToEnd, eachLayoutGetsItsLengthWithBothPasswordsInvertedAndKeepsTheEdit) {
    scanPlant();
    const WriteCase cases[] = {
        {1, "abc", "EDIT-B", 261, 11 + 52, 250},
        {2, "secret12", "EDIT-O", 357, 11 + 58, 346},
        {3, "Pw", "EDIT-N", 549, 11 + 58, 538},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.hostName);
        const std::size_t writesBefore = sim.received(kWriteConfig).size();
        const QString status = editHostName(c.row, c.password, c.hostName);
        EXPECT_EQ(status, QString(static_cast<qsizetype>(std::strlen(c.password)), 'x'));
        ASSERT_TRUE(writeEnded(3s));
        ASSERT_TRUE(sim.waitForLog(
            [&](const LogEntry&) { return sim.received(kWriteConfig).size() > writesBefore; }, 2s));
        const LogEntry write = sim.received(kWriteConfig).back();
        ASSERT_EQ(write.data.size(), c.length);
        EXPECT_EQ(slice(write.data, 3, 8), inverted(c.password)) << "old password";
        EXPECT_EQ(slice(write.data, c.passwordOffset, 8), inverted(c.password))
            << "record password";

        // The module acknowledged (it checks the old password) and holds what was stored.
        const int index = c.row - 1;
        const auto modules = sim.dump();
        ASSERT_GT(modules.size(), static_cast<std::size_t>(index));
        const velna::ModuleTable& table = main().moduleTable();
        Bytes stored;
        if (table.isExtended[index] == 1) {
            velna::ExtendedModuleRecord expected;
            table.CanonicalToExtended(index, expected);
            stored.assign(expected.bytes.begin(), expected.bytes.end());
        } else {
            const auto& basic = table.moduleRecords[index].bytes;
            stored.assign(basic.begin(), basic.end());
        }
        const Bytes held(modules[index].record.begin(), modules[index].record.end());
        EXPECT_EQ(slice(held, 0, c.compared), slice(stored, 0, c.compared));
        EXPECT_EQ(grid()->Cells(0, c.row),
                  QStringLiteral("192.168.1.1%1 <%2>").arg(index).arg(c.hostName));
    }
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_FALSE(windows->fmUpdateMsg->isVisible());
}

TEST_F(WriteEndToEnd, aWrongPasswordOpensNothingAndSendsNothing) {
    scanPlant();
    bool dialogShown = false;
    boxes.onModal("TfmProperty", [&](QDialog&) {
        dialogShown = true;
        return int(QDialog::Rejected);
    });
    QTimer::singleShot(0, windows->fmPassword.get(), [&] {
        QTest::keyClicks(child<QLineEdit>(*windows->fmPassword, "ed_pass"), "ABC");
        QTest::mouseClick(child<QPushButton>(*windows->fmPassword, "BitBtn1"), Qt::LeftButton);
    });
    grid()->SetRow(1);
    main().grid1DblClick();
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(boxes.texts(), QStringList{"Wrong Password !!"});
    QTest::qWait(300);
    EXPECT_TRUE(sim.received(kWriteConfig).empty());
}

TEST_F(WriteEndToEnd, aRefusedOrUnansweredWriteIsReportedAndTheEditStaysInTheList) {
    scanPlant();
    editHostName(4, nullptr, "EDIT-R");
    ASSERT_TRUE(writeEnded(3s));
    EXPECT_EQ(boxes.texts(), QStringList{"Invalid Write !!"});
    EXPECT_EQ(grid()->Cells(0, 4), QStringLiteral("192.168.1.13 <EDIT-R>"));

    boxes.clear();
    const auto started = std::chrono::steady_clock::now();
    editHostName(5, nullptr, "EDIT-S");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.entries().isEmpty(); }, 3000));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(boxes.texts(), QStringList{"Write fail !!"});
    EXPECT_GE(waited, 900ms);
    EXPECT_LE(waited, 2000ms);
    EXPECT_EQ(grid()->Cells(0, 5), QStringLiteral("192.168.1.14 <EDIT-S>"));
    EXPECT_EQ(std::string(main().moduleTable().moduleRecords[4].hostName()), "EDIT-S");
}

TEST_F(WriteEndToEnd, anInternetReadOnItsOwnPortIsWrittenBackToPort111) {
    // One module reached twice: on the port the user types for the read, and on 111.
    SimProcess readPort(MODULE_SIM_PATH);
    readPort.setFixture(kOneModule);
    ASSERT_TRUE(readPort.start({"--port", "5000"})) << readPort.error();
    sim.setFixture(kOneModule);
    ASSERT_TRUE(sim.start()) << sim.error();
    createWindows();
    QTest::mouseClick(child<QWidget>(main(), "rg_ch_internet"), Qt::LeftButton);
    child<QLineEdit>(main(), "ed_ip")->setText("127.0.0.1");
    main().ed_ipExit();
    child<QLineEdit>(main(), "edPortNo")->setText("5000");
    main().bt_scanClick(); // returns when the reply has ended the read
    ASSERT_EQ(main().moduleCount(), 1);
    boxes.clear();

    editHostName(1, "abc", "EDIT-I");
    ASSERT_TRUE(writeEnded(3s));
    ASSERT_EQ(sim.received(kWriteConfig).size(), 1u);
    EXPECT_EQ(sim.received(kWriteConfig)[0].data.size(), 261u);
    EXPECT_TRUE(readPort.received(kWriteConfig).empty());
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(sim.dump().at(0).record[18], 'E');

    // Nobody on port 111 any more: the repeats run out.
    sim.stop();
    boxes.clear();
    const auto started = std::chrono::steady_clock::now();
    editHostName(1, "abc", "EDIT-J");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.entries().isEmpty(); }, 5000));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(boxes.texts(), QStringList{"Updated Failed !!"});
    EXPECT_GE(waited, 1200ms);
    EXPECT_LE(waited, 3000ms);
    EXPECT_EQ(grid()->Cells(0, 1), QStringLiteral("127.0.0.1 <EDIT-J>"));
}

TEST_F(WriteEndToEnd, anRs232WriteIsOneFrameWithItsChecksumAndAsksNoPassword) {
    sim.setFixture(kSerialModule);
    ASSERT_TRUE(sim.start({"--serial", "--no-udp"})) << sim.error();
    velna::platform::Settings().writeString("serial/COM1", QString::fromStdString(sim.ptyPath()));
    createWindows();
    QTest::mouseClick(child<QWidget>(main(), "rg_ch_rs232"), Qt::LeftButton);
    main().bt_scanClick();
    ASSERT_EQ(main().moduleCount(), 1);
    boxes.clear();

    const QString status = editHostName(1, nullptr, "EDIT-S");
    EXPECT_EQ(status, "xx");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main().engine().serialState() == velna::SerialState::ssIdle; }, 3000));
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    ASSERT_EQ(sim.received(kWriteConfig).size(), 1u);
    const Bytes frame = sim.received(kWriteConfig)[0].data;
    ASSERT_EQ(frame.size(), 262u);
    std::uint8_t sum = 0;
    for (std::uint8_t b : frame) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(slice(frame, 3, 8), inverted("pw"));
    EXPECT_EQ(slice(frame, 11 + 52, 8), inverted("pw"));
    EXPECT_EQ(sim.dump().at(0).record[18], 'E');
}

} // namespace
