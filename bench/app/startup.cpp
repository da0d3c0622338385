// Start-up time: from starting the process to its main window shown, for the program and for a
// minimal Qt Widgets program, alternating, in one run. Prints every figure. "Shown" is the
// first frame drawn; the first paint event, which comes before anything is drawn (nor any font
// loaded, in a window that has not measured text yet), is printed for reference.
//   tests/support/netns-run build/release/bench/app/startup [runs]
#include "bench_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Start {
    double paintEvent = -1; // seconds from spawning to the first paint event
    double shown = -1;      // to the first frame drawn
};

// Both times; negative when the program printed nothing.
Start timeToShown(const char* program) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    const double start = MonotonicSeconds();
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char buffer[64];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0)
        line.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned == 0)
        waitpid(pid, nullptr, 0);
    char* rest = nullptr;
    const double paintEvent = std::strtod(line.c_str(), &rest);
    const double shown = std::strtod(rest, &rest);
    if (paintEvent <= 0 || shown <= 0)
        return {};
    return {paintEvent - start, shown - start};
}

struct Figures {
    std::vector<double> runs;
    double median() const {
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double min() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
};

} // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char configDir[] = "/tmp/velna-startup-XXXXXX";
    if (mkdtemp(configDir) == nullptr)
        return 1;
    setenv("XDG_CONFIG_HOME", configDir, 1);

    // One unmeasured start of each, so that both find the libraries in the page cache.
    timeToShown(PROBE_APP);
    timeToShown(PROBE_MINIMAL);
    Figures app, appPaintEvent;
    Figures minimal, minimalPaintEvent;
    for (int i = 0; i < runs; ++i) {
        const Start a = timeToShown(PROBE_APP);
        const Start m = timeToShown(PROBE_MINIMAL);
        if (a.shown < 0 || m.shown < 0) {
            std::fprintf(stderr, "a probe showed no window\n");
            return 1;
        }
        app.runs.push_back(a.shown);
        appPaintEvent.runs.push_back(a.paintEvent);
        minimal.runs.push_back(m.shown);
        minimalPaintEvent.runs.push_back(m.paintEvent);
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("start to main window shown (first frame drawn), %d runs each (platform %s, "
                "load average %.1f)\n",
                runs, std::getenv("QT_QPA_PLATFORM"), load[0]);
    const auto print = [](const char* name, const Figures& f) {
        std::printf("  %-15s median %7.2f ms  min %7.2f ms\n", name, f.median() * 1e3,
                    f.min() * 1e3);
    };
    print("velnatool", app);
    print("minimal Qt app", minimal);
    const double ratio = app.median() / minimal.median();
    std::printf("  ratio %.2f, of the minimums %.2f (target: within 2x) %s\n", ratio,
                app.min() / minimal.min(), ratio <= 2.0 ? "met" : "MISSED");
    std::printf("for reference, start to the first paint event (nothing drawn yet)\n");
    print("velnatool", appPaintEvent);
    print("minimal Qt app", minimalPaintEvent);
    std::printf("  ratio %.2f\n", appPaintEvent.median() / minimalPaintEvent.median());
    return 0;
}
