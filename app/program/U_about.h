/*
 * Declares the About dialog; versionLine returns the version text that its label shows.
 */
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfmAbout;
}

class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* parent = nullptr);
    ~TfmAbout() override;

    QString versionLine() const;

private:
    void FormCreate();

    std::unique_ptr<Ui::TfmAbout> ui_;
};
