/*
 * A dialog showing the module's current firmware version beside the image's. ConfirmFirmwareUpdate
 * sets both labels, runs the dialog modally and returns true only for Accepted, which the OK
 * button gives. Cancel, Esc or the close box give false.
 */
#include "app/firmware/u_updateConfirm.h"

#include "app/fields/caption_colour.h"
#include "platform/dialogs.h"
#include "ui_u_updateConfirm.h"

TfmUpdateConfirm::TfmUpdateConfirm(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmUpdateConfirm>()) {
    ui_->setupUi(this);
    SetCaptionColour(*ui_->lbOldVersion, QColor(0x80, 0x00, 0x00));
    SetCaptionColour(*ui_->lbNewVersion, QColor(0x80, 0x00, 0x00));
    SetCaptionColour(*ui_->Label3, QColor(Qt::red));
    connect(ui_->btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmUpdateConfirm::~TfmUpdateConfirm() = default;

void TfmUpdateConfirm::setVersions(const QString& current, const QString& next) {
    ui_->lbOldVersion->setText(current);
    ui_->lbNewVersion->setText(next);
}

bool ConfirmFirmwareUpdate(TfmUpdateConfirm& window, const QString& current, const QString& next) {
    window.setVersions(current, next);
    return velna::platform::dialogs().runModal(window) == QDialog::Accepted;
}
