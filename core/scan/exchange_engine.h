#pragma once
// The main window's exchange engine with the modules: the LAN scan, the Internet and RS232
// reads, the configuration replies, the writes, the set-MAC and set-HWID commands, their
// retries and time-outs, and the release at the end of the run. An event-driven state machine:
// the window turns its widget signals, datagrams, serial deliveries and timer ticks into the
// calls below, and the engine acts only through the small host interfaces it is given
// (core/host) and the main window's ExchangeView.
//
// Calls may nest: bt_scanClick() and the starts return only when their modal window has
// closed, and the host delivers further events into the engine meanwhile.

#include "core/host/boxes.h"
#include "core/host/datagram_port.h"
#include "core/host/host_error.h"
#include "core/host/modal_windows.h"
#include "core/host/serial_link.h"
#include "core/host/timers.h"
#include "core/protocol/protocol.h"
#include "core/protocol/protocol_settings.h"
#include "core/records/module_table.h"
#include "core/records/text_helpers.h"
#include "core/scan/exchange_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velna {

// The engine's timers, by the main window's names, passed to Timers as ints.
enum class TimerId {
    Timer1, // `timer1`: 400 ms LAN scan tick, 1000 ms LAN write time-out
    Timer2, // `timer2`: 500 ms retry tick of Internet and RS232 exchanges
    Timer3, // `Timer3`: 1000 ms time-out of the UDP set-MAC and set-HWID commands
};

// The engine's windows, passed to ModalWindows as ints.
enum class EngineWindow {
    Scan,    // `fmScan` "Scan Module", with "Stop Search": run modally
    Connect, // `fm232Msg`, the connect and retry window, with Cancel: run modally
    Update,  // `fmUpdateMsg`, "Update Configuration ........": modeless while a write waits
};

// What the engine acts through. The main window passes the Qt implementations and itself as
// the view; a test passes one host with a virtual clock for all of them.
struct ExchangeServices {
    DatagramPort& datagrams; // `udp1`, bound to a free local port; replies come back on it
    SerialLink& serial;      // `Comm1`, 9600 8E1, one delivery per 100 ms of line silence
    Timers& timers;          // TimerId
    Clock& clock;            // pauses; the calendar time seeds the request tags
    Boxes& boxes;
    ModalWindows& windows; // EngineWindow
    ExchangeView& view;
};

// State of the UDP exchange (`udpState`).
enum class UdpState {
    usIdle = 0,        // no UDP exchange; datagrams are ignored
    usScanning = 1,    // a LAN scan or Internet read takes configuration replies
    usWriting = 2,     // a configuration write waits for its acknowledgement
    usSettingMac = 4,  // a UDP set-MAC command waits for its acknowledgement
    usSettingHwid = 5, // a set-HWID command waits for its acknowledgement
};

// State of the RS232 exchange (`serialState`).
enum class SerialState {
    ssIdle = 0,       // the port is closed; deliveries only stop timer2
    ssReading = 1,    // a read request waits for the configuration frame
    ssWriting = 2,    // a configuration write waits for its acknowledgement frame
    ssSettingMac = 3, // a serial set-MAC command waits for its acknowledgement frame
};

// A table entry as it was before an edit was stored into it, given with the write that sends
// the edit: when the module refuses the write it still holds this record, and the entry and
// its row go back to it.
struct EntryBeforeEdit {
    int index = -1;
    ModuleRecord record;
    ExtendedModuleRecord extended;
};

class ExchangeEngine {
public:
    // Messages of the engine, as the user sees them.
    static constexpr std::string_view MsgIpError = "IP error: Usage: X.X.X.X , X=0~255";
    static constexpr std::string_view MsgNoModuleFound = "No ORVEK Ethernet Module found !!";
    static constexpr std::string_view MsgUnexpectedAck = "Not expected ACK command !!";
    static constexpr std::string_view MsgTableFull = "Total station exceed 1000 !";
    static constexpr std::string_view MsgConnectFailed = "Connect Failed !!";
    static constexpr std::string_view MsgWriteFail = "Write fail !!";
    static constexpr std::string_view MsgInvalidWrite = "Invalid Write !!";
    static constexpr std::string_view MsgUpdateFailed = "Updated Failed !!";
    static constexpr std::string_view MsgMacUpdateFailed = "MAC update failed !!";
    static constexpr std::string_view MsgWriteWhileSetMacWaits =
        "Not sent: the last Set MAC is still waiting for its module's answer. Write the module "
        "once Set MAC has ended.";
    static constexpr std::string_view UpdateLabel = "Update Configuration ........";
    static constexpr std::string_view InternetCaption = "Configuration thru. Internet";
    static constexpr std::string_view SerialCaption = "Configuration Via RS232";

    // Intervals of the timers, in ms.
    static constexpr int ScanTickMs = 400;
    static constexpr int LanWriteTimeoutMs = 1000;
    static constexpr int RetryTickMs = 500;
    static constexpr int SetCommandTimeoutMs = 1000;

    // The table is the main window's; the engine fills it and keeps its moduleCount. The
    // request tags come from `tags` when given, else from a generator that the clock's
    // calendar time seeds.
    ExchangeEngine(const ExchangeServices& services, ModuleTable& table,
                   const ProtocolSettings& settings, TagGenerator* tags = nullptr);
    ExchangeEngine(const ExchangeEngine&) = delete;
    ExchangeEngine& operator=(const ExchangeEngine&) = delete;

    // --- Main window actions ---
    // `ed_ipExit`: checks the typed address (ipParseResult and the four address bytes).
    void ed_ipExit(std::string_view addressText);
    // `bt_scanClick`: "Scan" / "Load.." for the Attached Media the host reports. `portText` is
    // the text of `edPortNo`, `comName` the chosen item of `cb_com` (empty: "COM1"). Returns
    // when the exchange's window has closed.
    void bt_scanClick(std::string_view portText, std::string_view comName);
    // `bt_exitClick`: the release (when a UDP scan ran), then the main window is closed, also
    // when the release could not be sent (its error is shown once).
    void bt_exitClick();
    // `FormClose`: the main window closes by any means; sends the release if still pending.
    // The window closes whatever the release met (a refused send is shown, not retried).
    void FormClose();
    // "Stop Search" of the scan window (`TfmScan::Button1Click`).
    void Button1Click();
    // Cancel of the connect window (`Tfm232Msg::bt1Click`): ends the read the window shows.
    void bt1Click();
    // Another Attached Media was chosen (`rg_chClick`): the UDP side's scan, read or write and
    // the serial side's exchange end, so that nothing arriving afterwards over the old medium
    // is listed, answered or counted. The set-MAC and set-HWID broadcasts, which go out
    // whatever the medium, run on to their own end.
    void AttachedMediaChanged();

    // --- Events ---
    // A datagram and the IPv4 address it came from. A read or write at one typed address
    // takes what comes from that address alone; a LAN scan, or a read at an address that is a
    // broadcast address, takes what comes from any sender. A write or a set command for a listed
    // module hears only that module: where it answered from, the address its record lists, and
    // the address a write gives it.
    void onDatagram(const std::uint8_t* bytes, std::size_t length, const Ipv4Address& sender);
    void onSerialDelivery(const std::uint8_t* bytes, std::size_t length);
    // A tick of one of the main window's timers, handed to its handler below.
    void onTimer(TimerId timer);
    // `timer1`: the LAN scan's progress and repeats, the LAN write's time-out.
    void timer1Timer();
    // `timer2`: the retries of the Internet and RS232 exchanges, by the Attached Media chosen
    // at the tick.
    void timer2Timer();
    // `Timer3`: the time-out of the UDP set-MAC and set-HWID commands.
    void Timer3Timer();

    // --- Exchanges that the write and the factory tools start, with their built message ---
    // Each copies the message into its send buffer and sends it; the acknowledgement, the
    // repeats and the time-out are then the engine's. A start returns false when nothing could
    // be sent (the platform's error has been shown; the caller stops there) or the message
    // does not fit its buffer. A write given the entry as it was before the edit puts it back
    // when the module refuses the write.
    // LAN write (`CmdWriteConfig`, 11 + L bytes): broadcast, 1000 ms time-out on timer1.
    bool StartLanWrite(std::span<const std::uint8_t> request,
                       const std::optional<EntryBeforeEdit>& before = std::nullopt);
    // Internet write: to `remoteHost` port 111, repeated on timer2; only that address's
    // acknowledgement counts.
    bool StartInternetWrite(std::span<const std::uint8_t> request, std::string_view remoteHost,
                            const std::optional<EntryBeforeEdit>& before = std::nullopt);
    // RS232 write: the frame with its checksum, on the port of the last read, repeated on timer2.
    bool StartSerialWrite(std::span<const std::uint8_t> frame,
                          const std::optional<EntryBeforeEdit>& before = std::nullopt);
    // UDP set-MAC (`CmdSetMac`, 17 bytes): broadcast, 1000 ms time-out on Timer3. Its
    // acknowledgement names no module and counts whenever it comes, until the next set-MAC:
    // after the time-out too, and while another exchange has taken the state over. The module is
    // the listed one whose MAC the command names: only its answer counts, and once it has taken
    // the new MAC its entry and row hold it. Sent to a module whose answer to the last set-MAC
    // is still owed, its first answer may be that one's and is taken as no answer.
    bool StartSetMac(std::span<const std::uint8_t> command);
    // UDP set-HWID (`CmdSetHwid`, 33 bytes), 1000 ms time-out on Timer3: broadcast, or to
    // `remoteHost` port 111 when one is given (the address an Internet read reached the module
    // at). The command names no module: `module` is the MAC of the listed module it is for, whose
    // answer alone counts and whose kept record then holds the identifier.
    bool StartSetHwid(std::span<const std::uint8_t> command, std::string_view remoteHost = {},
                      std::optional<MacAddress> module = std::nullopt);
    // RS232 set-MAC (`CmdSerialSetMac`, 8 bytes with checksum) on `comName`; a port that does
    // not open is reported and the command ends as a time-out. `current` is the listed module's
    // MAC, whose entry and row take the new one once the module has taken it.
    bool StartSerialSetMac(std::span<const std::uint8_t> frame, std::string_view comName,
                           std::optional<MacAddress> current = std::nullopt);

    // A configuration write while a Set MAC still waits for its answer: the module may have
    // taken the new MAC already, and the write, which carries the MAC listed, would give it the
    // old one back. Refused then, with a message (true).
    bool RefuseWriteWhileSetMacWaits();

    // --- One module per MAC ---
    // A write, Set MAC and Set HWID name their module by its MAC alone: when the last LAN
    // scan heard that MAC from two modules, each would reach both. Refused then, with a
    // message saying why and what to do (true); over RS232, which reaches the serial module
    // alone, never.
    bool RefuseSharedMac(const MacAddress& mac);
    // Whether the last LAN scan (or read at a broadcast address) heard `mac` from two modules.
    bool IsSharedMac(const MacAddress& mac) const;
    // The table entry of the module opened for an edit, found again by its MAC when the edit
    // is confirmed; -1 after a message when the module is no longer listed.
    int EntryOfOpenedModule(const MacAddress& mac);

    // --- Parts of the exchanges, also run by the actions above ---
    void SendRelease();
    void StartUdpScan(std::string_view portText);
    void StartSerialRead(std::string_view comName);
    bool OpenSerialPort(std::string_view comName);

    // --- State, for the window and for tests ---
    // A set-MAC command (UDP or RS232) waits for its acknowledgement within its time-out.
    bool SetMacWaiting() const {
        return udpState_ == UdpState::usSettingMac ||
               (serialState_ == SerialState::ssSettingMac && serialSetMacWaiting_);
    }
    UdpState udpState() const { return udpState_; }
    SerialState serialState() const { return serialState_; }
    bool internetMode() const { return internetMode_; }
    bool releasePending() const { return releasePending_; }
    int scanTicks() const { return scanTicks_; }
    int retryCount() const { return retryCount_; }
    int ipParseResult() const { return ipParseResult_; }
    const std::array<std::uint8_t, 4>& typedAddress() const { return typedAddress_; }
    // The address of the last Internet read, as the scan button normalised it: where the
    // modules it listed are reached, whatever ed_ip holds since or their records say.
    const std::string& readAddress() const { return addressText_; }
    // The last Internet read went to a broadcast address: every module on the line answered it
    // and takes what is sent there, as on the LAN.
    bool readAtBroadcastAddress() const { return internetMode_ && readAtBroadcast_; }
    std::size_t serialResendLength() const { return serialResendLength_; }
    std::size_t internetResendLength() const { return internetResendLength_; }
    // The shared send buffers and tag source: a write or factory command is built right in
    // them (BuildWriteConfig, BuildSetMac, ...) and then started with its span of the buffer.
    SendBuffers& sendBuffers() { return buffers_; }
    const SendBuffers& sendBuffers() const { return buffers_; }
    TagGenerator& tagGenerator() { return tags_; }
    const std::string& commName() const { return commName_; }
    const ModuleTable& table() const { return table_; }

private:
    // The two sides of the engine, each with its own exchange. They share timer2, the
    // connect window and the update window; each of those remembers the side that took it, so
    // that one side's events never stop, close or drive what the other side is waiting on.
    enum class Side {
        None,   // not taken (or taken before the engine knew, as a test may arrange)
        Udp,    // LAN and Internet: udpState
        Serial, // RS232: serialState
    };

    void clearModuleList();
    void runConnectWindow(Side side);
    void closeConnectWindow(Side side);
    void startRetryTimer(Side side);
    void stopRetryTimer(Side side);
    void endUdpExchange();
    void endSerialExchange();
    void aimAt(std::string_view remoteHost);
    bool fromPeer(const Ipv4Address& sender) const;
    void reportRefusedWrite();
    void redrawFirstRow();
    void releaseAtEnd();
    bool startSetCommand(std::span<const std::uint8_t> command, UdpState waitState,
                         std::string_view remoteHost);
    void takeSetMacAck(std::uint8_t result);
    void handleConfigReply(const DatagramBuffer& datagram, const Ipv4Address& sender);
    void endScanOnFullTable();
    void endScanNotices();
    void checkSameModule(int index, const ConfigReply& reply, const Ipv4Address& sender);
    void tellSharedMacs();
    void warnUnexpectedAck();
    void handleWriteAck(std::uint8_t result);
    void endRepeatedWrite(Side side, std::uint8_t result);
    void endSetCommand();
    // Where the answers of listed module `index` come from; empty (anyone) for no entry or one
    // not listed over UDP.
    std::vector<Ipv4Address> moduleSenders(int index) const;
    static bool heardFrom(const std::vector<Ipv4Address>& senders, const Ipv4Address& sender);
    // A UDP write that waits (or failed by its count and waits still) ends without its answer:
    // its module owes that answer, which is never taken for another write.
    void abandonWaitingWrite();
    void hearWrittenModule(const std::optional<EntryBeforeEdit>& before);
    bool takeOwedWriteAnswer(const Ipv4Address& sender);
    // The listed module that had `current` takes `next`, in its entry and its row.
    void moduleTookMac(const MacAddress& current, const MacAddress& next);
    void moduleTookHwid();
    void udpRetryTick();
    void serialRetryTick();
    bool giveUpRead(bool serial, bool arriving = false);
    bool giveUpCommand(bool serial, std::string_view failure, bool arriving = false);
    void countRetry();
    void showWarning(std::string_view text);
    void showError(std::string_view text);
    void startTimer(TimerId timer, int intervalMs);
    void stopTimer(TimerId timer);
    void runWindow(EngineWindow window);
    void closeWindow(EngineWindow window);
    void openUpdateWindow(Side side, std::string_view label);
    void closeUpdateWindow(Side side);
    bool sendToRemote(std::span<const std::uint8_t> bytes);
    bool sendUdp(std::span<const std::uint8_t> bytes);
    bool storeRequest(std::span<const std::uint8_t> request);
    std::span<const std::uint8_t> request(std::size_t length) const;
    std::span<const std::uint8_t> shortCommand(std::size_t length) const;

    DatagramPort& datagrams_;
    SerialLink& serial_;
    Timers& timers_;
    Clock& clock_;
    Boxes& boxes_;
    ModalWindows& windows_;
    ExchangeView& view_;
    ModuleTable& table_;
    ProtocolSettings settings_;
    std::unique_ptr<TagGenerator> ownTags_;
    TagGenerator& tags_;
    SendBuffers buffers_;
    SerialReceiveBuffer serialReceiveBuffer_{};

    UdpState udpState_ = UdpState::usIdle;
    SerialState serialState_ = SerialState::ssIdle;
    bool internetMode_ = false;
    bool releasePending_ = false;
    int scanTicks_ = 0;
    int scanProgress_ = 0; // pb1 position
    int retryCount_ = 0;
    int ipParseResult_ = IpInvalid;
    std::array<std::uint8_t, 4> typedAddress_{};
    std::string addressText_; // ed_ip after the scan button normalised it
    std::size_t serialResendLength_ = 0;
    std::size_t internetResendLength_ = 0;

    // udp1's RemoteHost and RemotePort, as the exchanges last set them.
    std::string remoteHost_;
    std::uint16_t remotePort_ = ModuleConfigPort;
    // Comm1's CommName: the RS232 write reopens the port of the last read.
    std::string commName_ = "COM1";

    // The one address whose datagrams the UDP side's read or write takes; none while any
    // sender answers (a LAN exchange, or a typed address that is a broadcast address).
    std::optional<Ipv4Address> peer_;
    // The entry the waiting write sends, as it was before its edit.
    std::optional<EntryBeforeEdit> entryBeforeEdit_;
    Side retryTimerSide_ = Side::None;
    Side connectWindowSide_ = Side::None;
    Side updateWindowSide_ = Side::None;
    // The last UDP set-MAC is still owed its acknowledgement.
    bool setMacAckOwed_ = false;
    // It went to the module of one before it whose answer was still owed: its first answer may
    // be the earlier one's.
    bool setMacAnswerUnsure_ = false;
    // The module of the last UDP set-MAC: where its answer comes from, its MAC and the new one.
    std::vector<Ipv4Address> setMacSenders_;
    MacAddress setMacCurrent_{};
    MacAddress setMacNext_{};
    // The module of the waiting set-HWID and the identifier sent.
    std::vector<Ipv4Address> setHwidSenders_;
    std::optional<MacAddress> setHwidModule_;
    std::array<std::uint8_t, 32> setHwidDigits_{};
    // The module of the waiting RS232 set-MAC, and its new MAC.
    std::optional<MacAddress> serialSetMacCurrent_;
    MacAddress serialSetMacNext_{};
    // Where the waiting UDP write's module answers from (empty: anyone).
    std::vector<Ipv4Address> writeSenders_;
    // The waiting write's module answered an earlier write, owed, meanwhile.
    bool writeHeardOwedAnswer_ = false;
    // Modules that owe the answer of a write that ended without it, oldest first.
    std::vector<std::vector<Ipv4Address>> owedWriteAnswers_;
    // The last Internet read went to a broadcast address, and its first answer has come.
    bool readAtBroadcast_ = false;
    bool broadcastReadAnswered_ = false;
    // The RS232 set-MAC still repeats (it has not given up).
    bool serialSetMacWaiting_ = false;

    bool scanWindowOpen_ = false;
    // A LAN scan runs until its window closes: what it finds shared is told at its end.
    bool scanRunning_ = false;
    // The unexpected answers of this scan were told: a faulty module repeats them with every
    // discover, and any host can send them, so once is enough.
    bool unexpectedAckTold_ = false;
    // The scan met a new module with the table full: said once, and the scan ended.
    bool tableFullReported_ = false;

    // The record each table entry was first listed with in this scan (its sender is the
    // table's answeredFrom): a later reply with the entry's MAC from another sender, or with
    // another record, is another module with the same MAC.
    std::array<uint64_t, ModuleTable::Capacity> firstDigests_{};
    // The MACs the last LAN scan or read at a broadcast address heard from two modules, with where
    // each was heard.
    struct SharedMac {
        MacAddress mac{};
        std::string first;
        std::string second;
    };
    std::vector<SharedMac> sharedMacs_;
    // Shared MACs not yet told: those of a running scan wait for its end, and those found while
    // a notice is up follow it in one box, not one on top of another.
    std::vector<SharedMac> untoldSharedMacs_;
    bool sharedMacNoticeOpen_ = false;
};

} // namespace velna
