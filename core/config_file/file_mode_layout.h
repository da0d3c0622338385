#pragma once
// What the properties dialog shows while it edits a file, before the handlers of the file's
// modes run over it (the port-2 or port-4 mode's, the old models' operation): the layout of a
// module of the file's model, with what a file carries shown and what only a module has (the
// password, the firmware, the hardware identifier, Import and Export) taken away. It depends
// on nothing the dialog showed before.

#include "core/config_file/config_file.h"
#include "core/properties/property_layout.h"

namespace velna {

// `state`: the working copy the file was applied to; `applied`: what applying it left to the
// dialog.
PropertyLayout FileModeLayout(const PropertyState& state, const ConfigApplyResult& applied);

} // namespace velna
