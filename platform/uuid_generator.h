#pragma once

#include <QString>

namespace velna::platform {

// A fresh time-based (version 1) UUID as 36 lower-case characters, made by libuuid; empty
// when none could be made. Without the uuidd daemon libuuid still makes one, from the clock,
// the host's node address and a random clock sequence, only without the daemon's guarantee
// against two processes taking the same clock tick; the factory tool proposes the text and a
// person confirms it.
QString NewTimeUuidText();

} // namespace velna::platform
