#pragma once

#include <stdexcept>

namespace velna::platform {

// Raised by the platform layer for what the tool treats as the platform's own errors: a
// number that does not convert, a serial port that will not open, a host name that does not
// resolve, a file that cannot be opened. Caught where a handler starts and shown in the
// application's error box with its own text; it never crosses the Qt event loop.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velna::platform
