#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfmSelectType;
}

// Module type selection; created at start with the other windows and never shown.
class TfmSelectType : public QDialog {
    Q_OBJECT
public:
    explicit TfmSelectType(QWidget* parent = nullptr);
    ~TfmSelectType() override;

private:
    void FormCreate();

    std::unique_ptr<Ui::TfmSelectType> ui_;
};
