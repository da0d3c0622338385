#include "platform/program_folder.h"

namespace velna::platform {

QString ProgramFolder(const QString& argv0) {
    const qsizetype separator = argv0.lastIndexOf(QLatin1Char('/'));
    return separator < 0 ? QString() : argv0.left(separator + 1);
}

} // namespace velna::platform
