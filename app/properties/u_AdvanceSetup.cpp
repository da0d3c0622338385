/*
 * Edits a module's transaction delay and message time-out in a modal window. editTiming presets
 * both fields from the caller's values, clears the last result and runs the window. OK
 * (BitBtn1Click) reads both texts again through ReadAdvanceTiming and keeps them in accepted_
 * before accepting, so editTiming returns values only from an OK of this run. Each field's exit
 * check runs the same range check when the focus leaves that field. EditAdvanceTiming wraps
 * editTiming and, on OK, writes the values into the caller's working ints and into the module
 * record.
 */
#include "app/properties/u_AdvanceSetup.h"

#include "app/fields/exit_check.h"
#include "core/records/module_record.h"
#include "platform/dialogs.h"
#include "ui_u_AdvanceSetup.h"

TfmAdvanceSetup::TfmAdvanceSetup(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfmAdvanceSetup>()) {
    ui_->setupUi(this);
    // The window cannot be resized; it keeps the size its layout asks for.
    setFixedSize(sizeHint());
    auto* exits = new ExitChecks(this);
    exits->onExit(ui_->ed_td, [this] { return ed_tdExit(); });
    exits->onExit(ui_->ed_msg_tmo, [this] { return ed_msg_tmoExit(); });
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TfmAdvanceSetup::BitBtn1Click);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TfmAdvanceSetup::~TfmAdvanceSetup() = default;

std::optional<velna::AdvanceTiming> TfmAdvanceSetup::editTiming(int transactionDelay,
                                                                int messageTimeout) {
    ui_->ed_td->setText(QString::number(transactionDelay));
    ui_->ed_msg_tmo->setText(QString::number(messageTimeout));
    // The result returned always comes from this run, never from an OK in an earlier use of the
    // window.
    accepted_.reset();
    // Each run starts with the focus in the delay field.
    ui_->ed_td->setFocus(Qt::OtherFocusReason);
    if (velna::platform::dialogs().runModal(*this) != QDialog::Accepted) {
        return std::nullopt;
    }
    return accepted_;
}

bool TfmAdvanceSetup::ed_tdExit() {
    return ShowCheckResult(
        velna::CheckRange(FieldBytes(ui_->ed_td->text()), velna::kTransactionDelayRange));
}

bool TfmAdvanceSetup::ed_msg_tmoExit() {
    return ShowCheckResult(
        velna::CheckRange(FieldBytes(ui_->ed_msg_tmo->text()), velna::kMessageTimeoutRange));
}

// OK closes the window only with both values in range; otherwise the first failing field
// shows its message and gets the focus, without running its exit check a second time.
void TfmAdvanceSetup::BitBtn1Click() {
    const velna::AdvanceTimingResult result = velna::ReadAdvanceTiming(
        FieldBytes(ui_->ed_td->text()), FieldBytes(ui_->ed_msg_tmo->text()));
    if (!result.timing) {
        ShowCheckResult(result.failure);
        // The failure names the field. When failedOnMessageTimeout is false, the delay field is
        // the one refused.
        QLineEdit* field = result.failedOnMessageTimeout ? ui_->ed_msg_tmo : ui_->ed_td;
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    accepted_ = result.timing;
    accept();
}

// On Cancel it returns false and leaves the two ints and the record as they were.
bool EditAdvanceTiming(TfmAdvanceSetup& window, int& dialogTransactionDelay,
                       int& dialogMessageTimeout, velna::ModuleRecord& dialogRecord) {
    const auto timing = window.editTiming(dialogTransactionDelay, dialogMessageTimeout);
    if (!timing) {
        return false;
    }
    // The working values and the record bytes are set together, so the dialog and the record agree
    // after OK.
    dialogTransactionDelay = timing->transactionDelay;
    dialogMessageTimeout = timing->messageTimeout;
    dialogRecord.setTransactionDelay(timing->transactionDelay);
    dialogRecord.setMessageTimeout(timing->messageTimeout);
    return true;
}
