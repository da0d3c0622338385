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
#include "platform/datagram_socket.h"
#include "platform/settings.h"
#include "sim_process.h"

#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUdpSocket>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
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

// Bytes of a record put over others at an offset: what a write changes.
struct Patch {
    std::size_t offset;
    Bytes bytes;
};

Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t length) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

enum class Medium { Lan, Internet, Rs232 };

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

    // The windows, and the module at 127.0.0.1 read over "Internet"; the boxes are cleared.
    void loadOverInternet() {
        createWindows();
        chooseInternetAt("127.0.0.1");
        main().bt_scanClick();
        ASSERT_EQ(main().moduleCount(), 1);
        boxes.clear();
    }

    TfmProperty& property() { return *windows->fmProperty; }

    // Opens list row `row` as a double click does: types `password` when it is asked for,
    // then sets the host name in the dialog and presses OK. Returns what "Current Password:"
    // showed.
    QString editHostName(int row, const char* password, const char* hostName) {
        return openAndAct(row, password, [&] {
            child<QLineEdit>(property(), "ed_host")->setText(QString::fromLatin1(hostName));
            QTest::mouseClick(child<QPushButton>(property(), "btOk"), Qt::LeftButton);
        });
    }
    // The same with what the user does in the dialog while it is up.
    QString openAndAct(int row, const char* password, const std::function<void()>& act) {
        QString status;
        boxes.onModal("TfmProperty", [&](QDialog& dialog) {
            return WhileUp(dialog, [&] {
                status = textOf(property(), "st_status");
                act();
            });
        });
        typePassword(password);
        grid()->SetRow(row);
        main().grid1DblClick();
        return status;
    }
    // What the user types when the password window comes up (nullptr: it must not).
    void typePassword(const char* password) {
        boxes.onModal("TfmPassword", [this, password](QDialog& window) {
            EXPECT_NE(password, nullptr) << "the password was asked for";
            return WhileUp(window, [&] {
                QTest::keyClicks(child<QLineEdit>(window, "ed_pass"),
                                 QString::fromLatin1(password ? password : ""));
                QTest::mouseClick(child<QPushButton>(window, "BitBtn1"), Qt::LeftButton);
            });
        });
    }
    // The write's own time-outs are short; the bound here only keeps a hung test from waiting
    // for ever, and is wide enough for a heavily loaded machine.
    bool writeEnded(std::chrono::milliseconds timeout = 20s) {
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
    // The record bytes that the edit changes in the module, over what it held before: the
    // host name, and what the dialog sets on its own.
    std::vector<Patch> changed;
};

TEST_F(WriteEndToEnd, eachLayoutGetsItsLengthWithBothPasswordsInvertedAndKeepsTheEdit) {
    scanPlant();
    const auto before = sim.dump();
    ASSERT_EQ(before.size(), 5u);
    // Besides the name, the dialog stores the Modbus mode flag (0x08) of a module in mode 0,
    // and the newest model's callback port 5700 where the module held none.
    const WriteCase cases[] = {
        {1, "abc", "EDIT-B", 261, 11 + 52, {{18, Text("EDIT-B")}, {60, {0x08}}}},
        {2, "secret12", "EDIT-O", 357, 11 + 58, {{24, Text("EDIT-O")}, {66, {0x08}}}},
        {3,
         "Pw",
         "EDIT-N",
         549,
         11 + 58,
         {{24, Text("EDIT-N")}, {66, {0x08}}, {466, {0x16, 0x44}}}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.hostName);
        const std::size_t writesBefore = sim.received(kWriteConfig).size();
        const QString status = editHostName(c.row, c.password, c.hostName);
        EXPECT_EQ(status, QString(static_cast<qsizetype>(std::strlen(c.password)), 'x'));
        ASSERT_TRUE(writeEnded());
        ASSERT_TRUE(sim.waitForLog(
            [&](const LogEntry&) { return sim.received(kWriteConfig).size() > writesBefore; },
            10s));
        const LogEntry write = sim.received(kWriteConfig).back();
        ASSERT_EQ(write.data.size(), c.length);
        EXPECT_EQ(slice(write.data, 3, 8), inverted(c.password)) << "old password";
        EXPECT_EQ(slice(write.data, c.passwordOffset, 8), inverted(c.password))
            << "record password";

        // The module acknowledged (it checks the old password) and holds its record as before
        // with the edit: the rest of what it holds came back unchanged.
        const std::size_t index = static_cast<std::size_t>(c.row - 1);
        const auto modules = sim.dump();
        ASSERT_GT(modules.size(), index);
        Bytes expected(before[index].record.begin(), before[index].record.end());
        for (const Patch& patch : c.changed)
            std::copy(patch.bytes.begin(), patch.bytes.end(),
                      expected.begin() + static_cast<std::ptrdiff_t>(patch.offset));
        const Bytes held(modules[index].record.begin(), modules[index].record.end());
        for (std::size_t k = 0; k < held.size(); ++k)
            EXPECT_EQ(held[k], expected[k]) << "record byte " << k;
        EXPECT_EQ(grid()->Cells(0, c.row),
                  QStringLiteral("192.168.1.1%1 <%2>").arg(index).arg(c.hostName));
    }
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_FALSE(windows->fmUpdateMsg->isVisible());
}

TEST_F(WriteEndToEnd, aWrongPasswordOpensNothingAndSendsNothing) {
    scanPlant();
    const qsizetype runsBefore = boxes.modalRuns().size();
    typePassword("ABC");
    grid()->SetRow(1);
    main().grid1DblClick();
    EXPECT_EQ(boxes.modalRuns().mid(runsBefore), QStringList{"TfmPassword"});
    EXPECT_EQ(boxes.texts(), QStringList{"Wrong Password !!"});
    EXPECT_NE(main().engine().udpState(), velna::UdpState::usWriting);
    QTest::qWait(300);
    EXPECT_TRUE(sim.received(kWriteConfig).empty());
}

// A refused write leaves the module as it was, so the list and the table show what it holds;
// an unanswered one may have reached it, and the edit stays.
TEST_F(WriteEndToEnd, aRefusedWriteIsReportedAndUndoneAndAnUnansweredOneKeepsTheEdit) {
    scanPlant();
    const velna::ModuleRecord before = main().moduleTable().moduleRecords[3];
    editHostName(4, nullptr, "EDIT-R");
    ASSERT_TRUE(writeEnded());
    EXPECT_EQ(boxes.texts(), QStringList{"Invalid Write !!"});
    EXPECT_EQ(grid()->Cells(0, 4), QStringLiteral("192.168.1.13 <REFUSES>"));
    EXPECT_EQ(main().moduleTable().moduleRecords[3], before);

    // The unanswered write is sent once and fails on its one-second time-out, never sooner.
    boxes.clear();
    const std::size_t writesBefore = sim.received(kWriteConfig).size();
    const auto started = std::chrono::steady_clock::now();
    editHostName(5, nullptr, "EDIT-S");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.entries().isEmpty(); }, 20000));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(boxes.texts(), QStringList{"Write fail !!"});
    EXPECT_GE(waited, 900ms);
    EXPECT_EQ(sim.received(kWriteConfig).size(), writesBefore + 1);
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
    chooseInternetAt("127.0.0.1");
    child<QLineEdit>(main(), "edPortNo")->setText("5000");
    main().bt_scanClick(); // returns when the reply has ended the read
    ASSERT_EQ(main().moduleCount(), 1);
    boxes.clear();
    // Another address typed since, with no read: the module listed is still the one written
    // (this namespace has no route to the address typed).
    child<QLineEdit>(main(), "ed_ip")->setText("192.0.2.1");
    main().ed_ipExit();

    editHostName(1, "abc", "EDIT-I");
    ASSERT_TRUE(writeEnded());
    ASSERT_EQ(sim.received(kWriteConfig).size(), 1u);
    EXPECT_EQ(sim.received(kWriteConfig)[0].data.size(), 261u);
    EXPECT_TRUE(readPort.received(kWriteConfig).empty());
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(sim.dump().at(0).record[18], 'E');

    // Nobody on port 111 any more: the repeats run out after three ticks of 500 ms, never
    // sooner.
    sim.stop();
    boxes.clear();
    const auto started = std::chrono::steady_clock::now();
    editHostName(1, "abc", "EDIT-J");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.entries().isEmpty(); }, 20000));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(boxes.texts(), QStringList{"Updated Failed !!"});
    EXPECT_GE(waited, 1400ms);
    EXPECT_EQ(grid()->Cells(0, 1), QStringLiteral("127.0.0.1 <EDIT-J>"));
}

TEST_F(WriteEndToEnd, anInternetWriteEndsOnlyOnTheAcknowledgementOfTheAddressWritten) {
    // The module takes no write; a stray sender at another address acknowledges it, unasked.
    sim.setFixture(std::string(kOneModule) + "  fault silent-to=0b\n");
    ASSERT_TRUE(sim.start({"--bind", "127.0.0.1"})) << sim.error();
    loadOverInternet();

    editHostName(1, "abc", "EDIT-I");
    ASSERT_TRUE(windows->fmUpdateMsg->isVisible());
    QUdpSocket stray;
    ASSERT_TRUE(stray.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    const QByteArray accepted("\x0c\x01", 2);
    ASSERT_EQ(stray.writeDatagram(accepted, QHostAddress::LocalHost, main().udp1().LocalPort()),
              accepted.size());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows->fmUpdateMsg->isVisible(); }, 20000));
    EXPECT_EQ(boxes.texts(), QStringList{"Updated Failed !!"});
    EXPECT_EQ(sim.received(kWriteConfig).size(), 3u);
}

// A write the module refuses is reported over every medium, and the list and the table go back
// to what the module holds.
struct RefusingMedium {
    const char* name;
    Medium medium;
    const char* fixture;
    const char* password; // asked for, or nullptr
    const char* rowBefore;
};

void PrintTo(const RefusingMedium& c, std::ostream* out) {
    *out << c.name;
}

class RefusedWrite : public WriteEndToEnd, public ::testing::WithParamInterface<RefusingMedium> {};

TEST_P(RefusedWrite, isReportedAndTheListAndTableKeepWhatTheModuleHolds) {
    const RefusingMedium& c = GetParam();
    const std::string fixture = std::string(c.fixture) + "  fault refuse-write\n";
    if (c.medium == Medium::Rs232) {
        loadSerialModule(sim, fixture.c_str());
    } else {
        sim.setFixture(fixture);
        ASSERT_TRUE(sim.start()) << sim.error();
        loadOverInternet();
    }
    const velna::ModuleRecord before = main().moduleTable().moduleRecords[0];

    editHostName(1, c.password, "EDIT-R");
    ASSERT_TRUE(windows->fmUpdateMsg->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows->fmUpdateMsg->isVisible(); }, 20000));
    EXPECT_EQ(boxes.texts(), QStringList{"Invalid Write !!"});
    EXPECT_EQ(sim.received(kWriteConfig).size(), 1u);
    EXPECT_EQ(grid()->Cells(0, 1), QString::fromLatin1(c.rowBefore));
    EXPECT_EQ(main().moduleTable().moduleRecords[0], before);
    EXPECT_EQ(main().moduleCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(InternetAndRs232, RefusedWrite,
                         ::testing::Values(RefusingMedium{"Internet", Medium::Internet, kOneModule,
                                                          "abc", "127.0.0.1 <ONE>"},
                                           RefusingMedium{"Rs232", Medium::Rs232, kSerialModule,
                                                          nullptr, "192.168.5.7 <LKRG>"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteEndToEnd, anRs232WriteIsOneFrameWithItsChecksumAndAsksNoPassword) {
    loadSerialModule(sim, kSerialModule);

    const QString status = editHostName(1, nullptr, "EDIT-S");
    EXPECT_EQ(status, "xx");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main().engine().serialState() == velna::SerialState::ssIdle; }, 20000));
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

// Changing the password and writing, over each medium: the write carries the password the
// module has as the old one and the new one in the record, the module (which refuses any other
// old password) takes it, and from then on only the new password opens it; removing it
// likewise. Over RS232 no password is asked, and the write still carries the right old one.

const char* const kLanPasswordModule = R"(
module
  layout extended
  model 100
  ext-version 50
  mac 00:1a:2b:3c:4d:21
  ip 192.168.1.21
  host LANPW
  password old1pw
  fault check-password
)";

struct PasswordMedium {
    const char* name;
    Medium medium;
    const char* fixture;
    const char* oldPassword;
    std::size_t length;         // of the write
    std::size_t passwordOffset; // of the record's password in the write
    std::size_t heldOffset;     // of the password in the record the module holds
};

void PrintTo(const PasswordMedium& c, std::ostream* out) {
    *out << c.name;
}

const PasswordMedium kPasswordMedia[] = {
    {"Lan", Medium::Lan, kLanPasswordModule, "old1pw", 549, 11 + 58, 58},
    {"Internet", Medium::Internet, kOneModule, "abc", 261, 11 + 52, 52},
    {"Rs232", Medium::Rs232, kSerialModule, "pw", 262, 11 + 52, 52},
};

// The 8 password bytes as the module keeps them: the characters, zero-padded.
Bytes held(const std::string& password) {
    Bytes out(8, 0x00);
    std::copy(password.begin(), password.end(), out.begin());
    return out;
}

class PasswordWrite : public WriteEndToEnd, public ::testing::WithParamInterface<PasswordMedium> {
protected:
    bool serial() const { return GetParam().medium == Medium::Rs232; }

    void firstRead() {
        const PasswordMedium& c = GetParam();
        if (serial()) {
            loadSerialModule(sim, c.fixture);
            return;
        }
        sim.setFixture(c.fixture);
        ASSERT_TRUE(sim.start()) << sim.error();
        createWindows();
        if (c.medium == Medium::Internet) {
            chooseInternetAt("127.0.0.1");
        }
        readAgain();
    }
    // The module as it reports itself now, over the same medium.
    void readAgain() {
        main().bt_scanClick();
        ASSERT_EQ(main().moduleCount(), 1);
        boxes.clear();
    }
    // The password the user types when asked: over RS232 nothing is asked.
    const char* asked(const char* password) const { return serial() ? nullptr : password; }

    void onPasswordPage() {
        child<QTabWidget>(property(), "pc1")
            ->setCurrentWidget(child<QWidget>(property(), "tab_password"));
    }
    void changePassword(const char* password) {
        onPasswordPage();
        child<QLineEdit>(property(), "ed_npwd")->setText(QString::fromLatin1(password));
        child<QLineEdit>(property(), "ed_cfpwd")->setText(QString::fromLatin1(password));
        QTest::mouseClick(child<QPushButton>(property(), "bt_verify"), Qt::LeftButton);
    }
    void removePassword() {
        onPasswordPage();
        QTest::mouseClick(child<QPushButton>(property(), "Button1"), Qt::LeftButton);
    }
    void ok() { QTest::mouseClick(child<QPushButton>(property(), "btOk"), Qt::LeftButton); }

    // The write that the edit just sent (the one after `writesBefore`): it carries `oldPassword`
    // and `newPassword` inverted, the module acknowledged it with no message but the page's and
    // holds `newPassword`. The event loop runs first: the serial port sends from it.
    void expectWritten(std::size_t writesBefore, const std::string& oldPassword,
                       const std::string& newPassword, const QStringList& pageMessages) {
        const PasswordMedium& c = GetParam();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return main().engine().udpState() == velna::UdpState::usIdle &&
                       main().engine().serialState() == velna::SerialState::ssIdle;
            },
            20000));
        ASSERT_TRUE(sim.waitForLog(
            [&](const LogEntry&) { return sim.received(kWriteConfig).size() > writesBefore; },
            10s));
        const std::vector<LogEntry> writes = sim.received(kWriteConfig);
        ASSERT_EQ(writes.size(), writesBefore + 1);
        const Bytes& write = writes.back().data;
        ASSERT_EQ(write.size(), c.length);
        EXPECT_EQ(slice(write, 3, 8), inverted(oldPassword)) << "old password";
        EXPECT_EQ(slice(write, c.passwordOffset, 8), inverted(newPassword)) << "new password";
        EXPECT_EQ(boxes.texts(), pageMessages);
        const auto modules = sim.dump();
        ASSERT_EQ(modules.size(), 1u);
        const Bytes holds(modules[0].record.begin(), modules[0].record.end());
        EXPECT_EQ(slice(holds, c.heldOffset, 8), held(newPassword));
        boxes.clear();
    }
};

TEST_P(PasswordWrite, aChangedPasswordReachesTheModuleAndOnlyItOpensTheModuleAfterwards) {
    const PasswordMedium& c = GetParam();
    const std::string oldPassword = c.oldPassword;
    const std::string newPassword = "N3w-pw!x"; // all eight bytes, no terminator
    firstRead();

    QString status = openAndAct(1, asked(c.oldPassword), [&] {
        changePassword(newPassword.c_str());
        ok();
    });
    EXPECT_EQ(status, QString(static_cast<qsizetype>(oldPassword.size()), 'x'));
    expectWritten(0, oldPassword, newPassword, {"Password Set OK !"});

    readAgain();
    if (!serial()) {
        const qsizetype runsBefore = boxes.modalRuns().size();
        typePassword(c.oldPassword);
        grid()->SetRow(1);
        main().grid1DblClick();
        EXPECT_EQ(boxes.modalRuns().mid(runsBefore), QStringList{"TfmPassword"});
        EXPECT_EQ(boxes.texts(), QStringList{"Wrong Password !!"});
        boxes.clear();
    }
    status = openAndAct(1, asked(newPassword.c_str()), [&] {
        removePassword();
        ok();
    });
    EXPECT_EQ(status, "xxxxxxxx");
    expectWritten(1, newPassword, "", {"Password has been removed !"});

    // No password now: nothing is asked, and the write carries none as the old one.
    readAgain();
    status = openAndAct(1, nullptr, [&] { ok(); });
    EXPECT_EQ(status, "No Password");
    expectWritten(2, "", "", {});
}

INSTANTIATE_TEST_SUITE_P(EveryMedium, PasswordWrite, ::testing::ValuesIn(kPasswordMedia),
                         [](const auto& info) { return std::string(info.param.name); });

// The edits that end before the write send nothing, and the list row shows the module as it
// was, whatever the user did on the pages first: the dialog cancelled, the password question
// closed, and a store that refuses a field the dialog ended with.
TEST_F(WriteEndToEnd, anEditThatEndsBeforeTheWriteSendsNothingAndLeavesTheModuleAsItWas) {
    sim.setFixture(kLanPasswordModule);
    ASSERT_TRUE(sim.start()) << sim.error();
    createWindows();
    main().bt_scanClick();
    ASSERT_EQ(main().moduleCount(), 1);
    const velna::ModuleRecord before = main().moduleTable().moduleRecords[0];
    // A redraw writes the first cell without the trailing blank of the scan's.
    const auto rowTexts = [this] {
        QStringList cells;
        for (int col = 0; col < grid()->ColCount(); ++col)
            cells << grid()->Cells(col, 1).trimmed();
        return cells;
    };
    const QStringList rowBefore = rowTexts();
    ASSERT_EQ(rowBefore.value(0), "192.168.1.21 <LANPW>");
    ASSERT_EQ(rowBefore.value(1), "00:1a:2b:3c:4d:21");
    const auto changeOnThePage = [this] {
        child<QTabWidget>(property(), "pc1")
            ->setCurrentWidget(child<QWidget>(property(), "tab_password"));
        child<QLineEdit>(property(), "ed_npwd")->setText("zzz");
        child<QLineEdit>(property(), "ed_cfpwd")->setText("zzz");
        QTest::mouseClick(child<QPushButton>(property(), "bt_verify"), Qt::LeftButton);
        child<QLineEdit>(property(), "ed_host")->setText("EDITED");
    };

    struct Path {
        const char* name;
        std::function<void()> run;
        QStringList messages;
    };
    const Path paths[] = {
        {"Cancel",
         [&] {
             openAndAct(1, "old1pw", [&] {
                 changeOnThePage();
                 QTest::mouseClick(child<QPushButton>(property(), "btCancel"), Qt::LeftButton);
             });
         },
         {"Password Set OK !"}},
        {"the password window closed",
         [&] {
             boxes.onModal("TfmPassword", [](QDialog& window) { return WhileUp(window, [] {}); });
             boxes.onModal("TfmProperty", [](QDialog&) {
                 ADD_FAILURE() << "the dialog was shown";
                 return int(QDialog::Accepted);
             });
             grid()->SetRow(1);
             main().grid1DblClick();
         },
         {}},
        // OK's own check keeps the dialog open on such a field; the store checks again when the
        // dialog ends with OK all the same.
        {"a store refused",
         [&] {
             openAndAct(1, "old1pw", [&] {
                 changeOnThePage();
                 child<QLineEdit>(property(), "ed_alias_port")->setText("5x");
                 property().accept();
             });
         },
         {"Password Set OK !", "'5x' is not a valid integer value"}},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        boxes.clear();
        path.run();
        EXPECT_EQ(boxes.texts(), path.messages);
        QTest::qWait(300);
        EXPECT_TRUE(sim.received(kWriteConfig).empty());
        EXPECT_NE(main().engine().udpState(), velna::UdpState::usWriting);
        EXPECT_FALSE(windows->fmUpdateMsg->isVisible());
        EXPECT_EQ(main().moduleTable().moduleRecords[0], before);
        EXPECT_EQ(rowTexts(), rowBefore);
    }

    // The module still opens with its own password, and a write carries it.
    boxes.clear();
    editHostName(1, "old1pw", "LANPW");
    ASSERT_TRUE(writeEnded());
    ASSERT_EQ(sim.received(kWriteConfig).size(), 1u);
    EXPECT_EQ(slice(sim.received(kWriteConfig)[0].data, 3, 8), inverted("old1pw"));
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join('|').toStdString();
}

// Module A answers its write only after B's write has gone out (a slow module whose answer
// crosses the next command), with `answer` as its result; B takes no write. Each answers from
// the address its record lists.
std::string SlowAndSilent(const char* answer) {
    return std::string(R"(
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:61
  ip 127.0.0.61
  host SLOW-A
  fault held-to=0b
)") + (*answer ? std::string("  fault ") + answer + "\n" : std::string()) +
           R"(module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:62
  ip 127.0.0.62
  host SILENT-B
  fault silent-to=0b
)";
}

struct LateAnswerCase {
    const char* name;
    const char* answer; // A's fault that gives its answer
};

void PrintTo(const LateAnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class LateAnswerOfAnotherModule : public WriteEndToEnd,
                                  public ::testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswerOfAnotherModule, neverEndsTheWriteOfTheModuleWrittenNext) {
    sim.setFixture(SlowAndSilent(GetParam().answer));
    ASSERT_TRUE(sim.start({"--own-address"})) << sim.error();
    createWindows();
    main().bt_scanClick();
    ASSERT_EQ(main().moduleCount(), 2);
    boxes.clear();

    editHostName(1, nullptr, "EDIT-A");
    ASSERT_TRUE(writeEnded());
    EXPECT_EQ(boxes.texts(), QStringList{"Write fail !!"});
    boxes.clear();

    // B's write goes out, A's late answer comes while it waits, and B never answers.
    editHostName(2, nullptr, "EDIT-B");
    ASSERT_TRUE(writeEnded());
    ASSERT_TRUE(sim.waitForLog(
        [](const LogEntry& e) { return e.kind == "TX" && !e.data.empty() && e.data[0] == 0x0C; },
        10s));
    EXPECT_EQ(sim.received(kWriteConfig).size(), 2u);
    EXPECT_EQ(boxes.texts(), QStringList{"Write fail !!"});
    EXPECT_EQ(grid()->Cells(0, 2), QStringLiteral("127.0.0.62 <EDIT-B>"));
    EXPECT_EQ(std::string(main().moduleTable().moduleRecords[1].hostName()), "EDIT-B");
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LateAnswerOfAnotherModule,
                         ::testing::Values(LateAnswerCase{"aSuccess", ""},
                                           LateAnswerCase{"aRefusal", "refuse-write"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
