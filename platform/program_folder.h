#pragma once

#include <QString>

namespace velna::platform {

// The program's folder: the folder part of the program's own path (argv[0]) with its
// trailing separator, or empty when the program was started by its bare name, so that files
// next to the program are then looked up in the current folder.
QString ProgramFolder(const QString& argv0);

} // namespace velna::platform
