#pragma once

#include <QHostAddress>
#include <QString>

namespace velna::platform {

// The IPv4 address a host text names: four dotted decimal fields ("192.168.001.010" is
// 192.168.1.10: a leading zero never makes a field octal), or a name that resolves to one (the
// lookup blocks). Raises PlatformError "Host not found: <text>" for any other text, including
// the other numeric forms the system would read (octal, hexadecimal, fewer fields) and IPv6.
QHostAddress ResolveIPv4(const QString& host);

} // namespace velna::platform
