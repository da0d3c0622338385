/*
 * A dialog for choosing a firmware image, checking it against the module's model and handing it to
 * a FirmwareDownload machine that runs the UDP exchange. The constructor builds the socket, port,
 * timer, clock and box adapters the machine needs. The dialog itself serves as the machine's
 * modal-window host and view, so the machine drives the buttons, progress bar and confirmation
 * window through the overrides at the end. Incoming datagrams are screened here before reaching
 * the machine. The image file name is read from the settings at construction and written back at
 * destruction.
 */
#include "app/firmware/u_FirmwareUpdate.h"

#include "app/fields/caption_colour.h"
#include "app/firmware/u_ProdInfo.h"
#include "app/firmware/u_updateConfirm.h"
#include "app/host/qt_host.h"
#include "platform/datagram_socket.h"
#include "platform/dialogs.h"
#include "platform/settings.h"
#include "platform/whole_file.h"
#include "ui_u_FirmwareUpdate.h"

#include <QFileInfo>
#include <array>

Tfm_FirmwareUpdate::Tfm_FirmwareUpdate(QWidget* parent, const velna::platform::Settings& settings,
                                       TfmUpdateConfirm& confirm, TfmProdInfo& prodInfo)
    : QDialog(parent), ui_(std::make_unique<Ui::Tfm_FirmwareUpdate>()), fmUpdateConfirm(confirm),
      fmProdInfo(prodInfo) {
    ui_->setupUi(this);
    SetCaptionColour(*ui_->lbWaitReboot, QColor(0x80, 0x00, 0x80));
    udp1_ = std::make_unique<velna::platform::DatagramSocket>(this);
    port_ = std::make_unique<velna::app::QtDatagramPort>(*udp1_);
    // The tick callback dereferences machine_, made a few lines below; QtTimers only fires ticks
    // for a timer that has been started, so no tick can come before then.
    timers_ = std::make_unique<velna::app::QtTimers>(
        this, [this](int timer) { machine_->onTimer(timer); });
    clock_ = std::make_unique<velna::app::QtClock>();
    boxes_ = std::make_unique<velna::app::QtBoxes>();
    // The private bases are handed to the machine as references, which lets it call the private
    // overrides below.
    velna::ModalWindows& windows = *this;
    velna::FirmwareUpdateView& view = *this;
    machine_ = std::make_unique<velna::FirmwareDownload>(*port_, *timers_, *clock_, *boxes_,
                                                         windows, view);
    connect(ui_->btSelectFile, &QPushButton::clicked, this, &Tfm_FirmwareUpdate::btSelectFileClick);
    connect(ui_->btUpdate, &QPushButton::clicked, this, &Tfm_FirmwareUpdate::btUpdateClick);
    connect(ui_->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(udp1_.get(), &velna::platform::DatagramSocket::OnDataReceived, this,
            &Tfm_FirmwareUpdate::udp1DataReceived);
    FormCreate(settings);
}

Tfm_FirmwareUpdate::~Tfm_FirmwareUpdate() {
    FormDestroy();
}

void Tfm_FirmwareUpdate::FormCreate(const velna::platform::Settings& settings) {
    // Only the path is kept: FormDestroy opens the same file anew, as the Settings object is
    // borrowed just for construction.
    settingsFile_ = settings.filePath();
    keys_ = {settings.protocol().imageSumStart, settings.protocol().imageAddend};
    ui_->edFileName->setText(settings.readString(velna::platform::key::ImageFile));
    // The progress bar stays hidden until the machine calls setDownloadVisible.
    ui_->pbDownload->hide();
    udp1_->setRemotePort(velna::FirmwareUpdatePort);
}

void Tfm_FirmwareUpdate::FormDestroy() {
    // Stores whatever the field holds when the window goes, including an empty name after a
    // mismatch or a clearFileName from the machine.
    velna::platform::Settings(settingsFile_)
        .writeString(velna::platform::key::ImageFile, ui_->edFileName->text());
}

bool Tfm_FirmwareUpdate::RunFirmwareUpdate(const velna::PasswordBytes& password,
                                           const velna::MacAddress& mac, const QString& target,
                                           velna::ModelCode modelCode) {
    modelCode_ = modelCode;
    // A non-empty target switches on the sender check in udp1DataReceived.
    toOneModule_ = !target.isEmpty();
    image_.clear();
    return machine_->RunFirmwareUpdate(password, mac, target.toStdString(), modelCode);
}

void Tfm_FirmwareUpdate::btSelectFileClick() {
    // OS-image models get the OS filter. Other models get the OSX filter, and the chosen path must
    // also fit the module's variant flags.
    const bool os = velna::IsOsImageModel(modelCode_);
    const QString filter = velna::app::FromCore(os ? velna::OsImageFilter : velna::OsxImageFilter);
    const QString path =
        velna::platform::dialogs().openFileName(filter, ui_->edFileName->text(), {}, {});
    if (path.isEmpty()) {
        return;
    }
    ui_->edFileName->setText(path);
    if (!os &&
        !velna::ImagePathFitsModel(path.toStdString(), machine_->moduleModel().variantFlags)) {
        velna::platform::dialogs().plain(velna::app::FromCore(velna::MsgOsxMismatch));
        // A mismatched name is cleared so that Update cannot load it and FormDestroy does not
        // store it.
        ui_->edFileName->clear();
        return;
    }
    if (PrepareImage()) {
        ShowFirmwareVersion(fmProdInfo, QString::fromStdString(imageVersionText));
    }
}

void Tfm_FirmwareUpdate::btUpdateClick() {
    // The file is loaded and checked again even after a successful selection, so a file changed on
    // disk since then is caught.
    if (!PrepareImage()) {
        return;
    }
    machine_->btUpdateClick(std::move(image_), imageVersionText);
    // A moved-from vector is only valid, not certainly empty; the clear leaves image_ empty for
    // the next run.
    image_.clear();
}

bool Tfm_FirmwareUpdate::LoadImageFile() {
    image_.clear();
    const QString name = ui_->edFileName->text();
    // An empty name or a path that is not a regular file is refused before any read.
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        velna::platform::dialogs().plain(QStringLiteral("OS File << ") + name +
                                         QStringLiteral(" >> not Exist !!"));
        return false;
    }
    // One byte beyond the limit is enough for the image check to refuse a file too large.
    const std::optional<QByteArray> bytes =
        velna::platform::ReadRegularFile(name, static_cast<qint64>(velna::ImageSizeLimit));
    if (!bytes) {
        velna::platform::dialogs().error(QStringLiteral("Cannot open file %1").arg(name));
        return false;
    }
    image_.assign(bytes->begin(), bytes->end());
    // An empty file fails here with no message of its own, and PrepareImage then returns false
    // silently too.
    return !image_.empty();
}

bool Tfm_FirmwareUpdate::PrepareImage() {
    if (!LoadImageFile()) {
        return false;
    }
    std::string version;
    // An empty refusal means the image passed; otherwise it holds the message text, and `version`
    // is used only on success.
    const std::string_view refusal = velna::CheckImage(image_, modelCode_, keys_, version);
    if (!refusal.empty()) {
        image_.clear();
        velna::platform::dialogs().plain(velna::app::FromCore(refusal));
        return false;
    }
    // The version text is replaced only for an accepted image; a refused one leaves the previous
    // text.
    imageVersionText = version;
    return true;
}

void Tfm_FirmwareUpdate::udp1DataReceived(qsizetype numberBytes) {
    // Over the Internet the module is asked at its address, and only that address is heard:
    // an acknowledgement from anyone else must not move the download on. On the LAN the
    // requests are broadcast and the module is known by the MAC in every packet.
    if (numberBytes > static_cast<qsizetype>(velna::FirmwareReplyMax) ||
        (toOneModule_ && !udp1_->FromRemoteHost())) {
        return;
    }
    std::array<uint8_t, velna::FirmwareReplyMax> buffer{};
    const qsizetype got = udp1_->ReadDatagram(buffer.data(), numberBytes);
    // Only the byte count ReadDatagram reports is given to the machine, not numberBytes.
    machine_->onDatagram(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
}

void Tfm_FirmwareUpdate::reject() {
    // Whether Cancel is enabled is set by the machine through setCancelEnabled; that state gates
    // Esc and the close box too.
    if (!ui_->btCancel->isEnabled()) {
        velna::platform::dialogs().beep();
        return;
    }
    QDialog::reject();
}

velna::ModalResult Tfm_FirmwareUpdate::runModal(int window) {
    // The confirmation window answers Yes or No from the texts last given by setConfirmTexts.
    if (window == velna::UpdateConfirmWindow) {
        return ConfirmFirmwareUpdate(fmUpdateConfirm, confirmCurrent_, confirmNext_)
                   ? velna::ModalResult::Yes
                   : velna::ModalResult::No;
    }
    // Any other id runs this dialog itself: Accepted maps to Ok, and every other end maps to
    // Cancel.
    return velna::platform::dialogs().runModal(*this) == QDialog::Accepted
               ? velna::ModalResult::Ok
               : velna::ModalResult::Cancel;
}

void Tfm_FirmwareUpdate::closeModal(int window, velna::ModalResult) {
    // Only this window's id closes anything, and only while it is shown; the given result is
    // ignored and the dialog always ends as Accepted.
    if (window == velna::FirmwareUpdateWindow && isVisible()) {
        done(QDialog::Accepted);
    }
}

void Tfm_FirmwareUpdate::setModelLine(std::string_view text) {
    ui_->Label3->setText(velna::app::FromCore(text));
}

void Tfm_FirmwareUpdate::clearFileName() {
    ui_->edFileName->clear();
}

void Tfm_FirmwareUpdate::setWaitRebootVisible(bool visible) {
    ui_->lbWaitReboot->setVisible(visible);
}

void Tfm_FirmwareUpdate::setDownloadVisible(bool visible) {
    ui_->pbDownload->setVisible(visible);
}

void Tfm_FirmwareUpdate::setDownloadPosition(int percent) {
    ui_->pbDownload->setValue(percent);
}

void Tfm_FirmwareUpdate::setUpdateEnabled(bool enabled) {
    ui_->btUpdate->setEnabled(enabled);
}

void Tfm_FirmwareUpdate::setCancelEnabled(bool enabled) {
    ui_->btCancel->setEnabled(enabled);
}

void Tfm_FirmwareUpdate::setConfirmTexts(std::string_view current, std::string_view next) {
    confirmCurrent_ = velna::app::FromCore(current);
    confirmNext_ = velna::app::FromCore(next);
}
