#pragma once

namespace velna::platform {

// Blocks the calling (user-interface) thread for ms milliseconds. Deliberately a plain sleep
// and not a local event loop: the exchanges pause between a release and the next request, or
// after the reply that ends a read, and rely on no datagram, serial delivery or timer tick
// being handled in between. What arrives meanwhile waits in the kernel and in Qt's queues and
// is handled after the pause, in order.
void Pause(int ms);

} // namespace velna::platform
