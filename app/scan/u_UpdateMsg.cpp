/*
 * Message dialog for a pending acknowledgement: the engine sets and reads the label text, which is
 * painted maroon in a window fixed at its laid-out size.
 */
#include "app/scan/u_UpdateMsg.h"

#include "app/fields/caption_colour.h"
#include "ui_u_UpdateMsg.h"

#include <QColor>

TfmUpdateMsg::TfmUpdateMsg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmUpdateMsg>()) {
    ui_->setupUi(this);
    SetCaptionColour(*ui_->Label1, QColor(0x80, 0x00, 0x00)); // maroon
    setFixedSize(sizeHint());
}

TfmUpdateMsg::~TfmUpdateMsg() = default;

void TfmUpdateMsg::setMessage(const QString& text) {
    ui_->Label1->setText(text);
}

QString TfmUpdateMsg::message() const {
    return ui_->Label1->text();
}
