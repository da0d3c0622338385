#pragma once
// Host names to addresses, for a machine that sends to a peer the user named. A lookup may
// block for as long as a silent name server keeps it waiting, so a machine looks its peer up
// once, when a run starts, and sends to the address it was given.

#include "core/host/host_error.h"

#include <string>
#include <string_view>

namespace velna {

struct LookedUpHost {
    std::string address; // dotted IPv4 text, when the host text names one
    HostError error;     // the platform's text ("Host not found: <text>") when it does not
};

class HostLookup {
public:
    virtual ~HostLookup() = default;

    // A dotted address gives itself back without asking any name server.
    virtual LookedUpHost lookUpIPv4(std::string_view host) = 0;
};

} // namespace velna
