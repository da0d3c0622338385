#pragma once
// What the module exchange engine needs of the window that runs it. The engine owns the states,
// counters and send buffers; everything it does to the outside world (sockets, the serial
// port, timers, boxes, windows, the module list) goes through this interface, so that it runs
// the same under Qt and under a test host with a virtual clock.
//
// Re-entrancy: runModal() and showMessage() are modal. While either is open the host keeps
// delivering datagrams, serial deliveries, timer ticks and button actions to the engine, which
// handles them re-entrantly. pause() blocks: nothing is delivered during it; what arrived in
// the meantime is delivered afterwards (a timer that came due ticks once).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velna {

class ModuleRecord;

// The main window's "Attached Media" choice (rg_ch item index).
enum class AttachedMedia { Lan = 0, Internet = 1, Rs232 = 2 };

// The main window's timers.
enum class TimerId {
    Timer1, // `timer1`: 400 ms LAN scan tick, 1000 ms LAN write time-out
    Timer2, // `timer2`: 500 ms retry tick of Internet and RS232 exchanges
    Timer3, // `Timer3`: 1000 ms time-out of the UDP set-MAC and set-HWID commands
};

// Kinds of message box.
enum class MessageKind {
    Warning,     // warning dialog with OK, titled "Warning"
    Information, // information dialog with OK
    Plain,       // box with OK, titled with the application's title
    Titled,      // box with OK, no icon, titled with the given title
};

// The engine's modal windows.
enum class ModalWindow {
    Scan,    // `fmScan` "Scan Module", with "Stop Search"
    Connect, // `fm232Msg`, the connect and retry window, with Cancel
};

// A refused platform operation: the platform's own error text. The engine shows it in the
// application's error box (showError) and stops the handler that met it.
using HostError = std::optional<std::string>;

class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;

    // --- UDP component `udp1` (bound to a free local port; replies come back on it) ---
    // To 255.255.255.255 port 111 from udp1's socket. Never reported as failed.
    virtual void broadcastDatagram(std::span<const std::uint8_t> bytes) = 0;
    // To one address (`RemoteHost` text, `RemotePort`). Fails when the address cannot be used
    // (for example a host name that does not resolve).
    [[nodiscard]] virtual HostError sendDatagram(std::string_view remoteHost,
                                                 std::uint16_t remotePort,
                                                 std::span<const std::uint8_t> bytes) = 0;

    // --- Serial component `Comm1` (9600 8E1; one delivery per 100 ms of line silence) ---
    // `StartComm` under `CommName` ("COM1".."COM6"). Fails when the port cannot be opened.
    [[nodiscard]] virtual HostError openSerialPort(std::string_view commName) = 0;
    // `WriteCommData`: queues the bytes; nothing when the port is not open (a serial set-MAC
    // goes on after a port that would not open, to end as a time-out).
    virtual void writeSerial(std::span<const std::uint8_t> bytes) = 0;
    virtual void closeSerialPort() = 0; // `StopComm`

    // --- Timers and time ---
    // Sets the interval and (re)starts the timer: its first tick comes intervalMs from now.
    virtual void startTimer(TimerId timer, int intervalMs) = 0;
    virtual void stopTimer(TimerId timer) = 0;
    // Blocks the user-interface thread for ms milliseconds.
    virtual void pause(int ms) = 0;
    // The calendar time in seconds; seeds the request tags.
    virtual std::uint64_t calendarSeconds() = 0;

    // --- Boxes ---
    // Modal; returns when the user has closed it. `title` is used by MessageKind::Titled only.
    virtual void showMessage(MessageKind kind, std::string_view text,
                             std::string_view title = {}) = 0;
    // The application object's error box, with a platform error's own text.
    virtual void showError(std::string_view text) = 0;

    // --- The engine's windows ---
    // Shows the window modally; returns when closeModal() has closed it (or the user closed it
    // with its close box or, for the connect window, with Cancel). The engine never runs a
    // window again while an earlier run of that window has not yet returned.
    virtual void runModal(ModalWindow window) = 0;
    // Closes the window if it is open; nothing otherwise.
    virtual void closeModal(ModalWindow window) = 0;
    // Scan window: `pb1` position (0..100) and `ed_station` (modules found).
    virtual void setScanProgress(int position) = 0;
    virtual void showStationCount(int count) = 0;
    // Connect window: its caption, `ed_count`, and `ShowRetryControls`/`HideRetryControls`
    // ("Retry Count:", `ed_count` and the Cancel button).
    virtual void setConnectCaption(std::string_view caption) = 0;
    virtual void showRetryCount(int count) = 0;
    virtual void setRetryControlsVisible(bool visible) = 0;
    // Update message window `fmUpdateMsg`, modeless: shown with `Label1` set to `label`.
    virtual void openUpdateWindow(std::string_view label) = 0;
    virtual void closeUpdateWindow() = 0;

    // --- Main window ---
    // Which Attached Media is chosen right now (timer2 ticks and Cancel act by it).
    virtual AttachedMedia attachedMedia() = 0;
    virtual void enableMainWindow() = 0;
    virtual void enableModuleList() = 0;                     // `grid1` enabled
    virtual void setPropertyButtonEnabled(bool enabled) = 0; // `bt_property`
    virtual void setCurrentModuleRow(int row) = 0;           // `grid1` current row
    virtual void setAddressText(std::string_view text) = 0;  // `ed_ip` text
    virtual void focusAddressField() = 0;                    // focus to `ed_ip`
    // Closes the main window (which runs its close handler and ends the program).
    virtual void closeMainWindow() = 0;
    // The module list. The engine keeps `moduleCount` of the table itself; ClearModuleGrid
    // here only empties the rows (back to 8).
    virtual void AddModuleRow(const ModuleRecord& record, int index) = 0;
    virtual void UpdateModuleRow(const ModuleRecord& record, int row) = 0;
    virtual void ClearModuleGrid() = 0;

    // --- Factory tools ---
    // A module took the new MAC (UDP or RS232 acknowledgement): with "Enable Auto MAC
    // increment" on, advance `macToSet` and save it to "mac.ini" (`SaveNextMac`).
    virtual void onMacAccepted() = 0;
};

} // namespace velna
