// controller-sim: a simulated programmable controller for the link and port tests. It answers
// the controller maker's ASCII read request on a UDP port and on a pseudo-terminal, and
// Modbus/TCP read-holding-registers requests on a TCP port, with faults on demand. Options
// and log format: README.md beside this file.
//
// Its byte handling is its own, written from the wire tables. It refuses to bind a socket
// where any interface other than the loopback exists.
#include "only_loopback.h"
#include "sim_common.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

using namespace simcommon;

// These are the misbehaviours chosen with --fault. answer() applies most of them to every outgoing
// answer, orvekAnswer() reads the error code and the checksum faults, modbusAnswer() reads the
// exception, and readTcp() reads the reset and close counts.
struct Faults {
    // Every request is still read and logged, but nothing is sent.
    bool silent = false;
    // Adds one to the ASCII reply's checksum, so it no longer matches.
    bool badChecksum = false;
    // Writes the ASCII reply's checksum in lower-case hex.
    bool lowerCase = false;
    // This character goes into the ASCII reply right after "46"; it is '0' unless error-code sets
    // it.
    char errorCode = '0';
    // When non-zero, every valid read gets an exception answer carrying this code instead of data.
    int exception = 0; // Modbus exception code, 0: none
    // Overwrites every byte of the answer with 0xEE and keeps its length.
    bool garbage = false;
    // Replaces the answer with the single byte 0x06.
    bool oneByte = false;
    // Pads or cuts the answer to exactly 120 bytes; the padding bytes are '0'.
    bool oversize = false;
    // Sends the first 20 bytes of a longer answer, then the rest 80 ms later.
    bool split = false;
    // Delay in milliseconds before an answer goes out.
    int lateMs = 0;
    // Queues each answer twice; together with split, the second copy starts 200 ms after the
    // first.
    bool twice = false;
    bool glued = false;  // every answer twice in one write
    int resetAfter = -1; // TCP: requests answered before the connection is reset; -1: never
    int closeAfter = -1; // TCP: requests answered before the connection is closed; -1: never
};

// Command-line settings, filled by main() and handed to Controller by value.
struct Options {
    int udpPort = -1; // -1: none
    int tcpPort = -1;
    // Stored in network byte order, as bind() takes it.
    in_addr bind{htonl(INADDR_LOOPBACK)}; // a loopback address, 127.0.0.1 unless chosen
    bool serial = false;
    std::string ptyLink;
    std::string logPath;
    // Seconds the simulator runs before stopping by itself; main() accepts values above 0 and up
    // to 3600.
    double lifetime = 30;
    Faults faults;
};

// Reads a comma-separated list of name or name=value items into f, with later items overriding
// earlier ones. "none" resets everything named before it, so "silent,none" leaves no fault. An
// unknown or empty name returns false, with the earlier items already applied; an empty list
// yields no item and returns true.
bool parseFaults(const std::string& faults, Faults& f) {
    std::stringstream in(faults);
    std::string item;
    while (std::getline(in, item, ',')) {
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (name == "silent") {
            f.silent = true;
        } else if (name == "bad-checksum") {
            f.badChecksum = true;
        } else if (name == "lower-case") {
            f.lowerCase = true;
        } else if (name == "error-code") {
            // Without a value the code becomes '5'. With a value only its first character is used,
            // so "error-code=12" gives '1'.
            f.errorCode = value.empty() ? '5' : value[0];
        } else if (name == "exception") {
            // Without a value the exception code is 2. atoi turns text that is not a number into
            // 0, which means no exception.
            f.exception = value.empty() ? 2 : std::atoi(value.c_str());
        } else if (name == "garbage") {
            f.garbage = true;
        } else if (name == "one-byte") {
            f.oneByte = true;
        } else if (name == "oversize") {
            f.oversize = true;
        } else if (name == "split") {
            f.split = true;
        } else if (name == "late") {
            // atoi gives 0 for a missing or non-numeric value, so "late" alone adds no delay.
            f.lateMs = std::atoi(value.c_str());
        } else if (name == "twice") {
            f.twice = true;
        } else if (name == "glued") {
            f.glued = true;
        } else if (name == "reset-after") {
            // This is the number of requests answered before the fault strikes; 0 strikes at the
            // very first request.
            f.resetAfter = std::atoi(value.c_str());
        } else if (name == "close-after") {
            f.closeAfter = std::atoi(value.c_str());
        } else if (name == "none") {
            f = Faults{};
        } else {
            return false;
        }
    }
    return true;
}

// What goes out later: a late answer, the second piece of a split one.
struct Pending {
    // The absolute time on the monotonicNow() clock, in seconds, at which run() sends the entry.
    double due;
    // The descriptor to write to. run() drops the entry if this is a TCP client that has gone in
    // the meantime.
    int fd;
    sockaddr_in to; // UDP only
    bool datagram;
    // The carrier and peer texts are used only for the TX log line.
    std::string carrier;
    std::string peer;
    Bytes bytes;
};

// Serves every carrier from one thread. run() polls the sockets and the pseudo-terminal, and the
// read handlers cut requests out of what arrives. orvekAnswer() or modbusAnswer() build the
// answer, answer() applies the faults and queues it in pending_, and run() sends each entry when
// it falls due.
class Controller {
public:
    explicit Controller(Options o) : opt_(std::move(o)) {}
    int run();

private:
    void log(const std::string& line);
    void logBytes(const char* kind, const std::string& carrier, const std::string& peer,
                  const Bytes& bytes);
    bool openUdp();
    bool openTcp();
    bool openPty();
    void readUdp();
    void acceptTcp();
    void readTcp(std::size_t client);
    void readPty();
    Bytes orvekAnswer(const Bytes& request) const;
    Bytes modbusAnswer(const Bytes& request) const;
    void answer(int fd, const sockaddr_in* to, const std::string& carrier, const std::string& peer,
                Bytes bytes);
    void sendNow(const Pending& p);

    Options opt_;
    std::FILE* log_ = nullptr;
    // -1 while the carrier is not served; run() polls only descriptors that are not negative.
    int udp_ = -1;
    int listen_ = -1;
    // One accepted TCP connection.
    struct Client {
        int fd;
        std::string peer;
        // Received bytes that do not yet form a whole MBAP frame.
        Bytes stream;
        // Counts requests passed to answer() on this connection, whether or not anything went out.
        // readTcp() compares it with resetAfter and closeAfter.
        int answered = 0;
    };
    // run() adds the client descriptors to the poll list in this order, after the fixed ones. An
    // index there minus the number of fixed descriptors is therefore an index here.
    std::vector<Client> clients_;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    // Stays "-" unless openPty() changes it; the READY line reports it.
    std::string ptyPath_ = "-";
    // Received pseudo-terminal bytes, kept until a whole 16-byte frame has arrived.
    Bytes ptyStream_;
    std::vector<Pending> pending_;
};

void Controller::log(const std::string& line) {
    if (log_ == nullptr)
        return;
    // Each line starts with the monotonic time to six decimals. The flush puts every line in the
    // file at once.
    std::fprintf(log_, "%.6f %s\n", monotonicNow(), line.c_str());
    std::fflush(log_);
}

void Controller::logBytes(const char* kind, const std::string& carrier, const std::string& peer,
                          const Bytes& bytes) {
    std::string hex;
    // Room for two hex digits and the terminating zero.
    char cell[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02x", b);
        hex += cell;
    }
    log(std::string(kind) + " " + carrier + " " + peer + " " + std::to_string(bytes.size()) + " " +
        hex);
}

// Formats an IPv4 address and port as "address:port", with the port converted from network order.
std::string peerText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

bool bindLoopback(int fd, in_addr address, int port) {
    int on = 1;
    // Lets a restarted simulator bind a port still held by an earlier run's connections. The
    // result is not checked.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = address;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

bool Controller::openUdp() {
    // On failure the message goes to stderr and run() exits with kExitSystem.
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp_ < 0 || !bindLoopback(udp_, opt_.bind, opt_.udpPort)) {
        std::perror("controller-sim: udp");
        return false;
    }
    return true;
}

bool Controller::openTcp() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Allows a backlog of 4 pending connections.
    if (listen_ < 0 || !bindLoopback(listen_, opt_.bind, opt_.tcpPort) || listen(listen_, 4) != 0) {
        std::perror("controller-sim: tcp");
        return false;
    }
    return true;
}

bool Controller::openPty() {
    // CS7 is the termios flag for seven data bits.
    return openPseudoTerminal("controller-sim", CS7, opt_.ptyLink, ptyMaster_, ptySlave_, ptyPath_);
}

// ASCII frame: STX, station (2 hex), "46", count (2 hex), "R", register (5 digits),
// checksum (2 hex, 8-bit sum of everything before it), ETX.
int hexValue(std::uint8_t c) {
    // Only digits and upper-case letters count. Lower-case hex gives -1, so a request with a
    // lower-case checksum is dropped.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Returns the ASCII answer to a read request. It returns an empty answer, which answer() sends as
// nothing, unless the request is exactly one well-formed frame with a matching checksum and a
// count of 1 to 32.
Bytes Controller::orvekAnswer(const Bytes& q) const {
    // A request is 16 bytes: STX, two station digits, "46", two count digits, "R", five register
    // digits, two checksum digits and ETX.
    if (q.size() != 16 || q[0] != 0x02 || q[15] != 0x03 || q[3] != '4' || q[4] != '6' ||
        q[7] != 'R')
        return {};
    // The checksum covers bytes 0 to 12, from STX through the last register digit.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 13; ++i)
        sum += q[i];
    const int hi = hexValue(q[13]);
    const int lo = hexValue(q[14]);
    if (hi < 0 || lo < 0 || static_cast<unsigned>(hi * 16 + lo) != (sum & 0xFF))
        return {};
    // The count is two hex digits, so "02" gives 2 and "20" gives 32.
    const int count = hexValue(q[5]) * 16 + hexValue(q[6]);
    // The five register digits are decimal, so "00100" is register 100.
    const int first = std::atoi(std::string(q.begin() + 8, q.begin() + 13).c_str());
    if (count < 1 || count > 32)
        return {};
    // The reply is STX, the echoed station digits, "46", the error-code character, four hex digits
    // per register, the checksum and ETX. That makes 9 + 4 × count bytes in all.
    std::string reply = "\x02";
    reply += static_cast<char>(q[1]);
    reply += static_cast<char>(q[2]);
    reply += "46";
    reply += opt_.faults.errorCode;
    char cell[8];
    for (int i = 0; i < count; ++i) {
        // Each register's value is its number times 0x11, kept to 16 bits, so registers 100 and
        // 101 read as 06A4 and 06B5.
        std::snprintf(cell, sizeof cell, "%04X",
                      static_cast<unsigned>((first + i) * 0x11) & 0xFFFF);
        reply += cell;
    }
    unsigned replySum = 0;
    // The reply's sum runs over every byte before the checksum, STX and the error-code character
    // included.
    for (char c : reply)
        replySum += static_cast<std::uint8_t>(c);
    replySum = (replySum + (opt_.faults.badChecksum ? 1 : 0)) & 0xFF;
    // Both formats give exactly two digits because the sum is kept to 8 bits.
    std::snprintf(cell, sizeof cell, opt_.faults.lowerCase ? "%02x" : "%02X", replySum);
    reply += cell;
    reply += '\x03';
    return Bytes(reply.begin(), reply.end());
}

// Modbus/TCP: transaction (2), protocol 0 (2), length (2), unit, function 3, address (2),
// count (2); 16-bit values big-endian.
Bytes Controller::modbusAnswer(const Bytes& q) const {
    // readTcp() passes only 12-byte frames with protocol 0, so bytes 0 to 11 exist.
    const unsigned count = static_cast<unsigned>(q[10] << 8 | q[11]);
    const std::uint8_t unit = q[6];
    // Only function 3 with 1 to 125 registers is answered. The limit of 125 keeps the byte count,
    // twice the register count, within one byte.
    if (q[7] != 3 || count < 1 || count > 125)
        return {};
    // With an exception fault every valid read gets a 9-byte answer: the echoed transaction,
    // protocol 0, length 3, the unit, function 3 with its top bit set, and the code.
    if (opt_.faults.exception != 0)
        return {
            q[0], q[1], 0, 0, 0, 3, unit, 0x83, static_cast<std::uint8_t>(opt_.faults.exception)};
    const unsigned address = static_cast<unsigned>(q[8] << 8 | q[9]);
    // The MBAP length counts the unit, function and byte count plus the data: 2 registers give 7,
    // and the whole answer is 13 bytes.
    const unsigned length = 3 + 2 * count;
    Bytes r{q[0],
            q[1],
            0,
            0,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length & 0xFF),
            unit,
            3,
            static_cast<std::uint8_t>(2 * count)};
    for (unsigned i = 0; i < count; ++i) {
        // Register values are the address plus one, so address 0 with count 2 reads 1 and 2.
        const unsigned value = (address + i + 1) & 0xFFFF;
        r.push_back(static_cast<std::uint8_t>(value >> 8));
        r.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return r;
}

// Applies the faults to an answer and queues it; nothing is written here, because run() sends the
// queued pieces when they fall due. to is the UDP sender, and null for TCP and the
// pseudo-terminal.
void Controller::answer(int fd, const sockaddr_in* to, const std::string& carrier,
                        const std::string& peer, Bytes bytes) {
    const Faults& f = opt_.faults;
    // An empty answer means the request was refused, so the byte faults are never applied to it.
    if (f.silent || bytes.empty())
        return;
    // The faults apply in this order: garbage, then one-byte, then oversize, then glued. Padding
    // that oversize adds after garbage is therefore still '0'.
    if (f.garbage)
        bytes.assign(bytes.size(), 0xEE);
    if (f.oneByte)
        bytes.assign(1, 0x06);
    if (f.oversize) {
        // Answers longer than 120 bytes are cut back to 120.
        bytes.resize(120, 0x30);
        // On TCP the MBAP length covers the padding: one answer too long, not a whole answer
        // with bytes behind it.
        if (carrier == "tcp") {
            bytes[4] = 0;
            bytes[5] = 120 - 6;
        }
    }
    if (f.glued) {
        const Bytes once = bytes;
        bytes.insert(bytes.end(), once.begin(), once.end());
    }
    // Without a late fault the answer is due at once and goes out in the same pass of run().
    const double due = monotonicNow() + f.lateMs / 1000.0;
    Pending p{due, fd, to != nullptr ? *to : sockaddr_in{}, to != nullptr, carrier, peer, {}};
    // The second copy shares p, so with split its pieces start 200 ms after the first copy's;
    // without split both copies leave together.
    for (int copy = 0; copy < (f.twice ? 2 : 1); ++copy) {
        // Answers of 20 bytes or fewer are never split.
        if (f.split && bytes.size() > 20) {
            p.bytes.assign(bytes.begin(), bytes.begin() + 20);
            pending_.push_back(p);
            // Well past the tool's 50 ms read interval, so that it sees two deliveries.
            Pending rest = p;
            rest.due += 0.08;
            rest.bytes.assign(bytes.begin() + 20, bytes.end());
            pending_.push_back(rest);
            p.due += 0.2;
        } else {
            p.bytes = bytes;
            pending_.push_back(p);
        }
    }
}

// Logs the bytes as TX, then sends them. The results are not checked, so a failed or short write
// passes silently.
void Controller::sendNow(const Pending& p) {
    logBytes("TX", p.carrier, p.peer, p.bytes);
    if (p.datagram) {
        sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
               sizeof p.to);
    } else {
        const ssize_t sent = write(p.fd, p.bytes.data(), p.bytes.size());
        (void)sent;
    }
}

// Reads one datagram of up to 2048 bytes; a receive error is ignored until the next poll.
void Controller::readUdp() {
    std::uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return;
    const Bytes request(buffer, buffer + n);
    logBytes("RX", "udp", peerText(from), request);
    // The reply goes to the sender's address through the same socket.
    answer(udp_, &from, "udp", peerText(from), orvekAnswer(request));
}

void Controller::acceptTcp() {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // Accepts one pending connection per wake-up; a failure leaves the listener for the next pass.
    const int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    clients_.push_back({fd, peerText(from), {}});
    log("NOTE accepted " + peerText(from));
}

// Appends what arrived and answers each complete MBAP frame; an incomplete frame stays in stream
// for the next read. On end of stream, an error, or a reset or close fault, the client is erased.
// index and c are then invalid, so the function returns at once.
void Controller::readTcp(std::size_t index) {
    Client& c = clients_[index];
    std::uint8_t buffer[2048];
    const ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n <= 0) {
        log("NOTE closed " + c.peer);
        close(c.fd);
        clients_.erase(clients_.begin() + static_cast<long>(index));
        return;
    }
    c.stream.insert(c.stream.end(), buffer, buffer + n);
    // One request per MBAP frame; a frame that is not a read request is logged and dropped.
    while (c.stream.size() >= 6) {
        // Bytes 4 and 5 give the length of what follows the first six bytes. A read request
        // carries 6, so its frame is 12 bytes.
        const std::size_t length = static_cast<std::size_t>(c.stream[4] << 8 | c.stream[5]);
        if (c.stream.size() < 6 + length)
            break;
        const Bytes request(c.stream.begin(), c.stream.begin() + static_cast<long>(6 + length));
        c.stream.erase(c.stream.begin(), c.stream.begin() + static_cast<long>(6 + length));
        logBytes("RX", "tcp", c.peer, request);
        const Faults& f = opt_.faults;
        // Checked before answering: with reset-after=2 the first two requests are answered and the
        // third ends the connection unanswered. A count of -1 never matches, since answered starts
        // at 0.
        if (c.answered == f.resetAfter || c.answered == f.closeAfter) {
            const bool reset = c.answered == f.resetAfter;
            if (reset) {
                // Linger 0: the close sends a reset instead of the orderly end of the stream.
                const linger now{1, 0};
                setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            }
            log(std::string(reset ? "NOTE reset " : "NOTE hung up ") + c.peer);
            close(c.fd);
            clients_.erase(clients_.begin() + static_cast<long>(index));
            return;
        }
        // Frames that are not 12 bytes with protocol 0 get no answer and are not counted.
        if (request.size() == 12 && request[2] == 0 && request[3] == 0) {
            answer(c.fd, nullptr, "tcp", c.peer, modbusAnswer(request));
            ++c.answered;
        }
    }
}

void Controller::readPty() {
    std::uint8_t buffer[512];
    const ssize_t n = read(ptyMaster_, buffer, sizeof buffer);
    if (n <= 0)
        return;
    ptyStream_.insert(ptyStream_.end(), buffer, buffer + n);
    for (;;) {
        std::size_t start = 0;
        // Bytes before an STX are thrown away; with no STX at all, the whole buffer goes.
        while (start < ptyStream_.size() && ptyStream_[start] != 0x02)
            ++start;
        ptyStream_.erase(ptyStream_.begin(), ptyStream_.begin() + static_cast<long>(start));
        // The 16 bytes from an STX are taken as one frame whatever they hold. orvekAnswer() drops
        // a bad one, and the search resumes after it.
        if (ptyStream_.size() < 16)
            break;
        const Bytes request(ptyStream_.begin(), ptyStream_.begin() + 16);
        ptyStream_.erase(ptyStream_.begin(), ptyStream_.begin() + 16);
        logBytes("RX", "pty", "-", request);
        answer(ptyMaster_, nullptr, "pty", "-", orvekAnswer(request));
    }
}

// Sets up the carriers asked for, then loops until stopRequested turns non-zero or the lifetime
// ends, and returns 0. It returns an exit code instead if the loopback check or opening a carrier
// fails.
int Controller::run() {
    // If the log cannot be opened, log_ stays null and logging is off.
    if (!opt_.logPath.empty())
        log_ = std::fopen(opt_.logPath.c_str(), "a");
    // A run with only the pseudo-terminal binds no socket and skips the interface check.
    if (opt_.udpPort >= 0 || opt_.tcpPort >= 0) {
        std::string seen;
        if (!velna::test::onlyLoopbackPresent(seen)) {
            std::fprintf(stderr, "controller-sim: refused, interfaces present: %s\n", seen.c_str());
            return kExitRefused;
        }
    }
    if ((opt_.udpPort >= 0 && !openUdp()) || (opt_.tcpPort >= 0 && !openTcp()) ||
        (opt_.serial && !openPty()))
        return kExitSystem;
    // Written only after every requested carrier is open.
    log("READY udp=" + (opt_.udpPort >= 0 ? std::to_string(opt_.udpPort) : "-") +
        " tcp=" + (opt_.tcpPort >= 0 ? std::to_string(opt_.tcpPort) : "-") + " pty=" + ptyPath_ +
        " modules=1");
    const double end = monotonicNow() + opt_.lifetime;
    while (stopRequested == 0 && monotonicNow() < end) {
        // Rebuilt on each pass because clients come and go.
        std::vector<pollfd> fds;
        if (udp_ >= 0)
            fds.push_back({udp_, POLLIN, 0});
        if (listen_ >= 0)
            fds.push_back({listen_, POLLIN, 0});
        if (ptyMaster_ >= 0)
            fds.push_back({ptyMaster_, POLLIN, 0});
        const std::size_t firstClient = fds.size();
        for (const Client& c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        // The 5 ms timeout bounds how late a queued answer or the end of the lifetime is noticed.
        // A poll error leaves every revents at zero, so nothing is handled.
        poll(fds.data(), fds.size(), 5);
        for (std::size_t i = 0; i < firstClient; ++i) {
            if ((fds[i].revents & POLLIN) == 0)
                continue;
            // The fixed entries are only the UDP socket, the listener and the pseudo-terminal, so
            // any other fixed entry is the pseudo-terminal.
            if (fds[i].fd == udp_)
                readUdp();
            else if (fds[i].fd == listen_)
                acceptTcp();
            else
                readPty();
        }
        // Walked backwards because readTcp() may erase its client, which shifts only later entries
        // of clients_. POLLHUP and POLLERR are passed on too, so that read() sees the end and the
        // client is removed.
        for (std::size_t i = fds.size(); i-- > firstClient;) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                readTcp(i - firstClient);
        }
        const double now = monotonicNow();
        // A sent entry is erased, so i advances only past entries not yet due.
        for (std::size_t i = 0; i < pending_.size();) {
            if (pending_[i].due <= now) {
                const Pending p = pending_[i];
                pending_.erase(pending_.begin() + static_cast<long>(i));
                // UDP and the pseudo-terminal always count as open. A TCP answer is dropped,
                // unlogged, if its connection has closed since it was queued.
                bool open = p.datagram || p.fd == ptyMaster_;
                for (const Client& c : clients_)
                    open = open || c.fd == p.fd;
                if (open)
                    sendNow(p);
            } else {
                ++i;
            }
        }
    }
    // Client connections are closed explicitly; the other descriptors stay open until the process
    // exits.
    for (const Client& c : clients_)
        close(c.fd);
    log("NOTE stopped");
    return 0;
}

// Reports a usage error on stderr and gives kExitUsage for main() to return.
int usage(const char* why) {
    std::fprintf(stderr, "controller-sim: %s\n", why);
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value, or an empty string if there is none.
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--udp") {
            o.udpPort = std::atoi(value().c_str());
        } else if (a == "--tcp") {
            o.tcpPort = std::atoi(value().c_str());
        } else if (a == "--bind") {
            // Only loopback addresses: a controller elsewhere on 127/8 stays on this PC.
            if (inet_pton(AF_INET, value().c_str(), &o.bind) != 1 ||
                (ntohl(o.bind.s_addr) >> 24) != 127)
                return usage("--bind takes an address of 127.0.0.0/8");
        } else if (a == "--serial") {
            o.serial = true;
        } else if (a == "--pty-link") {
            o.ptyLink = value();
        } else if (a == "--log") {
            o.logPath = value();
        } else if (a == "--dump" || a == "--fixture") {
            value(); // the test helper's options of the module plant: nothing to dump here
        } else if (a == "--lifetime") {
            o.lifetime = std::atof(value().c_str());
        } else if (a == "--fault") {
            // An unknown fault name ends the program with a usage error.
            if (!parseFaults(value(), o.faults))
                return usage("unknown fault");
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    // At least one carrier must be asked for.
    if (o.udpPort < 0 && o.tcpPort < 0 && !o.serial)
        return usage("nothing to serve: --udp, --tcp or --serial");
    if (o.lifetime <= 0 || o.lifetime > 3600)
        return usage("--lifetime out of range");
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    // A write to a TCP client that has gone then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    return Controller(o).run();
}
