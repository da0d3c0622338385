#pragma once

#include <time.h>

// CLOCK_MONOTONIC in seconds: comparable between processes.
inline double MonotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
