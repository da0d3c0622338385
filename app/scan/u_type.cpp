/*
 * Builds the type selection dialog from its layout, makes Button1 accept it, and starts cbType on
 * its first item.
 */
#include "app/scan/u_type.h"

#include "ui_u_type.h"

TfmSelectType::TfmSelectType(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmSelectType>()) {
    ui_->setupUi(this);
    connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

TfmSelectType::~TfmSelectType() = default;

void TfmSelectType::FormCreate() {
    ui_->cbType->setCurrentIndex(0);
}
