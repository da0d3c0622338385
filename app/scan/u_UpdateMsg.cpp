#include "app/scan/u_UpdateMsg.h"

#include "ui_u_UpdateMsg.h"

TfmUpdateMsg::TfmUpdateMsg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmUpdateMsg>()) {
    ui_->setupUi(this);
    setFixedSize(sizeHint());
}

TfmUpdateMsg::~TfmUpdateMsg() = default;

void TfmUpdateMsg::setMessage(const QString& text) {
    ui_->Label1->setText(text);
}

QString TfmUpdateMsg::message() const {
    return ui_->Label1->text();
}
