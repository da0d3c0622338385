#pragma once

#include "core/factory/factory_tools.h"
#include "core/protocol/protocol_settings.h"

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
    // A module took `macToSet`: with "Enable Auto MAC increment" on, the running number
    // advances and is saved.
    void onMacAccepted();
    // Replaces "mac.ini" with `macToSet` as a whole (a temporary file in the same folder, then
    // renamed), so that a failed write leaves the old number; false when it failed (reported).
    bool SaveNextMac();

    const velna::MacAddress& macToSet() const { return macToSet_; }
    const velna::HardwareId& hwidToSet() const { return hwidToSet_; }

private:
    // Takes the first line of "mac.ini" into macToSet; false when it is no address a module
    // may take (reported). A file that cannot be read or holds no line changes nothing.
    bool readMacFile();

    TfmMain& main_;
    ModuleEditor& editor_;
    TfmSetMac& fmSetMac_;
    TfmSetHWID& fmSetHWID_;
    velna::ProtocolSettings protocol_;
    velna::MacAddress macToSet_{};
    velna::HardwareId hwidToSet_{};
    // The last save failed: "mac.ini" still holds a number given out since, so the next
    // Set MAC offers macToSet instead of reading it again.
    bool fileBehind_ = false;
};
