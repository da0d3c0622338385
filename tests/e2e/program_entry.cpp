// The shipped program as a technician starts it: the velnatool executable, with a settings
// folder of its own, on a virtual X display (Xvfb), against the simulated plant inside the
// test's private network namespace. The test acts as the user with real pointer input
// (xdotool over XTEST): a click on "Scan", then, once the scan has ended, on "Exit". What the
// program did is read from the plant's log (discovers, station acknowledgements, releases),
// from the display's window list (the scan window's title), from the program's exit, and
// from what a screen reader hears of its windows (AT-SPI, on a session bus of the test's own).
#include "atspi_reader.h"
#include "sim_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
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

// Two modules that answer a discover in full and, between them, two whose answers are
// longer than any configuration reply (544 and 600 bytes).
const char* const kPlantWithOverlongReplies = R"(
module
  mac 00:1a:2b:3c:4d:01
  ip 192.168.1.10
  host PLC1
module
  mac 00:1a:2b:3c:4d:02
  ip 192.168.1.11
  fault oversize=544
module
  mac 00:1a:2b:3c:4d:03
  ip 192.168.1.12
  fault oversize=600
module
  mac 00:1a:2b:3c:4d:04
  ip 192.168.1.13
  host PLC4
)";

const char* const kMainTitle = "Ethernet adaptor Configuration";
const char* const kScanTitle = "Scan Module";
const char* const kPropertiesTitle = "Adaptor's Properties";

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

double Now() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The namespace's range of local ports narrowed to one port, which a socket of the test holds:
// no other socket can be bound to a free port while this lives.
class NoFreePort {
public:
    NoFreePort() {
        saved_ = ReadFile(kRange);
        held_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(kPort);
        if (held_ < 0 || bind(held_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            return;
        if (FILE* f = std::fopen(kRange, "w")) {
            narrowed_ = std::fprintf(f, "%d %d\n", kPort, kPort) > 0;
            narrowed_ = std::fclose(f) == 0 && narrowed_;
        }
    }
    ~NoFreePort() {
        if (FILE* f = std::fopen(kRange, "w")) {
            std::fputs(saved_.c_str(), f);
            std::fclose(f);
        }
        if (held_ >= 0)
            close(held_);
    }
    NoFreePort(const NoFreePort&) = delete;
    NoFreePort& operator=(const NoFreePort&) = delete;
    bool narrowed() const { return narrowed_; }

private:
    static constexpr const char* kRange = "/proc/sys/net/ipv4/ip_local_port_range";
    static constexpr int kPort = 40000;
    std::string saved_;
    int held_ = -1;
    bool narrowed_ = false;
};

class ProgramEntry : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velna-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        std::filesystem::create_directories(work + "/config");
        std::filesystem::create_directories(work + "/runtime");
        std::filesystem::permissions(work + "/runtime", std::filesystem::perms::owner_all);
        ASSERT_TRUE(std::filesystem::exists(XVFB_PATH) && std::filesystem::exists(XDOTOOL_PATH) &&
                    std::filesystem::exists(DBUS_DAEMON_PATH))
            << "Xvfb, xdotool and dbus-daemon are needed (scripts/setup installs them)";
    }
    void TearDown() override {
        program.stop();
        sessionBus.stop();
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

    // No command line: the program as the desktop starts it, on the display; with
    // `accessible`, it publishes its windows on the test's session bus as it would to a
    // screen reader.
    bool startProgram(bool accessible = false) {
        std::vector<std::string> env = programEnv();
        if (accessible) {
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionAddress());
            env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        }
        return program.start({VELNATOOL_PATH}, env, work + "/velnatool.log");
    }

    // A session bus of the test's own (the accessibility bus is started on it when first
    // asked for), and the reader connected to it.
    std::string sessionAddress() const { return "unix:path=" + work + "/runtime/bus"; }
    bool startAccessibility() {
        if (!sessionBus.start({DBUS_DAEMON_PATH, "--session", "--nofork", "--nopidfile",
                               "--address=" + sessionAddress()},
                              {"DISPLAY=" + displayName, "XDG_RUNTIME_DIR=" + work + "/runtime"},
                              work + "/dbus.log"))
            return false;
        if (!velna::e2e::WaitUntil([&] { return std::filesystem::exists(work + "/runtime/bus"); },
                                   kLongWait))
            return false;
        return atspi.connect(QString::fromStdString(sessionAddress())) &&
               velna::e2e::WaitUntil([&] { return atspi.registryUp(); }, kLongWait);
    }
    // The program's objects, once it has published them.
    velna::e2e::Accessible waitForApplication() {
        velna::e2e::Accessible app;
        velna::e2e::WaitUntil(
            [&] { return (app = atspi.application(QStringLiteral("Velnatool"))).valid(); },
            kLongWait);
        return app;
    }
    // The program's top-level window of this title and role, once it is up.
    velna::e2e::Accessible waitForUp(const velna::e2e::Accessible& app, const char* title,
                                     const char* role) {
        velna::e2e::Accessible found;
        velna::e2e::WaitUntil(
            [&] {
                return (found =
                            atspi.window(app, QString::fromUtf8(title), QString::fromUtf8(role)))
                    .valid();
            },
            kLongWait);
        return found;
    }
    // Real pointer input at the middle of an object's extents; `clicks` 2 is a double click.
    bool clickOn(const velna::e2e::Accessible& object, int clicks = 1) {
        const QRect r = atspi.extents(object);
        if (r.isEmpty())
            return false;
        const QPoint at = r.center();
        return xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                        "--repeat", std::to_string(clicks), "--delay", "120", "1"})
                   .status == 0;
    }
    // The text of the message box titled as the application, once one is up; the box is
    // then closed with its OK button.
    std::string readAndCloseErrorBox(const velna::e2e::Accessible& app) {
        const velna::e2e::Accessible box = waitForUp(app, "Velnatool", "alert message");
        if (!box.valid())
            return "(no box) " + atspi.describe(app);
        const velna::e2e::Accessible label = atspi.find(box, [&](const velna::e2e::Accessible& a) {
            return atspi.role(a) == QLatin1String("label") && !atspi.name(a).isEmpty();
        });
        const std::string text = atspi.name(label).toStdString();
        const velna::e2e::Accessible ok =
            atspi.findByRole(box, QStringLiteral("push button"), QStringLiteral("OK"));
        if (!clickOn(ok))
            return "(no OK button) " + text;
        velna::e2e::WaitUntil([&] { return !atspi.has(box, velna::e2e::AtspiState::Showing); },
                              kLongWait);
        return text;
    }

    std::string work;
    std::string displayName;
    Child display;
    Child sessionBus;
    Child program;
    velna::e2e::AtspiReader atspi;
};

TEST_F(ProgramEntry, aScanStartedFromTheMainWindowAcknowledgesEveryModuleAndExitReleasesThem) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kPlant);
    ASSERT_TRUE(sim.start({"--lifetime", "900"}, 60s)) << sim.error();
    ASSERT_TRUE(startDisplay()) << ReadFile(work + "/xvfb.log");

    ASSERT_TRUE(startProgram());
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

using velna::e2e::Accessible;
using velna::e2e::AtspiState;
using velna::e2e::WaitUntil;

TEST_F(ProgramEntry, aScanEmptiesTheListListsWhoAnsweredInFullAndLeavesTheListReadyToOpen) {
    ASSERT_TRUE(startDisplay()) << ReadFile(work + "/xvfb.log");
    ASSERT_TRUE(startAccessibility())
        << atspi.error().toStdString() << ReadFile(work + "/dbus.log");
    std::optional<SimProcess> sim(std::in_place, MODULE_SIM_PATH);
    ASSERT_TRUE(sim->start({"--count", "9", "--lifetime", "900"}, 60s)) << sim->error();
    ASSERT_TRUE(startProgram(true));
    const Accessible app = waitForApplication();
    ASSERT_TRUE(app.valid()) << programOutput();
    const Accessible main = waitForUp(app, kMainTitle, "frame");
    ASSERT_TRUE(main.valid()) << programOutput();
    const Accessible list = atspi.findByRole(main, QStringLiteral("table"));
    const Accessible scan =
        atspi.findByRole(main, QStringLiteral("push button"), QStringLiteral("Scan"));
    ASSERT_TRUE(list.valid() && scan.valid());
    EXPECT_FALSE(atspi.has(list, AtspiState::Enabled)) << "the list is usable before a scan";

    // A click on "Scan", given again only while no scan window has come up.
    const auto startScan = [&] {
        Accessible window;
        for (int attempt = 0; attempt < 5 && !window.valid(); ++attempt) {
            if (!clickOn(scan))
                break;
            WaitUntil(
                [&] {
                    return (window = atspi.window(app, QString::fromUtf8(kScanTitle),
                                                  QStringLiteral("dialog")))
                        .valid();
                },
                kRetryWait);
        }
        return window;
    };

    // "Stop Search", once the progress has moved, stops it there: it stays where it was
    // after the time in which the scan would have run to its end.
    Accessible scanWindow = startScan();
    ASSERT_TRUE(scanWindow.valid()) << "no scan window\n" << programOutput();
    const Accessible progress = atspi.findByRole(scanWindow, QStringLiteral("progress bar"));
    const Accessible stop =
        atspi.findByRole(scanWindow, QStringLiteral("push button"), QStringLiteral("Stop Search"));
    ASSERT_TRUE(progress.valid() && stop.valid());
    double moved = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            moved = atspi.value(progress).value_or(0);
            return moved >= 10;
        },
        kLongWait));
    ASSERT_LT(moved, 100) << "the scan ended before it could be stopped";
    ASSERT_TRUE(clickOn(stop));
    ASSERT_TRUE(WaitUntil([&] { return !atspi.has(scanWindow, AtspiState::Showing); }, kLongWait));
    const double scanStart = sim->received(0x09).at(0).time;
    std::this_thread::sleep_for(std::chrono::duration<double>(scanStart + 10 - Now()));
    const double stoppedAt = atspi.value(progress).value_or(-1);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(atspi.value(progress).value_or(-1), stoppedAt) << "the progress moves on";
    // Where it was: a loaded machine may let a few ticks pass between the reading and the
    // click, and the tick after the click still counts; a scan left running reaches 100.
    EXPECT_GE(stoppedAt, moved);
    EXPECT_LE(stoppedAt, moved + 40) << "the progress went on after Stop Search";
    EXPECT_LT(sim->received(0x09).size(), 4u) << "the discover was repeated after Stop Search";
    // The nine modules are listed, one row each below the titles (the title row is the
    // table's column header, so a client counts only the module rows).
    ASSERT_TRUE(WaitUntil([&] { return atspi.rowCount(list) == 9; }, kLongWait));

    // Another plant, of fewer modules, two of them answering at more than 543 bytes.
    sim.reset();
    sim.emplace(MODULE_SIM_PATH);
    sim->setFixture(kPlantWithOverlongReplies);
    ASSERT_TRUE(sim->start({"--lifetime", "900"}, 60s)) << sim->error();

    // The whole scan: its progress rises to 100 as the window shows it, the count shows the
    // two modules that answered in full.
    scanWindow = startScan();
    ASSERT_TRUE(scanWindow.valid()) << "no scan window\n" << programOutput();
    std::vector<double> rising;
    while (atspi.has(scanWindow, AtspiState::Showing) && rising.size() < 2000) {
        if (const auto v = atspi.value(progress))
            rising.push_back(*v);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(atspi.has(scanWindow, AtspiState::Showing));
    EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
    EXPECT_TRUE(std::any_of(rising.begin(), rising.end(), [](double v) {
        return v > 0 && v < 100;
    })) << "the progress was never seen on its way";
    EXPECT_EQ(atspi.value(progress).value_or(-1), 100);
    const Accessible found = atspi.find(scanWindow, [&](const Accessible& a) {
        return atspi.role(a) != QLatin1String("label") &&
               atspi.name(a) == QLatin1String("Orvek Ethernet Module Found:");
    });
    EXPECT_EQ(atspi.text(found).toStdString(), "2");

    // The list was emptied at the start: back to seven module rows, the two that answered in
    // full in the first two and nothing of the nine before.
    EXPECT_EQ(atspi.rowCount(list), 7);
    const std::vector<std::vector<std::string>> rows{
        {"192.168.1.10 <PLC1> ", "00:1a:2b:3c:4d:01", "Server", "", "1"},
        {"192.168.1.13 <PLC4> ", "00:1a:2b:3c:4d:04", "Server", "", "2"},
    };
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c) {
            const std::string expected = r < 2 ? rows[std::size_t(r)][std::size_t(c)] : "";
            EXPECT_EQ(atspi.name(atspi.cell(list, r, c)).toStdString(), expected)
                << "row " << r << " col " << c;
        }
    // Only those two were acknowledged, at each of the four discovers.
    const auto acks = sim->received(0x11);
    EXPECT_EQ(acks.size(), 8u);
    for (const LogEntry& ack : acks)
        EXPECT_TRUE(ack.data.size() == 8 && (ack.data[6] == 1 || ack.data[6] == 4))
            << "acknowledged the module of MAC ending " << int(ack.data.at(6));
    std::size_t overlong = 0;
    for (const LogEntry& e : sim->log())
        overlong += e.kind == "TX" && (e.data.size() == 544 || e.data.size() == 600);
    EXPECT_EQ(overlong, 8u);

    // The list is usable, with row 1 current (a client's row 0: the first below the titles);
    // a double click on row 2 opens that module.
    EXPECT_TRUE(atspi.has(list, AtspiState::Enabled) && atspi.has(list, AtspiState::Sensitive));
    EXPECT_EQ(atspi.selectedRows(list), QList<int>{0});
    ASSERT_TRUE(clickOn(atspi.cell(list, 1, 0), 2));
    const Accessible properties = waitForUp(app, kPropertiesTitle, "dialog");
    ASSERT_TRUE(properties.valid()) << "no properties window";
    const Accessible address = atspi.find(properties, [&](const Accessible& a) {
        return atspi.role(a) != QLatin1String("label") &&
               atspi.text(a) == QLatin1String("192.168.1.13");
    });
    EXPECT_TRUE(address.valid()) << "the properties are not those of row 2's module";
    ASSERT_EQ(xdotool({"key", "Escape"}).status, 0);
    EXPECT_TRUE(WaitUntil([&] { return !atspi.has(properties, AtspiState::Showing); }, kLongWait));
}

TEST_F(ProgramEntry, anErrorWhileTheWindowsAreCreatedIsShownWithItsTextAndTheProgramEndsWithZero) {
    ASSERT_TRUE(startDisplay()) << ReadFile(work + "/xvfb.log");
    ASSERT_TRUE(startAccessibility())
        << atspi.error().toStdString() << ReadFile(work + "/dbus.log");
    // The main window's UDP socket cannot be had.
    const NoFreePort noPort;
    ASSERT_TRUE(noPort.narrowed());
    ASSERT_TRUE(startProgram(true));
    const Accessible app = waitForApplication();
    ASSERT_TRUE(app.valid()) << programOutput();

    // The box is up, and no main window came before it.
    ASSERT_TRUE(waitForUp(app, "Velnatool", "alert message").valid()) << atspi.describe(app);
    EXPECT_FALSE(atspi.window(app, QString::fromUtf8(kMainTitle), QStringLiteral("frame")).valid());
    const std::string text = readAndCloseErrorBox(app);
    EXPECT_EQ(text.rfind("Cannot open a UDP socket: ", 0), 0u) << text;
    const std::optional<int> status = program.wait(kLongWait);
    ASSERT_TRUE(status.has_value()) << "the program is still running\n" << programOutput();
    EXPECT_EQ(*status, 0) << programOutput();
}

TEST_F(ProgramEntry, anErrorInAHandlerIsShownWithItsTextAndTheProgramGoesOn) {
    SimProcess sim(MODULE_SIM_PATH);
    sim.setFixture(kPlant);
    ASSERT_TRUE(sim.start({"--lifetime", "900"}, 60s)) << sim.error();
    ASSERT_TRUE(startDisplay()) << ReadFile(work + "/xvfb.log");
    ASSERT_TRUE(startAccessibility())
        << atspi.error().toStdString() << ReadFile(work + "/dbus.log");
    ASSERT_TRUE(startProgram(true));
    const Accessible app = waitForApplication();
    ASSERT_TRUE(app.valid()) << programOutput();
    const Accessible main = waitForUp(app, kMainTitle, "frame");
    ASSERT_TRUE(main.valid()) << programOutput();
    const auto field = [&](const char* label) {
        return atspi.find(main, [&](const Accessible& a) {
            return atspi.role(a) != QLatin1String("label") &&
                   atspi.name(a) == QString::fromUtf8(label);
        });
    };
    const Accessible internet =
        atspi.findByRole(main, QStringLiteral("radio button"), QStringLiteral("Internet"));
    ASSERT_TRUE(internet.valid());
    const Accessible address = field("Remote  IP :");
    const Accessible port = field("Port:");
    ASSERT_TRUE(address.valid() && port.valid());
    for (int attempt = 0; attempt < 5 && !atspi.has(port, AtspiState::Showing); ++attempt) {
        ASSERT_TRUE(clickOn(internet));
        WaitUntil([&] { return atspi.has(port, AtspiState::Showing); }, kRetryWait);
    }
    ASSERT_TRUE(atspi.has(port, AtspiState::Showing)) << "no Internet layout";

    // The address, then the port field emptied and left: its conversion fails in the
    // field's exit handler, whose error is shown with its own text.
    ASSERT_TRUE(clickOn(address));
    ASSERT_EQ(xdotool({"key", "ctrl+a"}).status, 0);
    ASSERT_EQ(xdotool({"type", "127.0.0.1"}).status, 0);
    ASSERT_TRUE(clickOn(port));
    ASSERT_EQ(xdotool({"key", "ctrl+a", "BackSpace"}).status, 0);
    ASSERT_TRUE(WaitUntil([&] { return atspi.text(port).isEmpty(); }, kLongWait));
    ASSERT_TRUE(clickOn(address));
    EXPECT_EQ(readAndCloseErrorBox(app), "'' is not a valid integer value");

    // The program goes on: with a port in the field, "Load.." reads the module there.
    ASSERT_TRUE(clickOn(port));
    ASSERT_EQ(xdotool({"type", "111"}).status, 0);
    const Accessible load =
        atspi.findByRole(main, QStringLiteral("push button"), QStringLiteral("Load.."));
    ASSERT_TRUE(clickOn(load));
    const Accessible list = atspi.findByRole(main, QStringLiteral("table"));
    EXPECT_TRUE(WaitUntil(
        [&] { return atspi.name(atspi.cell(list, 0, 0)) == QLatin1String("192.168.1.10 <PLC1> "); },
        kLongWait))
        << programOutput();
    ASSERT_EQ(sim.received(0x09).size(), 1u);
    EXPECT_EQ(sim.received(0x09)[0].data.size(), 9u);
    EXPECT_FALSE(
        atspi.window(app, QStringLiteral("Velnatool"), QStringLiteral("alert message")).valid())
        << "another box is up";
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
