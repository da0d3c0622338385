/*
 * Drives the property dialog with its PropertyChecks attached, loaded from one extended module
 * record and shown active, so focus changes, key clicks and button presses reach the checks as a
 * user's would. A RecordingDialogs stands in for every message box and file dialog: tests read the
 * recorded messages and kinds, and can queue answers such as an import file name or run a hook
 * when a box would appear. The tests cover what happens when an address or port field is refused
 * (message, focus and restored text), the field length and character rules, password change and
 * removal, the code page the records store text in, and that OK, Enter, tab clicks, imports and
 * other windows never let a refused value reach the module table.
 */
#include "app/config_file/config_editor.h"
#include "app/config_file/config_file_io.h"
#include "app/properties/property_checks.h"
#include "app/properties/u_AdvanceSetup.h"
#include "app/properties/u_Property.h"
#include "app/properties/u_SmtpAdvance.h"
#include "core/config_file/config_file.h"
#include "core/records/module_table.h"
#include "fixtures/edited_config.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"
#include "velna_app_autogen/include/ui_u_Property.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Lets gtest print QString values in failure messages as quoted text instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using velna::platform::RecordingDialogs;
using Kind = RecordingDialogs::Kind;

// A new-generation module with every page and group: TRNQ 7.5, extended layout version 50.
velna::ExtendedModuleRecord Trnq() {
    velna::ExtendedModuleRecord x;
    x.setFormatMark();
    x.setModelCode(75);
    x.setExtensionVersion(50);
    x.setMacAddress(std::array<std::uint8_t, 6>{0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
    x.setIpAddress(std::array<std::uint8_t, 4>{192, 168, 1, 20});
    x.setGateway(std::array<std::uint8_t, 4>{192, 168, 1, 1});
    x.setSubnetMask(std::array<std::uint8_t, 4>{255, 255, 255, 0});
    x.setPrimaryDns(std::array<std::uint8_t, 4>{8, 8, 8, 8});
    x.setSecondaryDns(std::array<std::uint8_t, 4>{1, 1, 1, 1});
    // With the alias port at 500 and the Modbus port at 502, typing 502 into the alias field is a
    // clash with the Modbus port, and the Modbus field holds a good value to begin with.
    x.setAliasPort(500);
    x.setAliasModbusPort(502);
    x.setHttpPort(80);
    x.setNtpEnabled(true);
    x.setNtpServer("pool.ntp.org");
    x.setCallbackPort(5700);
    x.setSmtpPort(25);
    // Five plain ASCII bytes padded with zeros to eight; tests compare the whole array to show
    // that a refused change left it alone, and the status shows one 'x' per byte before the
    // padding.
    const std::array<std::uint8_t, 8> password{'o', 'l', 'd', 'p', 'w', 0, 0, 0};
    x.setPassword(password);
    return x;
}

class PropertyChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
        const velna::ExtendedModuleRecord x = Trnq();
        // One record goes into the table, so index 0 is the only module the dialog loads and
        // stores.
        table->Append(velna::CanonicalFromExtended(x), x, true, 50);
        // The checks attach themselves to the dialog and its two setup windows when constructed;
        // the test keeps no pointer to them.
        new PropertyChecks(dialog, advance, smtp);
        editor = new ConfigFileEditor(dialog, folder.path() + QLatin1Char('/'));
        ASSERT_TRUE(dialog.LoadModuleIntoDialog(*table, 0));
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // Clears whatever loading and showing recorded, so each test counts only its own messages.
        boxes.clear();
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    Ui::TfmProperty& ui() { return dialog.form(); }
    // Selects every ancestor of `field` that is a page of pc1; in practice only the page itself is
    // one, so the field's page becomes current.
    void onPageOf(QWidget* field) {
        for (QWidget* p = field; p != nullptr; p = p->parentWidget()) {
            if (ui().pc1->indexOf(p) >= 0) {
                ui().pc1->setCurrentWidget(p);
            }
        }
    }
    // Enters `field`, gives it `text` and leaves it for `next`, as the user would.
    void enterTypeAndLeave(QLineEdit* field, const QString& text, QWidget* next) {
        onPageOf(field);
        field->setFocus(Qt::TabFocusReason);
        // The text changes while the field already has the focus, so the field still holds its old
        // text as the text it had when it was entered.
        field->setText(text);
        next->setFocus(Qt::TabFocusReason);
    }

    // The dialog's configuration as Export writes it, with `key` set to `value`, imported.
    void importWith(const char* key, const char* value) {
        velna::ConfigLines lines =
            velna::BuildConfigurationFile(dialog.state(), dialog.formValues());
        // Edits one key in the lines that BuildConfigurationFile produced, so the rest of the file
        // matches what the dialog already shows.
        velna::testing::SetKeyByHand(lines, key, value);
        const QString name = folder.filePath(QStringLiteral("edited.nfg"));
        SaveConfigFile(name, lines);
        // Queues the name the import's file dialog will hand back, so the click below imports this
        // file without asking anyone.
        boxes.answerFileNames({name});
        QTest::mouseClick(ui().btImport, Qt::LeftButton);
        // Messages from the import itself are dropped; the caller looks only at what follows.
        boxes.clear();
    }
    QWidget* pageOf(const QWidget* field) {
        for (QWidget* p = const_cast<QWidget*>(field); p != nullptr; p = p->parentWidget())
            if (ui().pc1->indexOf(p) >= 0)
                return p;
        return nullptr;
    }
    // Clicks the page's tab with the mouse at the centre of its rectangle, so the page change goes
    // through the tab bar's own handling, not through setCurrentWidget.
    void clickTab(QWidget* page) {
        QTabBar* bar = ui().pc1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(ui().pc1->indexOf(page)).center());
    }

    // Holds the edited configuration files and is the folder handed to the editor.
    QTemporaryDir folder;
    // Declared before the dialog, so the recorder is still alive while the dialog and its setup
    // windows are destroyed.
    RecordingDialogs boxes;
    std::unique_ptr<velna::ModuleTable> table = std::make_unique<velna::ModuleTable>();
    TfmProperty dialog;
    ConfigFileEditor* editor = nullptr;
    // Both setup windows take the dialog as parent; being declared after it, they are destroyed
    // first and so leave the dialog's children before the dialog itself goes.
    TfmAdvanceSetup advance{&dialog};
    Tfm_SmtpAuthen smtp{&dialog};
};

// One row per address field, named by its object name, with the text typed and the one message
// expected.
struct AddressCase {
    const char* field;
    const char* text;
    const char* message; // nullptr: accepted
};

TEST_F(PropertyChecksTest, addressFieldsRefuseWithTheirMessageAndGetTheTextFromTheirEntryBack) {
    const AddressCase cases[] = {
        {"ed_ip", "192.168.1.255", "IP error: X.X.X.255 is illegal"},
        {"ed_gate", "192.168.1.255", "IP error: X.X.X.255 is illegal"},
        {"edDNSIp0", "192.168.1.255", "IP error: X.X.X.255 is illegal"},
        {"ed_mask", "192.168.1.255", nullptr},
        {"ed_ip", "1.2.3.4x", "IP error: X.X.X.X X = 0~255"},
        {"ed_mask", "1.2.3.4x", nullptr},
        {"ed_mask", "1.2.3.256", "IP error: X.X.X.X X = 0~255"},
        {"edDNSIp1", "", "IP error: X.X.X.X X = 0~255"},
        {"edDNSIp1", "255.255.255.0", nullptr},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        boxes.clear();
        auto* field = child<QLineEdit>(dialog, c.field);
        // The field to leave for is ed_host for fields on the general page and edSVCUrl for the
        // others.
        QWidget* next = ui().tab_general->isAncestorOf(field)
                            ? static_cast<QWidget*>(ui().ed_host)
                            : static_cast<QWidget*>(ui().edSVCUrl);
        // Entering the field first fixes its entry text, which a refusal must bring back.
        onPageOf(field);
        field->setFocus(Qt::TabFocusReason);
        const QString before = field->text();
        enterTypeAndLeave(field, QString::fromLatin1(c.text), next);
        if (c.message == nullptr) {
            EXPECT_TRUE(boxes.entries().isEmpty());
            EXPECT_EQ(QApplication::focusWidget(), next);
            EXPECT_EQ(field->text(), c.text);
        } else {
            EXPECT_EQ(boxes.texts(), QStringList{c.message});
            EXPECT_EQ(boxes.entries().value(0).kind, Kind::Plain);
            EXPECT_EQ(QApplication::focusWidget(), field);
            EXPECT_EQ(field->text(), before);
        }
    }
}

TEST_F(PropertyChecksTest, anAddressReadWiderThanItsFieldComesBackWholeAfterARefusal) {
    velna::PropertyForm read = dialog.formValues();
    // Sixteen characters with zero-padded parts, wider than a typed dotted address needs.
    read.ip = "010.001.002.0003"; // as a configuration file may hold it
    // Shows this form through the same path a read configuration takes, so the field holds the
    // wide text as its entry text.
    dialog.ShowFileState(dialog.state(), read, dialog.layout());
    ASSERT_EQ(ui().ed_ip->text(), "010.001.002.0003");
    enterTypeAndLeave(ui().ed_ip, QStringLiteral("1.2.3.4x"), ui().ed_host);
    EXPECT_EQ(boxes.texts(), QStringList{"IP error: X.X.X.X X = 0~255"});
    // The whole sixteen-character text comes back, not a shortened one.
    EXPECT_EQ(ui().ed_ip->text(), "010.001.002.0003");
}

TEST_F(PropertyChecksTest, aPortTakenTwiceIsRefusedAndTheCheckedFieldGetsTheFocus) {
    onPageOf(ui().ed_alias_port);
    // Put in place by setText, so the clash is created without running any exit check.
    ui().ed_alias_mbus_port->setText("600");
    enterTypeAndLeave(ui().ed_alias_port, "600", ui().ed_alias_http_port);
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_alias_port);
    EXPECT_EQ(ui().ed_alias_port->text(), "600"); // no text is put back
    ui().ed_alias_port->setText("500");
    // The maker's own port is not the Modbus port's to take.
    enterTypeAndLeave(ui().ed_alias_mbus_port, "500", ui().ed_alias_http_port);
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_alias_mbus_port);
    ui().ed_alias_mbus_port->setText("502");
    // Leaving the HTTP port runs the Modbus check and sends the focus to the Modbus port.
    enterTypeAndLeave(ui().ed_alias_http_port, "8080", ui().ed_alias_http_port);
    ui().ed_alias_mbus_port->setText("1024");
    // Moving from the HTTP port to the alias port leaves the HTTP field, whose check finds 1024 in
    // the Modbus field and moves the focus there.
    ui().ed_alias_port->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_alias_mbus_port);
    // Three refusals in all: 600 taken twice, 500 in the Modbus field, and 1024 in the Modbus
    // field.
    EXPECT_EQ(boxes.texts(), QStringList(3, "Invalid port number !!"));
    EXPECT_EQ(boxes.entries().value(0).kind, Kind::Box);

    boxes.clear();
    // 502 is the Modbus port's own starting value and clashes with nothing, so the focus goes
    // where the user sent it.
    enterTypeAndLeave(ui().ed_alias_mbus_port, "502", ui().ed_alias_port);
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_alias_port);
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(PropertyChecksTest, serverNamesStopAtTheirRecordFieldsLengths) {
    onPageOf(ui().edNTPUrl);
    // setText is cut to 39 characters by the field itself, while typing into the NTP field stops
    // at 38.
    ui().edSMTPUrl->setText(QString(45, 's'));
    EXPECT_EQ(ui().edSMTPUrl->text(), QString(39, 's'));
    ui().edNTPUrl->clear();
    ui().edNTPUrl->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(ui().edNTPUrl, QString(40, 'n'));
    EXPECT_EQ(ui().edNTPUrl->text(), QString(38, 'n'));
    // Backspace is taken normally after the limit was reached: 38 minus one leaves 37.
    QTest::keyClick(ui().edNTPUrl, Qt::Key_Backspace);
    EXPECT_EQ(ui().edNTPUrl->text().size(), 37);
    ui().edSVCUrl->clear();
    ui().edSVCUrl->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(ui().edSVCUrl, QString(40, 'c'));
    EXPECT_EQ(ui().edSVCUrl->text(), QString(39, 'c'));
}

TEST_F(PropertyChecksTest, servicePortsTakeDigitsReadEmptyAsZeroAndShowLargeValuesInRed) {
    onPageOf(ui().edSVCPort);
    ui().edSVCPort->setFocus(Qt::TabFocusReason);
    ui().edSVCPort->selectAll();
    // Deleting the whole text leaves "0" in the field, since an empty service port is shown as
    // zero.
    QTest::keyClick(ui().edSVCPort, Qt::Key_Delete);
    EXPECT_EQ(ui().edSVCPort->text(), "0");
    ui().edSVCPort->selectAll();
    // Only the digits of "8a0-" stay, so the selected "0" is replaced by "80".
    QTest::keyClicks(ui().edSVCPort, "8a0-");
    EXPECT_EQ(ui().edSVCPort->text(), "80");
    ui().edSmtpPort->setText("70000");
    // A value above 65535 only turns the text red; no message is shown, as the last line checks.
    EXPECT_EQ(ui().edSmtpPort->palette().color(QPalette::Text), QColor(Qt::red));
    ui().edSmtpPort->setText("65535");
    EXPECT_EQ(ui().edSmtpPort->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(PropertyChecksTest, theNtpEnableBoxEnablesTheServerName) {
    onPageOf(ui().cbEnableNTP);
    // Starting from checked makes the first click uncheck the box and disable the server name, and
    // the second enable it again.
    ui().cbEnableNTP->setChecked(true);
    QTest::mouseClick(ui().cbEnableNTP, Qt::LeftButton);
    EXPECT_FALSE(ui().edNTPUrl->isEnabled());
    QTest::mouseClick(ui().cbEnableNTP, Qt::LeftButton);
    EXPECT_TRUE(ui().edNTPUrl->isEnabled());
}

TEST_F(PropertyChecksTest, changeStoresTheTypedPasswordAndRemoveClearsAllEightBytes) {
    onPageOf(ui().ed_npwd);
    ui().ed_npwd->setText("abc");
    ui().ed_cfpwd->setText("abd");
    // Different texts in the two fields give a Warning and leave the stored "oldpw" bytes and the
    // typed new password as they were.
    QTest::mouseClick(ui().bt_verify, Qt::LeftButton);
    EXPECT_EQ(boxes.entries().value(0).kind, Kind::Warning);
    EXPECT_EQ(boxes.texts(), QStringList{"Password not consistent!, Fail to set"});
    EXPECT_EQ(ui().ed_npwd->text(), "abc");
    EXPECT_EQ(dialog.state().record.password(),
              (velna::PasswordBytes{'o', 'l', 'd', 'p', 'w', 0, 0, 0}));

    boxes.clear();
    ui().ed_cfpwd->setText("abc");
    QTest::mouseClick(ui().bt_verify, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{"Password Set OK !"});
    EXPECT_EQ(boxes.entries().value(0).kind, Kind::Information);
    // The typed password is stored from the first byte and the rest of the eight bytes are zeroed.
    EXPECT_EQ(dialog.state().record.password(),
              (velna::PasswordBytes{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    EXPECT_TRUE(ui().ed_npwd->text().isEmpty());
    EXPECT_TRUE(ui().ed_cfpwd->text().isEmpty());
    // The status shows one 'x' per stored character, three for "abc".
    EXPECT_EQ(ui().st_status->text(), "xxx");

    boxes.clear();
    ui().ed_npwd->setText("typed");
    // Removal ignores whatever is typed in the new-password field and clears it along with all
    // eight stored bytes.
    QTest::mouseClick(ui().Button1, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{"Password has been removed !"});
    EXPECT_EQ(dialog.state().record.password(), velna::PasswordBytes{});
    EXPECT_TRUE(ui().ed_npwd->text().isEmpty());
    EXPECT_EQ(ui().st_status->text(), "No Password");
}

// A first byte of 0x80 or more is how a stored password tells its inverted form: a password
// that began with one would be read back inverted and never match what its owner types.
TEST_F(PropertyChecksTest, changeRefusesAPasswordWhoseFirstCharacterIsNoPlainAscii) {
    onPageOf(ui().ed_npwd);
    // Refreshes the status from the stored record first, so "xxxxx" below is the status for
    // "oldpw".
    dialog.ShowPasswordStatus();
    const velna::PasswordBytes before = dialog.state().record.password();
    // Read as Windows-1252, each first character is a byte of 0x80 or more: é is 0xE9, € 0x80, ÿ
    // 0xFF and Ž 0x8E.
    for (const char* typed : {"\u00e9clair", "\u20acuro", "\u00ffes", "\u017dito"}) {
        SCOPED_TRACE(typed);
        boxes.clear();
        ui().ed_npwd->setText(QString::fromUtf8(typed));
        ui().ed_cfpwd->setText(QString::fromUtf8(typed));
        QTest::mouseClick(ui().bt_verify, Qt::LeftButton);
        EXPECT_EQ(boxes.texts(), QStringList{"First character must be plain ASCII!, Fail to set"});
        EXPECT_EQ(boxes.entries().value(0).kind, Kind::Warning);
        EXPECT_EQ(dialog.state().record.password(), before);
        EXPECT_EQ(ui().st_status->text(), "xxxxx");
        EXPECT_EQ(ui().ed_npwd->text(), QString::fromUtf8(typed));
        EXPECT_EQ(ui().ed_cfpwd->text(), QString::fromUtf8(typed));
    }
    // Behind the first character the upper half is welcome.
    boxes.clear();
    ui().ed_npwd->setText(QString::fromUtf8("a\u00e9"));
    ui().ed_cfpwd->setText(QString::fromUtf8("a\u00e9"));
    QTest::mouseClick(ui().bt_verify, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{"Password Set OK !"});
    EXPECT_EQ(dialog.state().record.password(),
              (velna::PasswordBytes{'a', 0xE9, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ui().st_status->text(), "xx");
}

// What comes back after a refused address is the text the field held when the user came to it
// from another control: neither a trip to another window nor a message box that gives the
// focus back takes the text again.
TEST_F(PropertyChecksTest, aRefusedAddressGetsBackTheTextItHeldBeforeTheUserTypedIt) {
    const QString good = ui().ed_ip->text();
    ASSERT_EQ(good, "192.168.1.20");
    // A round trip through another window; `into` gets the focus when the dialog is back.
    const auto viaAnotherWindow = [this](QLineEdit* into) {
        const auto other = AnotherWindowWithTheFocus();
        into->setFocus(Qt::OtherFocusReason);
        other->hide();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), into);
    };
    // Arriving in the address field from ed_host is what makes its good text the one a refusal
    // brings back.
    ui().ed_host->setFocus(Qt::TabFocusReason);
    ui().ed_ip->setFocus(Qt::TabFocusReason);
    ui().ed_ip->setText("1.2.3");
    // The bad text is still in the field when the dialog comes back; the trip must not make
    // "1.2.3" the text to restore.
    viaAnotherWindow(ui().ed_ip);
    ui().ed_mask->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(boxes.texts(), QStringList{"IP error: X.X.X.X X = 0~255"});
    EXPECT_EQ(ui().ed_ip->text(), good);
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_ip);

    // A field left with a good address and reached again from another window (as from a list's
    // popup) takes its new text.
    boxes.clear();
    ui().ed_ip->setText("10.0.0.5");
    ui().ed_host->setFocus(Qt::TabFocusReason);
    viaAnotherWindow(ui().ed_ip);
    ui().ed_ip->setText("1.2.3");
    ui().ed_mask->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(boxes.texts(), QStringList{"IP error: X.X.X.X X = 0~255"});
    EXPECT_EQ(ui().ed_ip->text(), "10.0.0.5");
    // Restores the starting address and enters the field again from ed_host, so the next part
    // starts with `good` as its entry text.
    ui().ed_ip->setText(good);
    ui().ed_host->setFocus(Qt::TabFocusReason);
    ui().ed_ip->setFocus(Qt::TabFocusReason);

    // The box takes the focus into a window of its own and gives it back to the field the user
    // was going to, itself an address field.
    boxes.clear();
    // Each recorded message now runs the box simulation, moving the activation away and back to
    // the dialog in the middle of the check.
    boxes.setOnRecord([this](const RecordingDialogs::Entry&) { BoxTakesTheFocusFrom(dialog); });
    ui().ed_ip->setText("192.168.1.255");
    ui().ed_mask->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    boxes.setOnRecord({});
    EXPECT_EQ(boxes.texts(), QStringList{"IP error: X.X.X.255 is illegal"});
    EXPECT_EQ(ui().ed_ip->text(), good);
    // The mask field, where the focus was going, keeps its own text after the returned activation.
    EXPECT_EQ(ui().ed_mask->text(), "255.255.255.0");
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_ip);
}

// Enter confirms the dialog without the focus leaving the field: the field's own check still
// runs, so OK never takes what leaving the field would have refused.
TEST_F(PropertyChecksTest, confirmingWithEnterRunsTheCheckOfTheFieldBeingEdited) {
    struct Case {
        QLineEdit* field;
        const char* text;
        const char* message; // nullptr: the dialog closes with OK
    };
    const Case cases[] = {
        {ui().ed_ip, "192.168.1.255", "IP error: X.X.X.255 is illegal"},
        {ui().ed_gate, "1.2.3.4x", "IP error: X.X.X.X X = 0~255"},
        {ui().ed_alias_port, "502", "Invalid port number !!"},
        {ui().ed_mask, "255.255.255.255", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        // Shown again each round because an accepted case closes the dialog.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.setResult(QDialog::Rejected);
        onPageOf(c.field);
        c.field->setFocus(Qt::TabFocusReason);
        const QString before = c.field->text();
        c.field->setText(c.text);
        QTest::keyClick(c.field, Qt::Key_Return);
        if (c.message == nullptr) {
            EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join("|").toStdString();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_EQ(boxes.texts(), QStringList{c.message});
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), c.field);
        // Puts the good text back so the next case starts from a dialog OK would accept.
        c.field->setText(before);
    }
}

// OK takes nothing that leaving its field would refuse, whatever way the value came into the
// field: typed and confirmed with Enter, typed before a trip to another window, pasted, typed
// before a click on another page's tab, or read from an imported file. The first refusal
// shows its message once, on its page, with the focus in its field, and nothing is stored.
TEST_F(PropertyChecksTest, okRefusesWhatLeavingTheFieldWouldRefuseWhateverRouteBroughtIt) {
    struct Check {
        const char* field;
        const char* value;
        const char* message;
        const char* fileKey; // nullptr: no file brings such a value
    };
    const Check checks[] = {
        {"ed_ip", "192.168.1.255", "IP error: X.X.X.255 is illegal", "MY_IP"},
        {"ed_gate", "1.2.3.4x", "IP error: X.X.X.X X = 0~255", "MY_ROUTER"},
        {"ed_mask", "1.2.3", "IP error: X.X.X.X X = 0~255", "MY_NET_MASK"},
        {"edDNSIp0", "10.0.0.255", "IP error: X.X.X.255 is illegal", "DNS_0"},
        {"ed_alias_port", "111", "Invalid port number !!", "ORVEK_PORT"},
        {"ed_alias_port", "503", "Invalid port number !!", "ORVEK_PORT"}, // the Modbus port's
        {"ed_alias_mbus_port", "500", "Invalid port number !!", "MODBUS_PORT"},
        {"ed_alias_mbus_port", "9999", "Invalid port number !!", "MODBUS_PORT"},
        {"ed_alias_http_port", "70000", "Port Number should < 65536", "HTTP_PORT"},
        {"ed_alias_port", "5o0", "'5o0' is not a valid integer value", nullptr},
    };
    enum class Route { Enter, AnotherWindow, Pasted, PageTab, File };
    const Route routes[] = {Route::Enter, Route::AnotherWindow, Route::Pasted, Route::PageTab,
                            Route::File};
    // With the alias port at 600 and the Modbus port at 503, 503 in the alias field clashes with
    // the Modbus port, while 500 in the Modbus field is refused even though no field holds 500
    // now.
    ui().ed_alias_port->setText("600");
    ui().ed_alias_mbus_port->setText("503");
    // Snapshot of the stored module, compared byte by byte after each refusal to show that nothing
    // reached the table.
    const velna::ModuleRecord before = table->moduleRecords[0];
    for (const Check& c : checks) {
        for (const Route route : routes) {
            // An unconvertible number has no file key, since no file route brings one here.
            if (route == Route::File && c.fileKey == nullptr)
                continue;
            // Leaving the HTTP port checks the Modbus port only, and a number that does not
            // convert ends the check where it is: the page changes then.
            const bool keepsPage = std::string_view(c.value) != "5o0" &&
                                   std::string_view(c.field) != "ed_alias_http_port";
            if (route == Route::PageTab && !keepsPage)
                continue;
            SCOPED_TRACE(std::string(c.field) + " " + c.value + " route " +
                         std::to_string(int(route)));
            auto* field = child<QLineEdit>(dialog, c.field);
            QWidget* page = pageOf(field);
            const QString good = field->text();
            dialog.setResult(QDialog::Rejected);
            if (route == Route::File) {
                importWith(c.fileKey, c.value);
                // After the import, the focus is put on another page's field so the bad value sits
                // in a field the user never left.
                ui().pc1->setCurrentWidget(ui().tab_general);
                ui().ed_host->setFocus(Qt::TabFocusReason);
                ASSERT_EQ(field->text(), c.value);
            } else {
                onPageOf(field);
                field->setFocus(Qt::TabFocusReason);
                if (route == Route::Pasted) {
                    QGuiApplication::clipboard()->setText(QString::fromLatin1(c.value));
                    field->selectAll();
                    // Ctrl+V replaces the selected text with the clipboard, as a paste by the user
                    // does.
                    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                    ASSERT_EQ(field->text(), c.value);
                } else {
                    field->setText(QString::fromLatin1(c.value));
                }
            }
            boxes.clear();
            switch (route) {
            case Route::Enter:
                QTest::keyClick(field, Qt::Key_Return);
                break;
            case Route::AnotherWindow: {
                const auto other = AnotherWindowWithTheFocus();
                // Returning from the other window and clicking OK must still run the check of the
                // field that held the focus.
                dialog.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
                QTest::mouseClick(ui().btOk, Qt::LeftButton);
                break;
            }
            case Route::Pasted:
            case Route::File:
                QTest::mouseClick(ui().btOk, Qt::LeftButton);
                break;
            case Route::PageTab:
                // Switches to some other page: tc_ac for a field on the general page, the general
                // page for any other.
                clickTab(page == ui().tab_general ? ui().tc_ac : ui().tab_general);
                EXPECT_EQ(boxes.texts(), QStringList{c.message});
                EXPECT_EQ(ui().pc1->currentWidget(), page);
                EXPECT_EQ(QApplication::focusWidget(), field);
                // A refused address gets the text back that it held when it was entered.
                if (field->text() == good)
                    continue;
                boxes.clear();
                QTest::mouseClick(ui().btOk, Qt::LeftButton);
                break;
            }
            EXPECT_EQ(boxes.texts(), QStringList{c.message});
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(ui().pc1->currentWidget(), page);
            EXPECT_EQ(QApplication::focusWidget(), field);
            // Apart from the tab route's restored addresses, the refused text stays in the field
            // for the user to correct.
            EXPECT_EQ(field->text(), c.value);
            EXPECT_EQ(table->moduleRecords[0].bytes, before.bytes);
            // Puts the starting text back so the next route begins from values OK accepts.
            field->setText(good);
            boxes.clear();
        }
    }
}

// A check whose refusal would send the focus into a field the mode hides gives it back to the
// field the user left: no typing goes into a field nobody sees.
TEST_F(PropertyChecksTest, aRefusalNeverSendsTheFocusIntoAHiddenField) {
    ui().cbPort2Mode->setCurrentIndex(0); // "Orvek Client" hides the Modbus group
    // setCurrentIndex does not emit activated, so the signal is emitted here to run the mode's
    // handler as a user's choice would.
    emit ui().cbPort2Mode->activated(0);
    ASSERT_TRUE(ui().gb_modbus->isHidden());
    ui().ed_alias_port->setText("600");
    ui().ed_alias_mbus_port->setText("600");
    // Leaving the HTTP port runs the Modbus check, which finds 600 in both port fields; the Modbus
    // field is hidden, so the focus stays in the HTTP field.
    enterTypeAndLeave(ui().ed_alias_http_port, "8080", ui().ed_alias_port);
    EXPECT_EQ(boxes.texts(), QStringList{"Invalid port number !!"});
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_alias_http_port);
}

// Builds the refusal message expected for a character outside Windows-1252, with the character
// quoted in front.
QString outsideCodePage(const char* character) {
    return QLatin1Char('\'') + QString::fromUtf8(character) +
           QStringLiteral("' has no place in the module's character set (Windows-1252) and "
                          "cannot be stored");
}

// The records keep their texts in the PC's 8-bit code page: a character it lacks would reach
// the module as '?'. It is refused where the text is stored, and "Password Set OK !" follows
// only when the stored bytes are the typed ones.
TEST_F(PropertyChecksTest, aCharacterTheRecordsCodePageLacksIsRefusedNotChanged) {
    onPageOf(ui().ed_npwd);
    dialog.ShowPasswordStatus();
    const velna::PasswordBytes password = dialog.state().record.password();
    // ó is in Windows-1252 but ż and ł are not; the message names only ż, the first one the code
    // page lacks.
    ui().ed_npwd->setText(QString::fromUtf8("a\u017c\u00f3\u0142w"));
    ui().ed_cfpwd->setText(QString::fromUtf8("a\u017c\u00f3\u0142w"));
    QTest::mouseClick(ui().bt_verify, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{outsideCodePage("\u017c")});
    EXPECT_EQ(boxes.entries().value(0).kind, Kind::Warning);
    EXPECT_EQ(dialog.state().record.password(), password);
    // The status still shows the five characters of "oldpw", because nothing was stored.
    EXPECT_EQ(ui().st_status->text(), "xxxxx");
    EXPECT_EQ(ui().ed_npwd->text(), QString::fromUtf8("a\u017c\u00f3\u0142w"));

    struct Case {
        QLineEdit* field;
        const char* text;
        const char* character;
    };
    const Case cases[] = {
        {ui().ed_host, "\u0142ukasz", "\u0142"},
        {ui().ed_comment, "hala \u017c", "\u017c"},
        {ui().edSMTPUrl, "poczta.\u017c\u00f3\u0142w.pl", "\u017c"},
        {ui().edSVCUrl, "\u4e2d.example", "\u4e2d"},
    };
    const velna::ModuleRecord before = table->moduleRecords[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        dialog.setResult(QDialog::Rejected);
        const QString good = c.field->text();
        onPageOf(c.field);
        c.field->setFocus(Qt::TabFocusReason);
        c.field->setText(QString::fromUtf8(c.text));
        // Enter runs the store path, which refuses the text without changing it, before the dialog
        // could close.
        QTest::keyClick(c.field, Qt::Key_Return);
        EXPECT_EQ(boxes.texts(), QStringList{outsideCodePage(c.character)});
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(QApplication::focusWidget(), c.field);
        EXPECT_EQ(table->moduleRecords[0].bytes, before.bytes);
        c.field->setText(good);
    }
    // What the code page holds, its upper half included, is stored as typed.
    boxes.clear();
    // ü and € are both in Windows-1252, ü in its upper half and € at 0x80.
    ui().ed_host->setText(QString::fromUtf8("m\u00fcller\u20ac"));
    // Stores directly, without OK, so the test reads the bytes the record now holds.
    ASSERT_TRUE(dialog.StoreDialogIntoModule(*table, 0));
    EXPECT_TRUE(boxes.texts().isEmpty());
    // The host name is stored as its Windows-1252 bytes: ü as 0xFC and € as 0x80.
    EXPECT_EQ(table->moduleRecords[0].hostName(), "m\xfcller\x80");
}

TEST_F(PropertyChecksTest, passwordFieldsEchoStars) {
    for (QLineEdit* field : {ui().ed_npwd, ui().ed_cfpwd}) {
        field->setText(QStringLiteral("abc"));
        // The echo mode hides each typed character as one star, so three characters show as three
        // stars.
        EXPECT_EQ(field->displayText(), "***") << field->objectName().toStdString();
    }
}

TEST_F(PropertyChecksTest, passwordsTypedOnThePageAreGoneWhenTheDialogIsShownAgain) {
    ui().ed_npwd->setText("left");
    ui().ed_cfpwd->setText("left");
    // Hiding and showing the dialog again clears both typed password fields.
    dialog.hide();
    dialog.show();
    EXPECT_TRUE(ui().ed_npwd->text().isEmpty());
    EXPECT_TRUE(ui().ed_cfpwd->text().isEmpty());
}

TEST_F(PropertyChecksTest, theSetupButtonsEditTheWorkingValues) {
    // Working values of 7 and 30 before the setup window opens, so 12 and 40 below can only come
    // from it.
    dialog.SetAdvanceTiming({7, 30});
    // The timer fires once events are processed, inside the setup window's modal run that the
    // click below starts; pressing its BitBtn1 ends that run with the new values.
    QTimer::singleShot(0, &advance, [this] {
        child<QLineEdit>(advance, "ed_td")->setText("12");
        child<QLineEdit>(advance, "ed_msg_tmo")->setText("40");
        QTest::mouseClick(child<QPushButton>(advance, "BitBtn1"), Qt::LeftButton);
    });
    QTest::mouseClick(ui().bt_advance, Qt::LeftButton);
    EXPECT_EQ(dialog.state().transactionDelay, 12);
    EXPECT_EQ(dialog.state().messageTimeout, 40);
    // The edited values reach both the dialog's working state and its record.
    EXPECT_EQ(dialog.state().record.transactionDelay(), 12);
    EXPECT_EQ(dialog.state().record.messageTimeout(), 40);

    QTimer::singleShot(0, &smtp, [this] {
        child<QLineEdit>(smtp, "edLoginName")->setText("mailer");
        child<QLineEdit>(smtp, "edPassword")->setText("pw");
        QTest::mouseClick(child<QPushButton>(smtp, "BitBtn1"), Qt::LeftButton);
    });
    QTest::mouseClick(ui().btSmtpAdvance, Qt::LeftButton);
    // The login name and password are zero-terminated byte arrays, read here as C strings.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dialog.state().smtpLoginName.data())),
              "mailer");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dialog.state().smtpPassword.data())), "pw");
}

} // namespace
