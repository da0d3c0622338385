// module-sim: a plant of simulated communication modules for the tests. It answers the
// module configuration protocol on a UDP port and, as the serial module, on a
// pseudo-terminal. Options, fixture format and log format: README.md beside this file.
//
// It refuses to bind a UDP socket where any interface other than the loopback exists, so it
// can only ever answer inside a private network namespace.
#include "only_loopback.h"
#include "plant_answers.h"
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

using namespace simcommon;

// What parseOptions reads, range-checked there. openUdp later overwrites `port` with the port
// actually bound.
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
    // With --own-address, each UDP answer leaves from the IPv4 address stored in the answering
    // module's record.
    bool ownAddress = false;
    // Least spacing in microseconds between UDP answers of different modules; 0 turns pacing off.
    long paceUs = 0;
    double lifetime = 30;
    std::string log;
    std::string dump;
    // `seed` counts only when `seeded` is true; otherwise rng_ starts from std::random_device.
    unsigned seed = 0;
    bool seeded = false;
    // loadModules applies the global lists to every module first, then the module's own lists, and
    // last the --module-fault lists for one index.
    std::vector<std::string> globalFaults;
    std::vector<std::pair<std::size_t, std::string>> moduleFaults;
};

// Exits with kExitUsage and never returns. That lets hexOption and parseOptions call it where a
// value would otherwise be needed.
[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "module-sim: %s\n(see tests/sim/README.md for the options)\n",
                 why.c_str());
    std::exit(kExitUsage);
}

// Only exactly 2 × n hex digits pass. A parse error and a wrong length end in the same message.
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

// Base 10 and the whole string: "", "12x" and anything outside min..max all end in usage.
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
        // Returns the next argument and moves i past it, so the loop's ++i lands on the next
        // option.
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
            // Given high byte first and stored low byte first: --signature 4F56 stores {0x56,
            // 0x4F}, which is the default.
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
            // Only the first colon splits: "3:A:B" gives index 3 and fault text "A:B".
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

// A queued answer. seq numbers answers in the order they were queued and breaks ties between equal
// due times.
struct Pending {
    double due;
    std::uint64_t seq;
    Channel channel;
    sockaddr_in to;
    Bytes bytes;
    int fd = -1; // the UDP socket it leaves from
    // The source address of a UDP answer (0: whatever the kernel picks).
    in_addr from{};
    // Together with std::greater this turns outgoing_ into a min-heap: top() is the earliest due
    // and, among equal due times, the lowest seq, so same-time answers keep their queue order.
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

class Plant {
public:
    // rng_ is declared before answers_ and so is built first, which the generator callback handed
    // to answers_ relies on. Both callbacks capture `this`, so they call into this Plant object.
    Plant(Options options, std::vector<Module> modules)
        : opt_(std::move(options)),
          rng_(opt_.seeded ? opt_.seed : static_cast<unsigned>(std::random_device{}())),
          answers_(
              sim::PlantKeys{opt_.signature, opt_.guard, opt_.mask}, std::move(modules),
              [this] { return static_cast<std::uint32_t>(rng_()); },
              [this](const std::string& text) { note(text); }) {}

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
    void sendDue();
    // Writes the bytes of the serial line whose time has come, one per byte time.
    void pumpSerial();
    // The socket a module's UDP answers leave from.
    int socketOf(const Module& m) const;
    // The answers held back until a datagram came go out now, before it is handled.
    void releaseHeld();
    bool sendUdp(const Pending& p);
    // When the first queued datagram may leave: its due time, and for paced UDP answers no
    // sooner than the pace after the last one really sent, so that answers delayed by a busy
    // machine go out at the pace still, not in a burst that catches up.
    double nextSendTime() const;

    // Queues the modules' answers to `command`, and the dump when a record changed.
    void queue(const std::vector<sim::Answer>& answers, Channel ch, const sockaddr_in& to,
               std::uint8_t command = 0);

    static std::string peerText(const sockaddr_in& a);

    Options opt_;
    std::mt19937 rng_;
    sim::PlantAnswers answers_;
    // Opened by run only when --log was given; logLine writes nothing while it is null.
    std::FILE* log_ = nullptr;
    // Stays -1 with --no-udp; run's poll set then leaves it out.
    int udp_ = -1;
    std::map<std::string, int> sources_; // the sockets of the modules' own source addresses
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    std::string ptyPath_;
    // Bytes read from the pty since the last frame was cut off.
    Bytes serialInput_;
    Bytes serialOut_;           // bytes still to go out at the line's pace
    double serialNextByte_ = 0; // when the next of them may go
    // When the pty was last read. A frame ends once serialGapMs have passed after it.
    double serialLastByte_ = 0;
    // Due time given to the last paced answer; queue spaces the next module's answer from it.
    double lastPaced_ = 0;
    // When the last UDP answer was actually sent, paced or not.
    double lastPacedSent_ = 0;
    std::uint64_t seq_ = 0;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> outgoing_;
    // Answers to commands that a module's heldTo fault names. They wait for the next datagram from
    // anyone, however long that takes.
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
    // A line reads, for example, "TX udp ADDRESS:PORT 12 <hex>" after the time stamp.
    logLine(std::string(dir) + (ch == Channel::Udp ? " udp " : " pty ") + peer + " " +
            std::to_string(n) + " " + sim::toHex(data, n));
}

std::string Plant::peerText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// One line per module: its index, "extended" or "basic", and its record in hex.
void Plant::writeDump() {
    if (opt_.dump.empty()) {
        return;
    }
    // Written aside and renamed, so a reader never sees half a dump.
    const std::string tmp = opt_.dump + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (std::size_t i = 0; i < answers_.modules().size(); ++i) {
            const Module& m = answers_.modules()[i];
            out << "module " << i << ' '
                << (m.layout == sim::Layout::Extended ? "extended" : "basic") << ' '
                << sim::toHex(m.record.data(), m.record.size()) << '\n';
        }
    }
    // When the rename fails, the old dump stays and the .tmp file is left behind.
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
    // With --port 0 the kernel chose the port; keeping the real one makes the READY line name it.
    opt_.port = ntohs(addr.sin_port);
    // One extra socket per distinct source address that a module names, bound to that address with
    // a kernel-chosen port. Modules sharing an address share its socket. An address that cannot be
    // bound stops the whole start.
    for (const Module& m : answers_.modules()) {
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

// Modules without a source address, or with one not in sources_, answer from the main socket.
int Plant::socketOf(const Module& m) const {
    const auto found = sources_.find(m.source);
    return found != sources_.end() ? found->second : udp_;
}

bool Plant::openPty() {
    return openPseudoTerminal("module-sim", CS8, opt_.ptyLink, ptyMaster_, ptySlave_, ptyPath_);
}

// `command` is the first byte of the datagram being answered; serial frames pass 0.
void Plant::queue(const std::vector<sim::Answer>& answers, Channel ch, const sockaddr_in& to,
                  std::uint8_t command) {
    // The dump is rewritten before the answers are queued, so by the time a test sees an answer
    // the dump already shows the change.
    if (answers_.takeChanged()) {
        writeDump();
    }
    sockaddr_in dest = to;
    if (opt_.replyBroadcast) {
        dest.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    }
    for (const sim::Answer& a : answers) {
        // Pacing example: pace 2000 µs, modules 0 and 1 both due at t, lastPaced_ long past:
        // module 0 leaves at t and module 1 at t + 0.002. A module's second copy in a row keeps
        // the previous time.
        double due = monotonicNow() + a.lateMs / 1000.0;
        if (opt_.paceUs > 0 && ch == Channel::Udp) {
            // Both copies of a doubled answer leave at one time, as before.
            if (&a == answers.data() || a.module != (&a - 1)->module) {
                lastPaced_ = std::max(due, lastPaced_ + static_cast<double>(opt_.paceUs) / 1e6);
            }
            due = lastPaced_;
        }
        const Module& m = answers_.modules()[a.module];
        Pending p{due, seq_++, ch, dest, a.bytes, socketOf(m)};
        // The four record bytes at ipOffset() are copied as they stand into s_addr, which holds
        // the address in network byte order.
        if (opt_.ownAddress && ch == Channel::Udp) {
            std::memcpy(&p.from, m.record.data() + m.ipOffset(), 4);
        }
        // Only UDP answers are held back; the serial side answers a held command as usual.
        if (ch == Channel::Udp && m.faults.heldTo.count(command) != 0) {
            held_.push_back(p);
        } else {
            outgoing_.push(p);
        }
    }
}

// Held answers become due now and sendDue runs before the new datagram is handled, so they leave
// ahead of its answers, subject to pacing.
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
    // A zero `from` adds no control data, and the kernel picks the source from the socket's
    // binding and the route.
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

void Plant::readUdp() {
    // static keeps the 64 KiB buffer off the stack. Every call reuses it, and each datagram is
    // copied out into a Bytes before the next read.
    static std::uint8_t buffer[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // MSG_TRUNC makes recvfrom report the datagram's full length even when it is longer than
        // the buffer; `got` clips it back to what was stored.
        const ssize_t n = recvfrom(udp_, buffer, sizeof buffer, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            // The socket is non-blocking, so the loop drains every waiting datagram and stops
            // quietly at EAGAIN.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                note(std::string("receive error: ") + std::strerror(errno));
            }
            return;
        }
        const std::size_t got = std::min(static_cast<std::size_t>(n), sizeof buffer);
        logBytes("RX", Channel::Udp, peerText(from), buffer, got);
        releaseHeld();
        queue(answers_.onDatagram(Bytes(buffer, buffer + got)), Channel::Udp, from,
              got > 0 ? buffer[0] : 0);
    }
}

// Appends everything read until read returns 0 or fails. Every read moves serialLastByte_, so the
// frame gap counts from the last bytes that came in.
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

// Called only with outgoing_ non-empty. Example: pace 1000 µs, last UDP send at t, next answer due
// at t + 0.0002: it may leave at t + 0.001.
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
            // Every UDP send moves this, paced or not, so pacing counts from the real last send.
            lastPacedSent_ = monotonicNow();
            logBytes("TX", Channel::Udp, peerText(p.to), p.bytes.data(), p.bytes.size());
            if (!sendUdp(p)) {
                note(std::string("send error: ") + std::strerror(errno));
            }
            continue;
        }
        logBytes("TX", Channel::Pty, "-", p.bytes.data(), p.bytes.size());
        // With a byte time set, the frame joins serialOut_ and pumpSerial writes it one byte at a
        // time.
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
                // No room on the pty yet: waits up to 100 ms for it, then tries again until
                // giveUp.
                pollfd w{ptyMaster_, POLLOUT, 0};
                poll(&w, 1, 100);
            }
        }
    }
}

// Writes one byte per call to write and removes it from the front of serialOut_.
void Plant::pumpSerial() {
    const double byteTime = static_cast<double>(opt_.serialByteUs) / 1e6;
    while (!serialOut_.empty() && monotonicNow() >= serialNextByte_) {
        const ssize_t n = write(ptyMaster_, serialOut_.data(), 1);
        // A zero-byte write or EAGAIN leaves the bytes for the next pass; any other error drops
        // everything still queued.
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

// Order: log, sockets and pty, the serial-module check, a first dump, signals, then the loop until
// the lifetime ends or a signal arrives.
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
    if (opt_.serial && answers_.serialModule() == nullptr) {
        std::fprintf(stderr, "module-sim: --serial needs a module with 'carrier serial'\n");
        return kExitUsage;
    }
    // Written once before the loop, so the dump file exists before the first command.
    writeDump();

    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigset_t waitMask;
    // SIGTERM and SIGINT stay blocked except inside ppoll, which waits with the earlier mask. A
    // signal that comes between the stopRequested check and the wait is delivered in ppoll and
    // wakes it.
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    const double end = monotonicNow() + opt_.lifetime;
    logLine("READY udp=" + (opt_.udp ? opt_.bindAddress + ":" + std::to_string(opt_.port) : "-") +
            " pty=" + (opt_.serial ? ptyPath_ : "-") +
            " modules=" + std::to_string(answers_.modules().size()));

    while (stopRequested == 0) {
        const double now = monotonicNow();
        if (now >= end) {
            note("lifetime over");
            break;
        }
        // Wakes at the earliest of the lifetime end, the next send, the end of the serial gap and
        // the next serial byte.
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
                // POLLERR also leads to a read, so the pending error is taken off the socket, and
                // readUdp notes it.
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
        // A serial frame is whatever was read until the line stayed quiet for serialGapMs. With 50
        // ms, bytes at t and t + 0.03 form one frame, cut at t + 0.08.
        if (!serialInput_.empty() &&
            monotonicNow() >= serialLastByte_ + opt_.serialGapMs / 1000.0) {
            Bytes frame;
            frame.swap(serialInput_);
            logBytes("RX", Channel::Pty, "-", frame.data(), frame.size());
            // Serial answers carry no address, so an empty sockaddr_in is passed and the pty path
            // ignores it.
            queue(answers_.onSerialFrame(frame), Channel::Pty, sockaddr_in{});
        }
        // Queued answers are handed out first, then pumpSerial writes any serial bytes now due.
        sendDue();
        pumpSerial();
    }
    if (stopRequested != 0) {
        note("stopped by signal");
    }
    // Removes the link to the pty that openPseudoTerminal made.
    if (!opt_.ptyLink.empty()) {
        unlink(opt_.ptyLink.c_str());
    }
    if (log_ != nullptr) {
        std::fclose(log_);
    }
    return 0;
}

// Fixture modules come first and generated ones after, so --module-fault indexes count the
// fixture's modules first.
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
            // The combined faults replace whatever the module carried before.
            m.faults = f;
        }
        // Applied on top of the global and own faults, to the one module at that index.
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
    // Only the UDP side needs the check, so --no-udp --serial runs even where other interfaces
    // exist.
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
