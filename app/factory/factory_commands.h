#pragma once

#include "core/factory/factory_tools.h"
#include "core/protocol/protocol_settings.h"

#include <optional>

class ModuleEditor;
class TfmMain;
class TfmSetHWID;
class TfmSetMac;

// "Set MAC" and "Set HWID" of the main window's module list. Set MAC gives the module of the
// selected row the next MAC of the running number kept in "mac.ini"; Set HWID gives a TRNW
// module a hardware identifier. Both pass the module's password check first; the exchange
// engine sends the command and reports its answer or its time-out.
class FactoryCommands {
public:
    FactoryCommands(TfmMain& main, ModuleEditor& editor, TfmSetMac& setMac, TfmSetHWID& setHwid,
                    const velna::ProtocolSettings& protocol);

    void bt_macClick();
    void SetHWID1Click();
    // A module took `macToSet`: when "Enable Auto MAC increment" was on as it was sent, the
    // running number advances past it and is saved.
    void onMacAccepted();
    // Replaces "mac.ini" with the running number as a whole (a temporary file in the same
    // folder, then renamed), so that a failed write leaves the old number; in a folder the
    // operator may not write, a "mac.ini" the operator may write has its content replaced in
    // place. False when it failed (reported).
    bool SaveNextMac();

    // The MAC of the last set-MAC command sent.
    const velna::MacAddress& macToSet() const { return macToSet_; }
    // The number the next Set MAC offers: the file's, or the one held since a failed save.
    const velna::MacAddress& runningNumber() const { return runningNumber_; }
    const velna::HardwareId& hwidToSet() const { return hwidToSet_; }

private:
    // Takes the first line of "mac.ini" as the running number; false when it is no address a
    // module may take, or there is no line (reported). A file that cannot be opened changes
    // nothing.
    bool readMacFile();

    TfmMain& main_;
    ModuleEditor& editor_;
    TfmSetMac& fmSetMac_;
    TfmSetHWID& fmSetHWID_;
    velna::ProtocolSettings protocol_;
    velna::MacAddress macToSet_{};
    // Apart from macToSet: a MAC typed by hand is sent, never offered after it.
    velna::MacAddress runningNumber_{};
    // Whether the success of the command sent advances the running number.
    bool advanceOnSuccess_ = false;
    // The MAC a module acknowledged last.
    std::optional<velna::MacAddress> lastGiven_;
    velna::HardwareId hwidToSet_{};
    // The last save failed: "mac.ini" still holds a number given out since, so the next
    // Set MAC offers the running number instead of reading it again.
    bool fileBehind_ = false;
};
