#pragma once

#include "core/properties/password_check.h"

#include <QDialog>
#include <cstdint>
#include <memory>
#include <span>

namespace Ui {
class TfmPassword;
}

// "Password input": asks for a module's password before it is edited or given a factory
// command. There is no Cancel button; closing the window cancels. The typed text never stays
// in the window: the edit is emptied whenever the window is shown and once its text is read.
class TfmPassword : public QDialog, public velna::PasswordAsker {
    Q_OBJECT
public:
    explicit TfmPassword(QWidget* parent = nullptr);
    ~TfmPassword() override;

    // Runs the window modally; the typed text on OK, nothing when it was closed.
    std::optional<std::string> askPassword() override;

    Ui::TfmPassword* ui() const { return ui_.get(); }
    // OK: ends the question unless the text holds a character the module's password cannot,
    // which is refused with the window kept up.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();

    std::unique_ptr<Ui::TfmPassword> ui_;
};

// The local password gate of an edit or a factory command: asks through `window` when the
// module has a password, the link is not RS232 and the module does not waive the question,
// and shows "Wrong Password !!" on a mismatch. True when the user may go on.
bool ConfirmModulePassword(TfmPassword& window, std::span<const std::uint8_t, 8> password,
                           std::uint8_t modeFlags, bool overSerial);
