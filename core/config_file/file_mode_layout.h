#pragma once
// What the properties dialog shows while it edits a file: the layout of a module of the file's
// model in the file's modes, with what a file carries shown and what only a module has (the
// password, the firmware, the hardware identifier, Import and Export) taken away. It depends
// on nothing the dialog showed before.

#include "core/config_file/config_file.h"
#include "core/properties/property_layout.h"

namespace velna {

// `loaded`: the layout after showing the applied working copy as a load does; `state`: that
// working copy; `applied`: what applying the file left to the dialog.
PropertyLayout FileModeLayout(PropertyLayout loaded, const PropertyState& state,
                              const ConfigApplyResult& applied);

} // namespace velna
