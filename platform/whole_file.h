#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string_view>

namespace velna::platform {

// Replaces the file `fileName` with `bytes` as a whole. The bytes go into a temporary file
// beside it, which is renamed over it only once every byte has reached the medium, so that a
// failure (a full disk, a quota, a protected folder) leaves the old file, or none, in place
// and never a part of the new one. `ownerOnly`: the new file is readable by its owner only,
// set before any byte is written. False when the file could not be written whole.
bool ReplaceFileWhole(const QString& fileName, std::string_view bytes, bool ownerOnly = false);

// As ReplaceFileWhole; but where no temporary file can be made beside the file (a folder the
// user may not write, such as an installed program's) while the file itself may be written,
// its content is replaced in place: written over from the start, cut to its new length,
// flushed and synced. A write that fails part-way puts back the bytes it had changed. For a
// short file that the user keeps writable in such a folder; false when it was not written.
bool ReplaceFileContent(const QString& fileName, std::string_view bytes);

// The bytes of the regular file `fileName`, at most `limit` + 1 of them, so that a caller
// tells a file beyond its limit by the size. Nothing when the name is no regular file (a
// folder, a pipe, a device, a socket) or cannot be read. Such a name is never waited on: a
// pipe is not opened at all, and the file is opened without waiting for a writer and looked
// at again once open, in case the name was replaced in between.
std::optional<QByteArray> ReadRegularFile(const QString& fileName, qint64 limit);

} // namespace velna::platform
