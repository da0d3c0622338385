/*
 * Runs the Set HWID window. The constructor keeps the proposal maker, or NewTimeUuidText when none
 * is given. Each askHwid refills the field with a fresh proposal, recolours it, and turns accepted
 * text into a HardwareId.
 */
#include "app/factory/u_SetHWID.h"

#include "app/fields/caption_colour.h"
#include "platform/dialogs.h"
#include "platform/uuid_generator.h"
#include "ui_u_SetHWID.h"

TfmSetHWID::TfmSetHWID(QWidget* parent, std::function<QString()> propose)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmSetHWID>()),
      propose_(propose ? std::move(propose) : &velna::platform::NewTimeUuidText) {
    ui_->setupUi(this);
    connect(ui_->Edit1, &QLineEdit::textChanged, this, &TfmSetHWID::Edit1Change);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TfmSetHWID::~TfmSetHWID() = default;

std::optional<velna::HardwareId> TfmSetHWID::askHwid() {
    FormShow();
    if (velna::platform::dialogs().runModal(*this) != QDialog::Accepted)
        return std::nullopt;
    return velna::HardwareIdFromUuidText(ui_->Edit1->text().toStdString());
}

void TfmSetHWID::FormShow() {
    const QString proposal = propose_();
    // An empty proposal puts the failure notice in the field so the user sees why and types one.
    ui_->Edit1->setText(proposal.isEmpty() ? QString::fromLatin1(kAutoGenerationFailed) : proposal);
    // Called directly because setText emits no textChanged when the new text equals the old one,
    // and the colour must still match.
    Edit1Change();
    ui_->Edit1->setFocus(Qt::ActiveWindowFocusReason);
}

void TfmSetHWID::Edit1Change() {
    const bool uuid = velna::IsUuidText(ui_->Edit1->text().toStdString());
    SetCaptionColour(*ui_->Edit1, uuid ? QColor(Qt::black) : QColor(Qt::red));
}
