// "Info." while the system bus does not answer. The dialog asks NetworkManager over the system
// bus for DHCP leases; here the bus is one of the test's own, named by DBUS_SYSTEM_BUS_ADDRESS:
// a socket that takes connections and never answers (a stuck bus daemon), or a private
// dbus-daemon on which NetworkManager's name belongs to a client that never answers (a hung
// service), with many adapters in the test's network namespace. The dialog must come up with
// what the kernel says of the adapters; a watchdog ends the binary with a failure when it does
// not, instead of letting the test hang.
#include "gui_app.h"
#include "net_info_on_the_kernel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Ends the test binary with a failure when it is not disarmed (destroyed) within `seconds`:
// a window thread the bus holds never comes back to fail the test itself.
class Watchdog {
public:
    Watchdog(const char* what, int seconds)
        : thread_([this, what, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!disarmed_.wait_for(lock, std::chrono::seconds(seconds),
                                      [this] { return done_; })) {
                  std::fprintf(stderr, "FAILED: %s did not come up within %d s\n", what, seconds);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

// Far beyond what a showing takes; well below what a bus that is waited on per adapter, or
// without end, holds the dialog up.
constexpr int kComesUpWithinSeconds = 20;

// A local stream socket, closed with its owner.
class LocalSocket {
public:
    LocalSocket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~LocalSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    // Connections to it complete (the kernel takes them into the backlog) whether or not
    // anything ever reads or answers them.
    bool listenAt(const std::string& path) {
        const sockaddr_un address = at(path);
        return fd_ >= 0 &&
               ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(fd_, 16) == 0;
    }
    bool connectTo(const std::string& path) {
        const sockaddr_un address = at(path);
        return fd_ >= 0 &&
               ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    int fd() const { return fd_; }

private:
    static sockaddr_un at(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        return address;
    }
    int fd_;
};

// D-Bus method calls to the bus itself, little-endian, written out here byte by byte.
class BusCall {
public:
    BusCall(std::uint32_t serial, const char* member) : serial_(serial) {
        field(1, 'o', "/org/freedesktop/DBus");
        field(2, 's', "org.freedesktop.DBus");
        field(3, 's', member);
        field(6, 's', "org.freedesktop.DBus");
    }
    // A body of one text and one number ("su").
    BusCall& withTextAndNumber(const std::string& text, std::uint32_t number) {
        align(fields_, 8);
        fields_ += '\x08';
        fields_ += std::string("\x01g\0", 3);
        fields_ += '\x02';
        fields_ += std::string("su\0", 3);
        string(body_, text);
        word(body_, number);
        return *this;
    }
    std::string bytes() const {
        std::string m = "l\x01";
        m += '\0';
        m += '\x01';
        word(m, static_cast<std::uint32_t>(body_.size()));
        word(m, serial_);
        word(m, static_cast<std::uint32_t>(fields_.size()));
        m += fields_;
        align(m, 8);
        return m + body_;
    }

private:
    static void align(std::string& s, std::size_t n) {
        while (s.size() % n != 0)
            s += '\0';
    }
    static void word(std::string& s, std::uint32_t v) {
        align(s, 4);
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    static void string(std::string& s, const std::string& text) {
        word(s, static_cast<std::uint32_t>(text.size()));
        s += text;
        s += '\0';
    }
    // The header fields start at offset 16, so their alignment within fields_ is the message's.
    void field(char code, char type, const std::string& value) {
        align(fields_, 8);
        fields_ += code;
        fields_ += '\x01';
        fields_ += type;
        fields_ += '\0';
        string(fields_, value);
    }

    std::uint32_t serial_;
    std::string fields_;
    std::string body_;
};

// A client of the bus that takes a name and then never reads or answers anything.
class SilentNameOwner {
public:
    SilentNameOwner(const std::string& socketPath, const std::string& name) {
        if (!socket_.connectTo(socketPath))
            return;
        std::string hexUid;
        for (const char c : std::to_string(::getuid())) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
            hexUid += pair;
        }
        if (!send(std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n"))
            return;
        std::string answer;
        while (answer.find("\r\n") == std::string::npos) {
            pollfd readable{socket_.fd(), POLLIN, 0};
            char buffer[256];
            if (::poll(&readable, 1, 10000) != 1)
                return;
            const ssize_t got = ::read(socket_.fd(), buffer, sizeof buffer);
            if (got <= 0)
                return;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(answer.rfind("OK ", 0), 0u) << answer;
        // DO_NOT_QUEUE (4): the name at once or not at all.
        sent_ = send("BEGIN\r\n" + BusCall(1, "Hello").bytes() +
                     BusCall(2, "RequestName").withTextAndNumber(name, 4).bytes());
    }
    bool sent() const { return sent_; }

private:
    bool send(const std::string& bytes) {
        return ::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    LocalSocket socket_;
    bool sent_ = false;
};

class NetInfoSilentBus : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { qunsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

    std::string path(const char* name) const { return (folder.path() + '/' + name).toStdString(); }
    static QString memoOf(const TfmNetInfo& window) {
        return child<QPlainTextEdit>(window, "mmInfo")->toPlainText();
    }

    QTemporaryDir folder;
};

TEST_F(NetInfoSilentBus, aBusThatTakesTheConnectionAndNeverAnswersHoldsTheDialogUpOnlyBriefly) {
    LocalSocket bus;
    ASSERT_TRUE(bus.listenAt(path("system_bus_socket")));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path("system_bus_socket")).c_str());
    const Watchdog watchdog("the network information dialog", kComesUpWithinSeconds);
    const NetInfoShownOnce info;
    EXPECT_TRUE(memoOf(info.window).contains("\nLoopback adapter "));
    ASSERT_FALSE(info.shown.adapters.empty());
    for (const velna::AdapterInfo& adapter : info.shown.adapters)
        EXPECT_FALSE(adapter.dhcpEnabled) << adapter.name;
}

// A dbus-daemon of the test's own, with the rules of a session bus (anyone may own a name).
class PrivateBus {
public:
    explicit PrivateBus(const std::string& socketPath) : socketPath_(socketPath) {
        daemon_.start(QStringLiteral(DBUS_DAEMON_PATH),
                      {"--session", "--nofork", "--nopidfile", "--print-address",
                       QString::fromStdString("--address=unix:path=" + socketPath)});
        if (daemon_.waitForReadyRead(20000))
            address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(10000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }
    const std::string& socketPath() const { return socketPath_; }
    // Waits until `service` has an owner on the bus.
    bool owned(const QString& service) const {
        bool owned = false;
        {
            QDBusConnection watch =
                QDBusConnection::connectToBus(address_, QStringLiteral("watch"));
            for (int attempt = 0; attempt < 1000 && watch.isConnected() && !owned; ++attempt) {
                owned = watch.interface()->isServiceRegistered(service).value();
                if (!owned)
                    QTest::qWait(10);
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("watch"));
        return owned;
    }

private:
    std::string socketPath_;
    QProcess daemon_;
    QString address_;
};

// NetworkManager as far as the dialog asks it: the device of one interface, its DHCP4Config
// and that config's options. It answers on a thread of its own, as the real one answers from
// its own process, while the window's thread waits for the reply.
class AnsweringNetworkManager : public QDBusVirtualObject {
public:
    AnsweringNetworkManager(QString interfaceName, QVariantMap options)
        : interfaceName_(std::move(interfaceName)), options_(std::move(options)) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusMessage reply;
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == "GetDeviceByIpIface" && arguments.value(0) == interfaceName_) {
            reply = message.createReply(
                QVariant::fromValue(QDBusObjectPath("/org/freedesktop/NetworkManager/Devices/7")));
        } else if (message.member() == "Get" && arguments.value(1) == "Dhcp4Config") {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(
                QDBusObjectPath("/org/freedesktop/NetworkManager/DHCP4Config/3")))));
        } else if (message.member() == "Get" && arguments.value(1) == "Options") {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(options_)));
        } else {
            reply = message.createErrorReply(
                QStringLiteral("org.freedesktop.NetworkManager.UnknownDevice"),
                QStringLiteral("No such device"));
        }
        return connection.send(reply);
    }

private:
    QString interfaceName_;
    QVariantMap options_;
};

TEST_F(NetInfoSilentBus, aNetworkManagerThatAnswersGivesItsAdaptersLease) {
    ip({"link", "add", "vd0", "type", "veth", "peer", "name", "vd1"});
    ip({"addr", "add", "10.40.0.2/24", "dev", "vd0"});
    const PrivateBus bus(path("bus"));
    ASSERT_TRUE(bus.address().startsWith("unix:path=")) << bus.address().toStdString();
    QThread managerThread;
    AnsweringNetworkManager manager("vd0", {{"ip_address", "10.40.0.2"},
                                            {"dhcp_server_identifier", "10.40.0.1"},
                                            {"dhcp_lease_time", "7200"},
                                            {"expiry", "1700007200"}});
    QDBusConnection managerConnection =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("manager"));
    ASSERT_TRUE(managerConnection.registerVirtualObject(
        QStringLiteral("/org/freedesktop/NetworkManager"), &manager, QDBusConnection::SubPath));
    manager.moveToThread(&managerThread);
    managerThread.start();
    ASSERT_TRUE(
        managerConnection.registerService(QStringLiteral("org.freedesktop.NetworkManager")));
    ASSERT_TRUE(bus.owned(QStringLiteral("org.freedesktop.NetworkManager")));
    // An address may list several buses; the first that answers serves.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            (QString::fromStdString("unix:path=" + path("none") + ";tcp:host=127.0.0.1,port=9;") +
             bus.address())
                .toLocal8Bit());
    {
        const Watchdog watchdog("the network information dialog", kComesUpWithinSeconds);
        const NetInfoShownOnce info;
        const QString memo = memoOf(info.window);
        EXPECT_TRUE(memo.contains("DHCP Enabled. . . . . . . . : yes\n")) << memo.toStdString();
        EXPECT_TRUE(memo.contains("DHCP Server . . . . . . . . : 10.40.0.1\n"));
        EXPECT_TRUE(memo.contains("Lease Obtained. . . . . . . : Tue Nov 14 22:13:20 2023\n"));
    }
    managerConnection.unregisterObject(QStringLiteral("/org/freedesktop/NetworkManager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("manager"));
    managerThread.quit();
    managerThread.wait();
}

TEST_F(NetInfoSilentBus, aNetworkManagerThatNeverAnswersCostsOneShortWaitNotOnePerAdapter) {
    // 55 adapters at least: lo and 27 veth pairs.
    for (int pair = 0; pair < 27; ++pair) {
        const QString n = QString::number(pair);
        ip({"link", "add", "vb" + n, "type", "veth", "peer", "name", "vc" + n});
    }
    const PrivateBus bus(path("bus"));
    ASSERT_TRUE(bus.address().startsWith("unix:path=")) << bus.address().toStdString();
    const SilentNameOwner manager(bus.socketPath(), "org.freedesktop.NetworkManager");
    ASSERT_TRUE(manager.sent());
    ASSERT_TRUE(bus.owned(QStringLiteral("org.freedesktop.NetworkManager")));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toLocal8Bit());
    {
        const Watchdog watchdog("the network information dialog", kComesUpWithinSeconds);
        const NetInfoShownOnce info;
        EXPECT_GE(info.shown.adapters.size(), 55u);
        const QString memo = memoOf(info.window);
        for (int pair = 0; pair < 27; ++pair) {
            for (const char* side : {"vb", "vc"}) {
                const QString name = side + QString::number(pair);
                EXPECT_TRUE(memo.contains("\nEthernet adapter \n" + name + ":\n"))
                    << name.toStdString();
            }
        }
        EXPECT_FALSE(memo.contains(": yes"));
    }
}

} // namespace
