/*
 * Runs a simulator executable as a child process in a private temporary folder and reads back the
 * files it writes there. The constructor makes the folder and setFixture writes the plant text
 * into it. start forks and execs the program with the log, dump and pty-link paths in that folder,
 * then polls the log until a READY line appears. log, received, sent and waitForLog re-read and
 * re-parse the whole log on every call, and dump parses the dump file the same way. stop and the
 * destructor end the child, and the destructor then deletes the folder.
 */
#include "sim_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velna::sim {

namespace {

// Turns lowercase hex text into bytes, two digits per byte, so "0aff" gives 0x0a then 0xff. Odd
// length, uppercase or any other character gives an empty vector, which parseEntry treats as a
// length mismatch unless the line claimed zero bytes.
std::vector<std::uint8_t> fromHex(const std::string& text) {
    std::vector<std::uint8_t> out;
    if (text.size() % 2 != 0) {
        return out;
    }
    out.reserve(text.size() / 2);
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]);
        const int lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return {};
        }
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Reads time and kind first. RX and TX lines go on with carrier, peer, a byte count and the hex
// payload, and are accepted only when the decoded payload has exactly that count. Any other kind
// keeps the rest of the line, with leading spaces stripped, as text.
bool parseEntry(const std::string& line, LogEntry& e) {
    std::istringstream in(line);
    if (!(in >> e.time >> e.kind)) {
        return false;
    }
    if (e.kind == "RX" || e.kind == "TX") {
        std::size_t length = 0;
        std::string hex;
        if (!(in >> e.carrier >> e.peer >> length)) {
            return false;
        }
        in >> hex;
        e.data = fromHex(hex);
        return e.data.size() == length;
    }
    std::getline(in >> std::ws, e.text);
    return true;
}

} // namespace

// mkdtemp fills in the six X in place and creates the folder. On failure workDir_ stays empty,
// which start then reports. An empty TMPDIR counts as unset.
SimProcess::SimProcess(std::string executable) : executable_(std::move(executable)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velna-sim-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        workDir_ = pattern;
    }
}

// The child is stopped before its folder is removed. The error_code form of remove_all keeps a
// failed removal from throwing out of the destructor.
SimProcess::~SimProcess() {
    stop();
    if (!workDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(workDir_, ec);
    }
}

// Any earlier fixture is truncated. start passes the file only once fixturePath_ is set, so this
// call must come before start.
void SimProcess::setFixture(const std::string& text) {
    fixturePath_ = workDir_ + "/plant.txt";
    std::ofstream(fixturePath_, std::ios::trunc) << text;
}

bool SimProcess::start(const std::vector<std::string>& args,
                       std::chrono::milliseconds readyTimeout) {
    if (pid_ > 0) {
        error_ = "already started";
        return false;
    }
    if (workDir_.empty()) {
        error_ = "cannot create a work folder";
        return false;
    }
    if (access(executable_.c_str(), X_OK) != 0) {
        error_ = "module-sim not found or not executable: " + executable_;
        return false;
    }
    std::vector<std::string> argv{executable_, "--log",      logPath(),    "--dump",
                                  dumpPath(),  "--pty-link", ptyLinkPath()};
    if (!fixturePath_.empty()) {
        argv.insert(argv.end(), {"--fixture", fixturePath_});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    // execv needs a null-terminated array of char pointers. These point into argv's strings, which
    // stay alive until execv replaces the child.
    std::vector<char*> cargs;
    for (std::string& a : argv) {
        cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);

    // Removing the old log keeps a READY line from an earlier start from ending the wait at once.
    std::filesystem::remove(logPath());
    pid_ = fork();
    if (pid_ < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid_ == 0) {
        execv(cargs[0], cargs.data());
        // _exit does not run the parent's atexit handlers or flush its copied stdio buffers. The
        // code 127 then shows up in the "exited before it was ready" message.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + readyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const LogEntry& e : log()) {
            if (e.kind == "READY") {
                // The pty path is the text after "pty=" up to the next space. When no space
                // follows, npos minus the offset still asks substr for the rest of the line.
                const std::size_t at = e.text.find("pty=");
                if (at != std::string::npos) {
                    ptyPath_ = e.text.substr(at + 4, e.text.find(' ', at) - at - 4);
                }
                return true;
            }
        }
        if (!running()) {
            error_ = "module-sim exited before it was ready, status " + std::to_string(status_);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_ = "module-sim did not get ready in time";
    stop();
    return false;
}

bool SimProcess::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // An exit code is kept as it is, while death by a signal becomes 128 plus its number, so
        // SIGTERM gives 143. pid_ is cleared because the child has been reaped and must not be
        // waited on again.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    return true;
}

// A child that has already ended, or never started, only returns the stored status. Otherwise this
// polls every 5 ms for up to 3 s after SIGTERM, then sends SIGKILL and waits without WNOHANG.
int SimProcess::stop() {
    if (!running()) {
        return status_;
    }
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            status_ = 128 + SIGKILL;
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::vector<LogEntry> SimProcess::log() const {
    std::vector<LogEntry> entries;
    std::ifstream in(logPath());
    std::string line;
    while (std::getline(in, line)) {
        LogEntry e;
        // A line still being written has no line end yet and is left for the next read.
        if (!in.eof() && parseEntry(line, e)) {
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

std::vector<LogEntry> SimProcess::received(std::uint8_t command) const {
    std::vector<LogEntry> out;
    for (LogEntry& e : log()) {
        if (e.kind == "RX" && !e.data.empty() && e.data[0] == command) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

std::vector<LogEntry> SimProcess::sent(const std::string& carrier) const {
    std::vector<LogEntry> out;
    for (LogEntry& e : log()) {
        if (e.kind == "TX" && e.carrier == carrier) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

// The log is checked at least once even with a zero timeout. Each poll re-reads the file from its
// start, so entries that were already there match as well as new ones.
bool SimProcess::waitForLog(const std::function<bool(const LogEntry&)>& match,
                            std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const LogEntry& e : log()) {
            if (match(e)) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Each entry is four words: "module", an index, a layout word and the record as hex. Reading stops
// at the first entry with another first word or a record that does not decode to exactly 538
// bytes. m is reused between entries, but every field pushed is overwritten first.
std::vector<DumpedModule> SimProcess::dump() const {
    std::vector<DumpedModule> modules;
    std::ifstream in(dumpPath());
    std::string word;
    std::string layout;
    std::string hex;
    DumpedModule m;
    while (in >> word >> m.index >> layout >> hex) {
        const auto bytes = fromHex(hex);
        if (word != "module" || bytes.size() != m.record.size()) {
            break;
        }
        m.extended = layout == "extended";
        std::copy(bytes.begin(), bytes.end(), m.record.begin());
        modules.push_back(m);
    }
    return modules;
}

} // namespace velna::sim
