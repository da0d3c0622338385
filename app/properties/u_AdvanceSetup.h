#pragma once

#include "core/properties/field_checks.h"

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui {
class TfmAdvanceSetup;
}
class QLineEdit;

namespace velna {
class ModuleRecord;
}

// "Advance Setup": the transaction delay and the message time-out of a module in server mode,
// both in units of 10 ms and one byte each in the record. Each field is checked when it is
// left, and OK checks both again, so that a value typed and confirmed without leaving its
// field never gets past its range. The buttons take the focus only by Tab, so that a click
// on OK or Cancel is not first taken for leaving a field: OK shows one message for a value
// out of range, and Cancel closes at the first click whatever the fields hold.
class TfmAdvanceSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfmAdvanceSetup(QWidget* parent = nullptr);
    ~TfmAdvanceSetup() override;

    // Presets both fields and runs the window modally; both values on OK, nothing on Cancel.
    std::optional<velna::AdvanceTiming> editTiming(int transactionDelay, int messageTimeout);

    Ui::TfmAdvanceSetup* ui() const { return ui_.get(); }

private:
    bool ed_tdExit();
    bool ed_msg_tmoExit();
    void BitBtn1Click();

    std::unique_ptr<Ui::TfmAdvanceSetup> ui_;
    std::optional<velna::AdvanceTiming> accepted_;
};

// The properties dialog's "Advance Setup.." button: edits its working timing values and, on
// OK, the two record bytes that hold them in server mode. Cancel changes nothing.
bool EditAdvanceTiming(TfmAdvanceSetup& window, int& dialogTransactionDelay,
                       int& dialogMessageTimeout, velna::ModuleRecord& dialogRecord);
