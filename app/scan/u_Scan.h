#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfmScan;
}

// Progress window of a LAN scan, shown modally while the scan runs; the engine closes it.
class TfmScan : public QDialog {
    Q_OBJECT
public:
    explicit TfmScan(QWidget* parent = nullptr);
    ~TfmScan() override;

    void setStationCount(int count);
    int stationCount() const;
    void setProgress(int position);
    int progress() const;

signals:
    // "Stop Search": the main window ends the scan at its next tick.
    void stopSearchClicked();

protected:
    // The window has no Cancel button: Escape does not end the scan's modal run.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Button1Click();

    std::unique_ptr<Ui::TfmScan> ui_;
};
