#include "core/properties/module_edit.h"

#include "core/protocol/protocol.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"

namespace velna {

bool CheckEntryPassword(const ModuleTable& table, int index, ModuleEditWindows& windows) {
    if (index < 0 || index >= table.moduleCount) {
        return false;
    }
    const ModuleRecord& record = table.moduleRecords[index];
    return windows.ConfirmModulePassword(record.password(), record.modeFlags(),
                                         windows.attachedMedia() == AttachedMedia::Rs232);
}

bool StartConfigWrite(ExchangeEngine& engine, ModuleTable& table, int index, AttachedMedia media,
                      const std::string& readAddress, const PasswordBytes& oldPassword,
                      const EntryBeforeEdit& before) {
    const bool serial = media == AttachedMedia::Rs232;
    const std::size_t length =
        BuildWriteConfig(engine.sendBuffers(), table, index, oldPassword, engine.tagGenerator(),
                         serial ? Carrier::Serial : Carrier::Udp);
    if (length == 0) {
        return false;
    }
    const std::span<const std::uint8_t> request(engine.sendBuffers().requestBuffer.data(), length);
    switch (media) {
    case AttachedMedia::Lan:
        return engine.StartLanWrite(request, before);
    case AttachedMedia::Internet:
        // The write goes to the address typed for the read, always to port 111.
        return engine.StartInternetWrite(request, readAddress, before);
    case AttachedMedia::Rs232:
        return engine.StartSerialWrite(request, before);
    }
    return false;
}

void EditAndWriteModule(ExchangeEngine& engine, ModuleTable& table, int index, int row,
                        ModuleEditWindows& windows) {
    if (!windows.LoadModuleIntoDialog(table, index) || !CheckEntryPassword(table, index, windows)) {
        return;
    }
    windows.ShowPasswordStatus();
    const PasswordBytes oldPassword = table.moduleRecords[index].password();
    const MacAddress opened = table.moduleRecords[index].macAddress();

    if (!windows.RunPropertyDialog()) {
        windows.UpdateModuleRow(table.moduleRecords[index], row);
        return;
    }
    // Replies kept coming while the dialog was up: the dialog goes into the entry of the
    // module it was opened for, wherever that is now, and not into whatever holds the index.
    const int openedIndex = engine.EntryOfOpenedModule(opened);
    if (openedIndex < 0 || engine.RefuseSharedMac(opened) || engine.RefuseWriteWhileSetMacWaits()) {
        return;
    }
    if (openedIndex != index) {
        index = openedIndex;
        row = -1;
    }
    ModuleRecord& entry = table.moduleRecords[index];
    // What the module holds until it takes the write: a refusal puts the entry back to it.
    const EntryBeforeEdit before{index, entry, table.extendedRecords[index]};
    // A field that does not convert has been reported; nothing is sent and the entry is as
    // it was.
    if (!windows.StoreDialogIntoModule(table, index)) {
        return;
    }
    // A write that could not be sent leaves the edit in the table, and the row as it was.
    if (!StartConfigWrite(engine, table, index, windows.attachedMedia(), windows.readAddress(),
                          oldPassword, before)) {
        return;
    }
    if (row >= 0) {
        windows.UpdateModuleRow(entry, row);
    } else {
        windows.RedrawModuleEntry(index);
    }
}

} // namespace velna
