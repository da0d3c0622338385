/*
 * Asks for a module's password in a modal window, and gates an edit or factory command on it.
 * askPassword empties the edit, runs the window and reads the text. It empties the edit again
 * before returning, so the typed text survives only in the returned string. OK accepts only when
 * FirstCharacterWithoutByte finds nothing. Otherwise it warns and keeps the window up.
 * ConfirmModulePassword passes the window to CheckModulePassword as its asker.
 */
#include "app/properties/u_Password.h"

#include "app/fields/caption_colour.h"
#include "app/fields/exit_check.h"
#include "app/fields/field_events.h"
#include "platform/dialogs.h"
#include "ui_u_Password.h"

#include <QShowEvent>

TfmPassword::TfmPassword(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmPassword>()) {
    ui_->setupUi(this);
    SetCaptionColour(*ui_->Label2, QColor(0x80, 0x00, 0x00)); // maroon
    EchoStars(ui_->ed_pass);
    setFixedSize(sizeHint());
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TfmPassword::BitBtn1Click);
}

void TfmPassword::BitBtn1Click() {
    const QString character = FirstCharacterWithoutByte(ui_->ed_pass->text());
    if (character.isEmpty()) {
        accept();
        return;
    }
    velna::platform::dialogs().warning(
        QString::fromStdString(velna::PasswordCharacterMessage(character.toStdString())));
    ui_->ed_pass->setFocus(Qt::OtherFocusReason);
}

TfmPassword::~TfmPassword() = default;

std::optional<std::string> TfmPassword::askPassword() {
    ui_->ed_pass->clear();
    const bool ok = velna::platform::dialogs().runModal(*this) == QDialog::Accepted;
    // The text is read before the second clear, on OK and on close alike; only OK returns it.
    std::string typed = FieldBytes(ui_->ed_pass->text());
    ui_->ed_pass->clear();
    if (!ok) {
        return std::nullopt;
    }
    return typed;
}

void TfmPassword::showEvent(QShowEvent* event) {
    ui_->ed_pass->clear();
    // The base class shows the window first, so the focus set next lands in a visible edit.
    QDialog::showEvent(event);
    FormActivate();
}

void TfmPassword::FormActivate() {
    ui_->ed_pass->setFocus(Qt::ActiveWindowFocusReason);
}

bool ConfirmModulePassword(TfmPassword& window, std::span<const std::uint8_t, 8> password,
                           std::uint8_t modeFlags, bool overSerial) {
    const velna::PasswordOutcome outcome =
        velna::CheckModulePassword(password, modeFlags, overSerial, window);
    // Only a mismatch shows the warning; the other outcomes pass to MayGoOn without a message.
    if (outcome == velna::PasswordOutcome::Wrong) {
        velna::platform::dialogs().warning(FieldText(velna::kWrongPasswordMessage));
    }
    return velna::MayGoOn(outcome);
}
