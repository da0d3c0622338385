#pragma once

#include "core/firmware/firmware_download.h"
#include "core/firmware/firmware_image.h"
#include "core/records/model_code.h"
#include "core/records/module_record.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class TfmUpdateConfirm;
class TfmProdInfo;
namespace Ui {
class Tfm_FirmwareUpdate;
}
namespace velna::platform {
class DatagramSocket;
class Settings;
} // namespace velna::platform
namespace velna::app {
class QtBoxes;
class QtClock;
class QtDatagramPort;
class QtTimers;
} // namespace velna::app

// "Firmware Update": downloads an image file into one module over UDP port 9998. The window
// chooses and checks the image; the download machine does the exchange, through this window's
// UDP component, its timer and its boxes.
class Tfm_FirmwareUpdate : public QDialog,
                           private velna::ModalWindows,
                           private velna::FirmwareUpdateView {
    Q_OBJECT
public:
    // Reads the last image file name from `settings`; the image words come from its
    // [protocol] values. The name is stored back into the same file when the window goes.
    Tfm_FirmwareUpdate(QWidget* parent, const velna::platform::Settings& settings,
                       TfmUpdateConfirm& confirm, TfmProdInfo& prodInfo);
    ~Tfm_FirmwareUpdate() override;

    Ui::Tfm_FirmwareUpdate* ui() const { return ui_.get(); }
    velna::FirmwareDownload& machine() { return *machine_; }
    velna::platform::DatagramSocket& udp1() { return *udp1_; }

    // Prepares the window for the module of `modelCode`, sends the first query and runs the
    // window; returns when it has closed. False when the first send was refused: the window
    // did not open. `target`: the module's address, empty for the LAN.
    bool RunFirmwareUpdate(const velna::PasswordBytes& password, const velna::MacAddress& mac,
                           const QString& target, velna::ModelCode modelCode);

    void btSelectFileClick();
    void btUpdateClick();
    // Loads the file named in edFileName and checks it, with the messages; the image and its
    // version text stay for the download.
    bool PrepareImage();
    // Esc and the close box end the window as Cancel does, and like Cancel not while the
    // blocks go: a transfer broken off there leaves the module in its loader with part of an
    // image. They give the default beep then.
    void reject() override;

private:
    void FormCreate(const velna::platform::Settings& settings);
    void FormDestroy();
    bool LoadImageFile();
    void udp1DataReceived(qsizetype numberBytes);

    // --- velna::ModalWindows ---
    velna::ModalResult runModal(int window) override;
    void closeModal(int window, velna::ModalResult result) override;
    void showModeless(int) override {}
    void closeModeless(int) override {}
    // --- velna::FirmwareUpdateView ---
    void setModelLine(std::string_view text) override;
    void clearFileName() override;
    void setWaitRebootVisible(bool visible) override;
    void setDownloadVisible(bool visible) override;
    void setDownloadPosition(int percent) override;
    void setUpdateEnabled(bool enabled) override;
    void setCancelEnabled(bool enabled) override;
    void setConfirmTexts(std::string_view current, std::string_view next) override;

    std::unique_ptr<Ui::Tfm_FirmwareUpdate> ui_;
    TfmUpdateConfirm& fmUpdateConfirm;
    TfmProdInfo& fmProdInfo;
    QString settingsFile_;
    velna::ImageScrambleKeys keys_;
    velna::ModelCode modelCode_ = 0;
    bool toOneModule_ = false; // an Internet download: only the module's address is heard
    std::vector<uint8_t> image_;
    std::string imageVersionText;
    QString confirmCurrent_, confirmNext_;

    std::unique_ptr<velna::platform::DatagramSocket> udp1_;
    std::unique_ptr<velna::app::QtDatagramPort> port_;
    std::unique_ptr<velna::app::QtTimers> timers_;
    std::unique_ptr<velna::app::QtClock> clock_;
    std::unique_ptr<velna::app::QtBoxes> boxes_;
    std::unique_ptr<velna::FirmwareDownload> machine_;
};
