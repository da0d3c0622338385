#include "platform/pause.h"

#include <chrono>
#include <thread>

namespace velna::platform {

void Pause(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

QString ProgramFolder(const QString& argv0) {
    const qsizetype separator = argv0.lastIndexOf(QLatin1Char('/'));
    return separator < 0 ? QString() : argv0.left(separator + 1);
}

} // namespace velna::platform
