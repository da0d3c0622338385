#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <span>

namespace Ui {
class Tfm_SmtpAuthen;
}

// "SMTP Authentication Setup": the login name (up to 49 characters) and the password (up to
// 19, always shown as '*') with which a new-generation module signs in to its SMTP server.
// Typing stops at the limits, which are what the record fields behind the edits can hold; a
// longer pasted text is refused at OK, never cut.
class Tfm_SmtpAuthen : public QDialog {
    Q_OBJECT
public:
    explicit Tfm_SmtpAuthen(QWidget* parent = nullptr);
    ~Tfm_SmtpAuthen() override;

    Ui::Tfm_SmtpAuthen* ui() const { return ui_.get(); }
    // OK: closes the window unless a text holds a character the record cannot keep or is
    // longer than its limit.
    void BitBtn1Click();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void FormClose();

    std::unique_ptr<Ui::Tfm_SmtpAuthen> ui_;
};

// Presets the window from the two zero-terminated buffers and runs it modally. On OK the
// buffers receive the texts (which OK has kept within 49 and 19 characters), zero-filled to their
// ends, and the result is 1; on Cancel or the close box they stay as they were and the result is 0.
int EditSmtpCredentials(Tfm_SmtpAuthen& window, std::span<std::uint8_t, 50> loginName,
                        std::span<std::uint8_t, 20> password);
