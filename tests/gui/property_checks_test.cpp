#include "app/properties/property_checks.h"
#include "app/properties/u_AdvanceSetup.h"
#include "app/properties/u_Property.h"
#include "app/properties/u_SmtpAdvance.h"
#include "core/records/module_table.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"
#include "velna_app_autogen/include/ui_u_Property.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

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
    x.setAliasPort(500);
    x.setAliasModbusPort(502);
    x.setHttpPort(80);
    x.setNtpEnabled(true);
    x.setNtpServer("pool.ntp.org");
    x.setCallbackPort(5700);
    x.setSmtpPort(25);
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
        table->Append(velna::CanonicalFromExtended(x), x, true, 50);
        new PropertyChecks(dialog, advance, smtp);
        ASSERT_TRUE(dialog.LoadModuleIntoDialog(*table, 0));
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        boxes.clear();
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    Ui::TfmProperty& ui() { return dialog.form(); }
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
        field->setText(text);
        next->setFocus(Qt::TabFocusReason);
    }

    RecordingDialogs boxes;
    std::unique_ptr<velna::ModuleTable> table = std::make_unique<velna::ModuleTable>();
    TfmProperty dialog;
    TfmAdvanceSetup advance{&dialog};
    Tfm_SmtpAuthen smtp{&dialog};
};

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
        QWidget* next = ui().tab_general->isAncestorOf(field)
                            ? static_cast<QWidget*>(ui().ed_host)
                            : static_cast<QWidget*>(ui().edSVCUrl);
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
    read.ip = "010.001.002.0003"; // as a configuration file may hold it
    dialog.ShowFileState(dialog.state(), read, dialog.layout());
    ASSERT_EQ(ui().ed_ip->text(), "010.001.002.0003");
    enterTypeAndLeave(ui().ed_ip, QStringLiteral("1.2.3.4x"), ui().ed_host);
    EXPECT_EQ(boxes.texts(), QStringList{"IP error: X.X.X.X X = 0~255"});
    EXPECT_EQ(ui().ed_ip->text(), "010.001.002.0003");
}

TEST_F(PropertyChecksTest, aPortTakenTwiceIsRefusedAndTheCheckedFieldGetsTheFocus) {
    onPageOf(ui().ed_alias_port);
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
    ui().ed_alias_port->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_alias_mbus_port);
    EXPECT_EQ(boxes.texts(), QStringList(3, "Invalid port number !!"));
    EXPECT_EQ(boxes.entries().value(0).kind, Kind::Box);

    boxes.clear();
    enterTypeAndLeave(ui().ed_alias_mbus_port, "502", ui().ed_alias_port);
    EXPECT_EQ(QApplication::focusWidget(), ui().ed_alias_port);
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(PropertyChecksTest, serverNamesStopAtTheirRecordFieldsLengths) {
    onPageOf(ui().edNTPUrl);
    ui().edSMTPUrl->setText(QString(45, 's'));
    EXPECT_EQ(ui().edSMTPUrl->text(), QString(39, 's'));
    ui().edNTPUrl->clear();
    ui().edNTPUrl->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(ui().edNTPUrl, QString(40, 'n'));
    EXPECT_EQ(ui().edNTPUrl->text(), QString(38, 'n'));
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
    QTest::keyClick(ui().edSVCPort, Qt::Key_Delete);
    EXPECT_EQ(ui().edSVCPort->text(), "0");
    ui().edSVCPort->selectAll();
    QTest::keyClicks(ui().edSVCPort, "8a0-");
    EXPECT_EQ(ui().edSVCPort->text(), "80");
    ui().edSmtpPort->setText("70000");
    EXPECT_EQ(ui().edSmtpPort->palette().color(QPalette::Text), QColor(Qt::red));
    ui().edSmtpPort->setText("65535");
    EXPECT_EQ(ui().edSmtpPort->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(PropertyChecksTest, theNtpEnableBoxEnablesTheServerName) {
    onPageOf(ui().cbEnableNTP);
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
    EXPECT_EQ(dialog.state().record.password(),
              (velna::PasswordBytes{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    EXPECT_TRUE(ui().ed_npwd->text().isEmpty());
    EXPECT_TRUE(ui().ed_cfpwd->text().isEmpty());
    EXPECT_EQ(ui().st_status->text(), "xxx");

    boxes.clear();
    ui().ed_npwd->setText("typed");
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
    dialog.ShowPasswordStatus();
    const velna::PasswordBytes before = dialog.state().record.password();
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
    ui().ed_host->setFocus(Qt::TabFocusReason);
    ui().ed_ip->setFocus(Qt::TabFocusReason);
    ui().ed_ip->setText("1.2.3");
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
    ui().ed_ip->setText(good);
    ui().ed_host->setFocus(Qt::TabFocusReason);
    ui().ed_ip->setFocus(Qt::TabFocusReason);

    // The box takes the focus into a window of its own and gives it back to the field the user
    // was going to, itself an address field.
    boxes.clear();
    boxes.setOnRecord([this](const RecordingDialogs::Entry&) { BoxTakesTheFocusFrom(dialog); });
    ui().ed_ip->setText("192.168.1.255");
    ui().ed_mask->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    boxes.setOnRecord({});
    EXPECT_EQ(boxes.texts(), QStringList{"IP error: X.X.X.255 is illegal"});
    EXPECT_EQ(ui().ed_ip->text(), good);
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
        c.field->setText(before);
    }
}

TEST_F(PropertyChecksTest, passwordsTypedOnThePageAreGoneWhenTheDialogIsShownAgain) {
    ui().ed_npwd->setText("left");
    ui().ed_cfpwd->setText("left");
    dialog.hide();
    dialog.show();
    EXPECT_TRUE(ui().ed_npwd->text().isEmpty());
    EXPECT_TRUE(ui().ed_cfpwd->text().isEmpty());
}

TEST_F(PropertyChecksTest, theSetupButtonsEditTheWorkingValues) {
    dialog.SetAdvanceTiming({7, 30});
    QTimer::singleShot(0, &advance, [this] {
        child<QLineEdit>(advance, "ed_td")->setText("12");
        child<QLineEdit>(advance, "ed_msg_tmo")->setText("40");
        QTest::mouseClick(child<QPushButton>(advance, "BitBtn1"), Qt::LeftButton);
    });
    QTest::mouseClick(ui().bt_advance, Qt::LeftButton);
    EXPECT_EQ(dialog.state().transactionDelay, 12);
    EXPECT_EQ(dialog.state().messageTimeout, 40);
    EXPECT_EQ(dialog.state().record.transactionDelay(), 12);
    EXPECT_EQ(dialog.state().record.messageTimeout(), 40);

    QTimer::singleShot(0, &smtp, [this] {
        child<QLineEdit>(smtp, "edLoginName")->setText("mailer");
        child<QLineEdit>(smtp, "edPassword")->setText("pw");
        QTest::mouseClick(child<QPushButton>(smtp, "BitBtn1"), Qt::LeftButton);
    });
    QTest::mouseClick(ui().btSmtpAdvance, Qt::LeftButton);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dialog.state().smtpLoginName.data())),
              "mailer");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dialog.state().smtpPassword.data())), "pw");
}

} // namespace
