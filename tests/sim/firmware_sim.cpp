// firmware-sim: one module's side of the firmware download on UDP port 9998, for tests.
// Written from the wire tables with its own byte handling; it links nothing of core/.
//
// Runs only where the loopback is the one interface (a private network namespace).
#include "firmware_answers.h"
#include "only_loopback.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Set only by onSignal on SIGTERM or SIGINT. A signal also interrupts poll, so the loop condition
// sees the flag at once rather than after the wait.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}

// Seconds on the monotonic clock as a double, so setting the wall clock moves no due time. The
// lifetime end, reply due times and log stamps all use it.
double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Command-line settings. `module` is handed to FirmwareModule as it stands, and `lifetime` is how
// many seconds main serves before it returns 0.
struct Options {
    int port = 9998;
    std::string bind = "0.0.0.0"; // only 0.0.0.0 receives broadcasts
    double lifetime = 60;
    std::string logPath;
    std::string imagePath;
    sim::FirmwareSettings module;
};

// Stays null unless --log opened a file; logLine then writes nothing.
FILE* logFile = nullptr;

// Each line is prefixed with the monotonic time to the microsecond and flushed at once, so a test
// can read it while the simulator still runs.
void logLine(const std::string& line) {
    if (logFile) {
        std::fprintf(logFile, "%.6f %s\n", monotonicNow(), line.c_str());
        std::fflush(logFile);
    }
}

// Two lowercase digits per byte with no separator: {0x34, 0xff} gives "34ff". `cell` holds the two
// digits and the terminator snprintf writes.
std::string hex(const uint8_t* bytes, std::size_t n) {
    std::string out;
    char cell[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(cell, sizeof cell, "%02x", bytes[i]);
        out += cell;
    }
    return out;
}

std::string peerText(const sockaddr_in& peer) {
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    return std::string(address) + ":" + std::to_string(ntohs(peer.sin_port));
}

// %x takes one or more hex digits per field, so "2:0:0:0:0:1" reads as 02:00:00:00:00:01. Fewer
// than six fields, or a field such as 100 (256), rejects the text.
bool parseMac(const char* text, uint8_t out[6]) {
    unsigned v[6];
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (v[i] > 255)
            return false;
        out[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

// An answer waiting for its due time, together with the peer it goes back to.
struct Pending {
    double due;
    sockaddr_in peer;
    std::vector<uint8_t> bytes;
};

// The image is written to path + ".part" and renamed over path, so a reader sees the old image or
// the whole new one. An empty path turns saving off; a failed open skips this one save.
void saveImage(const std::string& path, const std::vector<uint8_t>& image) {
    if (path.empty())
        return;
    const std::string side = path + ".part";
    FILE* f = std::fopen(side.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    std::rename(side.c_str(), path.c_str());
}

// Exit code 2 means bad arguments. main returns 3 when it refuses to run and 4 when the log or the
// socket fails.
int usage() {
    std::fprintf(stderr,
                 "usage: firmware-sim [--port N] [--bind ADDR] [--mac MAC] [--password TEXT] "
                 "[--mode HEX] [--id TEXT] [--lifetime S] [--log FILE] [--dump FILE] "
                 "[--fault FAULTS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value. An option in last place without one ends in the usage text
        // before it is even compared.
        if (i + 1 >= argc)
            return usage();
        const char* v = argv[++i];
        if (a == "--port")
            o.port = std::atoi(v);
        else if (a == "--bind")
            o.bind = v;
        else if (a == "--mac") {
            if (!parseMac(v, o.module.mac))
                return usage();
        } else if (a == "--password") {
            // At most eight bytes of the text are copied and the other bytes keep their value:
            // "abc" fills the first three, and a longer text is cut after eight.
            std::memcpy(o.module.password, v, std::min<std::size_t>(std::strlen(v), 8));
        } else if (a == "--mode")
            o.module.mode = static_cast<int>(std::strtol(v, nullptr, 16));
        else if (a == "--id")
            o.module.id = v;
        else if (a == "--lifetime")
            o.lifetime = std::atof(v);
        else if (a == "--log")
            o.logPath = v;
        else if (a == "--dump")
            o.imagePath = v;
        else if (a == "--pty-link" || a == "--fixture")
            continue; // the shared test helper passes these; this peer has no serial side
        else if (a == "--fault") {
            if (!sim::parseFirmwareFaults(v, o.module))
                return usage();
        } else
            return usage();
    }
    if (!o.logPath.empty()) {
        logFile = std::fopen(o.logPath.c_str(), "a");
        if (!logFile)
            return 4;
    }
    std::string seen;
    // Refuses to serve while any interface other than the loopback exists, and prints the ones it
    // found.
    if (!velna::test::onlyLoopbackPresent(seen)) {
        std::fprintf(stderr, "firmware-sim: refused, interfaces present: %s\n", seen.c_str());
        return 3;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    // SO_REUSEADDR lets a new run bind the port while an earlier socket still lingers on it.
    // SO_BROADCAST allows replies to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, o.bind.c_str(), &local.sin_addr) != 1)
        return usage();
    local.sin_port = htons(static_cast<uint16_t>(o.port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return 4;
    // With --port 0 the kernel picks the port, and getsockname reads the real one back so the
    // READY line names it.
    socklen_t localSize = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize);
    logLine("READY udp=" + o.bind + ":" + std::to_string(ntohs(local.sin_port)) +
            " pty=- modules=1");

    // The second callback rewrites the --dump file with the whole image each time a block is
    // added.
    sim::FirmwareModule module(
        o.module, [](const std::string& text) { logLine("NOTE " + text); },
        [&o](const std::vector<uint8_t>& image) { saveImage(o.imagePath, image); });
    std::vector<Pending> pending;
    const double end = monotonicNow() + o.lifetime;
    std::vector<uint8_t> buffer(65536);
    while (!stopRequested && monotonicNow() < end) {
        const double now = monotonicNow();
        // Sleeps until the lifetime ends or the earliest queued answer is due, whichever comes
        // first.
        double wait = end - now;
        for (const Pending& p : pending)
            wait = std::min(wait, p.due - now);
        pollfd pfd{fd, POLLIN, 0};
        // The wait is cut down to whole milliseconds and one is added, so poll never wakes before
        // the due time: 0.0004 s left becomes 1 ms, not a zero wait that would spin.
        const int ready = poll(&pfd, 1, static_cast<int>(std::max(0.0, wait) * 1000) + 1);
        if (ready > 0 && (pfd.revents & POLLIN)) {
            sockaddr_in peer{};
            socklen_t peerSize = sizeof peer;
            const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&peer), &peerSize);
            if (got >= 0) {
                const auto size = static_cast<std::size_t>(got);
                logLine("RX udp " + peerText(peer) + " " + std::to_string(size) + " " +
                        hex(buffer.data(), size));
                // Every answer is due lateMs after the datagram arrived. Several answers to one
                // datagram share a due time and are sent in the order handle returned them.
                for (auto& reply : module.handle(buffer.data(), size))
                    pending.push_back({monotonicNow() + o.module.lateMs / 1000.0, peer, reply});
            }
        }
        // Scans the whole queue on each pass. `i` advances only when nothing was erased, because
        // erase moves the next entry into slot i; entries with equal due times go out in the order
        // they were queued.
        for (std::size_t i = 0; i < pending.size();) {
            if (pending[i].due <= monotonicNow()) {
                const Pending& p = pending[i];
                logLine("TX udp " + peerText(p.peer) + " " + std::to_string(p.bytes.size()) + " " +
                        hex(p.bytes.data(), p.bytes.size()));
                sendto(fd, p.bytes.data(), p.bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&p.peer), sizeof p.peer);
                pending.erase(pending.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
    close(fd);
    return 0;
}
