#pragma once
// "Set MAC" and "Set HWID" of the main window's module list, without the windows. Set MAC
// gives the module of the selected row the next MAC of the running number kept in "mac.ini";
// Set HWID gives a TRNW module a hardware identifier. Both pass the module's password check
// first; the exchange engine sends the command and reports its answer or its time-out. The
// windows and the file come in through FactoryWindows.

#include "core/factory/factory_tools.h"
#include "core/protocol/protocol_settings.h"
#include "core/scan/exchange_view.h"

#include <optional>
#include <string>
#include <string_view>

namespace velna {

class ExchangeEngine;
struct ModuleTable;

class FactoryWindows {
public:
    virtual ~FactoryWindows() = default;

    virtual ExchangeEngine& engine() = 0;
    virtual ModuleTable& moduleTable() = 0;
    // The table entry of the list's selected row; -1 for none.
    virtual int selectedModuleIndex() = 0;
    virtual AttachedMedia attachedMedia() = 0;
    virtual std::string comName() = 0;
    // The address of the last Internet read.
    virtual std::string readAddress() = 0;
    // The password gate of table entry `index` (ModuleEditor::CheckModulePassword).
    virtual bool CheckModulePassword(int index) = 0;
    // The Set MAC window, offering `offered`; nothing when it was cancelled.
    virtual std::optional<MacAddress> askMac(const MacAddress& offered) = 0;
    // "Enable Auto MAC increment", as the Set MAC window left it.
    virtual bool autoIncrement() = 0;
    // The Set HWID window; nothing when it was cancelled.
    virtual std::optional<HardwareId> askHwid() = 0;
    // The start of "mac.ini" (at most MacFileReadLimit bytes). Nothing when it is gone, or
    // when the name is there but no readable regular file: that is reported and `refused` set.
    virtual std::optional<std::string> readMacFile(bool& refused) = 0;
    // Replaces "mac.ini" as a whole (a temporary file beside it, then renamed), or, in a folder
    // the operator may not write, the content of a "mac.ini" the operator may write in place;
    // false when that failed.
    virtual bool replaceMacFile(std::string_view text) = 0;
    virtual void plainBox(std::string_view text) = 0;
    virtual void titledBox(std::string_view title, std::string_view text) = 0;
};

// "mac.ini" is one short line; anything past this is never looked at.
inline constexpr std::size_t MacFileReadLimit = 1024;

class FactoryActions {
public:
    FactoryActions(FactoryWindows& windows, const ProtocolSettings& protocol)
        : windows_(windows), protocol_(protocol) {}

    void bt_macClick();
    void SetHWID1Click();
    // A module took `macToSet`: when "Enable Auto MAC increment" was on as it was sent, the
    // running number advances past it and is saved.
    void onMacAccepted();
    // Replaces "mac.ini" with the running number as a whole, so that a failed write leaves the
    // old number; false when it failed (reported).
    bool SaveNextMac();

    // The MAC of the last set-MAC command sent.
    const MacAddress& macToSet() const { return macToSet_; }
    // The number the next Set MAC offers: the file's, or the one held since a failed save.
    const MacAddress& runningNumber() const { return runningNumber_; }
    const HardwareId& hwidToSet() const { return hwidToSet_; }

private:
    // Takes the first line of "mac.ini" as the running number; false when it is no address a
    // module may take, there is no line, or the name is no readable regular file (reported). A
    // file that is gone changes nothing.
    bool readMacFile();

    FactoryWindows& windows_;
    ProtocolSettings protocol_;
    MacAddress macToSet_{};
    // Apart from macToSet: a MAC typed by hand is sent, never offered after it.
    MacAddress runningNumber_{};
    // Whether the success of the command sent advances the running number.
    bool advanceOnSuccess_ = false;
    // The MAC a module acknowledged last.
    std::optional<MacAddress> lastGiven_;
    HardwareId hwidToSet_{};
    // The last save failed: "mac.ini" still holds a number given out since, so the next
    // Set MAC offers the running number instead of reading it again.
    bool fileBehind_ = false;
};

} // namespace velna
