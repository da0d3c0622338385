#include "app/firmware/u_ProdInfo.h"

#include "platform/dialogs.h"
#include "ui_u_ProdInfo.h"

TfmProdInfo::TfmProdInfo(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmProdInfo>()) {
    ui_->setupUi(this);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TfmProdInfo::~TfmProdInfo() = default;

void ShowFirmwareVersion(TfmProdInfo& window, const QString& text) {
    window.ui()->lbFirmwareVersion->setText(text);
    velna::platform::dialogs().runModal(window);
}
