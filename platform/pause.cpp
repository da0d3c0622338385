/*
 * Sleeps the calling thread; a zero or negative ms returns at once without sleeping.
 */
#include "platform/pause.h"

#include <chrono>
#include <thread>

namespace velna::platform {

void Pause(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

} // namespace velna::platform
