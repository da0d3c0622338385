#pragma once

#include "core/factory/factory_tools.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TfmSetHWID;
}

// "Set HWID": proposes a fresh time-based UUID as a TRNW module's hardware identifier and lets
// the user type another. The text is black while it is a UUID text and red otherwise.
class TfmSetHWID : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kAutoGenerationFailed =
        "Auto generation failed. Please input valid Version 1 UUID...";

    // `propose` makes the proposed UUID text (empty when it cannot); libuuid by default.
    explicit TfmSetHWID(QWidget* parent = nullptr, std::function<QString()> propose = {});
    ~TfmSetHWID() override;

    // Runs the window modally with a fresh proposal. Nothing when the window ended other than
    // with OK; on OK the identifier, all zero when the text was not a UUID text.
    std::optional<velna::HardwareId> askHwid();

    Ui::TfmSetHWID* ui() const { return ui_.get(); }

private:
    void FormShow();
    void Edit1Change();

    std::unique_ptr<Ui::TfmSetHWID> ui_;
    std::function<QString()> propose_;
};
