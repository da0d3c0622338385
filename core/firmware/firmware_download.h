#pragma once
// The firmware window's download: ask the module for its model and mode, confirm, switch the
// module into its loader when its application runs, send the image in blocks of up to 256
// bytes, each after the previous one is acknowledged, and switch the module back. An
// event-driven state machine: the window hands it its buttons, datagrams and timer ticks, and
// it acts only through the host interfaces it is given.
//
// Calls nest: RunFirmwareUpdate returns when the window has closed, and the confirmation and
// every box are modal, while datagrams and ticks keep arriving. So the state always moves
// before a window or box is shown, and what runs after one checks that the exchange it
// belongs to is still the current one.

#include "core/firmware/firmware_image.h"
#include "core/firmware/firmware_packets.h"
#include "core/host/boxes.h"
#include "core/host/datagram_port.h"
#include "core/host/modal_windows.h"
#include "core/host/timers.h"
#include "core/records/module_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velna {

// `UpdateState`.
enum class UpdateState : int {
    upIdle = 0,                 // no exchange; datagrams and ticks change nothing
    upTransferring = 2,         // image blocks are being sent
    upQueryBeforeUpdate = 3,    // query sent after OK, waiting for the module's text and mode
    upQueryAfterModeChange = 4, // query sent after the loader accepted the switch
    upEnterLoader = 5,          // mode change into the loader sent
    upReturnToApp = 6,          // mode change back to the application sent after the last block
    upInitialQuery = 7,         // query sent when the window opened
};

// The windows the download opens (ModalWindows ids).
enum FirmwareWindow : int {
    FirmwareUpdateWindow = 0, // `Tfm_FirmwareUpdate`
    UpdateConfirmWindow = 1,  // `TfmUpdateConfirm`: Yes or No
};

// The firmware window's own controls.
class FirmwareUpdateView {
public:
    virtual ~FirmwareUpdateView() = default;

    virtual void setModelLine(std::string_view text) = 0; // `Label3`
    virtual void clearFileName() = 0;                     // `edFileName`
    virtual void setWaitRebootVisible(bool visible) = 0;  // `lbWaitReboot`
    virtual void setDownloadVisible(bool visible) = 0;    // `pbDownload`
    virtual void setDownloadPosition(int percent) = 0;
    virtual void setUpdateEnabled(bool enabled) = 0; // `btUpdate`
    virtual void setCancelEnabled(bool enabled) = 0; // `btCancel`
    // The texts of the confirmation window, set before it is run.
    virtual void setConfirmTexts(std::string_view current, std::string_view next) = 0;
};

class FirmwareDownload {
public:
    static constexpr std::string_view MsgComplete = "Firmware update Complete!";
    static constexpr std::string_view MsgIncorrectPassword = "Incorrect Password !!";
    static constexpr std::string_view MsgCannotReturn = "Can't go back App mode !!";
    static constexpr std::string_view MsgIllegalFile = "Illegal file!";
    static constexpr std::string_view MsgIllegalCommand = "Illegal Command";
    static constexpr std::string_view MsgSendError = "Send Packet Error !!!";
    static constexpr std::string_view MsgNoQueryResponse = "No Query Response !!!";
    static constexpr std::string_view MsgNoModeResponse = "No Change Mode Response !!!";

    static constexpr int Timer1 = 0;
    static constexpr int RequestIntervalMs = 2000;
    static constexpr int BlockIntervalMs = 500;
    static constexpr int LoaderSettleMs = 500;
    static constexpr int MaxResends = 3;

    FirmwareDownload(DatagramPort& port, Timers& timers, Clock& clock, Boxes& boxes,
                     ModalWindows& windows, FirmwareUpdateView& view);
    FirmwareDownload(const FirmwareDownload&) = delete;
    FirmwareDownload& operator=(const FirmwareDownload&) = delete;

    // Prepares the window, sends the first query and runs the window; returns when it has
    // closed, and the exchange ends with it. False when the first send was refused (its
    // error has been shown): the window did not open. `target` is the module's address, or
    // empty for a LAN broadcast; `modelCode` the model code of the module's record.
    bool RunFirmwareUpdate(const PasswordBytes& password, const MacAddress& mac, std::string target,
                           ModelCode modelCode);
    // `btUpdateClick` after the window has prepared the image: `image` is the file as read,
    // `versionText` the version its header gives.
    void btUpdateClick(std::vector<uint8_t> image, std::string versionText);
    // `udp1DataReceived`: one datagram as it arrived (any length).
    void onDatagram(std::span<const uint8_t> datagram);
    // `Timer1Timer`.
    void onTimer(int timer);

    UpdateState state() const { return state_; }
    const ModuleModel& moduleModel() const { return model_; }
    const std::string& moduleIdText() const { return moduleIdText_; }
    bool imageLoaded() const { return !image_.empty(); }

private:
    void SendUpdateQuery();
    void SendModeChange(bool back);
    void StartImageTransfer();
    void SendNextImageBlock();
    // Sends a new packet on the path updateTarget selects and keeps it as the last packet.
    void sendNew(std::span<const uint8_t> packet);
    // The LAN path: to 255.255.255.255 port 9998 from the window's socket.
    void BroadcastUpdatePacket(std::span<const uint8_t> packet);
    // The Internet path: to updateTarget port 9998.
    [[nodiscard]] HostError SendUpdatePacket(std::span<const uint8_t> packet);
    // The last packet again on the same path; false when the send was refused (reported, and
    // the exchange ended).
    bool ResendUpdatePacket();
    void startTimer1() { timers_.startTimer(Timer1, interval_); }
    void FreeImage();
    // Every end of a transfer: both buttons enabled, the bar hidden.
    void endTransfer();
    // Stops everything: no tick, no reply acts any more.
    void endExchange();
    void closeWindow();
    void queryAnswered(std::span<const uint8_t> reply);
    void takeModuleId(std::span<const uint8_t> reply);
    // A block reply that repeats the count of a block sent more than once (a module that
    // answers just after the resend answers both copies, 0xFF of block 255 too): true, and
    // that repeat is used up.
    bool takeRepeat(int code, int byte1);
    void showBox(std::string_view text) { boxes_.showBox(BoxKind::Plain, text); }

    DatagramPort& port_;
    Timers& timers_;
    Clock& clock_;
    Boxes& boxes_;
    ModalWindows& windows_;
    FirmwareUpdateView& view_;

    UpdateState state_ = UpdateState::upIdle;
    // Counts the exchanges: a step that follows a modal box goes on only if it is unchanged.
    unsigned run_ = 0;
    bool open_ = false;
    bool confirming_ = false;
    MacAddress mac_{};
    PasswordBytes password_{};
    std::string updateTarget;
    std::vector<uint8_t> lastPacket;
    int updateRetries = 0;
    int interval_ = RequestIntervalMs;

    std::vector<uint8_t> image_;
    std::size_t readPosition = 0;
    std::size_t imageRemaining = 0;
    std::size_t imageTotal = 0;
    uint32_t imageOffset = 0;
    bool transferDone = false;
    int noReturnToApp = 0;
    // By acknowledgement count: the answers still to come to resends of blocks already
    // acknowledged.
    std::array<int, 256> repeatsOwed_{};
    // The block in flight went again on a 0xFF that may have been the acknowledgement before
    // it arriving twice: another 0xFF for it is a refusal.
    bool refusalDoubted_ = false;

    std::string moduleIdText_;
    ModuleModel model_;
    std::string imageVersionText;
};

} // namespace velna
