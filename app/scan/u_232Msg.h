#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class Tfm232Msg;
}

// Connect and retry window, shown modally while an "Internet" or RS232 read waits for its
// reply. The retry count and Cancel appear only after the first retry tick.
class Tfm232Msg : public QDialog {
    Q_OBJECT
public:
    explicit Tfm232Msg(QWidget* parent = nullptr);
    ~Tfm232Msg() override;

    void HideRetryControls();
    void ShowRetryControls();
    void setRetryCount(int count);
    QString retryCountText() const;
    bool retryControlsShown() const;

signals:
    // Cancel: the main window ends the read this window shows.
    void cancelClicked();

protected:
    // Escape acts as the Cancel button, and only while that button is shown.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void bt1Click();

    std::unique_ptr<Ui::Tfm232Msg> ui_;
};
