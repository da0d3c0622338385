/*
 * Adapts core's ModuleEditWindows callbacks to the Qt windows. Each override forwards to the main
 * window, the properties dialog or the password window. This lets core's EditAndWriteModule and
 * CheckEntryPassword drive the steps without knowing Qt. The two public methods start those
 * routines with the main window's engine and module table, and with this object as their window
 * interface.
 */
#include "app/properties/module_edit.h"

#include "app/fields/exit_check.h"
#include "app/properties/u_Password.h"
#include "app/properties/u_Property.h"
#include "app/scan/u_main.h"
#include "core/records/module_table.h"
#include "platform/dialogs.h"

#include <QDialog>

ModuleEditor::ModuleEditor(TfmMain& main, TfmProperty& property, TfmPassword& password)
    : main_(main), property_(property), password_(password) {}

bool ModuleEditor::CheckModulePassword(int index) {
    // Core reads entry `index` of the main window's table and calls back through this object for
    // the password question.
    return velna::CheckEntryPassword(main_.moduleTable(), index, *this);
}

void ModuleEditor::EditAndWriteModule(int index, int row) {
    velna::EditAndWriteModule(main_.engine(), main_.moduleTable(), index, row, *this);
}

velna::AttachedMedia ModuleEditor::attachedMedia() {
    return main_.attachedMedia();
}

std::string ModuleEditor::readAddress() {
    // The main window's address text is turned into core's byte string by FieldBytes.
    return FieldBytes(main_.readAddress());
}

bool ModuleEditor::LoadModuleIntoDialog(velna::ModuleTable& table, int index) {
    return property_.LoadModuleIntoDialog(table, index);
}

bool ModuleEditor::ConfirmModulePassword(std::span<const std::uint8_t, 8> password,
                                         std::uint8_t modeFlags, bool overSerial) {
    // The global qualifier calls the free function; without it, the call would resolve to this
    // member and recurse.
    return ::ConfirmModulePassword(password_, password, modeFlags, overSerial);
}

void ModuleEditor::ShowPasswordStatus() {
    property_.ShowPasswordStatus();
}

bool ModuleEditor::RunPropertyDialog() {
    // The dialog runs through the program's dialogs interface. Only Accepted counts as OK; reject
    // and the close box count as a cancel.
    return velna::platform::dialogs().runModal(property_) == QDialog::Accepted;
}

bool ModuleEditor::StoreDialogIntoModule(velna::ModuleTable& table, int index) {
    return property_.StoreDialogIntoModule(table, index);
}

void ModuleEditor::UpdateModuleRow(const velna::ModuleRecord& entry, int row) {
    main_.UpdateModuleRow(entry, row);
}

void ModuleEditor::RedrawModuleEntry(int index) {
    main_.RedrawModuleEntry(index);
}
