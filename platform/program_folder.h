#pragma once

#include <QString>

namespace velna::platform {

// The program's folder, with its trailing separator: the folder of the executable as the
// system gives it (not argv[0], which is a bare name when the program was started through
// PATH or by a desktop launcher), so that the files beside the program are found however it
// was started and whatever the current folder is. Needs the application object.
QString ProgramFolder();

} // namespace velna::platform
