#include "core/firmware/firmware_download.h"

#include <algorithm>

namespace velna {

FirmwareDownload::FirmwareDownload(DatagramPort& port, Timers& timers, Clock& clock, Boxes& boxes,
                                   ModalWindows& windows, FirmwareUpdateView& view)
    : port_(port), timers_(timers), clock_(clock), boxes_(boxes), windows_(windows), view_(view) {}

bool FirmwareDownload::RunFirmwareUpdate(const PasswordBytes& password, const MacAddress& mac,
                                         std::string target, ModelCode modelCode) {
    if (open_) {
        return true;
    }
    password_ = password;
    mac_ = mac;
    updateTarget = std::move(target);
    view_.setWaitRebootVisible(false);
    view_.setUpdateEnabled(true);
    // A window closed in the middle of a transfer left these as the transfer had them.
    view_.setCancelEnabled(true);
    view_.setDownloadVisible(false);
    FreeImage();
    state_ = UpdateState::upInitialQuery;
    const unsigned run = run_;
    SendUpdateQuery();
    if (run != run_ || state_ != UpdateState::upInitialQuery) {
        return false; // the send was refused and its error shown
    }
    // Until this module answers, the model is the one its record gives, never what an earlier
    // module answered: the model line and the "*.osx" name rule both follow it.
    model_ = ModelFromRecord(modelCode);
    view_.setModelLine(model_.displayName);
    view_.clearFileName();
    open_ = true;
    windows_.runModal(FirmwareUpdateWindow);
    open_ = false;
    // Closing the window ends the exchange: no resend, time-out or late reply acts on it.
    endExchange();
    return true;
}

void FirmwareDownload::btUpdateClick(std::vector<uint8_t> image, std::string versionText) {
    const bool mayStart = state_ == UpdateState::upIdle || state_ == UpdateState::upInitialQuery ||
                          state_ == UpdateState::upQueryBeforeUpdate;
    if (!open_ || confirming_ || !mayStart || image.empty()) {
        return;
    }
    image_ = std::move(image);
    readPosition = 0;
    imageRemaining = imageTotal = image_.size();
    imageVersionText = std::move(versionText);
    view_.setWaitRebootVisible(true);
    view_.setUpdateEnabled(false);
    state_ = UpdateState::upQueryBeforeUpdate;
    SendUpdateQuery();
}

void FirmwareDownload::onDatagram(std::span<const uint8_t> datagram) {
    if (datagram.size() > FirmwareReplyMax) {
        return;
    }
    timers_.stopTimer(Timer1);
    // Byte 1 is read only when the reply holds it; a reply too short for what a state reads
    // counts as another datagram.
    const int code = datagram.empty() ? -1 : datagram[0];
    const int byte1 = datagram.size() >= 2 ? datagram[1] : -1;

    switch (state_) {
    case UpdateState::upIdle:
        return;
    case UpdateState::upInitialQuery:
        if (code == CmdUpdateQuery) {
            takeModuleId(datagram);
            model_ = UpdateModelFromReply(moduleIdText_);
            view_.setModelLine(model_.displayName);
        }
        return;
    case UpdateState::upQueryBeforeUpdate:
        if (confirming_) {
            return; // the confirmation is up: a repeated answer changes nothing
        }
        if (code == CmdUpdateQuery && byte1 >= 0) {
            queryAnswered(datagram);
        } else {
            startTimer1();
        }
        return;
    case UpdateState::upQueryAfterModeChange:
        if (code == CmdUpdateQuery) {
            view_.setWaitRebootVisible(false);
            state_ = UpdateState::upTransferring;
            StartImageTransfer();
        } else {
            startTimer1();
        }
        return;
    case UpdateState::upEnterLoader:
        // Only the loader's answer to the mode change counts, never a stray datagram.
        if (code != CmdModeChange || byte1 < 0) {
            startTimer1();
        } else if (byte1 == 0) {
            state_ = UpdateState::upIdle; // nothing more goes to a module that refused
            showBox(MsgIncorrectPassword);
        } else {
            clock_.pause(LoaderSettleMs);
            state_ = UpdateState::upQueryAfterModeChange;
            SendUpdateQuery();
        }
        return;
    case UpdateState::upReturnToApp: {
        // A late answer to a resent last block is no answer to the switch back.
        if (takeRepeat(code, byte1)) {
            startTimer1();
            return;
        }
        state_ = UpdateState::upIdle;
        endTransfer();
        const unsigned run = run_;
        if (code == CmdModeChange && byte1 == 0) {
            showBox(MsgCannotReturn);
        }
        if (run == run_) {
            closeWindow();
        }
        return;
    }
    case UpdateState::upTransferring: {
        const int expected = static_cast<int>(imageOffset / ImageBlockMax % 256);
        if (code == CmdImageBlock && byte1 == expected) {
            // Each resend of this block may still be answered.
            repeatsOwed_[static_cast<std::size_t>(expected)] +=
                updateRetries + (refusalDoubted_ ? 1 : 0);
            view_.setCancelEnabled(false);
            SendNextImageBlock();
        } else if (takeRepeat(code, byte1)) {
            startTimer1();
        } else if (code == CmdImageBlock && byte1 == BlockRefused && expected == 0 &&
                   !refusalDoubted_) {
            // The acknowledgement just taken was 0xFF too (blocks 255, 511, 767): this may be
            // that datagram arriving twice. The block goes again; a module that refuses the
            // image refuses it again.
            refusalDoubted_ = true;
            if (ResendUpdatePacket()) {
                startTimer1();
            }
        } else if ((code == CmdImageBlock && byte1 == BlockRefused) ||
                   code == ReplyIllegalCommand) {
            state_ = UpdateState::upIdle;
            FreeImage();
            endTransfer();
            const unsigned run = run_;
            showBox(code == ReplyIllegalCommand ? MsgIllegalCommand : MsgIllegalFile);
            if (run == run_) {
                closeWindow();
            }
        } else {
            startTimer1();
        }
        return;
    }
    }
}

void FirmwareDownload::onTimer(int timer) {
    if (timer != Timer1) {
        return;
    }
    std::string_view giveUp;
    switch (state_) {
    case UpdateState::upTransferring:
        if (transferDone) {
            timers_.stopTimer(Timer1);
            return;
        }
        giveUp = MsgSendError;
        break;
    case UpdateState::upQueryBeforeUpdate:
    case UpdateState::upQueryAfterModeChange:
        giveUp = MsgNoQueryResponse;
        break;
    case UpdateState::upEnterLoader:
    case UpdateState::upReturnToApp:
        giveUp = MsgNoModeResponse;
        break;
    case UpdateState::upIdle:
    case UpdateState::upInitialQuery:
        timers_.stopTimer(Timer1);
        return;
    }
    if (updateRetries < MaxResends) {
        if (ResendUpdatePacket()) {
            ++updateRetries;
        }
        return;
    }
    timers_.stopTimer(Timer1);
    state_ = UpdateState::upIdle;
    FreeImage();
    endTransfer();
    view_.setWaitRebootVisible(false);
    showBox(giveUp);
}

void FirmwareDownload::SendUpdateQuery() {
    sendNew(UpdateQueryPacket(mac_));
    if (state_ != UpdateState::upIdle) {
        startTimer1();
    }
}

void FirmwareDownload::SendModeChange(bool back) {
    state_ = back ? UpdateState::upReturnToApp : UpdateState::upEnterLoader;
    sendNew(ModeChangePacket(mac_, password_));
    if (state_ == UpdateState::upIdle) {
        return;
    }
    interval_ = RequestIntervalMs;
    startTimer1();
    view_.setWaitRebootVisible(true);
}

void FirmwareDownload::StartImageTransfer() {
    repeatsOwed_.fill(0);
    transferDone = false;
    imageOffset = 0;
    interval_ = BlockIntervalMs;
    SendNextImageBlock();
    if (state_ == UpdateState::upTransferring) {
        view_.setDownloadPosition(0);
        view_.setDownloadVisible(true);
    }
}

void FirmwareDownload::SendNextImageBlock() {
    const std::size_t n = std::min(imageRemaining, ImageBlockMax);
    if (n == 0) {
        transferDone = true;
        FreeImage();
        // Idle while the box is up, so that a repeated last acknowledgement does nothing.
        state_ = UpdateState::upIdle;
        const unsigned run = run_;
        showBox(MsgComplete);
        if (run != run_) {
            return;
        }
        if (noReturnToApp == 0) {
            SendModeChange(true);
        } else {
            endTransfer();
            closeWindow();
        }
        return;
    }
    const auto block = std::span<const uint8_t>(image_).subspan(readPosition, n);
    refusalDoubted_ = false;
    sendNew(ImageBlockPacket(mac_, imageOffset, block));
    if (state_ != UpdateState::upTransferring) {
        return;
    }
    readPosition += n;
    imageRemaining -= n;
    imageOffset += ImageBlockMax;
    const uint64_t percent = uint64_t{imageOffset} * 100 / imageTotal;
    view_.setDownloadPosition(static_cast<int>(std::min<uint64_t>(percent, 100)));
    startTimer1();
}

void FirmwareDownload::sendNew(std::span<const uint8_t> packet) {
    lastPacket.assign(packet.begin(), packet.end());
    updateRetries = 0;
    ResendUpdatePacket();
}

void FirmwareDownload::BroadcastUpdatePacket(std::span<const uint8_t> packet) {
    port_.broadcastDatagram(FirmwareUpdatePort, packet);
}

HostError FirmwareDownload::SendUpdatePacket(std::span<const uint8_t> packet) {
    return port_.sendDatagram(updateTarget, FirmwareUpdatePort, packet);
}

bool FirmwareDownload::ResendUpdatePacket() {
    if (updateTarget.empty()) {
        BroadcastUpdatePacket(lastPacket);
        return true;
    }
    const HostError error = SendUpdatePacket(lastPacket);
    if (!error) {
        return true;
    }
    // The exchange cannot go on without its path to the module.
    timers_.stopTimer(Timer1);
    state_ = UpdateState::upIdle;
    FreeImage();
    endTransfer();
    view_.setWaitRebootVisible(false);
    boxes_.showBox(BoxKind::Error, *error);
    return false;
}

bool FirmwareDownload::takeRepeat(int code, int byte1) {
    if (code != CmdImageBlock || byte1 < 0 || repeatsOwed_[static_cast<std::size_t>(byte1)] == 0)
        return false;
    --repeatsOwed_[static_cast<std::size_t>(byte1)];
    return true;
}

void FirmwareDownload::FreeImage() {
    std::vector<uint8_t>().swap(image_);
    readPosition = imageRemaining = imageTotal = 0;
}

void FirmwareDownload::endTransfer() {
    view_.setCancelEnabled(true);
    view_.setUpdateEnabled(true);
    view_.setDownloadVisible(false);
}

void FirmwareDownload::endExchange() {
    timers_.stopTimer(Timer1);
    state_ = UpdateState::upIdle;
    FreeImage();
    ++run_;
}

void FirmwareDownload::closeWindow() {
    if (open_) {
        windows_.closeModal(FirmwareUpdateWindow);
    }
}

void FirmwareDownload::queryAnswered(std::span<const uint8_t> reply) {
    const uint8_t mode = reply[1];
    takeModuleId(reply);
    view_.setWaitRebootVisible(false);
    const unsigned run = run_;
    confirming_ = true;
    view_.setConfirmTexts(moduleIdText_, imageVersionText);
    const ModalResult answer = windows_.runModal(UpdateConfirmWindow);
    confirming_ = false;
    if (run != run_ || state_ != UpdateState::upQueryBeforeUpdate) {
        return;
    }
    if (answer != ModalResult::Yes) {
        // The module stays as it is; a late answer must not ask again, OK queries again.
        state_ = UpdateState::upIdle;
        view_.setUpdateEnabled(true);
        return;
    }
    if (mode == ModeApplication) {
        noReturnToApp = 0;
        SendModeChange(false);
    } else {
        noReturnToApp = mode & 1;
        state_ = UpdateState::upTransferring;
        StartImageTransfer();
    }
}

void FirmwareDownload::takeModuleId(std::span<const uint8_t> reply) {
    const auto text =
        reply.size() > ModuleIdOffset ? reply.subspan(ModuleIdOffset) : std::span<const uint8_t>();
    const std::size_t length = std::min(text.size(), ModuleIdSize - 1);
    moduleIdText_.assign(reinterpret_cast<const char*>(text.data()), length);
    moduleIdText_.resize(std::min(moduleIdText_.find('\0'), moduleIdText_.size()));
}

} // namespace velna
