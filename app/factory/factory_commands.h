#pragma once

#include "core/factory/factory_actions.h"
#include "core/protocol/protocol_settings.h"

class ModuleEditor;
class TfmMain;
class TfmSetHWID;
class TfmSetMac;

// "Set MAC" and "Set HWID" of the main window's module list: the steps are core's
// (FactoryActions), over the main window, the two factory windows and "mac.ini".
class FactoryCommands : private velna::FactoryWindows {
public:
    FactoryCommands(TfmMain& main, ModuleEditor& editor, TfmSetMac& setMac, TfmSetHWID& setHwid,
                    const velna::ProtocolSettings& protocol);

    void bt_macClick() { actions_.bt_macClick(); }
    void SetHWID1Click() { actions_.SetHWID1Click(); }
    // A module took `macToSet`: when "Enable Auto MAC increment" was on as it was sent, the
    // running number advances past it and is saved.
    void onMacAccepted() { actions_.onMacAccepted(); }
    // Replaces "mac.ini" with the running number as a whole (a temporary file in the same
    // folder, then renamed), so that a failed write leaves the old number; false when it
    // failed (reported).
    bool SaveNextMac() { return actions_.SaveNextMac(); }

    // The MAC of the last set-MAC command sent.
    const velna::MacAddress& macToSet() const { return actions_.macToSet(); }
    // The number the next Set MAC offers: the file's, or the one held since a failed save.
    const velna::MacAddress& runningNumber() const { return actions_.runningNumber(); }
    const velna::HardwareId& hwidToSet() const { return actions_.hwidToSet(); }

private:
    velna::ExchangeEngine& engine() override;
    velna::ModuleTable& moduleTable() override;
    int selectedModuleIndex() override;
    velna::AttachedMedia attachedMedia() override;
    std::string comName() override;
    std::string readAddress() override;
    bool CheckModulePassword(int index) override;
    std::optional<velna::MacAddress> askMac(const velna::MacAddress& offered) override;
    bool autoIncrement() override;
    std::optional<velna::HardwareId> askHwid() override;
    std::optional<std::string> readMacFile(bool& refused) override;
    bool replaceMacFile(std::string_view text) override;
    void plainBox(std::string_view text) override;
    void titledBox(std::string_view title, std::string_view text) override;

    TfmMain& main_;
    ModuleEditor& editor_;
    TfmSetMac& fmSetMac_;
    TfmSetHWID& fmSetHWID_;
    velna::FactoryActions actions_;
};
