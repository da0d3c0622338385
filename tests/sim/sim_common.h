#pragma once
// What the simulated peers share: exit statuses, the stop on a signal, the log's clock and
// the pseudo-terminal they play their serial side on.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace simcommon {

inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;
inline constexpr int kExitSystem = 4;

inline volatile std::sig_atomic_t stopRequested = 0;

inline void onSignal(int) {
    stopRequested = 1;
}

// CLOCK_MONOTONIC in seconds: the clock of std::chrono::steady_clock, so that a test can
// compare the log's times with its own.
inline double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A pseudo-terminal pair whose slave is set raw at 9600 baud with `dataBits` (CS7 or CS8)
// and even parity; the master is non-blocking. The simulator keeps its own hold on the slave,
// which keeps the line settings and the master readable while the tool closes and reopens the
// port. `link`, when given, becomes a symlink to the slave. False (with a message) on failure.
inline bool openPseudoTerminal(const char* who, tcflag_t dataBits, const std::string& link,
                               int& master, int& slave, std::string& slavePath) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "%s: pseudo-terminal\n", who);
        return false;
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        std::fprintf(stderr, "%s: ptsname\n", who);
        return false;
    }
    slavePath = name;
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::fprintf(stderr, "%s: open slave\n", who);
        return false;
    }
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | dataBits | PARENB | CREAD | CLOCAL;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(name, link.c_str()) != 0) {
            std::fprintf(stderr, "%s: --pty-link\n", who);
            return false;
        }
    }
    return true;
}

} // namespace simcommon
