#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfmProdInfo;
}

// "Info.": the version text of a chosen firmware image.
class TfmProdInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfmProdInfo(QWidget* parent = nullptr);
    ~TfmProdInfo() override;

    Ui::TfmProdInfo* ui() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfmProdInfo> ui_;
};

// Shows the text in lbFirmwareVersion and runs the window.
void ShowFirmwareVersion(TfmProdInfo& window, const QString& text);
