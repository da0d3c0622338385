#include "platform/host_address.h"

#include "platform/platform_error.h"

#include <QHostInfo>

namespace velna::platform {

QHostAddress ResolveIPv4(const QString& host) {
    const QString text = host.trimmed();
    QHostAddress address;
    if (address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol)
        return address;
    if (!text.isEmpty() && address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(text);
        for (const QHostAddress& candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
                return candidate;
        }
    }
    throw PlatformError("Host not found: " + host.toStdString());
}

} // namespace velna::platform
