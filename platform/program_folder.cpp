/*
 * Returns the executable's folder ending in '/', so a file name can be appended to it directly.
 */
#include "platform/program_folder.h"

#include <QCoreApplication>

namespace velna::platform {

QString ProgramFolder() {
    QString folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace velna::platform
