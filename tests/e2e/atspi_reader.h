#pragma once
// What a screen reader hears of a running program: a small AT-SPI client over D-Bus. The test
// starts a session bus of its own; asking it for org.a11y.Bus starts the accessibility bus
// (at-spi-bus-launcher, with its registry), on which a Qt program started with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and that session bus publishes its windows. Objects are
// read by their role, name, states, text, value, table cells and screen extents; nothing is
// acted on through it (the test clicks with real pointer input at the extents it reads).
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRect>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velna::e2e {

// One accessible object: the bus name of the program that holds it and its object path.
struct Accessible {
    QString service;
    QString path;
    bool valid() const { return !service.isEmpty() && !path.isEmpty(); }
};

// AT-SPI states that a test asks about (AtspiStateType).
enum class AtspiState : unsigned { Enabled = 8, Sensitive = 24, Showing = 25, Visible = 30 };

class AtspiReader {
public:
    AtspiReader() {
        // QtDBus wants an application object; the test has none of its own.
        if (QCoreApplication::instance() == nullptr)
            app_.emplace(argc_, argv_);
    }
    ~AtspiReader() {
        QDBusConnection::disconnectFromBus(QStringLiteral("velna-a11y"));
        QDBusConnection::disconnectFromBus(QStringLiteral("velna-session"));
    }
    AtspiReader(const AtspiReader&) = delete;
    AtspiReader& operator=(const AtspiReader&) = delete;

    // Asks the session bus at `sessionAddress` for the accessibility bus (starting it) and
    // connects to it. The error, when it fails, is in error().
    bool connect(const QString& sessionAddress) {
        QDBusConnection session =
            QDBusConnection::connectToBus(sessionAddress, QStringLiteral("velna-session"));
        if (!session.isConnected()) {
            error_ = session.lastError().message();
            return false;
        }
        const QDBusMessage reply =
            session.call(QDBusMessage::createMethodCall(
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                         QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            error_ = reply.errorMessage();
            return false;
        }
        bus_ = QDBusConnection::connectToBus(reply.arguments().at(0).toString(),
                                             QStringLiteral("velna-a11y"));
        if (!bus_.isConnected()) {
            error_ = bus_.lastError().message();
            return false;
        }
        return true;
    }
    const QString& error() const { return error_; }
    // The registry answers on the accessibility bus (asking starts it). A program that comes
    // up before it is, on a loaded machine, may not be listed there: see `application`.
    bool registryUp() {
        return call(registry(), kAccessible, QStringLiteral("GetChildren")).type() ==
               QDBusMessage::ReplyMessage;
    }

    // The program registered under this name (its application object's Name).
    // The registry lists a program once the program has told it of itself, which a program
    // does once, at start, and gives up on if the registry is slow to answer; so a program the
    // registry does not list is also looked for by its root object on the bus.
    Accessible application(const QString& name) {
        for (const Accessible& app : children(registry()))
            if (this->name(app) == name)
                return app;
        const QStringList services = bus_.interface()->registeredServiceNames().value();
        for (const QString& service : services) {
            if (!service.startsWith(u':') || service == bus_.baseService())
                continue;
            const Accessible root{service, QStringLiteral("/org/a11y/atspi/accessible/root")};
            if (role(root) == QLatin1String("application") && this->name(root) == name)
                return root;
        }
        return {};
    }

    std::vector<Accessible> children(const Accessible& object) {
        std::vector<Accessible> list;
        const QDBusMessage reply = call(object, kAccessible, QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty())
            return list;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd())
            list.push_back(readRef(arg));
        arg.endArray();
        return list;
    }
    QString name(const Accessible& object) {
        return property(object, kAccessible, QStringLiteral("Name")).toString();
    }
    QString role(const Accessible& object) {
        const QDBusMessage reply = call(object, kAccessible, QStringLiteral("GetRoleName"));
        return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
    }
    bool has(const Accessible& object, AtspiState state) {
        const QDBusMessage reply = call(object, kAccessible, QStringLiteral("GetState"));
        if (reply.arguments().isEmpty())
            return false;
        const auto words = qdbus_cast<QList<uint>>(reply.arguments().at(0));
        const auto bit = static_cast<unsigned>(state);
        return words.size() > int(bit / 32) && (words.at(int(bit / 32)) >> (bit % 32) & 1u) != 0;
    }
    QString text(const Accessible& object) {
        const QDBusMessage reply =
            call(object, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
        return reply.arguments().isEmpty() ? QString() : reply.arguments().at(0).toString();
    }
    std::optional<double> value(const Accessible& object) {
        const QVariant v = property(object, QStringLiteral("org.a11y.atspi.Value"),
                                    QStringLiteral("CurrentValue"));
        if (!v.isValid())
            return std::nullopt;
        return v.toDouble();
    }
    // On the screen, in the display's coordinates.
    QRect extents(const Accessible& object) {
        const QDBusMessage reply = call(object, QStringLiteral("org.a11y.atspi.Component"),
                                        QStringLiteral("GetExtents"), {0u});
        if (reply.arguments().isEmpty())
            return {};
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        return {x, y, w, h};
    }

    // A table's rows, one of its cells, the rows chosen.
    int rowCount(const Accessible& table) {
        return property(table, kTable, QStringLiteral("NRows")).toInt();
    }
    Accessible cell(const Accessible& table, int row, int column) {
        const QDBusMessage reply =
            call(table, kTable, QStringLiteral("GetAccessibleAt"), {row, column});
        if (reply.arguments().isEmpty())
            return {};
        return readRef(reply.arguments().at(0).value<QDBusArgument>());
    }
    QList<int> selectedRows(const Accessible& table) {
        const QDBusMessage reply = call(table, kTable, QStringLiteral("GetSelectedRows"));
        return reply.arguments().isEmpty() ? QList<int>()
                                           : qdbus_cast<QList<int>>(reply.arguments().at(0));
    }

    // The first object below `root` (depth first, not into tables' cells) that matches.
    Accessible find(const Accessible& root, const std::function<bool(const Accessible&)>& match) {
        for (const Accessible& child : children(root)) {
            if (match(child))
                return child;
            if (role(child) == QLatin1String("table"))
                continue;
            if (const Accessible found = find(child, match); found.valid())
                return found;
        }
        return {};
    }
    Accessible findByRole(const Accessible& root, const QString& role, const QString& name = {}) {
        return find(root, [&](const Accessible& a) {
            return this->role(a) == role && (name.isNull() || this->name(a) == name);
        });
    }
    // The objects below `root` as "role 'name'" lines, for a failure's message.
    std::string describe(const Accessible& root, int depth = 0) {
        std::string out = std::string(std::size_t(depth) * 2, ' ') + role(root).toStdString() +
                          " '" + name(root).toStdString() + "'\n";
        if (depth < 8 && role(root) != QLatin1String("table"))
            for (const Accessible& child : children(root))
                out += describe(child, depth + 1);
        return out;
    }

    // The program's top-level window of this title and role that is up.
    Accessible window(const Accessible& app, const QString& title, const QString& role) {
        for (const Accessible& w : children(app))
            if (name(w) == title && this->role(w) == role && has(w, AtspiState::Showing))
                return w;
        return {};
    }

private:
    static constexpr int kCallTimeoutMs = 20000;
    inline static const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
    inline static const QString kTable = QStringLiteral("org.a11y.atspi.Table");

    static Accessible readRef(const QDBusArgument& arg) {
        Accessible ref;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> ref.service >> path;
        arg.endStructure();
        ref.path = path.path();
        return ref;
    }
    static Accessible registry() {
        return {QStringLiteral("org.a11y.atspi.Registry"),
                QStringLiteral("/org/a11y/atspi/accessible/root")};
    }
    QDBusMessage call(const Accessible& object, const QString& iface, const QString& method,
                      const QVariantList& args = {}) {
        if (!object.valid())
            return {};
        QDBusMessage message =
            QDBusMessage::createMethodCall(object.service, object.path, iface, method);
        message.setArguments(args);
        const QDBusMessage reply = bus_.call(message, QDBus::Block, kCallTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage ? reply : QDBusMessage();
    }
    QVariant property(const Accessible& object, const QString& iface, const QString& name) {
        const QDBusMessage reply = call(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {iface, name});
        if (reply.arguments().isEmpty())
            return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    int argc_ = 1;
    char name_[4] = "e2e";
    char* argv_[2] = {name_, nullptr};
    std::optional<QCoreApplication> app_;
    QDBusConnection bus_{QStringLiteral("velna-none")};
    QString error_;
};

// Polls `condition` until it holds or `limit` has passed.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace velna::e2e
