#pragma once

#include "core/factory/factory_tools.h"

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui {
class TfmSetMac;
}

// "Set Module MAC": offers the next MAC of the running number for the module being set and
// lets the user change it. Changing the address in the field turns "Enable Auto MAC
// increment" off, so a hand-typed address does not advance "mac.ini"; Enter (which accepts
// the window) and keys that change nothing leave it on. The check box keeps its state after
// the window closes: the acknowledgement reads it.
class TfmSetMac : public QDialog {
    Q_OBJECT
public:
    explicit TfmSetMac(QWidget* parent = nullptr);
    ~TfmSetMac() override;

    // Runs the window modally with `current` offered. The address to send on OK; nothing when
    // the window ended otherwise, or when the typed text is no address a module may take
    // (the reason is shown).
    std::optional<velna::MacAddress> askMac(const velna::MacAddress& current);
    bool autoIncrement() const;

    Ui::TfmSetMac* ui() const { return ui_.get(); }

private:
    void FormActivate(const velna::MacAddress& current);
    // The user changed the text of ed_mac: the address is the user's own.
    void ed_macKeyPress();

    std::unique_ptr<Ui::TfmSetMac> ui_;
};
