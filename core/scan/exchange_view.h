#pragma once
// What the exchange engine needs of the main window alone: the Attached Media choice, the
// main window's controls, the module list, what the scan and connect windows show, the update
// message's label, and the hook of a module that took a new MAC. Sockets, the serial port,
// timers, boxes and the windows' modal runs come from the small host interfaces (core/host).

#include <string_view>

namespace velna {

class ModuleRecord;

// The main window's "Attached Media" choice (rg_ch item index).
enum class AttachedMedia { Lan = 0, Internet = 1, Rs232 = 2 };

class ExchangeView {
public:
    virtual ~ExchangeView() = default;

    // Which Attached Media is chosen right now (timer2 ticks and Cancel act by it).
    virtual AttachedMedia attachedMedia() = 0;

    // --- Main window ---
    virtual void enableMainWindow() = 0;
    virtual void enableModuleList() = 0;                     // `grid1` enabled
    virtual void setPropertyButtonEnabled(bool enabled) = 0; // `bt_property`
    virtual void setCurrentModuleRow(int row) = 0;           // `grid1` current row
    virtual void setAddressText(std::string_view text) = 0;  // `ed_ip` text
    virtual void focusAddressField() = 0;                    // focus to `ed_ip`
    // Closes the main window (which runs its close handler and ends the program).
    virtual void closeMainWindow() = 0;

    // --- The module list ---
    // The engine keeps `moduleCount` of the table itself; ClearModuleGrid here only empties
    // the rows (back to 8).
    virtual void AddModuleRow(const ModuleRecord& record, int index) = 0;
    virtual void ClearModuleGrid() = 0;
    // Writes the row that shows table entry `index` again from the entry, as after an edit
    // (`UpdateModuleRow`); the list may have been sorted since the entry was added.
    virtual void RedrawModuleEntry(int index) = 0;

    // --- What the engine's windows show ---
    // Scan window: `pb1` position (0..100) and `ed_station` (modules found).
    virtual void setScanProgress(int position) = 0;
    virtual void showStationCount(int count) = 0;
    // Connect window: its caption, `ed_count`, and `ShowRetryControls`/`HideRetryControls`
    // ("Retry Count:", `ed_count` and the Cancel button).
    virtual void setConnectCaption(std::string_view caption) = 0;
    virtual void showRetryCount(int count) = 0;
    virtual void setRetryControlsVisible(bool visible) = 0;
    // Update message window `fmUpdateMsg`: `Label1`, set before the window is shown.
    virtual void setUpdateLabel(std::string_view label) = 0;

    // --- Factory tools ---
    // A module took the new MAC (UDP or RS232 acknowledgement): with "Enable Auto MAC
    // increment" on, advance `macToSet` and save it to "mac.ini" (`SaveNextMac`).
    virtual void onMacAccepted() = 0;
};

} // namespace velna
