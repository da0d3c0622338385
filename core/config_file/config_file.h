#pragma once
// The properties dialog's working copy as a configuration file and back. A file never holds
// the module password, the MAC address or the model: which keys are written and read follows
// the model the working copy is set to.

#include "core/config_file/config_text.h"
#include "core/properties/property_state.h"

#include <string>

namespace velna {

// The lines of a file for `state` and `form`, in the file's key order; a key whose value is
// empty is left out. Old models always write HTTP_PORT as "80" (their dialog shows that then).
ConfigLines BuildConfigurationFile(const PropertyState& state, const PropertyForm& form);

// What applying a file leaves to the dialog beyond the values.
struct ConfigApplyResult {
    // Empty when the whole file converted; otherwise the message to show, and the working
    // copy and the form are exactly as they were.
    std::string error;
    BoxKind errorKind = BoxKind::Error; // an entry's refusal shows as its entry dialog shows it
    bool externalServersShown = false;  // the tab "External Servers"
    int portMapDialogMode = 0;          // 1 "User client", 2 "User clients", else 0
    bool ok() const { return error.empty(); }
};

// Sets the working copy and the form from the lines, key by key in the reader's order (which
// differs from the writer's), and runs the mode rules the dialog's handlers apply at their
// step: a server mode empties the port-mapping table, the old models' operation sets their
// protocol. All or nothing: the values are taken only once every key has converted and every
// table entry has passed the checks of its entry dialog, in the modes the file sets. The
// server timings are taken only for TVN, the one model whose file carries its own (and whose
// dialog offers "Advance Setup.." to mend them); every other model's file holds placeholders
// there, and the working copy keeps its values.
ConfigApplyResult ApplyConfigurationFile(const ConfigLines& lines, PropertyState& state,
                                         PropertyForm& form);

// Item texts of the lists whose selection the file carries by text.
inline constexpr std::array<std::string_view, 6> Port2ModeItems{
    "Orvek Client", "Modbus Server", "Modbus Client", "User Server", "User client", "User clients"};
inline constexpr std::array<std::string_view, 2> Port4ModeItems{"Orvek Server", "Modbus Server"};

// How many items the baud lists hold once a file is applied to `state`: TV7NQ's are those of
// its newest firmware (extension version 90), which every file assumes.
BaudItemCounts BaudListsOfFile(const PropertyState& state);

// Sets the working copy to a preset of ModelPresets (0..6): model code and extension version,
// laid out as an extended record of that version. Other indices change nothing.
void ApplyModelPreset(PropertyState& state, int presetIndex);

} // namespace velna
