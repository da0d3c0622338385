#pragma once
// Opening a module from the main window's list: the properties dialog is loaded for it, its
// password is asked for and compared, the dialog is shown, and on OK the table entry takes the
// edited record and the whole configuration is written to the module over the current Attached
// Media. The acknowledgement, the repeats and the time-out are the engine's. The windows come
// in through ModuleEditWindows, so that the main window and a test without windows run the
// same steps.

#include "core/records/module_record.h"
#include "core/scan/exchange_view.h"

#include <cstdint>
#include <span>
#include <string>

namespace velna {

class ExchangeEngine;
struct EntryBeforeEdit;
struct ModuleTable;

// What the edit needs of the windows around it.
class ModuleEditWindows {
public:
    virtual ~ModuleEditWindows() = default;

    // The Attached Media chosen right now.
    virtual AttachedMedia attachedMedia() = 0;
    // The address of the last Internet read, as the records' code page holds it.
    virtual std::string readAddress() = 0;
    // The properties dialog takes table entry `index`; false when it is not to be shown (an
    // invalid model has been reported).
    virtual bool LoadModuleIntoDialog(ModuleTable& table, int index) = 0;
    // The password question and, for a wrong password, its warning; true when the user may go
    // on (see CheckModulePassword in password_check.h).
    virtual bool ConfirmModulePassword(std::span<const std::uint8_t, 8> password,
                                       std::uint8_t modeFlags, bool overSerial) = 0;
    virtual void ShowPasswordStatus() = 0;
    // Runs the dialog modally; true when it closed with OK.
    virtual bool RunPropertyDialog() = 0;
    // The dialog's values into table entry `index`; false when a field is refused (reported)
    // and nothing was written.
    virtual bool StoreDialogIntoModule(ModuleTable& table, int index) = 0;
    // List row `row` shows the entry again.
    virtual void UpdateModuleRow(const ModuleRecord& entry, int row) = 0;
    // Whatever row shows table entry `index` (found by its "Seq." cell) shows it again.
    virtual void RedrawModuleEntry(int index) = 0;
};

// True when the user may go on with table entry `index` (0-based): the module has no
// password, the link is RS232, the module waives the question, or the typed password matches.
// The gate of every write and factory command.
bool CheckEntryPassword(const ModuleTable& table, int index, ModuleEditWindows& windows);

// Builds the write of table entry `index` as it stands into the engine's send buffers and
// starts it over `media`; `oldPassword` is the password the module held when it was read,
// `before` the entry before the edit. False when nothing was sent.
bool StartConfigWrite(ExchangeEngine& engine, ModuleTable& table, int index, AttachedMedia media,
                      const std::string& readAddress, const PasswordBytes& oldPassword,
                      const EntryBeforeEdit& before);

// The edit of entry `index` shown in list row `row`, as a double click starts it.
void EditAndWriteModule(ExchangeEngine& engine, ModuleTable& table, int index, int row,
                        ModuleEditWindows& windows);

} // namespace velna
