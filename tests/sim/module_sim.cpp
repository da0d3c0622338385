// module-sim: a plant of simulated communication modules for the tests. It answers the
// module configuration protocol on a UDP port and, as the serial module, on a
// pseudo-terminal. Options, fixture format and log format: README.md beside this file.
//
// It refuses to bind a UDP socket where any interface other than the loopback exists, so it
// can only ever answer inside a private network namespace.
#include "only_loopback.h"
#include "sim_common.h"
#include "sim_plant.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <queue>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using sim::Bytes;
using sim::Module;

enum : std::uint8_t {
    kDiscover = 0x09,
    kConfigReply = 0x0A,
    kWrite = 0x0B,
    kWriteAck = 0x0C,
    kSerialSetMac = 0x0D,
    kSerialSetMacAck = 0x0E,
    kStationAck = 0x11,
    kRelease = 0x13,
    kSetMac = 0x1D,
    kSetMacAck = 0x1E,
    kSetHwid = 0x1F,
    kSetHwidAck = 0x20,
};

using namespace simcommon;

struct Options {
    std::string fixture;
    std::size_t count = 0;
    std::array<std::uint8_t, 6> baseMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::string bindAddress = "0.0.0.0";
    int port = 111;
    bool udp = true;
    bool serial = false;
    std::string ptyLink;
    int serialGapMs = 50;
    long serialByteUs = 0;                             // 0: a frame goes out in one write
    std::array<std::uint8_t, 2> signature{0x56, 0x4F}; // as on the wire: low byte first
    std::array<std::uint8_t, 4> guard{0x5A, 0xA5, 0xC3, 0x3C};
    std::array<std::uint8_t, 4> mask{0x13, 0x57, 0x9B, 0xDF};
    bool replyBroadcast = false;
    bool ownAddress = false;
    long paceUs = 0;
    double lifetime = 30;
    std::string log;
    std::string dump;
    unsigned seed = 0;
    bool seeded = false;
    std::vector<std::string> globalFaults;
    std::vector<std::pair<std::size_t, std::string>> moduleFaults;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "module-sim: %s\n(see tests/sim/README.md for the options)\n",
                 why.c_str());
    std::exit(kExitUsage);
}

Bytes hexOption(const std::string& name, const std::string& value, std::size_t n) {
    try {
        Bytes b = sim::parseHex(value);
        if (b.size() == n) {
            return b;
        }
    } catch (const std::exception&) {
    }
    usage(name + " takes " + std::to_string(2 * n) + " hex digits");
}

long numberOption(const std::string& name, const std::string& value, long min, long max) {
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || v < min || v > max) {
        usage(name + " takes a number from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return v;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(a + " needs a value");
            }
            return argv[++i];
        };
        if (a == "--fixture") {
            o.fixture = value();
        } else if (a == "--count") {
            o.count = static_cast<std::size_t>(numberOption(a, value(), 0, 100000));
        } else if (a == "--base-mac") {
            try {
                o.baseMac = sim::parseMacText(value());
            } catch (const std::exception&) {
                usage("--base-mac takes a MAC address");
            }
        } else if (a == "--bind") {
            o.bindAddress = value();
        } else if (a == "--port") {
            o.port = static_cast<int>(numberOption(a, value(), 0, 65535));
        } else if (a == "--no-udp") {
            o.udp = false;
        } else if (a == "--serial") {
            o.serial = true;
        } else if (a == "--pty-link") {
            o.ptyLink = value();
        } else if (a == "--serial-gap-ms") {
            o.serialGapMs = static_cast<int>(numberOption(a, value(), 1, 10000));
        } else if (a == "--serial-byte-us") {
            o.serialByteUs = numberOption(a, value(), 0, 1000000);
        } else if (a == "--signature") {
            const Bytes b = hexOption(a, value(), 2);
            o.signature = {b[1], b[0]};
        } else if (a == "--guard") {
            const Bytes b = hexOption(a, value(), 4);
            std::copy(b.begin(), b.end(), o.guard.begin());
        } else if (a == "--mask") {
            const Bytes b = hexOption(a, value(), 4);
            std::copy(b.begin(), b.end(), o.mask.begin());
        } else if (a == "--reply") {
            const std::string v = value();
            if (v != "sender" && v != "broadcast") {
                usage("--reply is sender or broadcast");
            }
            o.replyBroadcast = v == "broadcast";
        } else if (a == "--own-address") {
            o.ownAddress = true;
        } else if (a == "--pace-us") {
            o.paceUs = numberOption(a, value(), 0, 10000000);
        } else if (a == "--lifetime") {
            o.lifetime = static_cast<double>(numberOption(a, value(), 1, 3600));
        } else if (a == "--log") {
            o.log = value();
        } else if (a == "--dump") {
            o.dump = value();
        } else if (a == "--seed") {
            o.seed = static_cast<unsigned>(numberOption(a, value(), 0, 0x7FFFFFFF));
            o.seeded = true;
        } else if (a == "--fault") {
            o.globalFaults.push_back(value());
        } else if (a == "--module-fault") {
            const std::string v = value();
            const std::size_t colon = v.find(':');
            if (colon == std::string::npos) {
                usage("--module-fault takes INDEX:FAULTS");
            }
            o.moduleFaults.emplace_back(
                static_cast<std::size_t>(numberOption(a, v.substr(0, colon), 0, 100000)),
                v.substr(colon + 1));
        } else {
            usage("unknown option " + a);
        }
    }
    if (!o.udp && !o.serial) {
        usage("--no-udp leaves nothing to serve without --serial");
    }
    return o;
}

enum class Channel { Udp, Pty };

struct Pending {
    double due;
    std::uint64_t seq;
    Channel channel;
    sockaddr_in to;
    Bytes bytes;
    int fd = -1; // the UDP socket it leaves from
    // The source address of a UDP answer (0: whatever the kernel picks).
    in_addr from{};
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

class Plant {
public:
    Plant(Options options, std::vector<Module> modules)
        : opt_(std::move(options)), modules_(std::move(modules)),
          rng_(opt_.seeded ? opt_.seed : static_cast<unsigned>(std::random_device{}())) {}

    int run();

private:
    void logLine(const std::string& line);
    void logBytes(const char* dir, Channel ch, const std::string& peer, const std::uint8_t* data,
                  std::size_t n);
    void note(const std::string& text) { logLine("NOTE " + text); }
    void writeDump();

    bool openUdp();
    bool openPty();
    void readUdp();
    void readPty();
    void handleDatagram(const Bytes& d, const sockaddr_in& from);
    void handleFrame(const Bytes& f);
    void sendDue();
    // Writes the bytes of the serial line whose time has come, one per byte time.
    void pumpSerial();
    // The socket a module's UDP answers leave from.
    int socketOf(const Module& m) const;
    // When the first queued datagram may leave: its due time, and for paced UDP answers no
    // sooner than the pace after the last one really sent, so that answers delayed by a busy
    // machine go out at the pace still, not in a burst that catches up.
    double nextSendTime() const;

    // Queues an answer of module m to `command`, shaped by its faults.
    void answer(const Module& m, Channel ch, const sockaddr_in& to, Bytes bytes,
                std::uint8_t command = 0);
    // The answers held back until a datagram came go out now, before it is handled.
    void releaseHeld();
    bool sendUdp(const Pending& p);
    bool answers(const Module& m, std::uint8_t command) const {
        return !m.faults.silent && m.faults.silentTo.count(command) == 0;
    }
    bool onUdp(const Module& m) const { return m.carrier != sim::Carrier::Serial; }

    Bytes configReply(const Module& m);
    // Applies a written record to a module; returns the acknowledgement's result byte.
    std::uint8_t applyWrite(Module& m, const std::uint8_t* oldPassword, const std::uint8_t* record,
                            std::size_t length);
    // Every module on UDP with this MAC: two modules may share one.
    std::vector<Module*> modulesWithMac(const std::uint8_t* mac);
    Module* serialModule();

    static std::string peerText(const sockaddr_in& a);

    Options opt_;
    std::vector<Module> modules_;
    std::mt19937 rng_;
    std::FILE* log_ = nullptr;
    int udp_ = -1;
    std::map<std::string, int> sources_; // the sockets of the modules' own source addresses
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    std::string ptyPath_;
    Bytes serialInput_;
    Bytes serialOut_;           // bytes still to go out at the line's pace
    double serialNextByte_ = 0; // when the next of them may go
    double serialLastByte_ = 0;
    double lastPaced_ = 0;
    double lastPacedSent_ = 0;
    std::uint64_t seq_ = 0;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> outgoing_;
    std::vector<Pending> held_;
};

void Plant::logLine(const std::string& line) {
    if (log_ == nullptr) {
        return;
    }
    std::fprintf(log_, "%.6f %s\n", monotonicNow(), line.c_str());
    std::fflush(log_);
}

void Plant::logBytes(const char* dir, Channel ch, const std::string& peer, const std::uint8_t* data,
                     std::size_t n) {
    logLine(std::string(dir) + (ch == Channel::Udp ? " udp " : " pty ") + peer + " " +
            std::to_string(n) + " " + sim::toHex(data, n));
}

std::string Plant::peerText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

void Plant::writeDump() {
    if (opt_.dump.empty()) {
        return;
    }
    // Written aside and renamed, so a reader never sees half a dump.
    const std::string tmp = opt_.dump + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            const Module& m = modules_[i];
            out << "module " << i << ' '
                << (m.layout == sim::Layout::Extended ? "extended" : "basic") << ' '
                << sim::toHex(m.record.data(), m.record.size()) << '\n';
        }
    }
    if (std::rename(tmp.c_str(), opt_.dump.c_str()) != 0) {
        note("cannot write dump " + opt_.dump);
    }
}

bool Plant::openUdp() {
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (udp_ < 0) {
        std::perror("module-sim: socket");
        return false;
    }
    const int on = 1;
    setsockopt(udp_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(opt_.port));
    if (inet_pton(AF_INET, opt_.bindAddress.c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "module-sim: bad --bind address %s\n", opt_.bindAddress.c_str());
        return false;
    }
    if (bind(udp_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("module-sim: bind");
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(udp_, reinterpret_cast<sockaddr*>(&addr), &len);
    opt_.port = ntohs(addr.sin_port);
    for (const Module& m : modules_) {
        if (m.source.empty() || sources_.count(m.source) != 0) {
            continue;
        }
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (fd < 0 || inet_pton(AF_INET, m.source.c_str(), &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            std::fprintf(stderr, "module-sim: cannot answer from %s\n", m.source.c_str());
            return false;
        }
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sources_[m.source] = fd;
    }
    return true;
}

int Plant::socketOf(const Module& m) const {
    const auto found = sources_.find(m.source);
    return found != sources_.end() ? found->second : udp_;
}

bool Plant::openPty() {
    return openPseudoTerminal("module-sim", CS8, opt_.ptyLink, ptyMaster_, ptySlave_, ptyPath_);
}

std::vector<Module*> Plant::modulesWithMac(const std::uint8_t* mac) {
    std::vector<Module*> found;
    for (Module& m : modules_) {
        if (onUdp(m) && std::memcmp(m.record.data() + m.macOffset(), mac, 6) == 0) {
            found.push_back(&m);
        }
    }
    return found;
}

Module* Plant::serialModule() {
    for (Module& m : modules_) {
        if (m.carrier != sim::Carrier::Udp) {
            return &m;
        }
    }
    return nullptr;
}

void Plant::answer(const Module& m, Channel ch, const sockaddr_in& to, Bytes bytes,
                   std::uint8_t command) {
    const sim::Faults& f = m.faults;
    if (f.shortLen && bytes.size() > *f.shortLen) {
        bytes.resize(*f.shortLen);
    }
    if (f.oversize && bytes.size() < *f.oversize) {
        bytes.resize(*f.oversize, 0);
    }
    if (f.garbage && !bytes.empty()) {
        bytes[0] = *f.garbage;
    }
    if (ch == Channel::Pty && !bytes.empty()) {
        // The checksum closes whatever the frame became.
        bytes.back() = 0;
        bytes.back() = static_cast<std::uint8_t>(-sim::frameSum(bytes.data(), bytes.size() - 1));
        if (f.badChecksum) {
            bytes.back() = static_cast<std::uint8_t>(bytes.back() + 1);
        }
    }
    sockaddr_in dest = to;
    if (opt_.replyBroadcast) {
        dest.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    }
    double due = monotonicNow() + f.lateMs / 1000.0;
    if (opt_.paceUs > 0 && ch == Channel::Udp) {
        due = std::max(due, lastPaced_ + static_cast<double>(opt_.paceUs) / 1e6);
        lastPaced_ = due;
    }
    Pending p{due, seq_++, ch, dest, std::move(bytes), socketOf(m)};
    if (opt_.ownAddress && ch == Channel::Udp) {
        std::memcpy(&p.from, m.record.data() + m.ipOffset(), 4);
    }
    const int times = f.twice ? 2 : 1;
    for (int i = 0; i < times; ++i) {
        p.seq = seq_++;
        if (ch == Channel::Udp && f.heldTo.count(command) != 0) {
            held_.push_back(p);
        } else {
            outgoing_.push(p);
        }
    }
}

void Plant::releaseHeld() {
    for (Pending& p : held_) {
        p.due = monotonicNow();
        outgoing_.push(p);
    }
    held_.clear();
    sendDue();
}

bool Plant::sendUdp(const Pending& p) {
    msghdr msg{};
    iovec iov{const_cast<std::uint8_t*>(p.bytes.data()), p.bytes.size()};
    msg.msg_name = const_cast<sockaddr_in*>(&p.to);
    msg.msg_namelen = sizeof p.to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (p.from.s_addr != 0) {
        // The answer leaves from the module's own address, as a module on the line sends it.
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = p.from;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    return sendmsg(p.fd, &msg, 0) >= 0;
}

Bytes Plant::configReply(const Module& m) {
    Bytes r(5 + sim::kRecordSize);
    r[0] = kConfigReply;
    std::uint32_t key = rng_();
    for (int i = 1; i <= 4; ++i) {
        r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(key);
        key >>= 8;
    }
    std::memcpy(r.data() + 5, m.record.data(), sim::kRecordSize);
    // The tool recovers clear byte Q[j] as ~(P[j] ^ K[j%4] ^ Mask[j%4]).
    const std::size_t p = 5 + m.passwordOffset();
    for (std::size_t j = 0; j < 8; ++j) {
        r[p + j] = static_cast<std::uint8_t>(~m.record[m.passwordOffset() + j] ^ r[1 + j % 4] ^
                                             opt_.mask[j % 4]);
    }
    return r;
}

std::uint8_t Plant::applyWrite(Module& m, const std::uint8_t* oldPassword,
                               const std::uint8_t* record, std::size_t length) {
    const bool extended = std::memcmp(record, sim::kExtendedMark.data(), 4) == 0;
    if (extended != (m.layout == sim::Layout::Extended)) {
        note("write in the other layout than the module's");
    }
    if (m.faults.checkPassword) {
        std::uint8_t old[8];
        for (int j = 0; j < 8; ++j) {
            old[j] = static_cast<std::uint8_t>(~oldPassword[j]);
        }
        const std::uint8_t* mine = m.record.data() + m.passwordOffset();
        if (strncmp(reinterpret_cast<const char*>(old), reinterpret_cast<const char*>(mine), 8) !=
            0) {
            note("old password does not match");
            return m.faults.writeResult == 1 ? 0 : m.faults.writeResult;
        }
    }
    if (m.faults.writeResult != 1) {
        return m.faults.writeResult;
    }
    std::memcpy(m.record.data(), record, length);
    const std::size_t p = extended ? 58 : 52;
    for (std::size_t j = 0; j < 8; ++j) {
        m.record[p + j] = static_cast<std::uint8_t>(~m.record[p + j]);
    }
    return 1;
}

void Plant::handleDatagram(const Bytes& d, const sockaddr_in& from) {
    if (d.empty()) {
        note("empty datagram");
        return;
    }
    switch (d[0]) {
    case kDiscover: {
        if (d.size() < 3 || d[1] != opt_.signature[0] || d[2] != opt_.signature[1]) {
            note("discover with a wrong signature: not answered");
            return;
        }
        for (const Module& m : modules_) {
            if (onUdp(m) && answers(m, kDiscover)) {
                answer(m, Channel::Udp, from, configReply(m), kDiscover);
            }
        }
        return;
    }
    case kStationAck:
        if (d.size() >= 8) {
            note("station-ack mac=" + sim::toHex(d.data() + 1, 6) +
                 " station=" + std::to_string(d[7]));
        } else {
            note("short station-ack");
        }
        return;
    case kRelease:
        note("release");
        return;
    case kWrite: {
        const std::size_t length = d.size() >= 11 ? d.size() - 11 : 0;
        if (length != 250 && length != 346 && length != 538) {
            note("write of " + std::to_string(d.size()) + " bytes: not a write length");
            return;
        }
        const std::uint8_t* record = d.data() + 11;
        const bool extended = std::memcmp(record, sim::kExtendedMark.data(), 4) == 0;
        const std::vector<Module*> found = modulesWithMac(record + (extended ? 6 : 0));
        if (found.empty()) {
            note("write for an unknown MAC");
            return;
        }
        // Every module with the MAC takes it, as modules on one line do.
        for (Module* m : found) {
            if (!answers(*m, kWrite)) {
                continue;
            }
            const std::uint8_t result = applyWrite(*m, d.data() + 3, record, length);
            note("write L=" + std::to_string(length) + " result=" + std::to_string(result));
            writeDump();
            answer(*m, Channel::Udp, from, Bytes{kWriteAck, result}, kWrite);
        }
        return;
    }
    case kSetMac: {
        if (d.size() < 17 || !std::equal(opt_.guard.begin(), opt_.guard.end(), d.begin() + 1)) {
            note("set-MAC without the guard: not answered");
            return;
        }
        const std::vector<Module*> found = modulesWithMac(d.data() + 5);
        if (found.empty()) {
            note("set-MAC for an unknown MAC");
            return;
        }
        for (Module* m : found) {
            if (!answers(*m, kSetMac)) {
                continue;
            }
            if (m->faults.macResult == 1) {
                m->setMac(d.data() + 11);
                writeDump();
            }
            answer(*m, Channel::Udp, from, Bytes{kSetMacAck, m->faults.macResult}, kSetMac);
        }
        return;
    }
    case kSetHwid: {
        if (d.size() < 33) {
            note("short set-HWID");
            return;
        }
        // The command names no module: every extended module on the line takes it.
        bool changed = false;
        for (Module& m : modules_) {
            if (!onUdp(m) || m.layout != sim::Layout::Extended || !answers(m, kSetHwid)) {
                continue;
            }
            if (m.faults.hwidResult == 1) {
                std::memcpy(m.record.data() + 91, d.data() + 1, 32);
                m.record[123] = 0;
                changed = true;
            }
            answer(m, Channel::Udp, from, Bytes{kSetHwidAck, m.faults.hwidResult}, kSetHwid);
        }
        if (changed) {
            writeDump();
        }
        return;
    }
    default:
        note("command not served: " + sim::toHex(d.data(), 1));
        return;
    }
}

void Plant::handleFrame(const Bytes& f) {
    if (sim::frameSum(f.data(), f.size()) != 0) {
        note("frame with a bad checksum: ignored");
        return;
    }
    Module* m = serialModule();
    if (m == nullptr || !answers(*m, f[0])) {
        return;
    }
    const sockaddr_in none{};
    switch (f[0]) {
    case kDiscover:
        if (f.size() != 6 || f[1] != opt_.signature[0] || f[2] != opt_.signature[1]) {
            note("read request of the wrong length or signature: not answered");
            return;
        }
        {
            Bytes r(5 + sim::kRecordSize + 1, 0);
            r[0] = kConfigReply;
            std::memcpy(r.data() + 5, m->record.data(), sim::kRecordSize);
            for (std::size_t j = 0; j < 8; ++j) {
                r[5 + m->passwordOffset() + j] =
                    static_cast<std::uint8_t>(~m->record[m->passwordOffset() + j]);
            }
            answer(*m, Channel::Pty, none, std::move(r));
        }
        return;
    case kWrite: {
        const std::size_t length = f.size() >= 12 ? f.size() - 12 : 0;
        if (length != 250 && length != 346 && length != 538) {
            note("write frame of " + std::to_string(f.size()) + " bytes: not a write length");
            return;
        }
        const std::uint8_t result = applyWrite(*m, f.data() + 3, f.data() + 11, length);
        note("write L=" + std::to_string(length) + " result=" + std::to_string(result));
        writeDump();
        answer(*m, Channel::Pty, none, Bytes{kWriteAck, result, 0});
        return;
    }
    case kSerialSetMac:
        if (f.size() != 8) {
            note("serial set-MAC of the wrong length");
            return;
        }
        if (m->faults.macResult == 1) {
            m->setMac(f.data() + 1);
            writeDump();
        }
        answer(*m, Channel::Pty, none, Bytes{kSerialSetMacAck, m->faults.macResult, 0});
        return;
    default:
        note("command not served: " + sim::toHex(f.data(), 1));
        return;
    }
}

void Plant::readUdp() {
    static std::uint8_t buffer[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(udp_, buffer, sizeof buffer, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                note(std::string("receive error: ") + std::strerror(errno));
            }
            return;
        }
        const std::size_t got = std::min(static_cast<std::size_t>(n), sizeof buffer);
        logBytes("RX", Channel::Udp, peerText(from), buffer, got);
        releaseHeld();
        handleDatagram(Bytes(buffer, buffer + got), from);
    }
}

void Plant::readPty() {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(ptyMaster_, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        serialInput_.insert(serialInput_.end(), buffer, buffer + n);
        serialLastByte_ = monotonicNow();
    }
}

double Plant::nextSendTime() const {
    const Pending& p = outgoing_.top();
    if (opt_.paceUs > 0 && p.channel == Channel::Udp)
        return std::max(p.due, lastPacedSent_ + static_cast<double>(opt_.paceUs) / 1e6);
    return p.due;
}

void Plant::sendDue() {
    while (!outgoing_.empty() && nextSendTime() <= monotonicNow()) {
        Pending p = outgoing_.top();
        outgoing_.pop();
        if (p.channel == Channel::Udp) {
            lastPacedSent_ = monotonicNow();
            logBytes("TX", Channel::Udp, peerText(p.to), p.bytes.data(), p.bytes.size());
            if (!sendUdp(p)) {
                note(std::string("send error: ") + std::strerror(errno));
            }
            continue;
        }
        logBytes("TX", Channel::Pty, "-", p.bytes.data(), p.bytes.size());
        if (opt_.serialByteUs > 0) {
            // At the line's pace, behind whatever is still going out.
            if (serialOut_.empty()) {
                serialNextByte_ = monotonicNow();
            }
            serialOut_.insert(serialOut_.end(), p.bytes.begin(), p.bytes.end());
            continue;
        }
        // One frame goes out in one piece, else the tool would see two deliveries.
        // Nobody may be reading the line; give up rather than hang.
        const double giveUp = monotonicNow() + 2.0;
        std::size_t done = 0;
        while (done < p.bytes.size()) {
            if (monotonicNow() > giveUp) {
                note("pty write stalled after " + std::to_string(done) + " bytes");
                break;
            }
            const ssize_t n = write(ptyMaster_, p.bytes.data() + done, p.bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                note(std::string("pty write error: ") + std::strerror(errno));
                break;
            } else {
                pollfd w{ptyMaster_, POLLOUT, 0};
                poll(&w, 1, 100);
            }
        }
    }
}

void Plant::pumpSerial() {
    const double byteTime = static_cast<double>(opt_.serialByteUs) / 1e6;
    while (!serialOut_.empty() && monotonicNow() >= serialNextByte_) {
        const ssize_t n = write(ptyMaster_, serialOut_.data(), 1);
        if (n != 1) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                note(std::string("pty write error: ") + std::strerror(errno));
                serialOut_.clear();
            }
            return;
        }
        serialOut_.erase(serialOut_.begin());
        // Never faster than the line: a wake-up that came late does not send a burst.
        serialNextByte_ = std::max(serialNextByte_ + byteTime, monotonicNow() + byteTime / 2);
    }
}

int Plant::run() {
    if (!opt_.log.empty()) {
        log_ = std::fopen(opt_.log.c_str(), "w");
        if (log_ == nullptr) {
            std::perror("module-sim: --log");
            return kExitSystem;
        }
    }
    if ((opt_.udp && !openUdp()) || (opt_.serial && !openPty())) {
        return kExitSystem;
    }
    if (opt_.serial && serialModule() == nullptr) {
        std::fprintf(stderr, "module-sim: --serial needs a module with 'carrier serial'\n");
        return kExitUsage;
    }
    writeDump();

    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    const double end = monotonicNow() + opt_.lifetime;
    logLine("READY udp=" + (opt_.udp ? opt_.bindAddress + ":" + std::to_string(opt_.port) : "-") +
            " pty=" + (opt_.serial ? ptyPath_ : "-") +
            " modules=" + std::to_string(modules_.size()));

    while (stopRequested == 0) {
        const double now = monotonicNow();
        if (now >= end) {
            note("lifetime over");
            break;
        }
        double wake = end;
        if (!outgoing_.empty()) {
            wake = std::min(wake, nextSendTime());
        }
        if (!serialInput_.empty()) {
            wake = std::min(wake, serialLastByte_ + opt_.serialGapMs / 1000.0);
        }
        if (!serialOut_.empty()) {
            wake = std::min(wake, serialNextByte_);
        }
        const double wait = std::max(0.0, wake - now);
        const auto whole = static_cast<time_t>(wait);
        timespec ts{whole, static_cast<long>((wait - static_cast<double>(whole)) * 1e9)};
        pollfd fds[2];
        nfds_t n = 0;
        if (udp_ >= 0) {
            fds[n++] = pollfd{udp_, POLLIN, 0};
        }
        if (ptyMaster_ >= 0) {
            fds[n++] = pollfd{ptyMaster_, POLLIN, 0};
        }
        const int ready = ppoll(fds, n, &ts, &waitMask);
        if (ready > 0) {
            for (nfds_t i = 0; i < n; ++i) {
                if ((fds[i].revents & (POLLIN | POLLERR)) == 0) {
                    continue;
                }
                if (fds[i].fd == udp_) {
                    readUdp();
                } else {
                    readPty();
                }
            }
        }
        if (!serialInput_.empty() &&
            monotonicNow() >= serialLastByte_ + opt_.serialGapMs / 1000.0) {
            Bytes frame;
            frame.swap(serialInput_);
            logBytes("RX", Channel::Pty, "-", frame.data(), frame.size());
            handleFrame(frame);
        }
        sendDue();
        pumpSerial();
    }
    if (stopRequested != 0) {
        note("stopped by signal");
    }
    if (!opt_.ptyLink.empty()) {
        unlink(opt_.ptyLink.c_str());
    }
    if (log_ != nullptr) {
        std::fclose(log_);
    }
    return 0;
}

std::vector<Module> loadModules(const Options& o) {
    std::vector<Module> modules;
    if (!o.fixture.empty()) {
        std::ifstream in(o.fixture);
        if (!in) {
            usage("cannot read fixture " + o.fixture);
        }
        std::stringstream text;
        text << in.rdbuf();
        try {
            modules = sim::parseFixture(text.str());
        } catch (const std::exception& e) {
            usage(o.fixture + ": " + e.what());
        }
    }
    const auto generated = sim::generateModules(o.count, o.baseMac);
    modules.insert(modules.end(), generated.begin(), generated.end());
    try {
        for (Module& m : modules) {
            // Global faults first, so that a module's own ones come on top.
            sim::Faults f;
            for (const std::string& faults : o.globalFaults) {
                sim::applyFaultList(f, faults);
            }
            for (const std::string& faults : m.faultLists) {
                sim::applyFaultList(f, faults);
            }
            m.faults = f;
        }
        for (const auto& [index, faults] : o.moduleFaults) {
            if (index >= modules.size()) {
                usage("--module-fault for module " + std::to_string(index) + " of " +
                      std::to_string(modules.size()));
            }
            sim::applyFaultList(modules[index].faults, faults);
        }
    } catch (const std::exception& e) {
        usage(e.what());
    }
    if (modules.empty()) {
        usage("no modules: give --fixture or --count");
    }
    return modules;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.udp) {
        std::string seen;
        if (!velna::test::onlyLoopbackPresent(seen)) {
            std::fprintf(stderr,
                         "module-sim: REFUSED: interfaces other than lo exist here (%s); run "
                         "inside a private network namespace (tests/support/netns-run)\n",
                         seen.c_str());
            return kExitRefused;
        }
    }
    std::vector<Module> modules = loadModules(options);
    Plant plant(options, std::move(modules));
    return plant.run();
}
