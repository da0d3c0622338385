// firmware-sim: one module's side of the firmware download on UDP port 9998, for tests.
// Written from the wire tables with its own byte handling; it links nothing of core/.
//
// Runs only where the loopback is the one interface (a private network namespace).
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
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}

double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Options {
    int port = 9998;
    std::string bind = "0.0.0.0"; // only 0.0.0.0 receives broadcasts
    uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    uint8_t password[8] = {};
    int mode = 0x10;
    std::string id = "TRNQ 2A H V1.0";
    double lifetime = 60;
    std::string logPath;
    std::string imagePath;
    // Faults.
    bool silent = false;
    std::map<int, bool> silentTo; // commands not answered
    int lateMs = 0;
    int dropAck = -1;         // this acknowledgement (block count) is not sent the first time
    std::set<int> repeatAcks; // these acknowledgements are sent twice, back to back
    int wrongAck = -1;        // this acknowledgement carries count + 1 once
    int refuseImage = -1;
    int illegalAt = -1;
    bool refusePassword = false;
    bool refuseReturn = false;
};

FILE* logFile = nullptr;

void logLine(const std::string& line) {
    if (logFile) {
        std::fprintf(logFile, "%.6f %s\n", monotonicNow(), line.c_str());
        std::fflush(logFile);
    }
}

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

bool parseFaults(const std::string& faults, Options& o) {
    std::size_t start = 0;
    while (start <= faults.size()) {
        const std::size_t comma = faults.find(',', start);
        const std::string item =
            faults.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        const int number =
            value.empty() ? -1 : static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
        if (name == "silent")
            o.silent = true;
        else if (name == "silent-to")
            o.silentTo[static_cast<int>(std::strtol(value.c_str(), nullptr, 16))] = true;
        else if (name == "late")
            o.lateMs = number;
        else if (name == "drop-ack")
            o.dropAck = number;
        else if (name == "repeat-ack")
            o.repeatAcks.insert(number);
        else if (name == "wrong-ack")
            o.wrongAck = number;
        else if (name == "refuse-image")
            o.refuseImage = number;
        else if (name == "illegal-at")
            o.illegalAt = number;
        else if (name == "refuse-password")
            o.refusePassword = true;
        else if (name == "refuse-return")
            o.refuseReturn = true;
        else if (!name.empty())
            return false;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

struct Pending {
    double due;
    sockaddr_in peer;
    std::vector<uint8_t> bytes;
};

class FirmwareModule {
public:
    explicit FirmwareModule(const Options& o) : o_(o), mode_(o.mode) {}

    // What to answer to one datagram (possibly nothing, possibly several).
    std::vector<std::vector<uint8_t>> handle(const uint8_t* d, std::size_t n) {
        if (o_.silent || n < 1 || o_.silentTo.count(d[0]))
            return {};
        if (n < 7 || std::memcmp(d + 1, o_.mac, 6) != 0)
            return {}; // another module's request
        switch (d[0]) {
        case 0xBC: {
            std::vector<uint8_t> reply(35, 0);
            reply[0] = 0xBC;
            reply[1] = static_cast<uint8_t>(mode_);
            std::memcpy(reply.data() + 3, o_.id.data(), std::min<std::size_t>(o_.id.size(), 32));
            return {reply};
        }
        case 0x56: {
            if (n != 20)
                return {{0x9A}};
            if (mode_ == 0x10) {
                const bool ok = !o_.refusePassword && std::memcmp(d + 12, o_.password, 8) == 0;
                if (ok) {
                    mode_ = 0x12;
                    logLine("NOTE loader");
                }
                return {{0x56, static_cast<uint8_t>(ok ? 1 : 0)}};
            }
            if (blocks_ == 0)
                return {{0x56, 1}};
            if (o_.refuseReturn)
                return {{0x56, 0}};
            mode_ = 0x10;
            logLine("NOTE application blocks=" + std::to_string(blocks_) +
                    " bytes=" + std::to_string(image_.size()));
            return {{0x56, 1}};
        }
        case 0x34:
            return block(d, n);
        default:
            return {{0x9A}};
        }
    }

private:
    std::vector<std::vector<uint8_t>> block(const uint8_t* d, std::size_t n) {
        if (mode_ == 0x10 || n < 12)
            return {{0x9A}};
        const std::size_t offset = std::size_t{d[7]} << 16 | std::size_t{d[8]} << 8 | d[9];
        const std::size_t length = std::size_t{d[10]} << 8 | d[11];
        if (length < 1 || length > 256 || n != 12 + length || offset % 256 != 0)
            return {{0x34, 0xFF}};
        if (offset == image_.size()) {
            image_.insert(image_.end(), d + 12, d + 12 + length);
            ++blocks_;
            saveImage();
        } else if (offset + length > image_.size()) {
            return {{0x34, 0xFF}}; // a gap in the image
        }
        // else: a block already taken, sent again because its acknowledgement went missing.
        const int count = static_cast<int>(offset / 256) + 1;
        if (count == o_.refuseImage)
            return {{0x34, 0xFF}};
        if (count == o_.illegalAt)
            return {{0x9A}};
        std::vector<uint8_t> ack{0x34, static_cast<uint8_t>(count % 256)};
        if (count == o_.dropAck && !dropped_) {
            dropped_ = true;
            logLine("NOTE dropped ack " + std::to_string(count));
            return {};
        }
        if (count == o_.wrongAck && !wronged_) {
            wronged_ = true;
            ack[1] = static_cast<uint8_t>((count + 1) % 256);
        }
        // Two identical datagrams at once, as a network that duplicates one delivers them.
        if (o_.repeatAcks.count(count))
            return {ack, ack};
        return {ack};
    }

    void saveImage() {
        if (o_.imagePath.empty())
            return;
        const std::string side = o_.imagePath + ".part";
        FILE* f = std::fopen(side.c_str(), "wb");
        if (!f)
            return;
        std::fwrite(image_.data(), 1, image_.size(), f);
        std::fclose(f);
        std::rename(side.c_str(), o_.imagePath.c_str());
    }

    const Options& o_;
    int mode_;
    int blocks_ = 0;
    bool dropped_ = false;
    bool wronged_ = false;
    std::vector<uint8_t> image_;
};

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
        if (i + 1 >= argc)
            return usage();
        const char* v = argv[++i];
        if (a == "--port")
            o.port = std::atoi(v);
        else if (a == "--bind")
            o.bind = v;
        else if (a == "--mac") {
            if (!parseMac(v, o.mac))
                return usage();
        } else if (a == "--password") {
            std::memcpy(o.password, v, std::min<std::size_t>(std::strlen(v), 8));
        } else if (a == "--mode")
            o.mode = static_cast<int>(std::strtol(v, nullptr, 16));
        else if (a == "--id")
            o.id = v;
        else if (a == "--lifetime")
            o.lifetime = std::atof(v);
        else if (a == "--log")
            o.logPath = v;
        else if (a == "--dump")
            o.imagePath = v;
        else if (a == "--pty-link" || a == "--fixture")
            continue; // the shared test helper passes these; this peer has no serial side
        else if (a == "--fault") {
            if (!parseFaults(v, o))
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
    if (!velna::test::onlyLoopbackPresent(seen)) {
        std::fprintf(stderr, "firmware-sim: refused, interfaces present: %s\n", seen.c_str());
        return 3;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, o.bind.c_str(), &local.sin_addr) != 1)
        return usage();
    local.sin_port = htons(static_cast<uint16_t>(o.port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return 4;
    socklen_t localSize = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize);
    logLine("READY udp=" + o.bind + ":" + std::to_string(ntohs(local.sin_port)) +
            " pty=- modules=1");

    FirmwareModule module(o);
    std::vector<Pending> pending;
    const double end = monotonicNow() + o.lifetime;
    std::vector<uint8_t> buffer(65536);
    while (!stopRequested && monotonicNow() < end) {
        const double now = monotonicNow();
        double wait = end - now;
        for (const Pending& p : pending)
            wait = std::min(wait, p.due - now);
        pollfd pfd{fd, POLLIN, 0};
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
                for (auto& reply : module.handle(buffer.data(), size))
                    pending.push_back({monotonicNow() + o.lateMs / 1000.0, peer, reply});
            }
        }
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
