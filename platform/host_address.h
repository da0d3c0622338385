#pragma once

#include <QHostAddress>
#include <QString>

namespace velna::platform {

// The IPv4 address a host text names: a dotted address, or a name that resolves to one (the
// lookup blocks). Raises PlatformError "Host not found: <text>" for any other text.
QHostAddress ResolveIPv4(const QString& host);

} // namespace velna::platform
