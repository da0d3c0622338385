#include "app/properties/module_edit.h"

#include "app/fields/exit_check.h"
#include "app/properties/u_Password.h"
#include "app/properties/u_Property.h"
#include "app/scan/u_main.h"
#include "core/properties/password_check.h"
#include "core/protocol/protocol.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"
#include "platform/dialogs.h"

#include <QDialog>

ModuleEditor::ModuleEditor(TfmMain& main, TfmProperty& property, TfmPassword& password)
    : main_(main), property_(property), password_(password) {}

bool ModuleEditor::CheckModulePassword(int index) {
    const velna::ModuleTable& table = main_.moduleTable();
    if (index < 0 || index >= table.moduleCount) {
        return false;
    }
    const velna::ModuleRecord& record = table.moduleRecords[index];
    return ConfirmModulePassword(password_, record.password(), record.modeFlags(),
                                 main_.attachedMedia() == velna::AttachedMedia::Rs232);
}

void ModuleEditor::EditAndWriteModule(int index, int row) {
    velna::ModuleTable& table = main_.moduleTable();
    if (!property_.LoadModuleIntoDialog(table, index) || !CheckModulePassword(index)) {
        return;
    }
    property_.ShowPasswordStatus();
    const velna::PasswordBytes oldPassword = table.moduleRecords[index].password();
    const velna::MacAddress opened = table.moduleRecords[index].macAddress();

    if (velna::platform::dialogs().runModal(property_) != QDialog::Accepted) {
        main_.UpdateModuleRow(table.moduleRecords[index], row);
        return;
    }
    // Replies kept coming while the dialog was up: the dialog goes into the entry of the
    // module it was opened for, wherever that is now, and not into whatever holds the index.
    velna::ExchangeEngine& engine = main_.engine();
    const int openedIndex = engine.EntryOfOpenedModule(opened);
    if (openedIndex < 0 || engine.RefuseSharedMac(opened)) {
        return;
    }
    if (openedIndex != index) {
        index = openedIndex;
        row = -1;
    }
    velna::ModuleRecord& entry = table.moduleRecords[index];
    // What the module holds until it takes the write: a refusal puts the entry back to it.
    const velna::EntryBeforeEdit before{index, entry, table.extendedRecords[index]};
    // A field that does not convert has been reported; nothing is sent and the entry is as
    // it was.
    if (!property_.StoreDialogIntoModule(table, index)) {
        return;
    }

    const velna::AttachedMedia media = main_.attachedMedia();
    const bool serial = media == velna::AttachedMedia::Rs232;
    const std::size_t length = velna::BuildWriteConfig(
        engine.sendBuffers(), table, index, oldPassword, engine.tagGenerator(),
        serial ? velna::Carrier::Serial : velna::Carrier::Udp);
    if (length == 0) {
        return;
    }
    const std::span<const std::uint8_t> request(engine.sendBuffers().requestBuffer.data(), length);
    bool started = false;
    switch (media) {
    case velna::AttachedMedia::Lan:
        started = engine.StartLanWrite(request, before);
        break;
    case velna::AttachedMedia::Internet:
        // The write goes to the address typed for the read, always to port 111.
        started = engine.StartInternetWrite(request, FieldBytes(main_.readAddress()), before);
        break;
    case velna::AttachedMedia::Rs232:
        started = engine.StartSerialWrite(request, before);
        break;
    }
    // A write that could not be sent leaves the edit in the table, and the row as it was.
    if (started && row >= 0) {
        main_.UpdateModuleRow(entry, row);
    } else if (started) {
        main_.RedrawModuleEntry(index);
    }
}
