#pragma once
// The PC's network adapters as the kernel has them, in the form of the adapter list the
// network information dialog formats: per adapter its name, a description, a type code, the
// hardware address, the IPv4 addresses with their masks, the default gateways, and what DHCP
// holds for it.
//
// Where each value comes from:
// - the adapters, in the kernel's order, with their IPv4 addresses, masks, link-layer
//   addresses and whether they are in use (up, with a carrier): getifaddrs (netlink, so the
//   answer is this network namespace's own);
// - the ARP type, the hardware address and its length, whether the adapter is wireless and
//   its description: <root>/sys/class/net/<name>/. sysfs shows the network namespace it was
//   mounted in, so its entry is only used when its ifindex is the kernel's index for the
//   adapter; otherwise the link-layer data of getifaddrs stand;
// - the default gateways: the default routes of <root>/proc/net/route, by metric;
// - DHCP: the lease sources asked in turn (NetworkManager over D-Bus, the lease files of
//   systemd-networkd); where none holds a lease, DHCP reads "no", the DHCP server is empty
//   and there are no lease times. A lease for an address the adapter does not hold, or one
//   that names no address, is another adapter's: both sources name adapters by the names and
//   indexes of the system's own network namespace, which another namespace reuses. WINS
//   servers do not exist here and stay empty.
// - the name and the description are cut to their limits in bytes, at whole UTF-8 characters.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velna::platform {

// Type codes of the adapter list.
namespace adapter_type {
inline constexpr int Other = 1;
inline constexpr int Ethernet = 6;
inline constexpr int TokenRing = 9;
inline constexpr int Fddi = 15;
inline constexpr int Ppp = 23;
inline constexpr int Loopback = 24;
inline constexpr int Slip = 28;
inline constexpr int Wireless = 71;
} // namespace adapter_type

// Results of the list: success, "the buffer is too small" (what asking for the size answers
// when there is something to list), and "no data" (no adapter at all). A failure of the
// kernel's interface list is reported with its errno.
inline constexpr int AdapterListSuccess = 0;
inline constexpr int AdapterListBufferTooSmall = 111;
inline constexpr int AdapterListNoData = 232;

// The type code for a Linux ARP hardware type (ARPHRD_*); an Ethernet-framed adapter that is
// wireless is a WI-FI adapter.
int AdapterTypeFor(unsigned arpType, bool wireless);

struct IPv4Address {
    std::string address; // dotted text
    std::string mask;    // dotted text
    bool operator==(const IPv4Address&) const = default;
};

// One network interface as getifaddrs reports it.
struct KernelInterface {
    std::string name;
    int index = 0;
    unsigned arpType = 0;
    std::vector<std::uint8_t> hardwareAddress;
    std::vector<IPv4Address> addresses; // in the kernel's order
    bool connected = false;             // up, with a carrier (IFF_UP and IFF_LOWER_UP)
};

struct KernelInterfaces {
    int error = 0; // errno of a failed getifaddrs
    std::vector<KernelInterface> interfaces;
};

// The interfaces of this network namespace, in the kernel's order.
KernelInterfaces ReadKernelInterfaces();

struct DhcpLease {
    std::string address;       // the leased address, dotted text; empty when not known (no
                               // adapter's then)
    std::string server;        // dotted text, possibly empty
    std::int64_t obtained = 0; // seconds since 1970, UTC; 0 when not known
    std::int64_t expires = 0;
};

// Somewhere the system keeps DHCP leases.
class DhcpLeaseSource {
public:
    virtual ~DhcpLeaseSource() = default;
    // The IPv4 lease the adapter holds, if this source knows of one.
    virtual std::optional<DhcpLease> leaseFor(const std::string& name, int index) = 0;
};

// The lease files of systemd-networkd: <root>/run/systemd/netif/leases/<ifindex>. A file
// with a lease time (LIFETIME=) holds a lease, and gives its address (ADDRESS=; without it
// the lease is no adapter's) and server. Nothing in it says when the lease was obtained:
// networkd rewrites the file whenever it saves the link's state, so its modification time is
// no such time either. Its leases have no times.
class NetworkdLeaseFiles : public DhcpLeaseSource {
public:
    explicit NetworkdLeaseFiles(std::string root = "/") : root_(std::move(root)) {}
    std::optional<DhcpLease> leaseFor(const std::string& name, int index) override;

private:
    std::string root_;
};

// A lease time as networkd writes it: whole seconds ("3600") or, since version 253, a time
// span ("1d", "12h", "1h 30min", "infinity"), read as systemd reads one (a number, a fraction
// if any, and a unit of s, min, h, d, w, M, y or their longer names, ms, us; a number without
// a unit is seconds; the parts add up). Whole seconds, InfiniteLifetime for "infinity";
// nothing for any other text, a negative number, or a time too long to count.
inline constexpr std::int64_t InfiniteLifetime = std::numeric_limits<std::int64_t>::max();
std::optional<std::int64_t> LeaseLifetimeSeconds(std::string_view text);

// The lease that NetworkManager's DHCP4Config options describe: "ip_address",
// "dhcp_server_identifier", "expiry" (seconds since 1970) and "dhcp_lease_time" (seconds);
// nothing without an expiry.
std::optional<DhcpLease>
LeaseFromNetworkManagerOptions(const std::vector<std::pair<std::string, std::string>>& options);

struct NetworkAdapter {
    std::string name;        // the interface name, up to 259 characters
    std::string description; // up to 131 characters
    int type = adapter_type::Other;
    std::vector<std::uint8_t> hardwareAddress;
    bool dhcpEnabled = false;
    std::vector<IPv4Address> addresses; // "0.0.0.0"/"0.0.0.0" alone when it has none
    bool connected = false;             // in use: up, with a carrier
    std::vector<std::string> gateways;
    std::string dhcpServer;
    std::string primaryWinsServer;
    std::string secondaryWinsServer;
    std::int64_t leaseObtained = 0;
    std::int64_t leaseExpires = 0;
};

struct AdapterList {
    int sizeResult = AdapterListBufferTooSmall;
    int fetchResult = AdapterListSuccess;
    std::vector<NetworkAdapter> adapters;
};

// Describes the interfaces from the files under root ("/" for the running system) and the
// lease sources, asked in the order given.
AdapterList DescribeAdapters(const KernelInterfaces& kernel, const std::string& root,
                             const std::vector<DhcpLeaseSource*>& leaseSources);

// The running system's adapters.
AdapterList ReadAdapterList(const std::vector<DhcpLeaseSource*>& leaseSources);

} // namespace velna::platform
