#pragma once

#include <QString>
#include <string_view>

namespace velna::platform {

// Replaces the file `fileName` with `bytes` as a whole. The bytes go into a temporary file
// beside it, which is renamed over it only once every byte has reached the medium, so that a
// failure (a full disk, a quota, a protected folder) leaves the old file, or none, in place
// and never a part of the new one. `ownerOnly`: the new file is readable by its owner only,
// set before any byte is written. False when the file could not be written whole.
bool ReplaceFileWhole(const QString& fileName, std::string_view bytes, bool ownerOnly = false);

} // namespace velna::platform
