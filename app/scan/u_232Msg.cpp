/*
 * Wraps the connect-and-retry dialog: the owner shows or hides the retry label, count field and
 * Cancel button together and writes the count, while Cancel and Escape both emit cancelClicked
 * before the dialog rejects.
 */
#include "app/scan/u_232Msg.h"

#include "ui_u_232Msg.h"

#include <QKeyEvent>

Tfm232Msg::Tfm232Msg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::Tfm232Msg>()) {
    ui_->setupUi(this);
    connect(ui_->bt1, &QPushButton::clicked, this, &Tfm232Msg::bt1Click);
}

Tfm232Msg::~Tfm232Msg() = default;

void Tfm232Msg::HideRetryControls() {
    ui_->lb1->hide();
    ui_->ed_count->hide();
    ui_->bt1->hide();
}

void Tfm232Msg::ShowRetryControls() {
    ui_->lb1->show();
    ui_->ed_count->show();
    ui_->bt1->show();
}

void Tfm232Msg::setRetryCount(int count) {
    ui_->ed_count->setText(QString::number(count));
}

QString Tfm232Msg::retryCountText() const {
    return ui_->ed_count->text();
}

// isHidden rather than isVisible, so the answer holds even while the dialog itself is not on
// screen.
bool Tfm232Msg::retryControlsShown() const {
    return !ui_->bt1->isHidden();
}

void Tfm232Msg::bt1Click() {
    emit cancelClicked();
    reject();
}

void Tfm232Msg::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    // With the retry controls hidden, Escape is swallowed and QDialog's own reject never runs.
    if (retryControlsShown())
        ui_->bt1->click();
}
