// The shipped program as a technician starts it: the velnatool executable, with a settings
// folder of its own, on a virtual X display (Xvfb), against the simulated plant inside the
// test's private network namespace. The test acts as the user with real pointer input
// (xdotool over XTEST): a click on "Scan", then, once the scan has ended, on "Exit". What the
// program did is read from the plant's log (discovers, station acknowledgements, releases)
// and from the display's window list (the scan window's title), and from the program's exit.
#include "sim_process.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using velna::sim::LogEntry;
using velna::sim::SimProcess;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Every wait below ends as soon as what it waits for has happened; the limits only keep a
// hung run from waiting for ever, and are wide enough for a heavily loaded machine.
constexpr auto kLongWait = 120s;
// How long a click is given to take effect before it is given again.
constexpr auto kRetryWait = 20s;

const char* const kPlant = R"(
module
  layout basic
  model 57
  mac 00:1a:2b:3c:4d:01
  ip 192.168.1.10
  host PLC1
module
  layout extended
  model 100
  ext-version 50
  mac 00:1a:2b:3c:4d:02
  ip 192.168.1.11
  host PLC2
module
  layout extended
  model 60
  ext-version 10
  mac 00:1a:2b:3c:4d:03
  ip 192.168.1.12
  host PLC3
)";

const char* const kMainTitle = "Ethernet adaptor Configuration";
const char* const kScanTitle = "Scan Module";

// The buttons' centres in the main window's client area, whose bottom is the window's: the
// menu bar above it may be of any height.
constexpr int kClientHeight = 344;
struct Point {
    int x;
    int y;
};
constexpr Point kScanButton{176 + 50, 308 + 14};
constexpr Point kExitButton{529 + 50, 308 + 14};

// A child process with an environment of its own and its output in a file (or a pipe).
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // argv[0] is the program's path. `keepFd`, when set, stays open in the child as fd 3.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               const std::string& outputFile, int keepFd = -1) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        for (const std::string& add : extraEnv) {
            const std::string key = add.substr(0, add.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
            env.push_back(add);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (outputPipe_ >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outputPipe_, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        }
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (keepFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Output to this pipe's write end instead of a file (set before start).
    void setOutputPipe(int fd) { outputPipe_ = fd; }

    // The exit status once the child has ended within `timeout`; nothing otherwise.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return status_;
    }
    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        if (!wait(5s)) {
            kill(pid_, SIGKILL);
            wait(5s);
        }
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int outputPipe_ = -1;
};

// Runs a short command to its end; its exit status and what it printed.
struct Result {
    int status = -1;
    std::string output;
};

Result RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::chrono::milliseconds timeout = 30s) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    Child child;
    child.setOutputPipe(fds[1]);
    const bool started = child.start(argv, env, {});
    close(fds[1]);
    Result result;
    const auto deadline = Clock::now() + timeout;
    char buffer[512];
    while (started && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (const auto status = child.wait(Clock::now() < deadline ? 10s : 0ms))
        result.status = *status;
    return result;
}

std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

class ProgramEntry : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velna-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        std::filesystem::create_directories(work + "/config");
        std::filesystem::create_directories(work + "/runtime");
        std::filesystem::permissions(work + "/runtime", std::filesystem::perms::owner_all);
        ASSERT_TRUE(std::filesystem::exists(XVFB_PATH) && std::filesystem::exists(XDOTOOL_PATH))
            << "Xvfb and xdotool are needed (scripts/setup installs them)";
    }
    void TearDown() override {
        program.stop();
        display.stop();
        std::error_code ignored;
        std::filesystem::remove_all(work, ignored);
    }

    // Starts Xvfb on a display number it picks itself; the number comes back once it serves.
    bool startDisplay() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const bool started = display.start(
            {XVFB_PATH, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {},
            work + "/xvfb.log", fds[1]);
        close(fds[1]);
        std::string number;
        const auto deadline = Clock::now() + kLongWait;
        char c;
        while (started && Clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        displayName = ":" + number;
        return !number.empty();
    }
    std::vector<std::string> displayEnv() const { return {"DISPLAY=" + displayName}; }

    Result xdotool(std::vector<std::string> args, std::chrono::milliseconds timeout = 30s) {
        args.insert(args.begin(), XDOTOOL_PATH);
        return RunToEnd(args, displayEnv(), timeout);
    }
    // The first visible window with exactly this title, waiting until there is one.
    std::string waitForWindow(const std::string& title,
                              std::chrono::milliseconds limit = kLongWait) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const Result found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (found.status == 0 && !found.output.empty())
                return found.output.substr(0, found.output.find('\n'));
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }
    bool windowGone(const std::string& title) {
        const auto deadline = Clock::now() + kLongWait;
        while (Clock::now() < deadline) {
            if (xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).status == 1)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    int windowHeight(const std::string& window) {
        const Result geometry = xdotool({"getwindowgeometry", "--shell", window});
        const auto at = geometry.output.find("HEIGHT=");
        return at == std::string::npos ? -1 : std::atoi(geometry.output.c_str() + at + 7);
    }
    // A left click at a point of the main window's client area, as real pointer input.
    bool click(const std::string& window, Point point) {
        const int top = windowHeight(window) - kClientHeight;
        return xdotool({"mousemove", "--window", window, std::to_string(point.x),
                        std::to_string(top + point.y), "click", "1"})
                   .status == 0;
    }
    std::string programOutput() const { return ReadFile(work + "/velnatool.log"); }
    // The program's environment: the display, and its settings under the test's own folder.
    // In the sanitizer build, what the system's D-Bus library keeps until exit (Qt's desktop
    // integration opens it) is not the program's leak.
    std::vector<std::string> programEnv() {
        const std::string suppressions = work + "/lsan.supp";
        if (FILE* f = std::fopen(suppressions.c_str(), "w")) {
            std::fputs("leak:libdbus-1.so\n", f);
            std::fclose(f);
        }
        return {"DISPLAY=" + displayName, "QT_QPA_PLATFORM=xcb",
                "XDG_CONFIG_HOME=" + work + "/config", "XDG_RUNTIME_DIR=" + work + "/runtime",
                "LSAN_OPTIONS=suppressions=" + suppressions};
    }
    // The first of these titles that a visible window has, or empty after `limit`.
    std::string waitForAnyWindow(const std::vector<std::string>& titles,
                                 std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            for (const std::string& title : titles) {
                if (xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).status == 0)
                    return title;
            }
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    std::string work;
    std::string displayName;
    Child display;
    Child program;
};

TEST_F(ProgramEntry, aScanStartedFromTheMainWindowAcknowledgesEveryModuleAndExitReleasesThem) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kPlant);
    ASSERT_TRUE(sim.start({"--lifetime", "900"}, 60s)) << sim.error();
    ASSERT_TRUE(startDisplay()) << ReadFile(work + "/xvfb.log");

    // No command line: the program as the desktop starts it, on the display.
    ASSERT_TRUE(program.start({VELNATOOL_PATH}, programEnv(), work + "/velnatool.log"));
    const std::string main = waitForWindow(kMainTitle);
    ASSERT_FALSE(main.empty()) << programOutput();
    // The settings file was made with its defaults on the way up.
    EXPECT_TRUE(std::filesystem::exists(work + "/config/Orvek/Velnatool.conf"))
        << "settings not under XDG_CONFIG_HOME";

    // On a loaded machine the first click can come before the window has taken its final
    // size; it is given again only while no scan window has come up, so one scan runs.
    bool scanning = false;
    for (int attempt = 0; attempt < 5 && !scanning; ++attempt) {
        ASSERT_TRUE(click(main, kScanButton));
        scanning = !waitForWindow(kScanTitle, kRetryWait).empty();
    }
    ASSERT_TRUE(scanning) << "no scan window";

    // Four discovers over the scan's 8 s (at 0, 2, 4 and 6 s of its ticks), each answered by
    // the three modules, each answer acknowledged with its MAC and its station number.
    ASSERT_TRUE(
        sim.waitForLog([&](const LogEntry&) { return sim.received(0x11).size() >= 12; }, kLongWait))
        << programOutput();
    ASSERT_TRUE(windowGone(kScanTitle));
    EXPECT_EQ(sim.received(0x09).size(), 4u);
    const auto acks = sim.received(0x11);
    ASSERT_EQ(acks.size(), 12u);
    for (std::size_t k = 0; k < acks.size(); ++k) {
        const Bytes expected{0x11,
                             0x00,
                             0x1a,
                             0x2b,
                             0x3c,
                             0x4d,
                             static_cast<std::uint8_t>(k % 3 + 1),
                             static_cast<std::uint8_t>(k % 3 + 1)};
        EXPECT_EQ(acks[k].data, expected) << "acknowledgement " << k;
    }
    // The scan started by releasing the modules twice.
    EXPECT_EQ(sim.received(0x13).size(), 2u);

    // "Exit" releases them twice more and ends the program; with a box still up (say "No
    // ORVEK Ethernet Module found !!") the click would not reach the button.
    std::optional<int> status;
    for (int attempt = 0; attempt < 5 && !status; ++attempt) {
        click(main, kExitButton); // fails once the window has gone
        status = program.wait(kRetryWait);
    }
    ASSERT_TRUE(status.has_value()) << "the program is still running\n" << programOutput();
    EXPECT_EQ(*status, 0) << programOutput();
    ASSERT_TRUE(
        sim.waitForLog([&](const LogEntry&) { return sim.received(0x13).size() >= 4; }, kLongWait));
    const auto releases = sim.received(0x13);
    ASSERT_EQ(releases.size(), 4u);
    // The release goes out in the acknowledgement's buffer: after its first byte, what the
    // last acknowledgement left there.
    EXPECT_EQ(releases[3].data, (Bytes{0x13, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x03, 0x03}));
}

// Started by its bare name through PATH, from another folder, as a shell or a desktop
// launcher starts it: the files beside the executable are found there, not in the current
// folder. File "New.." of a TRNQ opens "Default.nfg" from beside the program as "New";
// looked up in the current folder it would fail with "Cannot open file Default.nfg".
TEST_F(ProgramEntry, startedThroughPathFromAnotherFolderItFindsTheFilesBesideItself) {
    const std::filesystem::path executable(VELNATOOL_PATH);
    ASSERT_TRUE(std::filesystem::exists(executable.parent_path() / "Default.nfg"));
    const std::string elsewhere = work + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    ASSERT_TRUE(startDisplay()) << ReadFile(work + "/xvfb.log");
    std::vector<std::string> env = programEnv();
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + executable.parent_path().string() + ":" + (path ? path : "/usr/bin"));
    ASSERT_TRUE(program.start({"/bin/sh", "-c", "cd '" + elsewhere + "' && exec velnatool"}, env,
                              work + "/velnatool.log"));
    const std::string main = waitForWindow(kMainTitle);
    ASSERT_FALSE(main.empty()) << programOutput();

    // File, then its first item "New.."; with the menu shut again first, should an earlier
    // attempt have come before the window was ready.
    const std::string newOpenTitle = "New/Open  Configuration File";
    std::string newOpen;
    for (int attempt = 0; attempt < 5 && newOpen.empty(); ++attempt) {
        xdotool({"key", "Escape"});
        const int menuBar = windowHeight(main) - kClientHeight;
        ASSERT_EQ(xdotool({"mousemove", "--window", main, "20", std::to_string(menuBar / 2),
                           "click", "1"})
                      .status,
                  0);
        std::this_thread::sleep_for(500ms);
        xdotool({"key", "Down", "Return"});
        newOpen = waitForWindow(newOpenTitle, kRetryWait);
    }
    ASSERT_FALSE(newOpen.empty()) << "no New/Open window\n" << programOutput();

    // OK (the default button) with the model TRNQ: the new configuration opens from the
    // program's folder, or the error box tells the file was looked for elsewhere.
    std::string shown;
    for (int attempt = 0; attempt < 5 && shown.empty(); ++attempt) {
        xdotool({"windowfocus", "--sync", newOpen});
        xdotool({"key", "Return"});
        shown = waitForAnyWindow({"New", "Velnatool"}, kRetryWait);
    }
    EXPECT_EQ(shown, "New") << programOutput();
}

} // namespace
