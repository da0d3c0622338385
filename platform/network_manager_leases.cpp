#include "platform/network_manager_leases.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace velna::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

class SystemBus : public NetworkManagerBus {
public:
    explicit SystemBus(int timeoutMs) : timeoutMs_(timeoutMs) {}

    std::vector<std::pair<std::string, std::string>>
    dhcp4Options(const std::string& interfaceName) override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected() || !registered(bus))
            return {};
        QDBusMessage find = QDBusMessage::createMethodCall(
            kService, QStringLiteral("/org/freedesktop/NetworkManager"), kService,
            QStringLiteral("GetDeviceByIpIface"));
        find << QString::fromStdString(interfaceName);
        const QDBusMessage device = bus.call(find, QDBus::Block, timeoutMs_);
        if (device.type() != QDBusMessage::ReplyMessage || device.arguments().isEmpty())
            return {};
        const QString devicePath = device.arguments().constFirst().value<QDBusObjectPath>().path();
        const QVariant config =
            property(bus, devicePath, QStringLiteral("org.freedesktop.NetworkManager.Device"),
                     QStringLiteral("Dhcp4Config"));
        const QString configPath = config.value<QDBusObjectPath>().path();
        if (configPath.isEmpty() || configPath == QLatin1String("/"))
            return {};
        const QVariant options =
            property(bus, configPath, QStringLiteral("org.freedesktop.NetworkManager.DHCP4Config"),
                     QStringLiteral("Options"));
        QVariantMap map;
        if (options.canConvert<QDBusArgument>())
            options.value<QDBusArgument>() >> map;
        else
            map = options.toMap();
        std::vector<std::pair<std::string, std::string>> out;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.emplace_back(it.key().toStdString(), it.value().toString().toStdString());
        return out;
    }

private:
    // Asked of the bus itself rather than through QDBusConnectionInterface, whose calls wait
    // the library's default of 25 seconds.
    bool registered(QDBusConnection& bus) const {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << kService;
        const QDBusMessage reply = bus.call(ask, QDBus::Block, timeoutMs_);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().constFirst().toBool();
    }

    QVariant property(QDBusConnection& bus, const QString& path, const QString& interface,
                      const QString& name) const {
        QDBusMessage get =
            QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs_);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    int timeoutMs_;
};

} // namespace

std::unique_ptr<NetworkManagerBus> SystemNetworkManagerBus(int timeoutMs) {
    return std::make_unique<SystemBus>(timeoutMs);
}

std::optional<DhcpLease> NetworkManagerLeases::leaseFor(const std::string& name, int) {
    const auto options = bus_.dhcp4Options(name);
    if (options.empty())
        return std::nullopt;
    return LeaseFromNetworkManagerOptions(options);
}

} // namespace velna::platform
