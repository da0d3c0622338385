#include "core/scan/exchange_engine.h"

#include "core/records/number_text.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace velna {

namespace {

constexpr int ScanEndTicks = 200;    // scanTicks at which a LAN scan ends (8 s)
constexpr int ScanTickStep = 10;     // scanTicks per tick of timer1
constexpr int ScanResendEvery = 50;  // scanTicks between discover repeats (2 s)
constexpr int ScanProgressStep = 5;  // pb1 per tick
constexpr int ScanProgressMax = 100; // pb1 range
constexpr int ReadRetryLimit = 11;   // timer2 ticks that end a read (5.5 s)
constexpr int CommandRetryLimit = 3; // timer2 ticks that end a write or set-MAC (1.5 s)
constexpr int ReleasePauseMs = 100;  // after each release datagram
constexpr int PortOpenPauseMs = 100; // after opening the serial port
constexpr int ReplyPauseMs = 500;    // after the reply that ends an Internet read or LAN write
constexpr uint8_t WriteAccepted = 1; // byte 1 of a positive acknowledgement
constexpr std::string_view DefaultCommName = "COM1";

} // namespace

ExchangeEngine::ExchangeEngine(const ExchangeServices& services, ModuleTable& table,
                               const ProtocolSettings& settings, TagGenerator* tags)
    : datagrams_(services.datagrams), serial_(services.serial), timers_(services.timers),
      clock_(services.clock), boxes_(services.boxes), windows_(services.windows),
      view_(services.view), table_(table), settings_(settings),
      ownTags_(tags ? nullptr : std::make_unique<SeededTagGenerator>([&clock = clock_] {
          return clock.calendarSeconds();
      })),
      tags_(tags ? *tags : *ownTags_) {}

// ---------------------------------------------------------------------------------------------
// Main window actions

void ExchangeEngine::ed_ipExit(std::string_view addressText) {
    ipParseResult_ = ParseIpLenient(addressText, typedAddress_);
}

void ExchangeEngine::bt_scanClick(std::string_view portText, std::string_view comName) {
    clearModuleList();
    switch (view_.attachedMedia()) {
    case AttachedMedia::Lan:
        internetMode_ = false;
        view_.setPropertyButtonEnabled(false);
        SendRelease();
        StartUdpScan(portText);
        break;
    case AttachedMedia::Internet:
        if (ipParseResult_ != IpValid) {
            view_.enableMainWindow();
            showWarning(MsgIpError);
            view_.focusAddressField();
            break;
        }
        addressText_ = FormatIp(typedAddress_);
        view_.setAddressText(addressText_);
        internetMode_ = true;
        view_.setPropertyButtonEnabled(false);
        StartUdpScan(portText);
        break;
    case AttachedMedia::Rs232:
        StartSerialRead(comName);
        break;
    }
    view_.enableModuleList();
}

void ExchangeEngine::bt_exitClick() {
    if (!releaseAtEnd())
        return;
    view_.closeMainWindow();
}

void ExchangeEngine::FormClose() {
    releaseAtEnd();
}

void ExchangeEngine::Button1Click() {
    scanTicks_ = ScanEndTicks;
    closeWindow(EngineWindow::Scan);
}

void ExchangeEngine::bt1Click() {
    if (view_.attachedMedia() == AttachedMedia::Rs232) {
        serial_.closeSerialPort();
        serialState_ = SerialState::ssIdle;
    } else {
        udpState_ = UdpState::usIdle;
    }
    stopTimer(TimerId::Timer2);
    view_.enableMainWindow();
    closeWindow(EngineWindow::Connect);
}

// ---------------------------------------------------------------------------------------------
// Scan, read and release

void ExchangeEngine::SendRelease() {
    const std::size_t n = BuildRelease(buffers_);
    remotePort_ = ModuleConfigPort;
    for (int i = 0; i < 2; ++i) {
        datagrams_.broadcastDatagram(ModuleConfigPort, shortCommand(n));
        clock_.pause(ReleasePauseMs);
    }
}

void ExchangeEngine::StartUdpScan(std::string_view portText) {
    table_.moduleCount = 0;
    view_.showStationCount(0);
    view_.setCurrentModuleRow(1);
    const std::size_t n = BuildUdpDiscover(buffers_, settings_, tags_);
    if (internetMode_)
        remoteHost_ = addressText_;
    remotePort_ = ModuleConfigPort;
    // A set command still waiting would otherwise end this exchange from its Timer3 tick.
    stopTimer(TimerId::Timer3);
    udpState_ = UdpState::usScanning;
    if (internetMode_) {
        const std::optional<int32_t> port = ConvertInteger(portText);
        if (!port) {
            showError(NotAnIntegerMessage(portText));
            return;
        }
        // The UDP component keeps the low 16 bits of whatever number it is given.
        remotePort_ = static_cast<uint16_t>(*port);
        if (!sendToRemote(request(n)))
            return;
    } else {
        datagrams_.broadcastDatagram(ModuleConfigPort, request(n));
    }
    releasePending_ = true;

    if (!internetMode_) {
        scanTicks_ = 0;
        startTimer(TimerId::Timer1, ScanTickMs);
        scanProgress_ = 0;
        view_.setScanProgress(scanProgress_);
        // A scan restarted from a reply while the window is up keeps that window.
        if (scanWindowOpen_)
            return;
        scanWindowOpen_ = true;
        runWindow(EngineWindow::Scan);
        scanWindowOpen_ = false;
    } else {
        startTimer(TimerId::Timer2, RetryTickMs);
        view_.showRetryCount(0);
        retryCount_ = 0;
        view_.setRetryControlsVisible(false);
        view_.setConnectCaption(InternetCaption);
        runConnectWindow();
        view_.setConnectCaption(SerialCaption);
    }
    if (table_.moduleCount == 1)
        view_.setPropertyButtonEnabled(true);
}

void ExchangeEngine::StartSerialRead(std::string_view comName) {
    table_.moduleCount = 0;
    view_.setCurrentModuleRow(1);
    const std::size_t n = BuildSerialDiscover(buffers_, settings_, tags_);
    if (!OpenSerialPort(comName)) {
        view_.enableMainWindow();
        return;
    }
    serialState_ = SerialState::ssReading;
    clock_.pause(PortOpenPauseMs);
    serial_.writeSerial(request(n));
    startTimer(TimerId::Timer2, RetryTickMs);
    view_.showRetryCount(0);
    retryCount_ = 0;
    view_.setRetryControlsVisible(false);
    runConnectWindow();
}

bool ExchangeEngine::OpenSerialPort(std::string_view comName) {
    commName_ = comName.empty() ? std::string(DefaultCommName) : std::string(comName);
    if (const HostError error = serial_.openSerialPort(commName_)) {
        showError(*error);
        return false;
    }
    return true;
}

bool ExchangeEngine::releaseAtEnd() {
    if (!releasePending_)
        return true;
    const std::size_t n = BuildRelease(buffers_);
    for (int i = 0; i < 2; ++i) {
        if (!sendUdp(shortCommand(n)))
            return false;
        clock_.pause(ReleasePauseMs);
    }
    releasePending_ = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Starts of the writes and the factory commands

bool ExchangeEngine::StartLanWrite(std::span<const uint8_t> request) {
    if (!storeRequest(request))
        return false;
    stopTimer(TimerId::Timer3);
    udpState_ = UdpState::usWriting;
    remotePort_ = ModuleConfigPort;
    openUpdateWindow(UpdateLabel);
    datagrams_.broadcastDatagram(ModuleConfigPort, this->request(request.size()));
    startTimer(TimerId::Timer1, LanWriteTimeoutMs);
    return true;
}

bool ExchangeEngine::StartInternetWrite(std::span<const uint8_t> request,
                                        std::string_view remoteHost) {
    if (!storeRequest(request))
        return false;
    internetResendLength_ = request.size();
    stopTimer(TimerId::Timer3);
    udpState_ = UdpState::usWriting;
    remoteHost_ = std::string(remoteHost);
    remotePort_ = ModuleConfigPort;
    if (!sendToRemote(this->request(request.size())))
        return false;
    startTimer(TimerId::Timer2, RetryTickMs);
    retryCount_ = 0;
    openUpdateWindow(UpdateLabel);
    return true;
}

bool ExchangeEngine::StartSerialWrite(std::span<const uint8_t> frame) {
    if (!storeRequest(frame))
        return false;
    if (const HostError error = serial_.openSerialPort(commName_)) {
        showError(*error);
        return false;
    }
    clock_.pause(PortOpenPauseMs);
    serial_.writeSerial(request(frame.size()));
    serialResendLength_ = frame.size();
    serialState_ = SerialState::ssWriting;
    startTimer(TimerId::Timer2, RetryTickMs);
    retryCount_ = 0;
    openUpdateWindow(UpdateLabel);
    return true;
}

bool ExchangeEngine::StartSetMac(std::span<const uint8_t> command) {
    if (!startSetCommand(command, UdpState::usSettingMac, {}))
        return false;
    setMacAckOwed_ = true;
    return true;
}

bool ExchangeEngine::StartSetHwid(std::span<const uint8_t> command, std::string_view remoteHost) {
    return startSetCommand(command, UdpState::usSettingHwid, remoteHost);
}

bool ExchangeEngine::startSetCommand(std::span<const uint8_t> command, UdpState waitState,
                                     std::string_view remoteHost) {
    std::span<uint8_t> buffer = buffers_.shortCommandBuffer;
    if (command.empty() || command.size() > buffer.size())
        return false;
    std::memmove(buffer.data(), command.data(), command.size());
    if (remoteHost.empty()) {
        datagrams_.broadcastDatagram(ModuleConfigPort, shortCommand(command.size()));
    } else {
        remoteHost_ = std::string(remoteHost);
        remotePort_ = ModuleConfigPort;
        if (!sendToRemote(shortCommand(command.size())))
            return false;
    }
    udpState_ = waitState;
    startTimer(TimerId::Timer3, SetCommandTimeoutMs);
    return true;
}

bool ExchangeEngine::StartSerialSetMac(std::span<const uint8_t> frame, std::string_view comName) {
    if (!storeRequest(frame))
        return false;
    // A port that does not open still leaves the command to end as a time-out.
    OpenSerialPort(comName);
    clock_.pause(PortOpenPauseMs);
    serial_.writeSerial(request(frame.size()));
    serialResendLength_ = frame.size();
    serialState_ = SerialState::ssSettingMac;
    serialSetMacWaiting_ = true;
    startTimer(TimerId::Timer2, RetryTickMs);
    retryCount_ = 0;
    openUpdateWindow(UpdateLabel);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Datagrams

void ExchangeEngine::onDatagram(const uint8_t* bytes, std::size_t length) {
    // Each datagram gets its own buffer: handling one may open a box, during which the next
    // datagram is handled.
    DatagramBuffer datagram;
    if (bytes == nullptr && length != 0)
        return;
    if (!AcceptDatagram(std::span<const uint8_t>(bytes, length), datagram))
        return;
    const uint8_t command = datagram[0];
    if (command == CmdSetMacAck && setMacAckOwed_) {
        takeSetMacAck(datagram[1]);
        return;
    }
    switch (udpState_) {
    case UdpState::usIdle:
        return;
    case UdpState::usScanning:
        if (command == CmdConfigReply)
            handleConfigReply(datagram);
        else
            warnUnexpectedAck();
        return;
    case UdpState::usWriting:
        if (command == CmdWriteAck)
            handleWriteAck(datagram[1]);
        return;
    case UdpState::usSettingMac:
        return; // its acknowledgement is taken above
    case UdpState::usSettingHwid:
        if (command != CmdSetHwidAck)
            return;
        endSetCommand();
        boxes_.showBox(BoxKind::Titled,
                       datagram[1] == WriteAccepted ? "Set HWID OK" : "Set HWID Fail !!", "HWID");
        return;
    }
}

void ExchangeEngine::handleConfigReply(const DatagramBuffer& datagram) {
    ConfigReply reply;
    DecodeConfigReply(datagram, reply);
    const MacAddress mac = reply.basic.macAddress();
    int station = table_.FindModuleByMac(mac);
    if (station < 0) {
        if (table_.IsFull()) {
            restartScanOnFullTable();
            return;
        }
        PrepareNewModule(reply, settings_);
        const int n =
            table_.Append(reply.basic, reply.received, reply.isExtended, reply.extensionVersion);
        view_.AddModuleRow(table_.moduleRecords[static_cast<std::size_t>(n)], n);
        station = n + 1;
    }
    const std::size_t ackLength = BuildStationAck(buffers_, mac, station);
    if (!sendUdp(shortCommand(ackLength)))
        return;
    if (!internetMode_)
        return;
    // An Internet read ends with its first reply.
    udpState_ = UdpState::usIdle;
    table_.moduleCount = 1;
    view_.AddModuleRow(table_.moduleRecords[0], 0);
    stopTimer(TimerId::Timer2);
    view_.enableMainWindow();
    clock_.pause(ReplyPauseMs);
    closeWindow(EngineWindow::Connect);
}

void ExchangeEngine::restartScanOnFullTable() {
    // Every further new module would open one more box on top of this one.
    if (tableFullMessageOpen_)
        return;
    tableFullMessageOpen_ = true;
    boxes_.showBox(BoxKind::Plain, MsgTableFull);
    tableFullMessageOpen_ = false;
    clearModuleList();
    internetMode_ = false;
    view_.setPropertyButtonEnabled(false);
    SendRelease();
    StartUdpScan({});
    view_.enableModuleList();
}

void ExchangeEngine::warnUnexpectedAck() {
    // Any host on the LAN can send us datagrams: one warning at a time, not one per datagram.
    if (unexpectedAckWarningOpen_)
        return;
    unexpectedAckWarningOpen_ = true;
    showWarning(MsgUnexpectedAck);
    unexpectedAckWarningOpen_ = false;
}

void ExchangeEngine::handleWriteAck(uint8_t result) {
    // The state goes idle first, so that a repeated acknowledgement arriving while the box
    // below is open is ignored.
    udpState_ = UdpState::usIdle;
    if (!internetMode_) {
        stopTimer(TimerId::Timer1);
        clock_.pause(ReplyPauseMs);
        if (result != WriteAccepted)
            showWarning(MsgInvalidWrite);
        closeUpdateWindow();
        return;
    }
    redrawFirstRow();
    stopTimer(TimerId::Timer2);
    view_.enableMainWindow();
    closeUpdateWindow();
}

// The module has the number, or refused it, whenever its one answer comes: a late answer is
// the success it is, so the running number moves past what the module holds. Only the first
// answer counts; a repeat finds nothing owed.
void ExchangeEngine::takeSetMacAck(uint8_t result) {
    setMacAckOwed_ = false;
    if (udpState_ == UdpState::usSettingMac)
        endSetCommand();
    if (result == WriteAccepted) {
        view_.onMacAccepted();
        boxes_.showBox(BoxKind::Titled, "Set MAC OK", "Tkv Set MAC");
    } else {
        boxes_.showBox(BoxKind::Titled, "Set MAC Fail !!", "Tkv Set MAC");
    }
}

void ExchangeEngine::endSetCommand() {
    udpState_ = UdpState::usIdle;
    stopTimer(TimerId::Timer3);
    closeUpdateWindow();
}

// ---------------------------------------------------------------------------------------------
// Serial deliveries

void ExchangeEngine::onSerialDelivery(const uint8_t* bytes, std::size_t length) {
    if (serialState_ == SerialState::ssIdle) {
        stopTimer(TimerId::Timer2);
        return;
    }
    if (bytes == nullptr && length != 0)
        return;
    const uint8_t expected = serialState_ == SerialState::ssReading   ? CmdConfigReply
                             : serialState_ == SerialState::ssWriting ? CmdWriteAck
                                                                      : CmdSerialSetMacAck;
    // A short frame must not pick up the bytes an earlier, longer delivery left behind.
    serialReceiveBuffer_.fill(0);
    if (!AcceptSerialFrame(std::span<const uint8_t>(bytes, length), expected, serialReceiveBuffer_))
        return;
    switch (serialState_) {
    case SerialState::ssIdle:
        return;
    case SerialState::ssReading:
        table_.moduleRecords[0] = DecodeSerialConfigReply(serialReceiveBuffer_);
        table_.isExtended[0] = 0;
        serialState_ = SerialState::ssIdle;
        table_.moduleCount = 1;
        view_.AddModuleRow(table_.moduleRecords[0], 0);
        stopTimer(TimerId::Timer2);
        view_.enableMainWindow();
        closeWindow(EngineWindow::Connect);
        serial_.closeSerialPort();
        return;
    case SerialState::ssWriting:
        serialState_ = SerialState::ssIdle;
        redrawFirstRow();
        stopTimer(TimerId::Timer2);
        view_.enableMainWindow();
        closeUpdateWindow();
        serial_.closeSerialPort();
        return;
    case SerialState::ssSettingMac:
        serialState_ = SerialState::ssIdle;
        serialSetMacWaiting_ = false;
        stopTimer(TimerId::Timer2);
        view_.enableMainWindow();
        closeUpdateWindow();
        serial_.closeSerialPort();
        // Byte 1 is the result, as over UDP: a refused MAC is no success.
        if (serialReceiveBuffer_[1] == WriteAccepted)
            view_.onMacAccepted();
        else
            boxes_.showBox(BoxKind::Titled, "Set MAC Fail !!", "Tkv Set MAC");
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Timers

void ExchangeEngine::onTimer(TimerId timer) {
    switch (timer) {
    case TimerId::Timer1:
        timer1Timer();
        return;
    case TimerId::Timer2:
        timer2Timer();
        return;
    case TimerId::Timer3:
        Timer3Timer();
        return;
    }
}

void ExchangeEngine::timer1Timer() {
    switch (udpState_) {
    case UdpState::usScanning:
        if (internetMode_)
            return;
        scanTicks_ += ScanTickStep;
        scanProgress_ = std::min(scanProgress_ + ScanProgressStep, ScanProgressMax);
        view_.setScanProgress(scanProgress_);
        view_.showStationCount(table_.moduleCount);
        if (scanTicks_ >= ScanEndTicks) {
            stopTimer(TimerId::Timer1);
            closeWindow(EngineWindow::Scan);
            if (table_.moduleCount == 0)
                showWarning(MsgNoModuleFound);
            view_.enableMainWindow();
        } else if (scanTicks_ % ScanResendEvery == 0) {
            datagrams_.broadcastDatagram(ModuleConfigPort, request(UdpDiscoverLength));
        }
        return;
    case UdpState::usWriting:
        closeUpdateWindow();
        stopTimer(TimerId::Timer1);
        udpState_ = UdpState::usIdle;
        showWarning(MsgWriteFail);
        return;
    case UdpState::usIdle:
    case UdpState::usSettingMac:
    case UdpState::usSettingHwid:
        stopTimer(TimerId::Timer1);
        return;
    }
}

void ExchangeEngine::timer2Timer() {
    if (view_.attachedMedia() == AttachedMedia::Rs232)
        serialRetryTick();
    else
        udpRetryTick();
}

void ExchangeEngine::udpRetryTick() {
    switch (udpState_) {
    case UdpState::usIdle:
        stopTimer(TimerId::Timer2);
        return;
    case UdpState::usScanning:
        if (!giveUpRead(false))
            sendUdp(request(InternetDiscoverResendLength));
        return;
    case UdpState::usWriting:
        // A LAN write set no resend length: its repeats (when another exchange's timer2 ticks
        // into it) would be empty datagrams.
        if (!giveUpCommand(false, MsgUpdateFailed) && internetResendLength_ > 0)
            sendUdp(request(internetResendLength_));
        return;
    case UdpState::usSettingMac:
    case UdpState::usSettingHwid:
        return;
    }
}

void ExchangeEngine::serialRetryTick() {
    switch (serialState_) {
    case SerialState::ssIdle:
        stopTimer(TimerId::Timer2);
        return;
    case SerialState::ssReading:
        if (!giveUpRead(true))
            serial_.writeSerial(request(SerialDiscoverLength));
        return;
    case SerialState::ssWriting:
        if (!giveUpCommand(true, MsgUpdateFailed))
            serial_.writeSerial(request(serialResendLength_));
        return;
    case SerialState::ssSettingMac:
        if (giveUpCommand(true, MsgMacUpdateFailed))
            serialSetMacWaiting_ = false;
        else
            serial_.writeSerial(request(serialResendLength_));
        return;
    }
}

// A read counts its retry tick; at the limit it fails and leaves its state as it is, so that
// a late reply is still taken. Otherwise the connect window shows the count.
bool ExchangeEngine::giveUpRead(bool serial) {
    countRetry();
    if (retryCount_ < ReadRetryLimit) {
        view_.showRetryCount(retryCount_);
        return false;
    }
    view_.enableMainWindow();
    closeWindow(EngineWindow::Connect);
    stopTimer(TimerId::Timer2);
    if (serial)
        serial_.closeSerialPort();
    showWarning(MsgConnectFailed);
    return true;
}

// The same for a write or set-MAC, which has no connect window and fails sooner.
bool ExchangeEngine::giveUpCommand(bool serial, std::string_view failure) {
    countRetry();
    if (retryCount_ < CommandRetryLimit)
        return false;
    closeUpdateWindow();
    stopTimer(TimerId::Timer2);
    if (serial)
        serial_.closeSerialPort();
    showWarning(failure);
    view_.enableMainWindow();
    return true;
}

void ExchangeEngine::Timer3Timer() {
    const UdpState state = udpState_;
    stopTimer(TimerId::Timer3);
    closeUpdateWindow();
    udpState_ = UdpState::usIdle;
    if (state == UdpState::usSettingMac)
        boxes_.showBox(BoxKind::Titled, "Set New MAC no Response", "Tkv set MAC");
    // Silence would read as success: an unanswered identifier is reported too.
    else if (state == UdpState::usSettingHwid)
        boxes_.showBox(BoxKind::Titled, "Set HWID no Response", "HWID");
}

// ---------------------------------------------------------------------------------------------
// Helpers

void ExchangeEngine::clearModuleList() {
    table_.Clear();
    view_.ClearModuleGrid();
}

void ExchangeEngine::redrawFirstRow() {
    // The list may have been emptied while the write waited (another medium was chosen); a
    // forgotten entry is not shown again.
    if (table_.moduleCount > 0)
        view_.AddModuleRow(table_.moduleRecords[0], 0);
}

void ExchangeEngine::runConnectWindow() {
    runWindow(EngineWindow::Connect);
}

void ExchangeEngine::countRetry() {
    ++retryCount_;
    if (retryCount_ == 1)
        view_.setRetryControlsVisible(true);
}

void ExchangeEngine::showWarning(std::string_view text) {
    boxes_.showBox(BoxKind::Warning, text);
}

void ExchangeEngine::showError(std::string_view text) {
    boxes_.showBox(BoxKind::Error, text);
}

void ExchangeEngine::startTimer(TimerId timer, int intervalMs) {
    timers_.startTimer(static_cast<int>(timer), intervalMs);
}

void ExchangeEngine::stopTimer(TimerId timer) {
    timers_.stopTimer(static_cast<int>(timer));
}

void ExchangeEngine::runWindow(EngineWindow window) {
    windows_.runModal(static_cast<int>(window));
}

void ExchangeEngine::closeWindow(EngineWindow window) {
    windows_.closeModal(static_cast<int>(window));
}

void ExchangeEngine::openUpdateWindow(std::string_view label) {
    view_.setUpdateLabel(label);
    windows_.showModeless(static_cast<int>(EngineWindow::Update));
}

void ExchangeEngine::closeUpdateWindow() {
    windows_.closeModeless(static_cast<int>(EngineWindow::Update));
}

bool ExchangeEngine::sendToRemote(std::span<const uint8_t> bytes) {
    if (const HostError error = datagrams_.sendDatagram(remoteHost_, remotePort_, bytes)) {
        showError(*error);
        return false;
    }
    return true;
}

bool ExchangeEngine::sendUdp(std::span<const uint8_t> bytes) {
    if (internetMode_)
        return sendToRemote(bytes);
    datagrams_.broadcastDatagram(ModuleConfigPort, bytes);
    return true;
}

bool ExchangeEngine::storeRequest(std::span<const uint8_t> request) {
    std::span<uint8_t> buffer = buffers_.requestBuffer;
    if (request.empty() || request.size() > buffer.size())
        return false;
    // The caller may have built the request right in this buffer.
    std::memmove(buffer.data(), request.data(), request.size());
    return true;
}

std::span<const uint8_t> ExchangeEngine::request(std::size_t length) const {
    return std::span<const uint8_t>(buffers_.requestBuffer)
        .first(std::min(length, buffers_.requestBuffer.size()));
}

std::span<const uint8_t> ExchangeEngine::shortCommand(std::size_t length) const {
    return std::span<const uint8_t>(buffers_.shortCommandBuffer)
        .first(std::min(length, buffers_.shortCommandBuffer.size()));
}

} // namespace velna
