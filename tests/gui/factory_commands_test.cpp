// "Set MAC" and "Set HWID" from the module list, through the windows the start-up creates,
// with the running number in "mac.ini" of a program folder of the test's own. The module's
// answers are handed to the engine as datagrams; the e2e tests meet a simulated module.
#include "app/factory/factory_commands.h"
#include "app/program/app_windows.h"
#include "app/scan/u_main.h"
#include "core/records/module_record.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"
#include "datagrid/tndatagrid.h"
#include "file_size_limit.h"
#include "gui_app.h"
#include "pipe_watchdog.h"
#include "platform/settings.h"
#include "recording_dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using velna::platform::RecordingDialogs;
using Kind = RecordingDialogs::Kind;
using Bytes = std::vector<std::uint8_t>;

// One module row for create: its IP and MAC address, model code and password, all copied into a
// ModuleRecord.
struct Module {
    std::array<std::uint8_t, 4> ip;
    std::array<std::uint8_t, 6> mac;
    std::uint8_t model;
    const char* password; // clear text; "" for none
};

// Starts the application's windows against a temporary program folder, with settings kept in a
// temporary config home. Every message box and modal window goes to the recording dialogs, where
// handlers registered by the helpers below play the user.
class FactoryCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(folder.isValid());
        // Points XDG_CONFIG_HOME at the test's own folder before any Settings object is made, both
        // here and in create.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // A guard of the test's own: the command must carry the setting, not a default.
        velna::platform::Settings().writeString(velna::platform::key::SetMacGuard, "0BADF00D");
        velna::platform::setDialogs(&boxes);
    }
    void TearDown() override {
        // The windows are destroyed first, while the recording dialogs are still installed.
        windows.reset();
        velna::platform::setDialogs(nullptr);
    }

    void writeFile(const char* name, const QByteArray& content) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray macFile() {
        QFile file(folder.filePath(QStringLiteral("mac.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    void create(const std::vector<Module>& modules) {
        const velna::platform::Settings settings;
        // The program folder is passed with a trailing slash; the tests show mac.ini being read
        // and written there.
        windows.emplace(CreateWindows(folder.path() + QLatin1Char('/'), settings));
        velna::ModuleTable& table = main().moduleTable();
        for (const Module& m : modules) {
            // Each module is appended after those already counted. Tests select grid row 1 for the
            // first module added and row 2 for the second.
            const int index = table.moduleCount;
            velna::ModuleRecord& record = table.moduleRecords[static_cast<std::size_t>(index)];
            record.setIpAddress(m.ip);
            record.setMacAddress(m.mac);
            record.setModelCode(m.model);
            // The password is copied byte by byte into eight zero-filled bytes, so an empty
            // password leaves all eight bytes zero.
            std::array<std::uint8_t, 8> password{};
            for (std::size_t i = 0; m.password[i] != '\0' && i < 8; ++i)
                password[i] = static_cast<std::uint8_t>(m.password[i]);
            record.setPassword(password);
            // The count is raised only after the record is filled, and then the grid gets its row.
            table.moduleCount = index + 1;
            main().AddModuleRow(record, index);
        }
    }
    // The main window; engine() returns the exchange engine it owns, which the tests drive by
    // hand.
    TfmMain& main() { return *windows->fmMain; }
    velna::ExchangeEngine& engine() { return main().engine(); }
    QAction* action(const char* name) { return child<QAction>(main(), name); }
    // Selecting a row in grid1 picks the module that the menu commands act on.
    void selectRow(int row) { child<TNDataGrid>(main(), "grid1")->SetRow(row); }

    // While the password window is up the user types `password` and presses OK.
    void typePassword(const char* password) {
        // The password window is never shown: its field is filled and Accepted is returned, as if
        // OK were pressed.
        boxes.onModal("TfmPassword", [=](QDialog& dialog) {
            child<QLineEdit>(dialog, "ed_pass")->setText(QString::fromLatin1(password));
            return int(QDialog::Accepted);
        });
    }
    // While the set-MAC window is up: the user types `keys` at the end of the field (nothing:
    // takes what is offered), notes what was offered and presses OK or Cancel.
    void onSetMac(QString keys = {}, bool ok = true) {
        // The window is shown so that typed keys reach a visible field, and the offer is noted
        // before any typing replaces it.
        boxes.onModal("TfmSetMac", [=, this](QDialog& dialog) {
            dialog.show();
            auto* edit = child<QLineEdit>(dialog, "ed_mac");
            offered = edit->text();
            if (!keys.isEmpty()) {
                // Typing replaces the whole offer rather than appending to it.
                edit->clear();
                QTest::keyClicks(edit, keys);
            }
            dialog.done(ok ? QDialog::Accepted : QDialog::Rejected);
            // Returns the result set by done, so the caller sees OK or Cancel as the window itself
            // records it.
            return dialog.result();
        });
    }
    // While the set-HWID window is up: notes the proposal, types `text` in its place (nothing:
    // keeps the proposal) and presses OK or Cancel.
    void onSetHwid(std::optional<QString> text, bool ok = true) {
        boxes.onModal("TfmSetHWID", [=, this](QDialog& dialog) {
            dialog.show();
            // Unlike onSetMac, this sets the text in one step rather than typing it.
            auto* edit = child<QLineEdit>(dialog, "Edit1");
            offered = edit->text();
            if (text)
                edit->setText(*text);
            dialog.done(ok ? QDialog::Accepted : QDialog::Rejected);
            return dialog.result();
        });
    }
    // Copies the first n bytes of the engine's short-command send buffer: 17 for Set MAC, 33 for
    // Set HWID.
    Bytes shortCommand(std::size_t n) {
        const auto& buffer = engine().sendBuffers().shortCommandBuffer;
        return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    void answer(Bytes datagram) {
        engine().onDatagram(datagram.data(), datagram.size(), {127, 0, 0, 1});
    }

    QTemporaryDir config;
    QTemporaryDir folder;
    RecordingDialogs boxes;
    std::optional<AppWindows> windows;
    // The text that the latest set-MAC or set-HWID window offered before the user acted.
    QString offered;
};

// kTrn has no password; kTrnw has the password pw and a different model code. Their MACs differ
// only in the last byte.
const Module kTrn{{10, 0, 0, 2}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01}, 57, ""};
const Module kTrnw{{10, 0, 0, 1}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x02}, 100, "pw"};

// With both mac.ini and hwid_cal in the folder, both commands stay visible on either row. Set MAC
// is enabled only on row 1, which holds the module, while Set HWID is also enabled on the empty
// row 2.
TEST_F(FactoryCommandsTest, commandsAreOfferedWhereTheirFilesAreAndSetMacFollowsTheRow) {
    writeFile("mac.ini", "02:00:00:00:01:FF\n");
    writeFile("hwid_cal", "");
    create({kTrn});
    for (int row : {1, 2}) {
        selectRow(row);
        main().PopupMenu1Popup();
        EXPECT_TRUE(action("mi_SetMac")->isVisible());
        EXPECT_EQ(action("mi_SetMac")->isEnabled(), row == 1) << row;
        EXPECT_TRUE(action("SetHWID1")->isVisible());
        EXPECT_TRUE(action("SetHWID1")->isEnabled());
        for (const char* name : {"mi_SetMac", "SetHWID1"})
            EXPECT_NE(action(name)->toolTip(), "Not available in this version") << name;
    }
}

// One pass of Set MAC on kTrn. The running number in mac.ini, what the user types and how the
// module answers decide what is offered, sent, saved and reported.
struct SetMacCase {
    const char* name;
    QByteArray file;  // mac.ini before
    QString typed;    // typed into the field in place of the offer; empty: none
    Bytes ack;        // the module's answer; empty: none (Timer3 ends the wait)
    QString offer;    // what the window offered
    Bytes newMac;     // bytes 11..16 of the command
    QByteArray after; // mac.ini after
    RecordingDialogs::Entry box;
};

class SetMacOutcome : public FactoryCommandsTest,
                      public ::testing::WithParamInterface<SetMacCase> {};

TEST_P(SetMacOutcome, theRunningNumberAdvancesOnlyOnAnAcknowledgedSuccessWithAutoIncrement) {
    const SetMacCase& c = GetParam();
    writeFile("mac.ini", c.file);
    create({kTrn});
    // The handler is registered before trigger(), and offered is read right after it, so the
    // window runs within that call.
    onSetMac(c.typed);
    selectRow(1);
    main().PopupMenu1Popup();
    action("mi_SetMac")->trigger();
    EXPECT_EQ(offered, c.offer);
    // After OK, the engine waits for the module's answer.
    ASSERT_EQ(engine().udpState(), velna::UdpState::usSettingMac);
    // After the leading byte come 0B AD F0 0D, the bytes of the guard written in SetUp, and then
    // kTrn's current MAC; the new MAC follows as bytes 11 to 16.
    Bytes expected{0x1D, 0x0B, 0xAD, 0xF0, 0x0D, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01};
    expected.insert(expected.end(), c.newMac.begin(), c.newMac.end());
    EXPECT_EQ(shortCommand(17), expected);
    // With no answer, firing Timer3 by hand ends the wait just as its timeout would.
    if (c.ack.empty())
        engine().onTimer(velna::TimerId::Timer3);
    else
        answer(c.ack);
    EXPECT_EQ(engine().udpState(), velna::UdpState::usIdle);
    EXPECT_EQ(macFile(), c.after);
    // Exactly one box is shown: the outcome of this attempt.
    EXPECT_EQ(boxes.entries(), QList<RecordingDialogs::Entry>{c.box});
}

// The running number 02:00:00:00:01:FF as bytes; every case that types nothing sends it.
const Bytes kRunning{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF};
const RecordingDialogs::Entry kMacOk{Kind::Titled, "Tkv Set MAC", "Set MAC OK"};

// Worked example from accepted: 2:0:0:0:1:ff is offered, and on acceptance the last byte FF wraps
// to 0 and carries into the fifth, so mac.ini becomes 2:0:0:0:2:0. windowsFile shows that dashes,
// lower case, CR LF and a second line are read the same way, and the file is rewritten in colon
// form. The other cases leave the file as it was: a typed address is sent instead, and neither a
// refusal (answer byte 0) nor silence advances the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetMacOutcome,
    ::testing::Values(SetMacCase{"accepted",
                                 "02:00:00:00:01:FF\n",
                                 {},
                                 {0x1E, 0x01},
                                 "2:0:0:0:1:ff",
                                 kRunning,
                                 "2:0:0:0:2:0\n",
                                 kMacOk},
                      SetMacCase{"windowsFile",
                                 "02-00-00-00-01-ff\r\nnext line\r\n",
                                 {},
                                 {0x1E, 0x01},
                                 "2:0:0:0:1:ff",
                                 kRunning,
                                 "2:0:0:0:2:0\n",
                                 kMacOk},
                      SetMacCase{"typedTurnsAutoIncrementOff",
                                 "02:00:00:00:01:FF\n",
                                 "2:0:0:0:7:1",
                                 {0x1E, 0x01},
                                 "2:0:0:0:1:ff",
                                 {0x02, 0, 0, 0, 0x07, 0x01},
                                 "02:00:00:00:01:FF\n",
                                 kMacOk},
                      SetMacCase{"refused",
                                 "02:00:00:00:01:FF\n",
                                 {},
                                 {0x1E, 0x00},
                                 "2:0:0:0:1:ff",
                                 kRunning,
                                 "02:00:00:00:01:FF\n",
                                 {Kind::Titled, "Tkv Set MAC", "Set MAC Fail !!"}},
                      SetMacCase{"unanswered",
                                 "02:00:00:00:01:FF\n",
                                 {},
                                 {},
                                 "2:0:0:0:1:ff",
                                 kRunning,
                                 "02:00:00:00:01:FF\n",
                                 {Kind::Titled, "Tkv set MAC", "Set New MAC no Response"}}),
    [](const auto& info) { return std::string(info.param.name); });

// kTrnw has a password, so Set MAC asks for it first. PW differs from pw only in case and is
// refused before the set-MAC window runs.
TEST_F(FactoryCommandsTest, aWrongPasswordOrAMacFileThatIsNoAddressSendsNothing) {
    writeFile("mac.ini", "02:00:00:00:01:FF\n");
    create({kTrnw});
    onSetMac();
    typePassword("PW");
    selectRow(1);
    main().bt_macClick();
    EXPECT_EQ(boxes.modalRuns(), QStringList{"TfmPassword"});
    EXPECT_EQ(boxes.texts(), QStringList{"Wrong Password !!"});
    EXPECT_EQ(engine().udpState(), velna::UdpState::usIdle);

    // A damaged running number is refused rather than replaced by the last one offered; so is
    // a file that holds none (made only to show the command), which would offer all zeros.
    for (const QByteArray& bad :
         {QByteArray("02:00:00:00:01:F_\n"), QByteArray("03:00:00:00:00:01\n"),
          QByteArray("2:0:0:0:1\n"), QByteArray(""), QByteArray("\n"),
          QByteArray("00:00:00:00:00:00\n")}) {
        // Entries are cleared each round so that the single box checked belongs to this file.
        boxes.clear();
        writeFile("mac.ini", bad);
        typePassword("pw");
        main().bt_macClick();
        // Each damaged, empty or all-zero file is refused before the set-MAC window opens. It gets
        // one box whose text starts with mac.ini: and the file is left untouched.
        EXPECT_EQ(boxes.modalRuns().count("TfmSetMac"), 0) << bad.constData();
        ASSERT_EQ(boxes.entries().size(), 1) << bad.constData();
        EXPECT_TRUE(boxes.texts()[0].startsWith("mac.ini: ")) << bad.constData();
        EXPECT_EQ(engine().udpState(), velna::UdpState::usIdle);
        EXPECT_EQ(macFile(), bad);
    }
}

// A "mac.ini" that is no regular file (here a pipe) is refused at once: no number is offered,
// and nothing waits on it.
TEST_F(FactoryCommandsTest, aMacFileThatIsAPipeIsRefusedAtOnce) {
    const QString name = folder.filePath(QStringLiteral("mac.ini"));
    // The watchdog makes mac.ini a pipe; finish() returning true means the program waited on it.
    PipeWatchdog watchdog(name);
    create({kTrn});
    onSetMac(QString(), false);
    selectRow(1);
    main().bt_macClick();
    EXPECT_FALSE(watchdog.finish()) << "the program waited on the pipe";
    EXPECT_EQ(boxes.modalRuns().count("TfmSetMac"), 0);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Cannot open file ") + name});
    EXPECT_EQ(engine().udpState(), velna::UdpState::usIdle);
}

TEST_F(FactoryCommandsTest, aFailedSaveKeepsTheOldFileWholeAndTheNextNumberIsStillOffered) {
    writeFile("mac.ini", "02:00:00:00:01:FF\n");
    create({kTrn});
    onSetMac();
    selectRow(1);
    {
        // Any write beyond 4 bytes fails, as on a full or protected medium.
        const FileSizeLimit limit(4);
        // Without an active limit the writes would succeed and the test would prove nothing.
        ASSERT_TRUE(limit.active());
        main().bt_macClick();
        // The answer arrives inside the scope, so saving the advanced number runs under the limit.
        answer({0x1E, 0x01});
    }
    // The write failure is reported first, then the module's success.
    EXPECT_EQ(boxes.entries(), (QList<RecordingDialogs::Entry>{
                                   {Kind::Titled, "status", "mac.ini write protect!"}, kMacOk}));
    EXPECT_EQ(macFile(), "02:00:00:00:01:FF\n");
    // No temporary file remains beside mac.ini.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"mac.ini"});

    // The module took 2:0:0:0:1:ff: the stale file is not read again, the next number is offered.
    main().bt_macClick();
    // The number after the one just taken is offered, although mac.ini still holds 01:FF.
    EXPECT_EQ(offered, "2:0:0:0:2:0");
    answer({0x1E, 0x01});
    // With writes allowed again, the save succeeds: 2:0:0:0:2:0 was sent, so the file now holds
    // 2:0:0:0:2:1.
    EXPECT_EQ(macFile(), "2:0:0:0:2:1\n");
    main().bt_macClick();
    EXPECT_EQ(offered, "2:0:0:0:2:1");
}

// The module answers after the second of waiting, while the window is up for the next module
// and offers the same number: that number is the first module's now and is not sent again.
TEST_F(FactoryCommandsTest, aLateAnswerWhileTheNextWindowIsUpKeepsItsNumberFromTheNextModule) {
    writeFile("mac.ini", "02:00:00:00:01:FF\n");
    create({kTrn, {{10, 0, 0, 3}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x03}, 57, ""}});
    onSetMac();
    selectRow(1);
    main().bt_macClick();
    // The first wait ends without an answer.
    engine().onTimer(velna::TimerId::Timer3);
    // Clearing drops the no-response box, so only the late answer's outcome and the refusal are
    // compared.
    boxes.clear();
    boxes.onModal("TfmSetMac", [this](QDialog& dialog) {
        offered = child<QLineEdit>(dialog, "ed_mac")->text();
        // The first module's late acceptance arrives while this window still shows the same
        // number.
        answer({0x1E, 0x01});
        return int(QDialog::Accepted);
    });
    selectRow(2);
    main().bt_macClick();
    // The window had offered 2:0:0:0:1:ff before the answer came.
    EXPECT_EQ(offered, "2:0:0:0:1:ff");
    EXPECT_EQ(boxes.texts(),
              (QStringList{"Set MAC OK", "2:0:0:0:1:ff has just been given to a module: Set MAC "
                                         "again for the next number"}));
    EXPECT_EQ(engine().udpState(), velna::UdpState::usIdle);
    // The late answer advanced the file once; nothing was sent to the second module.
    EXPECT_EQ(macFile(), "2:0:0:0:2:0\n");

    onSetMac();
    main().bt_macClick();
    EXPECT_EQ(offered, "2:0:0:0:2:0");
    const Bytes sent = shortCommand(17);
    // Byte 10 is the last byte of the target's current MAC, which is 03 for the second module.
    EXPECT_EQ(sent[10], 0x03); // to the second module
    // The fresh number 2:0:0:0:2:0 is what gets sent.
    EXPECT_EQ(Bytes(sent.begin() + 11, sent.end()), (Bytes{0x02, 0, 0, 0, 0x02, 0x00}));
}

TEST_F(FactoryCommandsTest, aRunningNumberThatReachesTheGroupAddressesIsNotSentOn) {
    // fe:ff:ff:ff:ff:ff plus one carries through the five lower bytes to give ff:0:0:0:0:0.
    writeFile("mac.ini", "fe:ff:ff:ff:ff:ff\n");
    create({kTrn});
    onSetMac();
    selectRow(1);
    main().bt_macClick();
    answer({0x1E, 0x01});
    EXPECT_EQ(macFile(), "ff:0:0:0:0:0\n");
    boxes.clear();
    main().bt_macClick();
    // This time the window still runs, but sending is refused afterwards with a box quoting
    // kMacMulticast.
    EXPECT_EQ(boxes.modalRuns().count("TfmSetMac"), 1);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("mac.ini: ") +
                                         QString::fromUtf8(velna::kMacMulticast.data(),
                                                           velna::kMacMulticast.size())});
    EXPECT_EQ(engine().udpState(), velna::UdpState::usIdle);
}

// One pass of Set HWID on kTrnw after the right password. What is typed and whether OK is pressed
// decide what is sent and which boxes appear.
struct SetHwidCase {
    const char* name;
    std::optional<QString> typed;
    bool ok;
    Bytes sent; // the 32 digits; empty: nothing sent
    QStringList texts;
};

class SetHwidOutcome : public FactoryCommandsTest,
                       public ::testing::WithParamInterface<SetHwidCase> {};

// Takes exactly the first 32 characters of text as bytes; callers pass 32 hex digits.
Bytes digits(const char* text) {
    return Bytes(text, text + 32);
}

TEST_P(SetHwidOutcome, aConfirmedUuidIsSentAsItsDigitsInTheCaseTyped) {
    const SetHwidCase& c = GetParam();
    create({kTrnw});
    typePassword("pw");
    onSetHwid(c.typed, c.ok);
    selectRow(1);
    main().SetHWID1Click();
    EXPECT_EQ(boxes.modalRuns(), (QStringList{"TfmPassword", "TfmSetHWID"}));
    // In every case, the window first proposes a text that IsUuidText accepts.
    EXPECT_TRUE(velna::IsUuidText(offered.toStdString())) << offered.toStdString();
    EXPECT_EQ(boxes.texts(), c.texts);
    if (c.sent.empty()) {
        EXPECT_EQ(engine().udpState(), velna::UdpState::usIdle);
        return;
    }
    ASSERT_EQ(engine().udpState(), velna::UdpState::usSettingHwid);
    // One leading byte, followed by the 32 digits without hyphens.
    Bytes expected{0x1F};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(shortCommand(33), expected);
    // The factory commands keep the digits last sent in hwidToSet.
    EXPECT_EQ(Bytes(windows->factoryCommands->hwidToSet().begin(),
                    windows->factoryCommands->hwidToSet().end()),
              c.sent);
}

// Hyphens are dropped and letter case is kept. A text one digit short, or with an underscore where
// a hyphen belongs, gets Invalid ID! and nothing is sent. Cancel sends nothing and shows no box.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetHwidOutcome,
    ::testing::Values(
        SetHwidCase{"typed",
                    "123e4567-e89b-12d3-a456-426614174000",
                    true,
                    digits("123e4567e89b12d3a456426614174000"),
                    {}},
        SetHwidCase{"upperCaseKept",
                    "123E4567-E89B-12D3-A456-426614174ABC",
                    true,
                    digits("123E4567E89B12D3A456426614174ABC"),
                    {}},
        SetHwidCase{"short", "123e4567-e89b-12d3-a456-42661417400", true, {}, {"Invalid ID!"}},
        SetHwidCase{
            "underscore", "123e4567_e89b-12d3-a456-426614174000", true, {}, {"Invalid ID!"}},
        SetHwidCase{"cancelled", std::nullopt, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FactoryCommandsTest, anIdentifierIsNeverSentAgainAndSilenceIsReported) {
    create({kTrnw});
    typePassword("pw");
    onSetHwid("123e4567-e89b-12d3-a456-426614174000");
    selectRow(1);
    main().SetHWID1Click();
    ASSERT_EQ(engine().udpState(), velna::UdpState::usSettingHwid);
    // With no answer, Timer3 ends the wait with a box titled HWID.
    engine().onTimer(velna::TimerId::Timer3);
    EXPECT_EQ(boxes.entries(),
              (QList<RecordingDialogs::Entry>{{Kind::Titled, "HWID", "Set HWID no Response"}}));
    EXPECT_EQ(engine().udpState(), velna::UdpState::usIdle);

    onSetHwid(std::nullopt, false);
    main().SetHWID1Click();
    // After a cancelled second run, hwidToSet is back to an empty HardwareId, so the earlier
    // digits are not kept for resending.
    EXPECT_EQ(windows->factoryCommands->hwidToSet(), velna::HardwareId{});
}

TEST_F(FactoryCommandsTest, setHwidOnAnotherModelOrNoModuleIsNotSupportedAndAsksNothing) {
    create({kTrn, kTrnw});
    typePassword("pw");
    onSetHwid(std::nullopt);
    // Row 1 holds kTrn, whose model lacks the command, and row 3 holds no module. Each gets Not
    // support! with neither the password window nor the set-HWID window.
    for (int row : {1, 3}) {
        boxes.clear();
        selectRow(row);
        main().SetHWID1Click();
        EXPECT_EQ(boxes.entries(),
                  (QList<RecordingDialogs::Entry>{{Kind::Titled, "HWID", "Not support!"}}))
            << row;
        EXPECT_TRUE(boxes.modalRuns().isEmpty()) << row;
    }
}

} // namespace
