/*
 * Runs the Set Module MAC window. FormActivate turns auto increment on and fills the field with
 * the offered address in short form. Any user edit turns auto increment off again through
 * textEdited. askMac parses the accepted text with ParseMacForModule, and the check box keeps its
 * state for autoIncrement to read afterwards.
 */
#include "app/factory/u_SetMac.h"

#include "app/fields/caption_colour.h"
#include "core/records/text_helpers.h"
#include "platform/dialogs.h"
#include "ui_u_SetMac.h"

TfmSetMac::TfmSetMac(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfmSetMac>()) {
    ui_->setupUi(this);
    // Fixes the window at its layout's preferred size, so it cannot be resized.
    setFixedSize(sizeHint());
    SetCaptionColour(*ui_->ed_mac, QColor(0x00, 0x80, 0x80));
    // textEdited is the user's change to the text: typing, Backspace, Delete, Paste, Cut, the
    // edit's context menu, a drop; never setText, nor a key that changes nothing.
    connect(ui_->ed_mac, &QLineEdit::textEdited, this, &TfmSetMac::ed_macKeyPress);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TfmSetMac::~TfmSetMac() = default;

std::optional<velna::MacAddress> TfmSetMac::askMac(const velna::MacAddress& current) {
    FormActivate(current);
    if (velna::platform::dialogs().runModal(*this) != QDialog::Accepted)
        return std::nullopt;
    std::string refusal;
    const auto mac = velna::ParseMacForModule(ui_->ed_mac->text().toStdString(), &refusal);
    if (!mac)
        velna::platform::dialogs().plain(QString::fromStdString(refusal));
    return mac;
}

bool TfmSetMac::autoIncrement() const {
    return ui_->chk_auto_mac->isChecked();
}

void TfmSetMac::FormActivate(const velna::MacAddress& current) {
    // The box is checked before setText, and setText emits no textEdited, so filling the field
    // leaves it checked.
    ui_->chk_auto_mac->setChecked(true);
    ui_->ed_mac->setText(QString::fromStdString(velna::FormatMacShort(current)));
    ui_->ed_mac->setFocus(Qt::ActiveWindowFocusReason);
}

void TfmSetMac::ed_macKeyPress() {
    ui_->chk_auto_mac->setChecked(false);
}
