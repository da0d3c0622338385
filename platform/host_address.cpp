#include "platform/host_address.h"

#include "platform/platform_error.h"

#include <QHostInfo>
#include <arpa/inet.h>
#include <optional>

namespace velna::platform {

namespace {

bool IsDottedNumber(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c != u'.' && (c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

// Four decimal fields of 0..255, leading zeros allowed: "192.168.001.010" is 192.168.1.10,
// as the main window reads an address.
std::optional<QHostAddress> DottedDecimal(const QString& text) {
    const QStringList fields = text.split(u'.');
    if (fields.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QString& field : fields) {
        bool ok = false;
        const uint value = field.toUInt(&ok, 10);
        if (field.isEmpty() || !ok || value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    return QHostAddress(address);
}

// Whether the system's resolver would take the text for a number of its own reading: the C
// library's inet_aton reads "010" as octal 8, "0x7f" as hexadecimal, and "10.1" as 10.0.0.1.
bool SystemReadsAsNumber(const QString& text) {
    in_addr ignored{};
    return inet_aton(text.toLatin1().constData(), &ignored) != 0;
}

} // namespace

QHostAddress ResolveIPv4(const QString& host) {
    const QString text = host.trimmed();
    // A text of digits and dots is an address, never a name: read here in decimal, since
    // QHostAddress and the resolver both read a field with a leading zero as octal.
    if (IsDottedNumber(text)) {
        if (const std::optional<QHostAddress> address = DottedDecimal(text))
            return *address;
    } else if (!text.isEmpty() && QHostAddress(text).isNull() && !SystemReadsAsNumber(text)) {
        const QHostInfo info = QHostInfo::fromName(text);
        for (const QHostAddress& candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
                return candidate;
        }
    }
    throw PlatformError("Host not found: " + host.toStdString());
}

} // namespace velna::platform
