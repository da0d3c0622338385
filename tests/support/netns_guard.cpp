// Linked into every test registered with NETNS. Before any test runs it makes sure the
// process is inside a private network namespace (only the loopback device exists); anywhere
// else it stops the whole binary, so that no datagram of a test can reach a real network.
#include "only_loopback.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const bool checked = [] {
    std::string seen;
    if (!velna::test::onlyLoopbackPresent(seen)) {
        std::fprintf(stderr,
                     "REFUSED: this test opens network ports and must run inside a private network "
                     "namespace (tests/support/netns-run); interfaces here: %s\n",
                     seen.c_str());
        std::exit(97);
    }
    return true;
}();

} // namespace
