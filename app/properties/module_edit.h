#pragma once

#include "core/properties/module_edit.h"

class TfmMain;
class TfmPassword;
class TfmProperty;

// Opening a module from the main window's list: the steps are core's (EditAndWriteModule),
// over the properties dialog, the password window and the main window's list.
class ModuleEditor : private velna::ModuleEditWindows {
public:
    ModuleEditor(TfmMain& main, TfmProperty& property, TfmPassword& password);

    // True when the user may go on with table entry `index` (0-based): the module has no
    // password, the link is RS232, the module waives the question, or the typed password
    // matches. The gate of every write and factory command.
    bool CheckModulePassword(int index);
    // The edit of entry `index` shown in list row `row`, as a double click starts it.
    void EditAndWriteModule(int index, int row);

private:
    velna::AttachedMedia attachedMedia() override;
    std::string readAddress() override;
    bool LoadModuleIntoDialog(velna::ModuleTable& table, int index) override;
    bool ConfirmModulePassword(std::span<const std::uint8_t, 8> password, std::uint8_t modeFlags,
                               bool overSerial) override;
    void ShowPasswordStatus() override;
    bool RunPropertyDialog() override;
    bool StoreDialogIntoModule(velna::ModuleTable& table, int index) override;
    void UpdateModuleRow(const velna::ModuleRecord& entry, int row) override;
    void RedrawModuleEntry(int index) override;

    TfmMain& main_;
    TfmProperty& property_;
    TfmPassword& password_;
};
