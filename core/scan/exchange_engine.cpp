#include "core/scan/exchange_engine.h"

#include "core/records/number_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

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
// Writes whose answer is still owed, remembered at most: beyond that the oldest is forgotten.
constexpr std::size_t OwedAnswersKept = 16;
constexpr std::size_t SetMacCurrentOffset = 5; // the module's MAC in a set-MAC command
constexpr std::size_t SetMacNewOffset = 11;    // the MAC it is given
constexpr std::string_view DefaultCommName = "COM1";
// Ticks a serial exchange still waits past its limit for a reply that is arriving: at 9600
// baud a whole configuration frame takes 0.62 s.
constexpr int ArrivalGraceTicks = 2;

struct SharedMacPlace {
    const MacAddress& mac;
    const std::string& first;
    const std::string& second;
};

std::string SharedMacNotice(std::span<const SharedMacPlace> shared) {
    if (shared.size() == 1)
        return "Two modules answer with the MAC " + FormatMac(shared[0].mac) + ", at " +
               shared[0].first + " and at " + shared[0].second +
               ". A write, Set MAC or Set HWID to it would reach both: leave one of them on the "
               "line and scan again.";
    std::string text = "Two modules answer with each of these MACs:";
    for (const SharedMacPlace& place : shared)
        text += "\n" + FormatMac(place.mac) + ", at " + place.first + " and at " + place.second;
    return text + "\nA write, Set MAC or Set HWID to one of them would reach both: leave one "
                  "module of each pair on the line and scan again.";
}

std::string SharedMacRefusal(const MacAddress& mac, const std::string& first,
                             const std::string& second) {
    return "Not sent: two modules answer with the MAC " + FormatMac(mac) + " (at " + first +
           " and at " + second +
           "). A write, Set MAC or Set HWID names the module by its MAC alone and would reach "
           "both. Leave one module on the line and scan again.";
}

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
    releaseAtEnd();
    view_.closeMainWindow();
}

void ExchangeEngine::FormClose() {
    releaseAtEnd();
}

void ExchangeEngine::Button1Click() {
    scanTicks_ = ScanEndTicks;
    closeWindow(EngineWindow::Scan);
    endScanNotices();
}

void ExchangeEngine::bt1Click() {
    Side side = connectWindowSide_;
    if (side == Side::None)
        side = view_.attachedMedia() == AttachedMedia::Rs232 ? Side::Serial : Side::Udp;
    if (side == Side::Serial) {
        serial_.closeSerialPort();
        serialState_ = SerialState::ssIdle;
    } else {
        udpState_ = UdpState::usIdle;
    }
    stopRetryTimer(side);
    view_.enableMainWindow();
    closeConnectWindow(side);
}

void ExchangeEngine::AttachedMediaChanged() {
    endUdpExchange();
    endSerialExchange();
}

// The scan, read or write of the UDP side ends where it stands, without a message: what its
// module still sends belongs to nothing any more.
void ExchangeEngine::endUdpExchange() {
    if (udpState_ != UdpState::usScanning && udpState_ != UdpState::usWriting)
        return;
    abandonWaitingWrite();
    udpState_ = UdpState::usIdle;
    stopTimer(TimerId::Timer1);
    stopRetryTimer(Side::Udp);
    if (scanWindowOpen_) {
        scanTicks_ = ScanEndTicks;
        closeWindow(EngineWindow::Scan);
    }
    closeConnectWindow(Side::Udp);
    closeUpdateWindow(Side::Udp);
    entryBeforeEdit_.reset();
    // The list goes with the medium: what it found is no longer anyone's concern.
    scanRunning_ = false;
    untoldSharedMacs_.clear();
}

// The same for the serial side, whose port closes with it.
void ExchangeEngine::endSerialExchange() {
    if (serialState_ == SerialState::ssIdle)
        return;
    serialState_ = SerialState::ssIdle;
    serialSetMacWaiting_ = false;
    stopRetryTimer(Side::Serial);
    closeConnectWindow(Side::Serial);
    closeUpdateWindow(Side::Serial);
    serial_.closeSerialPort();
    entryBeforeEdit_.reset();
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
        aimAt(addressText_);
    else
        peer_.reset();
    readAtBroadcast_ = internetMode_ && !peer_;
    broadcastReadAnswered_ = false;
    remotePort_ = ModuleConfigPort;
    // A set command still waiting would otherwise end this exchange from its Timer3 tick.
    stopTimer(TimerId::Timer3);
    // A write still waiting is over: its acknowledgement would find the scan.
    closeUpdateWindow(Side::Udp);
    entryBeforeEdit_.reset();
    tableFullReported_ = false;
    // A LAN scan, or a read at a broadcast address, hears every module anew: a MAC stays shared
    // only when it finds it so again.
    if (!internetMode_ || readAtBroadcast_) {
        sharedMacs_.clear();
        untoldSharedMacs_.clear();
    }
    scanRunning_ = !internetMode_;
    unexpectedAckTold_ = false;
    abandonWaitingWrite();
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
        startRetryTimer(Side::Udp);
        view_.showRetryCount(0);
        retryCount_ = 0;
        view_.setRetryControlsVisible(false);
        view_.setConnectCaption(InternetCaption);
        runConnectWindow(Side::Udp);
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
    // A write or set-MAC still waiting is over: the read takes its port and its repeats.
    closeUpdateWindow(Side::Serial);
    entryBeforeEdit_.reset();
    serialState_ = SerialState::ssReading;
    clock_.pause(PortOpenPauseMs);
    serial_.writeSerial(request(n));
    startRetryTimer(Side::Serial);
    view_.showRetryCount(0);
    retryCount_ = 0;
    view_.setRetryControlsVisible(false);
    runConnectWindow(Side::Serial);
}

bool ExchangeEngine::OpenSerialPort(std::string_view comName) {
    commName_ = comName.empty() ? std::string(DefaultCommName) : std::string(comName);
    if (const HostError error = serial_.openSerialPort(commName_)) {
        showError(*error);
        return false;
    }
    return true;
}

void ExchangeEngine::releaseAtEnd() {
    if (!releasePending_)
        return;
    // Tried once: a release that cannot be sent (the address no longer reached) is shown and
    // given up, so that the program still ends.
    releasePending_ = false;
    const std::size_t n = BuildRelease(buffers_);
    for (int i = 0; i < 2; ++i) {
        if (!sendUdp(shortCommand(n)))
            return;
        clock_.pause(ReleasePauseMs);
    }
}

// ---------------------------------------------------------------------------------------------
// Starts of the writes and the factory commands

bool ExchangeEngine::StartLanWrite(std::span<const uint8_t> request,
                                   const std::optional<EntryBeforeEdit>& before) {
    if (!storeRequest(request))
        return false;
    stopTimer(TimerId::Timer3);
    abandonWaitingWrite();
    udpState_ = UdpState::usWriting;
    peer_.reset();
    entryBeforeEdit_ = before;
    hearWrittenModule(before);
    remotePort_ = ModuleConfigPort;
    openUpdateWindow(Side::Udp, UpdateLabel);
    datagrams_.broadcastDatagram(ModuleConfigPort, this->request(request.size()));
    startTimer(TimerId::Timer1, LanWriteTimeoutMs);
    return true;
}

bool ExchangeEngine::StartInternetWrite(std::span<const uint8_t> request,
                                        std::string_view remoteHost,
                                        const std::optional<EntryBeforeEdit>& before) {
    if (!storeRequest(request))
        return false;
    internetResendLength_ = request.size();
    stopTimer(TimerId::Timer3);
    abandonWaitingWrite();
    udpState_ = UdpState::usWriting;
    aimAt(remoteHost);
    entryBeforeEdit_ = before;
    hearWrittenModule(before);
    remotePort_ = ModuleConfigPort;
    if (!sendToRemote(this->request(request.size())))
        return false;
    startRetryTimer(Side::Udp);
    retryCount_ = 0;
    openUpdateWindow(Side::Udp, UpdateLabel);
    return true;
}

bool ExchangeEngine::StartSerialWrite(std::span<const uint8_t> frame,
                                      const std::optional<EntryBeforeEdit>& before) {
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
    entryBeforeEdit_ = before;
    startRetryTimer(Side::Serial);
    retryCount_ = 0;
    openUpdateWindow(Side::Serial, UpdateLabel);
    return true;
}

bool ExchangeEngine::StartSetMac(std::span<const uint8_t> command) {
    if (!startSetCommand(command, UdpState::usSettingMac, {}))
        return false;
    setMacCurrent_ = {};
    setMacNext_ = {};
    if (command.size() >= SetMacLength) {
        std::copy_n(command.begin() + SetMacCurrentOffset, setMacCurrent_.size(),
                    setMacCurrent_.begin());
        std::copy_n(command.begin() + SetMacNewOffset, setMacNext_.size(), setMacNext_.begin());
    }
    std::vector<Ipv4Address> senders = moduleSenders(table_.FindModuleByMac(setMacCurrent_) - 1);
    // The answer names neither command: while the last one to this module still owes its
    // answer, the first that comes may be that one's, and is taken as neither's.
    setMacAnswerUnsure_ =
        setMacAckOwed_ && (senders.empty() || setMacSenders_.empty() ||
                           std::ranges::any_of(senders, [this](const Ipv4Address& a) {
                               return heardFrom(setMacSenders_, a);
                           }));
    setMacSenders_ = std::move(senders);
    setMacAckOwed_ = true;
    return true;
}

bool ExchangeEngine::StartSetHwid(std::span<const uint8_t> command, std::string_view remoteHost,
                                  std::optional<MacAddress> module) {
    if (!startSetCommand(command, UdpState::usSettingHwid, remoteHost))
        return false;
    setHwidDigits_ = {};
    std::copy_n(command.begin() + 1, std::min(command.size() - 1, setHwidDigits_.size()),
                setHwidDigits_.begin());
    setHwidModule_ = module;
    setHwidSenders_ =
        module ? moduleSenders(table_.FindModuleByMac(*module) - 1) : std::vector<Ipv4Address>{};
    return true;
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
    abandonWaitingWrite();
    udpState_ = waitState;
    startTimer(TimerId::Timer3, SetCommandTimeoutMs);
    return true;
}

bool ExchangeEngine::StartSerialSetMac(std::span<const uint8_t> frame, std::string_view comName,
                                       std::optional<MacAddress> current) {
    if (!storeRequest(frame))
        return false;
    serialSetMacCurrent_ = frame.size() > serialSetMacNext_.size() ? current : std::nullopt;
    if (serialSetMacCurrent_)
        std::copy_n(frame.begin() + 1, serialSetMacNext_.size(), serialSetMacNext_.begin());
    // A port that does not open still leaves the command to end as a time-out.
    OpenSerialPort(comName);
    clock_.pause(PortOpenPauseMs);
    serial_.writeSerial(request(frame.size()));
    serialResendLength_ = frame.size();
    serialState_ = SerialState::ssSettingMac;
    serialSetMacWaiting_ = true;
    startRetryTimer(Side::Serial);
    retryCount_ = 0;
    openUpdateWindow(Side::Serial, UpdateLabel);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Datagrams

void ExchangeEngine::onDatagram(const uint8_t* bytes, std::size_t length,
                                const Ipv4Address& sender) {
    // Each datagram gets its own buffer: handling one may open a box, during which the next
    // datagram is handled.
    DatagramBuffer datagram;
    if (bytes == nullptr && length != 0)
        return;
    if (!AcceptDatagram(std::span<const uint8_t>(bytes, length), datagram))
        return;
    // A message cut short is no message: nothing it lacks is ever read as zeros.
    if (!DatagramIsWhole(std::span<const uint8_t>(bytes, length)))
        return;
    const uint8_t command = datagram[0];
    // The answer owed for a write that ended belongs to that write, whenever it comes.
    if (command == CmdWriteAck && takeOwedWriteAnswer(sender) && udpState_ == UdpState::usWriting) {
        if (heardFrom(writeSenders_, sender))
            writeHeardOwedAnswer_ = true;
        return;
    }
    // A read or write at one address: what anyone else sends is no answer to it.
    if ((udpState_ == UdpState::usScanning || udpState_ == UdpState::usWriting) &&
        !fromPeer(sender))
        return;
    if (command == CmdSetMacAck && setMacAckOwed_ && heardFrom(setMacSenders_, sender)) {
        if (!std::exchange(setMacAnswerUnsure_, false))
            takeSetMacAck(datagram[1]);
        return;
    }
    switch (udpState_) {
    case UdpState::usIdle:
        return;
    case UdpState::usScanning:
        if (command == CmdConfigReply)
            handleConfigReply(datagram, sender);
        else
            warnUnexpectedAck();
        return;
    case UdpState::usWriting:
        if (command == CmdWriteAck && heardFrom(writeSenders_, sender))
            handleWriteAck(datagram[1]);
        return;
    case UdpState::usSettingMac:
        return; // its acknowledgement is taken above
    case UdpState::usSettingHwid:
        if (command != CmdSetHwidAck || !heardFrom(setHwidSenders_, sender))
            return;
        endSetCommand();
        if (datagram[1] == WriteAccepted)
            moduleTookHwid();
        boxes_.showBox(BoxKind::Titled,
                       datagram[1] == WriteAccepted ? "Set HWID OK" : "Set HWID Fail !!", "HWID");
        return;
    }
}

void ExchangeEngine::handleConfigReply(const DatagramBuffer& datagram, const Ipv4Address& sender) {
    ConfigReply reply;
    DecodeConfigReply(datagram, reply);
    const MacAddress mac = reply.basic.macAddress();
    int station = table_.FindModuleByMac(mac);
    if (station < 0) {
        if (table_.IsFull()) {
            endScanOnFullTable();
            return;
        }
        PrepareNewModule(reply, settings_);
        const int n =
            table_.Append(reply.basic, reply.received, reply.isExtended, reply.extensionVersion);
        firstDigests_[static_cast<std::size_t>(n)] = RecordDigest(reply);
        table_.answeredFrom[static_cast<std::size_t>(n)] = sender;
        view_.AddModuleRow(table_.moduleRecords[static_cast<std::size_t>(n)], n);
        station = n + 1;
    } else if (!internetMode_ || readAtBroadcast_) {
        PrepareNewModule(reply, settings_);
        checkSameModule(station - 1, reply, sender);
    }
    const std::size_t ackLength = BuildStationAck(buffers_, mac, station);
    if (!sendUdp(shortCommand(ackLength)))
        return;
    if (!internetMode_)
        return;
    // Every module on the line answers a read at a broadcast address: the first ends the read,
    // the others are listed after it, as after a LAN scan.
    if (readAtBroadcast_ && std::exchange(broadcastReadAnswered_, true))
        return;
    // An Internet read ends with its first reply.
    if (!readAtBroadcast_)
        udpState_ = UdpState::usIdle;
    table_.moduleCount = 1;
    view_.AddModuleRow(table_.moduleRecords[0], 0);
    stopRetryTimer(Side::Udp);
    view_.enableMainWindow();
    clock_.pause(ReplyPauseMs);
    closeConnectWindow(Side::Udp);
}

// The first 1000 stay listed and the scan ends; scanning again would only meet the 1001st
// module again. Said once: every further new module is dropped as quietly.
void ExchangeEngine::endScanOnFullTable() {
    if (tableFullReported_)
        return;
    tableFullReported_ = true;
    stopTimer(TimerId::Timer1);
    scanTicks_ = ScanEndTicks;
    if (scanWindowOpen_)
        closeWindow(EngineWindow::Scan);
    view_.enableMainWindow();
    boxes_.showBox(BoxKind::Plain, MsgTableFull);
    endScanNotices();
}

// The scan is over: the MACs it found shared are told, and those found later as they come.
void ExchangeEngine::endScanNotices() {
    if (!std::exchange(scanRunning_, false))
        return;
    tellSharedMacs();
}

// A reply for a MAC already listed: the same module again, or another one with its MAC.
void ExchangeEngine::checkSameModule(int index, const ConfigReply& reply,
                                     const Ipv4Address& sender) {
    const auto entry = static_cast<std::size_t>(index);
    const Ipv4Address firstSender = table_.answeredFrom[entry].value_or(Ipv4Address{});
    const bool otherSender = firstSender != sender;
    if (!otherSender && firstDigests_[entry] == RecordDigest(reply))
        return;
    const MacAddress mac = reply.basic.macAddress();
    if (IsSharedMac(mac))
        return;
    // Where each was heard: by its sender, or by the address its record gives when both came
    // from one sender.
    const ModuleRecord& listed = table_.moduleRecords[static_cast<std::size_t>(index)];
    const std::string firstAt = FormatIp(otherSender ? firstSender : listed.ipAddress());
    const std::string secondAt = FormatIp(otherSender ? sender : reply.basic.ipAddress());
    sharedMacs_.push_back({mac, firstAt, secondAt});
    untoldSharedMacs_.push_back(sharedMacs_.back());
    // A scan of many modules may find many: its end tells them in one box.
    if (!scanRunning_)
        tellSharedMacs();
}

void ExchangeEngine::tellSharedMacs() {
    // One box at a time: what is found while it is up follows it, in one box.
    if (sharedMacNoticeOpen_)
        return;
    sharedMacNoticeOpen_ = true;
    while (!untoldSharedMacs_.empty()) {
        const std::vector<SharedMac> untold = std::exchange(untoldSharedMacs_, {});
        std::vector<SharedMacPlace> places;
        places.reserve(untold.size());
        for (const SharedMac& shared : untold)
            places.push_back({shared.mac, shared.first, shared.second});
        showWarning(SharedMacNotice(places));
    }
    sharedMacNoticeOpen_ = false;
}

bool ExchangeEngine::IsSharedMac(const MacAddress& mac) const {
    return std::any_of(sharedMacs_.begin(), sharedMacs_.end(),
                       [&mac](const SharedMac& shared) { return shared.mac == mac; });
}

bool ExchangeEngine::RefuseWriteWhileSetMacWaits() {
    if (!SetMacWaiting())
        return false;
    showWarning(MsgWriteWhileSetMacWaits);
    return true;
}

bool ExchangeEngine::RefuseSharedMac(const MacAddress& mac) {
    if (view_.attachedMedia() == AttachedMedia::Rs232)
        return false;
    const auto shared = std::find_if(sharedMacs_.begin(), sharedMacs_.end(),
                                     [&mac](const SharedMac& entry) { return entry.mac == mac; });
    if (shared == sharedMacs_.end())
        return false;
    showWarning(SharedMacRefusal(shared->mac, shared->first, shared->second));
    return true;
}

int ExchangeEngine::EntryOfOpenedModule(const MacAddress& mac) {
    const int position = table_.FindModuleByMac(mac);
    if (position > 0)
        return position - 1;
    showWarning("The module " + FormatMac(mac) +
                " is no longer listed: nothing was stored or written. Scan again and open it "
                "anew.");
    return -1;
}

void ExchangeEngine::warnUnexpectedAck() {
    // Any host on the LAN can send us datagrams, and a faulty module answers every discover
    // so: one warning per scan, not one per datagram.
    if (std::exchange(unexpectedAckTold_, true))
        return;
    showWarning(MsgUnexpectedAck);
}

void ExchangeEngine::handleWriteAck(uint8_t result) {
    // The state goes idle first, so that a repeated acknowledgement arriving while the box
    // below is open is ignored.
    udpState_ = UdpState::usIdle;
    writeSenders_.clear();
    if (!internetMode_) {
        stopTimer(TimerId::Timer1);
        clock_.pause(ReplyPauseMs);
        if (result != WriteAccepted)
            reportRefusedWrite();
        closeUpdateWindow(Side::Udp);
        return;
    }
    endRepeatedWrite(Side::Udp, result);
}

// The end of an Internet or RS232 write on its acknowledgement.
void ExchangeEngine::endRepeatedWrite(Side side, uint8_t result) {
    if (result == WriteAccepted)
        redrawFirstRow();
    stopRetryTimer(side);
    view_.enableMainWindow();
    if (result != WriteAccepted)
        reportRefusedWrite();
    closeUpdateWindow(side);
}

// Over every medium: the module kept the record it had, so its entry and row go back to it
// before the refusal is shown.
void ExchangeEngine::reportRefusedWrite() {
    const std::optional<EntryBeforeEdit> before = std::exchange(entryBeforeEdit_, std::nullopt);
    if (before && before->index >= 0 && before->index < table_.moduleCount) {
        const auto i = static_cast<std::size_t>(before->index);
        table_.moduleRecords[i] = before->record;
        table_.extendedRecords[i] = before->extended;
        view_.RedrawModuleEntry(before->index);
    }
    showWarning(MsgInvalidWrite);
}

// The module has the number, or refused it, whenever its one answer comes: a late answer is
// the success it is, so the running number moves past what the module holds. Only the first
// answer counts; a repeat finds nothing owed.
void ExchangeEngine::takeSetMacAck(uint8_t result) {
    setMacAckOwed_ = false;
    if (udpState_ == UdpState::usSettingMac)
        endSetCommand();
    if (result == WriteAccepted) {
        moduleTookMac(setMacCurrent_, setMacNext_);
        view_.onMacAccepted();
        boxes_.showBox(BoxKind::Titled, "Set MAC OK", "Tkv Set MAC");
    } else {
        boxes_.showBox(BoxKind::Titled, "Set MAC Fail !!", "Tkv Set MAC");
    }
}

void ExchangeEngine::endSetCommand() {
    udpState_ = UdpState::usIdle;
    stopTimer(TimerId::Timer3);
    closeUpdateWindow(Side::Udp);
}

void ExchangeEngine::moduleTookMac(const MacAddress& current, const MacAddress& next) {
    const int position = table_.FindModuleByMac(current);
    if (position <= 0)
        return;
    const auto i = static_cast<std::size_t>(position - 1);
    table_.moduleRecords[i].setMacAddress(next);
    // The kept record too: a write rebuilds the record from it.
    if (table_.isExtended[i] == 1)
        table_.extendedRecords[i].setMacAddress(next);
    view_.RedrawModuleEntry(position - 1);
}

void ExchangeEngine::moduleTookHwid() {
    const int position = setHwidModule_ ? table_.FindModuleByMac(*setHwidModule_) : 0;
    if (position <= 0 || table_.isExtended[static_cast<std::size_t>(position - 1)] != 1)
        return;
    table_.extendedRecords[static_cast<std::size_t>(position - 1)].setHardwareId(std::string_view(
        reinterpret_cast<const char*>(setHwidDigits_.data()), setHwidDigits_.size()));
}

// ---------------------------------------------------------------------------------------------
// Serial deliveries

void ExchangeEngine::onSerialDelivery(const uint8_t* bytes, std::size_t length) {
    if (serialState_ == SerialState::ssIdle) {
        stopRetryTimer(Side::Serial);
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
        table_.answeredFrom[0].reset();
        serialState_ = SerialState::ssIdle;
        table_.moduleCount = 1;
        view_.AddModuleRow(table_.moduleRecords[0], 0);
        stopRetryTimer(Side::Serial);
        view_.enableMainWindow();
        closeConnectWindow(Side::Serial);
        serial_.closeSerialPort();
        return;
    case SerialState::ssWriting:
        serialState_ = SerialState::ssIdle;
        endRepeatedWrite(Side::Serial, serialReceiveBuffer_[1]);
        serial_.closeSerialPort();
        return;
    case SerialState::ssSettingMac:
        serialState_ = SerialState::ssIdle;
        serialSetMacWaiting_ = false;
        stopRetryTimer(Side::Serial);
        view_.enableMainWindow();
        closeUpdateWindow(Side::Serial);
        serial_.closeSerialPort();
        // Byte 1 is the result, as over UDP: a refused MAC is no success.
        if (serialReceiveBuffer_[1] == WriteAccepted) {
            if (serialSetMacCurrent_)
                moduleTookMac(*serialSetMacCurrent_, serialSetMacNext_);
            view_.onMacAccepted();
        } else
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
            endScanNotices();
        } else if (scanTicks_ % ScanResendEvery == 0) {
            datagrams_.broadcastDatagram(ModuleConfigPort, request(UdpDiscoverLength));
        }
        return;
    case UdpState::usWriting:
        closeUpdateWindow(Side::Udp);
        stopTimer(TimerId::Timer1);
        abandonWaitingWrite();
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

// The tick is the exchange's that started the timer, whatever medium is chosen now; only a
// tick nobody asked for goes by the Attached Media.
void ExchangeEngine::timer2Timer() {
    Side side = retryTimerSide_;
    if (side == Side::None)
        side = view_.attachedMedia() == AttachedMedia::Rs232 ? Side::Serial : Side::Udp;
    if (side == Side::Serial)
        serialRetryTick();
    else
        udpRetryTick();
}

void ExchangeEngine::udpRetryTick() {
    switch (udpState_) {
    case UdpState::usIdle:
        stopRetryTimer(Side::Udp);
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

// A reply still arriving at the line's speed is not repeated over: the module would only
// answer again behind it. Nor is the exchange given up while it arrives, for a little while.
void ExchangeEngine::serialRetryTick() {
    const bool arriving = serialState_ != SerialState::ssIdle && serial_.receiving();
    switch (serialState_) {
    case SerialState::ssIdle:
        stopRetryTimer(Side::Serial);
        return;
    case SerialState::ssReading:
        if (!giveUpRead(true, arriving) && !arriving)
            serial_.writeSerial(request(SerialDiscoverLength));
        return;
    case SerialState::ssWriting:
        if (!giveUpCommand(true, MsgUpdateFailed, arriving) && !arriving)
            serial_.writeSerial(request(serialResendLength_));
        return;
    case SerialState::ssSettingMac:
        if (giveUpCommand(true, MsgMacUpdateFailed, arriving))
            serialSetMacWaiting_ = false;
        else if (!arriving)
            serial_.writeSerial(request(serialResendLength_));
        return;
    }
}

// A read counts its retry tick; at the limit it fails and leaves its state as it is, so that
// a late reply is still taken. Otherwise the connect window shows the count.
bool ExchangeEngine::giveUpRead(bool serial, bool arriving) {
    countRetry();
    if (retryCount_ < ReadRetryLimit + (arriving ? ArrivalGraceTicks : 0)) {
        view_.showRetryCount(retryCount_);
        return false;
    }
    const Side side = serial ? Side::Serial : Side::Udp;
    view_.enableMainWindow();
    closeConnectWindow(side);
    stopRetryTimer(side);
    if (serial)
        serial_.closeSerialPort();
    showWarning(MsgConnectFailed);
    return true;
}

// The same for a write or set-MAC, which has no connect window and fails sooner.
bool ExchangeEngine::giveUpCommand(bool serial, std::string_view failure, bool arriving) {
    countRetry();
    if (retryCount_ < CommandRetryLimit + (arriving ? ArrivalGraceTicks : 0))
        return false;
    const Side side = serial ? Side::Serial : Side::Udp;
    closeUpdateWindow(side);
    stopRetryTimer(side);
    if (serial)
        serial_.closeSerialPort();
    showWarning(failure);
    view_.enableMainWindow();
    return true;
}

void ExchangeEngine::Timer3Timer() {
    const UdpState state = udpState_;
    stopTimer(TimerId::Timer3);
    closeUpdateWindow(Side::Udp);
    abandonWaitingWrite();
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

void ExchangeEngine::runConnectWindow(Side side) {
    connectWindowSide_ = side;
    runWindow(EngineWindow::Connect);
}

// Each of the shared timer and windows is closed or stopped only by the side that took it (or
// by either, when nobody is known to hold it).
void ExchangeEngine::closeConnectWindow(Side side) {
    if (connectWindowSide_ != Side::None && connectWindowSide_ != side)
        return;
    connectWindowSide_ = Side::None;
    closeWindow(EngineWindow::Connect);
}

void ExchangeEngine::startRetryTimer(Side side) {
    retryTimerSide_ = side;
    startTimer(TimerId::Timer2, RetryTickMs);
}

void ExchangeEngine::stopRetryTimer(Side side) {
    if (retryTimerSide_ != Side::None && retryTimerSide_ != side)
        return;
    retryTimerSide_ = Side::None;
    stopTimer(TimerId::Timer2);
}

void ExchangeEngine::aimAt(std::string_view remoteHost) {
    remoteHost_ = std::string(remoteHost);
    Ipv4Address address{};
    if (ParseIpLenient(remoteHost_, address) != IpValid) {
        // The engine's remote hosts are dotted addresses; 0.0.0.0 is no sender's.
        peer_ = Ipv4Address{};
        return;
    }
    if (datagrams_.isBroadcastAddress(address))
        peer_.reset();
    else
        peer_ = address;
}

bool ExchangeEngine::fromPeer(const Ipv4Address& sender) const {
    return !peer_ || *peer_ == sender;
}

std::vector<Ipv4Address> ExchangeEngine::moduleSenders(int index) const {
    if (index < 0 || index >= table_.moduleCount)
        return {};
    const auto i = static_cast<std::size_t>(index);
    const std::optional<Ipv4Address>& from = table_.answeredFrom[i];
    if (!from)
        return {};
    std::vector<Ipv4Address> senders{*from};
    const Ipv4Address listed = table_.moduleRecords[i].ipAddress();
    if (listed != *from)
        senders.push_back(listed);
    return senders;
}

// The entry is already edited: its record lists the address the write gives the module, and
// the module may still answer from the one it had.
void ExchangeEngine::hearWrittenModule(const std::optional<EntryBeforeEdit>& before) {
    writeHeardOwedAnswer_ = false;
    writeSenders_ = before ? moduleSenders(before->index) : std::vector<Ipv4Address>{};
    if (!writeSenders_.empty() && !heardFrom(writeSenders_, before->record.ipAddress()))
        writeSenders_.push_back(before->record.ipAddress());
}

bool ExchangeEngine::heardFrom(const std::vector<Ipv4Address>& senders, const Ipv4Address& sender) {
    return senders.empty() || std::ranges::find(senders, sender) != senders.end();
}

void ExchangeEngine::abandonWaitingWrite() {
    if (udpState_ != UdpState::usWriting)
        return;
    // One answer that came for this write and the one before it is all either will get: owing
    // another would cost the module its next write too, and so on.
    if (!writeSenders_.empty() && !writeHeardOwedAnswer_) {
        if (owedWriteAnswers_.size() >= OwedAnswersKept)
            owedWriteAnswers_.erase(owedWriteAnswers_.begin());
        owedWriteAnswers_.push_back(writeSenders_);
    }
    writeSenders_.clear();
}

bool ExchangeEngine::takeOwedWriteAnswer(const Ipv4Address& sender) {
    const auto owed = std::ranges::find_if(owedWriteAnswers_, [&](const auto& senders) {
        return std::ranges::find(senders, sender) != senders.end();
    });
    if (owed == owedWriteAnswers_.end())
        return false;
    owedWriteAnswers_.erase(owed);
    return true;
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

void ExchangeEngine::openUpdateWindow(Side side, std::string_view label) {
    updateWindowSide_ = side;
    view_.setUpdateLabel(label);
    windows_.showModeless(static_cast<int>(EngineWindow::Update));
}

void ExchangeEngine::closeUpdateWindow(Side side) {
    if (updateWindowSide_ != Side::None && updateWindowSide_ != side)
        return;
    updateWindowSide_ = Side::None;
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
