// The network information dialog over the real kernel. The test runs in a private network
// namespace with nothing but lo (the guard checks that before any test); it then makes
// adapters of its own there, which lead nowhere: a veth pair, a bridge, a tap and a tun
// device, with chosen hardware addresses, addresses, masks and default routes. The adapter
// list the dialog takes from the system is compared, value by value, with what `ip -j addr`
// and `ip -j route` say of the same namespace; what it shows, with the adapters made.
#include "app/network_info/system_adapters.h"
#include "app/network_info/u_NetInfo.h"
#include "core/network_info/adapter_listing.h"
#include "gui_app.h"
#include "net_info_on_the_kernel.h"
#include "recording_dialogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

// Whether the tap and tun devices could be made (see makeAdapters).
bool haveTunDevices = false;

void makeAdapters() {
    const char* commands[] = {
        "link add vn0 address 02:00:00:00:0a:01 type veth peer name vn1 address 02:00:00:00:0a:02",
        "link set vn0 up",
        "link set vn1 up",
        "addr add 10.20.0.2/24 dev vn0",
        "addr add 10.20.5.7/16 dev vn0",
        "addr add 10.30.9.9/255.255.255.192 dev vn0 label vn0:1",
        "link add br-vn address 02:00:00:00:0b:01 type bridge",
        "addr add 192.168.77.1/25 dev br-vn",
        "link set br-vn up",
        "route add default via 10.20.0.254 dev vn0 metric 20",
        "route add default via 10.20.0.1 dev vn0 metric 10",
        "route add default via 192.168.77.100 dev br-vn metric 30",
    };
    for (const char* command : commands)
        ip(QString::fromLatin1(command).split(' '));
    // Tap and tun devices need /dev/net/tun, which only root may open on most systems; a
    // namespace made by a plain user (inside a user namespace) does without them.
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0)
        return;
    ::close(tun);
    haveTunDevices = true;
    for (const char* command :
         {"tuntap add tap-vn mode tap", "link set tap-vn address 02:00:00:00:0c:01",
          "tuntap add tun-vn mode tun"})
        ip(QString::fromLatin1(command).split(' '));
}

std::string maskOf(int prefixLength) {
    const std::uint32_t bits = prefixLength == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixLength);
    return std::to_string(bits >> 24) + "." + std::to_string((bits >> 16) & 255) + "." +
           std::to_string((bits >> 8) & 255) + "." + std::to_string(bits & 255);
}

// One adapter as a line of text, so that a difference shows which adapter and which value.
std::string Describe(const velna::AdapterInfo& a) {
    std::ostringstream out;
    out << a.name << " type " << a.type << " hw";
    for (const std::uint8_t byte : a.hardwareAddress)
        out << ' ' << int(byte);
    out << " addresses";
    for (const velna::AdapterAddress& address : a.addresses)
        out << ' ' << address.address << '/' << address.mask;
    out << " gateways";
    for (const std::string& gateway : a.gateways)
        out << ' ' << gateway;
    out << " description " << a.description << " dhcp " << (a.dhcpEnabled ? "yes " : "no ")
        << a.dhcpServer << " lease " << a.leaseObtained << ' ' << a.leaseExpires;
    return out.str();
}

std::vector<std::string> Describe(const velna::AdapterList& list) {
    std::ostringstream results;
    results << "size " << list.sizeResult << " fetch " << list.fetchResult;
    std::vector<std::string> out{results.str()};
    for (const velna::AdapterInfo& a : list.adapters)
        out.push_back(Describe(a));
    return out;
}

// The namespace's adapters as iproute2 reports them, in the form the dialog formats.
velna::AdapterList listFromIp() {
    struct Route {
        std::string dev, gateway;
        int metric;
    };
    std::vector<Route> routes;
    for (const QJsonValue r : QJsonDocument::fromJson(ip({"-j", "route"})).array()) {
        const QJsonObject route = r.toObject();
        if (route["dst"].toString() == "default")
            routes.push_back({route["dev"].toString().toStdString(),
                              route["gateway"].toString().toStdString(), route["metric"].toInt()});
    }
    std::stable_sort(routes.begin(), routes.end(),
                     [](const Route& a, const Route& b) { return a.metric < b.metric; });
    velna::AdapterList list;
    list.sizeResult = velna::AdapterListBufferTooSmall;
    list.fetchResult = velna::AdapterListSuccess;
    for (const QJsonValue l : QJsonDocument::fromJson(ip({"-j", "addr"})).array()) {
        const QJsonObject link = l.toObject();
        velna::AdapterInfo a;
        a.name = link["ifname"].toString().toStdString();
        a.description = a.name; // no sysfs entry of this namespace: the name stands
        const QString type = link["link_type"].toString();
        a.type = type == "loopback" ? velna::adapter_type::Loopback
                 : type == "ether"  ? velna::adapter_type::Ethernet
                                    : velna::adapter_type::Other;
        for (const QString& byte : link["address"].toString().split(':', Qt::SkipEmptyParts))
            a.hardwareAddress.push_back(static_cast<std::uint8_t>(byte.toUInt(nullptr, 16)));
        for (const QJsonValue i : link["addr_info"].toArray()) {
            const QJsonObject info = i.toObject();
            if (info["family"].toString() == "inet")
                a.addresses.push_back(
                    {info["local"].toString().toStdString(), maskOf(info["prefixlen"].toInt())});
        }
        if (a.addresses.empty())
            a.addresses.push_back({"0.0.0.0", "0.0.0.0"});
        for (const Route& r : routes) {
            if (r.dev == a.name)
                a.gateways.push_back(r.gateway);
        }
        list.adapters.push_back(a);
    }
    return list;
}

TEST(NetInfoOnTheKernel, showsTheAdaptersAsTheKernelHasThem) {
    guiApp();
    makeAdapters();
    const NetInfoShownOnce info;
    const TfmNetInfo& window = info.window;
    const velna::AdapterList& shown = info.shown;

    EXPECT_EQ(child<QLineEdit>(window, "ed_mip")->text(), "10.20.0.2");
    EXPECT_EQ(child<QLineEdit>(window, "ed_netmask")->text(), "255.255.255.0");
    EXPECT_EQ(child<QLineEdit>(window, "edRouter")->text(), "10.20.0.1");

    // Every adapter with every value, also those the listing shows by their header only.
    EXPECT_EQ(Describe(shown), Describe(listFromIp()));

    // And what the listing makes of them.
    const QString memo = child<QPlainTextEdit>(window, "mmInfo")->toPlainText() + '\n';
    for (const char* line :
         {"\nLoopback adapter \n", "\nEthernet adapter \nvn0:\n\n\n",
          "Physical Address. . . . . . :02:00:00:00:0A:01\n",
          "IP Address. . . . . . . . . : 10.20.5.7\n", "IP Address. . . . . . . . . : 10.30.9.9\n",
          "Default Gateway . . . . . . : 10.20.0.1\n",
          "                                         10.20.0.254\n",
          "Physical Address. . . . . . :02:00:00:00:0B:01\n",
          "Default Gateway . . . . . . : 192.168.77.100\n"})
        EXPECT_TRUE(memo.contains(QString::fromLatin1(line))) << line;
    if (haveTunDevices) {
        for (const char* line :
             {"Physical Address. . . . . . :02:00:00:00:0C:01\n", "\nOther adapter \n"})
            EXPECT_TRUE(memo.contains(QString::fromLatin1(line))) << line;
    }
}

} // namespace
