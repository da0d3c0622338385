#pragma once

#include <QString>

namespace velna::platform {

// Blocks the calling (user-interface) thread for ms milliseconds. Deliberately a plain sleep
// and not a local event loop: the exchanges pause between a release and the next request, or
// after the reply that ends a read, and rely on no datagram, serial delivery or timer tick
// being handled in between. What arrives meanwhile waits in the kernel and in Qt's queues and
// is handled after the pause, in order.
void Pause(int ms);

// The program's folder: the folder part of the program's own path (argv[0]) with its
// trailing separator, or empty when the program was started by its bare name, so that files
// next to the program are then looked up in the current folder.
QString ProgramFolder(const QString& argv0);

} // namespace velna::platform
