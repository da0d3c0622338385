/*
 * A small dialog showing a firmware image's version text in a coloured label. ShowFirmwareVersion
 * fills the label and runs the dialog modally, and its one button accepts it.
 */
#include "app/firmware/u_ProdInfo.h"

#include "app/fields/caption_colour.h"
#include "platform/dialogs.h"
#include "ui_u_ProdInfo.h"

TfmProdInfo::TfmProdInfo(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmProdInfo>()) {
    ui_->setupUi(this);
    SetCaptionColour(*ui_->lbFirmwareVersion, QColor(0x80, 0x00, 0x00));
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TfmProdInfo::~TfmProdInfo() = default;

void ShowFirmwareVersion(TfmProdInfo& window, const QString& text) {
    window.ui()->lbFirmwareVersion->setText(text);
    velna::platform::dialogs().runModal(window);
}
