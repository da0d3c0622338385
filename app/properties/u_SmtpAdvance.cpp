#include "app/properties/u_SmtpAdvance.h"

#include "app/fields/exit_check.h"
#include "app/fields/field_events.h"
#include "app/fields/one_line_field.h"
#include "core/properties/field_checks.h"
#include "core/properties/property_state.h"
#include "platform/dialogs.h"
#include "ui_u_SmtpAdvance.h"

#include <QHideEvent>

Tfm_SmtpAuthen::Tfm_SmtpAuthen(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::Tfm_SmtpAuthen>()) {
    ui_->setupUi(this);
    // Both go into configuration files as lines of their own.
    KeepOnOneLine(ui_->edLoginName);
    KeepOnOneLine(ui_->edPassword);
    setFixedSize(sizeHint());
    EchoStars(ui_->edPassword);
    // Typing stops at the limits; a longer pasted text stays whole, for OK to refuse.
    auto* limits = new LengthKeyFilter(this, [this](const QLineEdit& field) {
        return &field == ui_->edLoginName ? velna::kSmtpLoginNameLimit : velna::kSmtpPasswordLimit;
    });
    limits->watch(ui_->edLoginName);
    limits->watch(ui_->edPassword);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &Tfm_SmtpAuthen::BitBtn1Click);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

Tfm_SmtpAuthen::~Tfm_SmtpAuthen() = default;

void Tfm_SmtpAuthen::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    FormClose();
}

// The record keeps the credentials in the PC's code page: a character it lacks is refused,
// where the module would get "?" in its place and fail to sign in.
void Tfm_SmtpAuthen::BitBtn1Click() {
    for (QLineEdit* field : {ui_->edLoginName, ui_->edPassword}) {
        const QString character = FirstCharacterWithoutByte(field->text());
        if (character.isEmpty())
            continue;
        velna::platform::dialogs().warning(
            QString::fromStdString(velna::OutsideCodePageMessage(character.toStdString())));
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (const auto& [field, check] :
         {std::pair{ui_->edLoginName,
                    velna::CheckSmtpLoginName(FieldBytes(ui_->edLoginName->text()))},
          std::pair{ui_->edPassword,
                    velna::CheckSmtpPassword(FieldBytes(ui_->edPassword->text()))}}) {
        if (check.accepted)
            continue;
        ShowCheckResult(check);
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

// The window opens again with the focus in the login name.
void Tfm_SmtpAuthen::FormClose() {
    ui_->edLoginName->setFocus(Qt::OtherFocusReason);
}

int EditSmtpCredentials(Tfm_SmtpAuthen& window, std::span<std::uint8_t, 50> loginName,
                        std::span<std::uint8_t, 20> password) {
    auto* ui = window.ui();
    ui->edLoginName->setText(FieldText(velna::FixedFieldText(loginName)));
    ui->edPassword->setText(FieldText(velna::FixedFieldText(password)));
    const bool ok = velna::platform::dialogs().runModal(window) == QDialog::Accepted;
    if (ok) {
        velna::StoreFixedFieldText(FieldBytes(ui->edLoginName->text()), loginName);
        velna::StoreFixedFieldText(FieldBytes(ui->edPassword->text()), password);
    }
    // The hidden window keeps no credentials; the next use presets them again.
    ui->edLoginName->clear();
    ui->edPassword->clear();
    return ok ? 1 : 0;
}
