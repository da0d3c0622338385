// Linked into every test registered with NETNS. Before any test runs it makes sure the
// process is inside a private network namespace (only the loopback device exists); anywhere
// else it stops the whole binary, so that no datagram of a test can reach a real network.
#include <net/if.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Asks the kernel (over netlink, so the answer is this namespace's own) which interfaces exist.
bool onlyLoopbackPresent(std::string& seen) {
    struct if_nameindex* interfaces = if_nameindex();
    if (interfaces == nullptr) {
        seen = "(cannot list interfaces)";
        return false;
    }
    bool onlyLo = true;
    for (const struct if_nameindex* it = interfaces; it->if_index != 0; ++it) {
        const std::string name = it->if_name;
        seen += name + " ";
        if (name != "lo") {
            onlyLo = false;
        }
    }
    if_freenameindex(interfaces);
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
