// Test-side handle on one module-sim process: start it with a fixture and options, wait
// until it serves, read what it logged and what its modules hold, stop it.
//
//   velna::sim::SimProcess sim(MODULE_SIM_PATH);
//   sim.setFixture("module\n layout extended\n model 100\n password abc\n");
//   ASSERT_TRUE(sim.start({"--serial"})) << sim.error();
//   ... talk to UDP port 111 or open sim.ptyPath() ...
//   auto entries = sim.log();     // every datagram and frame, in and out
//   auto modules = sim.dump();    // the records as the modules now hold them
//
// Runs only inside a private network namespace (the simulator refuses elsewhere unless it
// is started with --no-udp).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velna::sim {

struct LogEntry {
    double time = 0;                // CLOCK_MONOTONIC seconds (std::chrono::steady_clock)
    std::string kind;               // "RX", "TX", "NOTE" or "READY"
    std::string carrier;            // RX/TX: "udp" or "pty"
    std::string peer;               // RX/TX over UDP: "address:port"; "-" on the pty
    std::vector<std::uint8_t> data; // RX/TX: the bytes
    std::string text;               // NOTE/READY: the rest of the line
};

struct DumpedModule {
    int index = 0;
    bool extended = false;
    std::array<std::uint8_t, 538> record{}; // as the module holds it: password in the clear
};

class SimProcess {
public:
    explicit SimProcess(std::string executable);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The plant to serve; written to a file in the work folder and passed as --fixture.
    void setFixture(const std::string& text);

    // Starts module-sim with --log, --dump and --pty-link in the work folder, plus args;
    // returns once its log says READY. False (and error()) when the program is missing,
    // exits early or does not get ready in time.
    bool start(const std::vector<std::string>& args = {},
               std::chrono::milliseconds readyTimeout = std::chrono::seconds(5));
    // SIGTERM, then waits (SIGKILL after 3 s). Returns the exit status, -1 if never started.
    int stop();
    bool running();

    const std::string& error() const { return error_; }
    const std::string& workDir() const { return workDir_; }
    std::string logPath() const { return workDir_ + "/sim.log"; }
    std::string dumpPath() const { return workDir_ + "/dump.txt"; }
    // The symlink to the pseudo-terminal's slave (with --serial), and the slave itself.
    std::string ptyLinkPath() const { return workDir_ + "/tty"; }
    const std::string& ptyPath() const { return ptyPath_; }

    std::vector<LogEntry> log() const;
    // What the plant received whose first byte is `command`, over either carrier, in order.
    std::vector<LogEntry> received(std::uint8_t command) const;
    // What the plant sent over `carrier` ("udp", "pty"), in order.
    std::vector<LogEntry> sent(const std::string& carrier) const;
    // Polls the log until some entry satisfies the predicate.
    bool waitForLog(const std::function<bool(const LogEntry&)>& match,
                    std::chrono::milliseconds timeout) const;
    std::vector<DumpedModule> dump() const;

private:
    std::string executable_;
    std::string workDir_;
    std::string fixturePath_;
    std::string ptyPath_;
    std::string error_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace velna::sim
