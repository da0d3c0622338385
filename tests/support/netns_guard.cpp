// Linked into every test registered with NETNS. Before any test runs it makes sure the
// process is inside a private network namespace (only the loopback device exists); anywhere
// else it stops the whole binary, so that no datagram of a test can reach a real network.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool onlyLoopbackPresent(std::string& seen) {
    DIR* dir = opendir("/sys/class/net");
    if (dir == nullptr) {
        seen = "(cannot read /sys/class/net)";
        return false;
    }
    bool onlyLo = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        seen += name + " ";
        if (name != "lo") {
            onlyLo = false;
        }
    }
    closedir(dir);
    return onlyLo;
}

const bool checked = [] {
    std::string seen;
    if (!onlyLoopbackPresent(seen)) {
        std::fprintf(stderr,
                     "REFUSED: this test opens network ports and must run inside a private network "
                     "namespace (tests/support/netns-run); interfaces here: %s\n",
                     seen.c_str());
        std::exit(97);
    }
    return true;
}();

} // namespace
