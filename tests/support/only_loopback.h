#pragma once
// Whether this process sees no network device but the loopback: the condition under which a
// test, or the simulator, may open a port at all (inside tests/support/netns-run).
#include <net/if.h>
#include <string>

namespace velna::test {

// Asks the kernel (over netlink, so the answer is this namespace's own) which interfaces
// exist; seen gets their names, or a note when they cannot be listed.
inline bool onlyLoopbackPresent(std::string& seen) {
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

} // namespace velna::test
