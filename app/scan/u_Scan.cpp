/*
 * Progress dialog of a LAN scan: the owner writes the station count and bar position, and "Stop
 * Search" emits stopSearchClicked before closing the dialog.
 */
#include "app/scan/u_Scan.h"

#include "ui_u_Scan.h"

#include <QKeyEvent>

TfmScan::TfmScan(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfmScan>()) {
    ui_->setupUi(this);
    setFixedSize(sizeHint());
    connect(ui_->Button1, &QPushButton::clicked, this, &TfmScan::Button1Click);
}

TfmScan::~TfmScan() = default;

void TfmScan::setStationCount(int count) {
    ui_->ed_station->setText(QString::number(count));
}

int TfmScan::stationCount() const {
    // toInt gives 0 for a text that is not a number, such as an empty field.
    return ui_->ed_station->text().toInt();
}

void TfmScan::setProgress(int position) {
    ui_->pb1->setValue(position);
}

int TfmScan::progress() const {
    return ui_->pb1->value();
}

void TfmScan::Button1Click() {
    emit stopSearchClicked();
    close();
}

void TfmScan::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        QDialog::keyPressEvent(event);
}
