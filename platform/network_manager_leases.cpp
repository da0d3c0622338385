#include "platform/network_manager_leases.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velna::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Whether `fd` becomes ready for `events` before the deadline.
bool ReadyBefore(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return false;
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, left);
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool SendBefore(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   ReadyBefore(fd, POLLOUT, deadline)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Reads until `whole` holds for what came, the peer ends, or the deadline passes.
template <typename Whole>
bool ReceiveBefore(int fd, std::string& got, Whole whole, Clock::time_point deadline) {
    constexpr std::size_t enough = 4096; // far more than the greeting and a reply's header
    while (!whole(got)) {
        if (got.size() > enough || !ReadyBefore(fd, POLLIN, deadline))
            return false;
        char buffer[512];
        const ssize_t read = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (read > 0)
            got.append(buffer, static_cast<std::size_t>(read));
        else if (read == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
    }
    return true;
}

// A value of a bus address, with its %XX escapes undone.
std::string Unescaped(std::string_view value) {
    std::string out;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] == '%' && at + 2 < value.size()) {
            const std::string hex(value.substr(at + 1, 2));
            char* end = nullptr;
            const long byte = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(byte);
                at += 2;
                continue;
            }
        }
        out += value[at];
    }
    return out;
}

// The socket of one entry of a bus address: "unix:path=FILE" or "unix:abstract=NAME", with
// other keys (guid=...) beside it. Other transports are not asked: this check cannot bound
// them, and the system bus is a local socket.
std::optional<std::pair<sockaddr_un, socklen_t>> UnixSocketOf(std::string_view entry) {
    constexpr std::string_view transport = "unix:";
    if (!entry.starts_with(transport))
        return std::nullopt;
    entry.remove_prefix(transport.size());
    while (!entry.empty()) {
        const std::size_t comma = entry.find(',');
        const std::string_view pair = entry.substr(0, comma);
        entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = pair.substr(0, equals);
        const bool abstract = key == "abstract";
        if (key != "path" && !abstract)
            continue;
        const std::string name = Unescaped(pair.substr(equals + 1));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0; // an abstract name starts with a zero byte
        if (name.empty() || name.size() + offset >= sizeof address.sun_path)
            return std::nullopt;
        std::memcpy(address.sun_path + offset, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                   name.size() + (abstract ? 0 : 1));
        return std::pair{address, length};
    }
    return std::nullopt;
}

// The bus's own Hello, the first call of every connection to a bus (little-endian, serial 1).
std::string HelloCall() {
    std::string m("l\x01\x00\x01", 4);
    const auto align = [&m](std::size_t n) { m.resize((m.size() + n - 1) / n * n, '\0'); };
    const auto word = [&](std::uint32_t value) {
        align(4);
        for (int shift = 0; shift < 32; shift += 8)
            m += static_cast<char>((value >> shift) & 0xFF);
    };
    const auto field = [&](char code, char type, std::string_view text) {
        align(8);
        m += code;
        m += '\x01';
        m += type;
        m += '\0';
        word(static_cast<std::uint32_t>(text.size()));
        m += text;
        m += '\0';
    };
    word(0); // no body
    word(1); // serial
    word(0); // length of the header fields, set below
    const std::size_t fieldsStart = m.size();
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    const auto length = static_cast<std::uint32_t>(m.size() - fieldsStart);
    for (int k = 0; k < 4; ++k)
        m[12 + static_cast<std::size_t>(k)] = static_cast<char>((length >> (8 * k)) & 0xFF);
    align(8);
    return m;
}

// Whether the bus at one address entry answers before the deadline: it takes the connection,
// authenticates it, and answers Hello. The library's own connecting waits on a silent bus
// without end, and the program with it, so the bus is heard out here first, within the time.
bool AnswersBefore(std::string_view entry, Clock::time_point deadline) {
    const auto socketAddress = UnixSocketOf(entry);
    if (!socketAddress)
        return false;
    const Descriptor bus(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // A local connection completes at once or not at all (a full backlog: nobody takes it).
    if (bus.get() < 0 ||
        ::connect(bus.get(), reinterpret_cast<const sockaddr*>(&socketAddress->first),
                  socketAddress->second) != 0)
        return false;
    std::string uid;
    for (const char digit : std::to_string(::getuid())) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(digit));
        uid += hex;
    }
    std::string got;
    const auto line = [](const std::string& text) {
        return text.find("\r\n") != std::string::npos;
    };
    if (!SendBefore(bus.get(), std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n", deadline) ||
        !ReceiveBefore(bus.get(), got, line, deadline) || !got.starts_with("OK "))
        return false;
    got.clear();
    constexpr std::size_t headerSize = 16;
    const auto header = [](const std::string& text) { return text.size() >= headerSize; };
    return SendBefore(bus.get(), "BEGIN\r\n" + HelloCall(), deadline) &&
           ReceiveBefore(bus.get(), got, header, deadline);
}

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS, else the well-known socket.
std::string SystemBusAddress() {
    const char* set = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return set != nullptr && *set != '\0' ? set : "unix:path=/var/run/dbus/system_bus_socket";
}

// The first entry of the address (entries are separated by ';') whose bus answers in time.
std::optional<std::string> AnsweringEntry(std::string_view address, Clock::time_point deadline) {
    while (!address.empty()) {
        const std::size_t semicolon = address.find(';');
        const std::string_view entry = address.substr(0, semicolon);
        if (AnswersBefore(entry, deadline))
            return std::string(entry);
        if (semicolon == std::string_view::npos)
            break;
        address.remove_prefix(semicolon + 1);
    }
    return std::nullopt;
}

class SystemBus : public NetworkManagerBus {
public:
    explicit SystemBus(int budgetMs)
        : deadline_(Clock::now() + std::chrono::milliseconds(budgetMs)),
          name_(QStringLiteral("velna-network-manager-%1").arg(++connectionsMade)) {}
    ~SystemBus() override {
        if (connected_)
            QDBusConnection::disconnectFromBus(name_);
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    std::vector<std::pair<std::string, std::string>>
    dhcp4Options(const std::string& interfaceName) override {
        if (!usable())
            return {};
        QDBusConnection bus(name_);
        QDBusMessage find = QDBusMessage::createMethodCall(
            kService, QStringLiteral("/org/freedesktop/NetworkManager"), kService,
            QStringLiteral("GetDeviceByIpIface"));
        find << QString::fromStdString(interfaceName);
        const QDBusMessage device = call(bus, find);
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
    // Connected once, when first asked, and only to a bus that answered in time.
    bool usable() {
        if (!tried_) {
            tried_ = true;
            const std::optional<std::string> entry = AnsweringEntry(SystemBusAddress(), deadline_);
            if (entry) {
                QDBusConnection bus =
                    QDBusConnection::connectToBus(QString::fromStdString(*entry), name_);
                connected_ = true;
                managerThere_ = bus.isConnected() && registered(bus);
            }
        }
        return managerThere_ && MillisecondsLeft(deadline_) > 0;
    }

    // Each call waits only for what is left of the time; none is made once it is spent.
    QDBusMessage call(QDBusConnection& bus, const QDBusMessage& message) const {
        const int left = MillisecondsLeft(deadline_);
        return left > 0 ? bus.call(message, QDBus::Block, left) : QDBusMessage();
    }

    // Asked of the bus itself rather than through QDBusConnectionInterface, whose calls wait
    // the library's default of 25 seconds.
    bool registered(QDBusConnection& bus) const {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << kService;
        const QDBusMessage reply = call(bus, ask);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().constFirst().toBool();
    }

    QVariant property(QDBusConnection& bus, const QString& path, const QString& interface,
                      const QString& name) const {
        QDBusMessage get =
            QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = call(bus, get);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    static inline int connectionsMade = 0;

    Clock::time_point deadline_;
    QString name_;
    bool tried_ = false;
    bool connected_ = false;
    bool managerThere_ = false;
};

} // namespace

std::unique_ptr<NetworkManagerBus> SystemNetworkManagerBus(int budgetMs) {
    return std::make_unique<SystemBus>(budgetMs);
}

std::optional<DhcpLease> NetworkManagerLeases::leaseFor(const std::string& name, int) {
    const auto options = bus_.dhcp4Options(name);
    if (options.empty())
        return std::nullopt;
    return LeaseFromNetworkManagerOptions(options);
}

} // namespace velna::platform
