// Start-up time: from starting the process to its main window's first paint, for the program
// and for a minimal Qt Widgets program, alternating, in one run. Prints every figure.
//   tests/support/netns-run build/release/bench/app/startup [runs]
#include "bench_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Seconds from spawning the program to the time it prints; negative when it printed nothing.
double timeToShown(const char* program) {
    int out[2];
    if (pipe(out) != 0)
        return -1;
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
    if (line.empty())
        return -1;
    return std::strtod(line.c_str(), nullptr) - start;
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
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char configDir[] = "/tmp/velna-startup-XXXXXX";
    if (mkdtemp(configDir) == nullptr)
        return 1;
    setenv("XDG_CONFIG_HOME", configDir, 1);

    // One unmeasured start of each, so that both find the libraries in the page cache.
    timeToShown(PROBE_APP);
    timeToShown(PROBE_MINIMAL);
    Figures app;
    Figures minimal;
    for (int i = 0; i < runs; ++i) {
        const double a = timeToShown(PROBE_APP);
        const double m = timeToShown(PROBE_MINIMAL);
        if (a < 0 || m < 0) {
            std::fprintf(stderr, "a probe showed no window\n");
            return 1;
        }
        app.runs.push_back(a);
        minimal.runs.push_back(m);
    }
    std::printf("start to main window shown, %d runs each (platform %s)\n", runs,
                std::getenv("QT_QPA_PLATFORM"));
    std::printf("  velnatool       median %7.2f ms  min %7.2f ms\n", app.median() * 1e3,
                app.min() * 1e3);
    std::printf("  minimal Qt app  median %7.2f ms  min %7.2f ms\n", minimal.median() * 1e3,
                minimal.min() * 1e3);
    const double ratio = app.median() / minimal.median();
    std::printf("  ratio %.2f (target: within 2x) %s\n", ratio, ratio <= 2.0 ? "met" : "MISSED");
    return 0;
}
