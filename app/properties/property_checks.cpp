#include "app/properties/property_checks.h"

#include "app/fields/caption_colour.h"
#include "app/fields/exit_check.h"
#include "app/fields/field_events.h"
#include "app/properties/u_AdvanceSetup.h"
#include "app/properties/u_Property.h"
#include "app/properties/u_SmtpAdvance.h"
#include "core/properties/field_checks.h"
#include "core/properties/password_check.h"
#include "ui_u_Property.h"

#include <QCheckBox>
#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <array>

namespace {

int TagOf(const QWidget* field) {
    return field->property("Tag").toInt();
}

} // namespace

PropertyChecks::PropertyChecks(TfmProperty& dialog, TfmAdvanceSetup& advanceSetup,
                               Tfm_SmtpAuthen& smtp)
    : QObject(&dialog), dialog_(dialog), advanceSetup_(advanceSetup), smtp_(smtp) {
    Ui::TfmProperty& ui = dialog.form();

    auto* exits = new ExitChecks(&dialog);
    for (QLineEdit* field : {ui.ed_ip, ui.ed_mask, ui.ed_gate, ui.edDNSIp0, ui.edDNSIp1}) {
        exits->onEnterTelling(field,
                              [this, field](bool fromDialog) { ed_ipEnter(field, fromDialog); });
        exits->onExit(field, [this, field] { return ed_ipExit(field); });
    }
    exits->onExit(ui.ed_alias_port, [this] { return ed_alias_portChange(); });
    exits->onExit(ui.ed_alias_mbus_port, [this] { return ed_alias_mbus_portChange(); });
    // The HTTP port runs the Modbus check, and a refusal sends the focus to the Modbus port.
    exits->onExit(
        ui.ed_alias_http_port, [this] { return ed_alias_mbus_portChange(); },
        ui.ed_alias_mbus_port);

    auto* serverNameKeys = new LengthKeyFilter(
        this, [](const QLineEdit& field) { return velna::ServerNameLimit(TagOf(&field)); });
    for (QLineEdit* field : {ui.edNTPUrl, ui.edSVCUrl, ui.edSMTPUrl}) {
        serverNameKeys->watch(field);
        connect(field, &QLineEdit::textChanged, this, [this, field] { edSVCUrlChange(field); });
    }
    auto* digits = new DigitKeyFilter(this, false);
    for (QLineEdit* field : {ui.edSVCPort, ui.edSmtpPort}) {
        digits->watch(field);
        connect(field, &QLineEdit::textChanged, this, [this, field] { edSVCPortChange(field); });
    }
    // Also when the load sets the box, so that the NTP field follows every change of it.
    connect(ui.cbEnableNTP, &QCheckBox::toggled, this, &PropertyChecks::cbEnableNTPClick);

    connect(ui.bt_verify, &QPushButton::clicked, this, &PropertyChecks::bt_verifyClick);
    connect(ui.Button1, &QPushButton::clicked, this, &PropertyChecks::Button1Click);
    connect(ui.bt_advance, &QPushButton::clicked, this, &PropertyChecks::bt_advanceClick);
    connect(ui.btSmtpAdvance, &QPushButton::clicked, this, &PropertyChecks::btSmtpAdvanceClick);

    dialog.installEventFilter(this);
}

// A password typed on the page and left there never comes back with the next module.
bool PropertyChecks::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &dialog_ && event->type() == QEvent::Show) {
        dialog_.form().ed_npwd->clear();
        dialog_.form().ed_cfpwd->clear();
        // The next module's fields are entered anew, wherever the focus comes from.
        savedField_ = nullptr;
    }
    return false;
}

void PropertyChecks::ed_ipEnter(QLineEdit* field, bool fromDialog) {
    // Back from another window or a message box: the field still holds what the user typed
    // since entering it, and the text from before stays the one to put back.
    if (!fromDialog && field == savedField_) {
        return;
    }
    savedIpText_ = field->text();
    savedField_ = field;
}

bool PropertyChecks::ed_ipExit(QLineEdit* field) {
    const velna::CheckResult result =
        velna::CheckAddressField(FieldBytes(field->text()), velna::AddressRuleForTag(TagOf(field)));
    // A field left with a good address is entered anew next time, wherever the focus comes from.
    if (result.accepted && field == savedField_) {
        savedField_ = nullptr;
    }
    // Taken before the box: the focus the box gives back may enter another address field.
    const QString previous = savedIpText_;
    return ShowCheckResult(result, field, previous);
}

bool PropertyChecks::ed_alias_portChange() {
    Ui::TfmProperty& ui = dialog_.form();
    return ShowCheckResult(velna::CheckOrvekPort(FieldBytes(ui.ed_alias_port->text()),
                                                 FieldBytes(ui.ed_alias_mbus_port->text())));
}

bool PropertyChecks::ed_alias_mbus_portChange() {
    Ui::TfmProperty& ui = dialog_.form();
    return ShowCheckResult(velna::CheckModbusPort(FieldBytes(ui.ed_alias_port->text()),
                                                  FieldBytes(ui.ed_alias_mbus_port->text())));
}

void PropertyChecks::edSVCUrlChange(QLineEdit* field) {
    const std::size_t limit = velna::ServerNameLimit(TagOf(field));
    if (static_cast<std::size_t>(field->text().size()) > limit) {
        field->setText(field->text().left(static_cast<qsizetype>(limit)));
    }
}

void PropertyChecks::edSVCPortChange(QLineEdit* field) {
    const velna::ServicePortView view = velna::ViewServicePort(FieldBytes(field->text()));
    if (view.replacement) {
        field->setText(FieldText(*view.replacement));
        return;
    }
    if (!view.conversion.accepted) {
        ShowCheckResult(view.conversion);
        return;
    }
    SetCaptionColour(*field, view.red ? QColor(Qt::red) : QColor(Qt::black));
}

void PropertyChecks::cbEnableNTPClick() {
    Ui::TfmProperty& ui = dialog_.form();
    ui.edNTPUrl->setEnabled(ui.cbEnableNTP->isChecked());
}

void PropertyChecks::bt_verifyClick() {
    Ui::TfmProperty& ui = dialog_.form();
    const velna::CheckResult result =
        dialog_.ChangePassword(ui.ed_npwd->text(), ui.ed_cfpwd->text());
    ShowCheckResult(result);
    if (!result.accepted) {
        return;
    }
    ui.ed_npwd->clear();
    ui.ed_cfpwd->clear();
    dialog_.ShowPasswordStatus();
}

void PropertyChecks::Button1Click() {
    Ui::TfmProperty& ui = dialog_.form();
    const velna::CheckResult result = dialog_.RemovePassword();
    ui.ed_npwd->clear();
    ui.ed_cfpwd->clear();
    ShowCheckResult(result);
    dialog_.ShowPasswordStatus();
}

void PropertyChecks::bt_advanceClick() {
    const velna::PropertyState& state = dialog_.state();
    if (const auto timing = advanceSetup_.editTiming(state.transactionDelay, state.messageTimeout))
        dialog_.SetAdvanceTiming(*timing);
}

void PropertyChecks::btSmtpAdvanceClick() {
    std::array<std::uint8_t, 50> loginName = dialog_.state().smtpLoginName;
    std::array<std::uint8_t, 20> password = dialog_.state().smtpPassword;
    if (EditSmtpCredentials(smtp_, loginName, password) == 1)
        dialog_.SetSmtpCredentials(loginName, password);
}
