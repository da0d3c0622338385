#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfmUpdateConfirm;
}

// "fmUpdateConfirm": the module's current firmware beside the image's, and Yes or No.
class TfmUpdateConfirm : public QDialog {
    Q_OBJECT
public:
    explicit TfmUpdateConfirm(QWidget* parent = nullptr);
    ~TfmUpdateConfirm() override;

    Ui::TfmUpdateConfirm* ui() const { return ui_.get(); }
    void setVersions(const QString& current, const QString& next);

private:
    std::unique_ptr<Ui::TfmUpdateConfirm> ui_;
};

// Shows both texts and runs the window; true when the user answers Yes.
bool ConfirmFirmwareUpdate(TfmUpdateConfirm& window, const QString& current, const QString& next);
