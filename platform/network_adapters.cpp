/*
 * Builds the network adapter list from the running kernel and from files under a root directory.
 * ReadKernelInterfaces walks the getifaddrs list twice: first to collect each link, then to attach
 * IPv4 addresses by the name before any colon. DescribeAdapters merges each interface with its
 * sysfs entry (used only when its ifindex matches), the default routes parsed from proc/net/route,
 * and the first lease source whose lease names an address the interface holds. The result is
 * either an errno, the no-data code, or the too-small/success pair that lets the listing go on.
 */
#include "platform/network_adapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <limits>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velna::platform {

namespace fs = std::filesystem;

namespace {

// IFF_LOWER_UP, the carrier, of <linux/if.h>, which cannot be included beside <net/if.h>.
constexpr unsigned kLowerUp = 0x10000;

// Byte limits for Cut; a longer name keeps at most 259 bytes, ending at a whole UTF-8 character.
constexpr std::size_t kNameLimit = 259;
constexpr std::size_t kDescriptionLimit = 131;

std::string DottedText(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET)
        return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

// The first line of a small text file, without its line end; nothing when it cannot be read.
std::optional<std::string> FirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

// Text after the digits is ignored ("12abc" gives 12), while an empty text, no leading digit or a
// value beyond long long gives nothing; with base 16, "ff" gives 255.
std::optional<long long> NumberIn(const std::optional<std::string>& text, int base = 10) {
    if (!text)
        return std::nullopt;
    long long value = 0;
    const char* end = text->data() + text->size();
    const auto [at, ec] = std::from_chars(text->data(), end, value, base);
    if (ec != std::errc() || at == text->data())
        return std::nullopt;
    return value;
}

// "02:fc:00:00:00:01" to its bytes; nothing when a field is no hexadecimal byte.
std::optional<std::vector<std::uint8_t>> HardwareAddressIn(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::stringstream fields(*text);
    std::string field;
    // Each ':'-separated field must be exactly two characters, so "02:fc" gives {0x02, 0xfc}, and
    // "2:fc" gives nothing; an empty text yields an empty vector.
    while (std::getline(fields, field, ':')) {
        const std::optional<long long> value = NumberIn(field, 16);
        if (field.size() != 2 || !value)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*value));
    }
    return bytes;
}

// At most `limit` bytes of a UTF-8 text (an alias may be any text): a character that does not
// fit whole is left out, not cut in two.
std::string Cut(std::string text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte dropped; if it is a UTF-8 continuation byte, its character began
    // before end, so end steps back to that character's lead byte. For example, "é" (two bytes)
    // cut to 1 becomes empty. Since size exceeds limit, text[end] is always in range.
    std::size_t end = limit;
    const auto continues = [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
    };
    while (end > 0 && continues(text[end]))
        --end;
    text.resize(end);
    return text;
}

// What /sys/class/net/<name>/ tells of an adapter.
struct SysfsEntry {
    unsigned arpType = 0;
    std::vector<std::uint8_t> hardwareAddress;
    bool wireless = false;
    std::string description;
};

// Returns the text after "KEY=" on the first matching line; a missing key, an empty value and an
// unreadable file all give an empty string.
std::string UeventValue(const fs::path& uevent, const std::string& key) {
    std::ifstream in(uevent);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return {};
}

// Gives nothing unless ifindex, type, addr_len and address all read. In that case DescribeAdapters
// uses none of the sysfs values, not just the missing one.
std::optional<SysfsEntry> ReadSysfsEntry(const fs::path& sysClassNet, const KernelInterface& nic) {
    const fs::path dir = sysClassNet / nic.name;
    // An entry of another network namespace (or none at all) does not describe this adapter.
    if (NumberIn(FirstLine(dir / "ifindex")) != nic.index)
        return std::nullopt;
    const std::optional<long long> type = NumberIn(FirstLine(dir / "type"));
    const std::optional<long long> length = NumberIn(FirstLine(dir / "addr_len"));
    std::optional<std::vector<std::uint8_t>> address =
        HardwareAddressIn(FirstLine(dir / "address"));
    if (!type || !length || !address)
        return std::nullopt;
    SysfsEntry entry;
    entry.arpType = static_cast<unsigned>(*type);
    // addr_len can only shorten the parsed address, never lengthen it.
    address->resize(std::min<std::size_t>(address->size(), static_cast<std::size_t>(*length)));
    entry.hardwareAddress = std::move(*address);
    std::error_code ec;
    const std::string devtype = UeventValue(dir / "uevent", "DEVTYPE");
    // Any one of the three signs marks the adapter wireless; errors from exists count as absent.
    entry.wireless =
        fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec) || devtype == "wlan";
    // A description: the alias the administrator gave, else the driver, else the kind of
    // device; the interface name when there is none of them.
    entry.description = FirstLine(dir / "ifalias").value_or("");
    if (entry.description.empty()) {
        // An unreadable or missing driver link leaves the description empty, falling through to
        // DEVTYPE.
        const fs::path driver = fs::read_symlink(dir / "device" / "driver", ec);
        if (!ec)
            entry.description = driver.filename().string();
    }
    if (entry.description.empty())
        entry.description = devtype;
    return entry;
}

// The default routes of the main table, per interface, by metric (the file's order among
// routes of the same metric). The kernel prints each address as the 32-bit value of its
// bytes in network order, read here back into those bytes.
std::vector<std::pair<std::string, std::string>> DefaultGateways(const fs::path& routeFile) {
    struct Route {
        std::string interfaceName;
        std::string gateway;
        long long metric;
    };
    std::vector<Route> routes;
    std::ifstream in(routeFile);
    std::string line;
    // Skips the header line; a file that cannot be opened yields no routes and no gateways.
    std::getline(in, line); // the column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // Lines with fewer than eight whitespace-separated columns are skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >>
              mask))
            continue;
        const std::optional<long long> dest = NumberIn(destination, 16);
        const std::optional<long long> via = NumberIn(gateway, 16);
        const std::optional<long long> flagBits = NumberIn(flags, 16);
        const std::optional<long long> netmask = NumberIn(mask, 16);
        const std::optional<long long> order = NumberIn(metric);
        if (!dest || !via || !flagBits || !netmask || !order)
            continue;
        constexpr long long routeUp = 0x1;
        constexpr long long routeGateway = 0x2;
        // Only a default route (destination 0, mask 0) that is up and goes through a gateway
        // counts.
        if (*dest != 0 || *netmask != 0 || (*flagBits & routeUp) == 0 ||
            (*flagBits & routeGateway) == 0)
            continue;
        in_addr bytes{};
        const auto value = static_cast<std::uint32_t>(*via);
        std::memcpy(&bytes, &value, sizeof value);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &bytes, text, sizeof text);
        routes.push_back({name, text, *order});
    }
    // stable_sort keeps file order among routes of equal metric.
    std::stable_sort(routes.begin(), routes.end(),
                     [](const Route& a, const Route& b) { return a.metric < b.metric; });
    std::vector<std::pair<std::string, std::string>> gateways;
    for (const Route& r : routes) {
        const std::pair<std::string, std::string> entry{r.interfaceName, r.gateway};
        // Only identical interface/gateway pairs are merged. The same gateway reached through two
        // interfaces stays listed for each.
        if (std::find(gateways.begin(), gateways.end(), entry) == gateways.end())
            gateways.push_back(entry);
    }
    return gateways;
}

// Returns the value of the first option with this key, or nothing if none has it.
std::optional<std::string>
OptionValue(const std::vector<std::pair<std::string, std::string>>& options,
            const std::string& key) {
    for (const auto& [name, value] : options) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

// The ARP type of a link that getifaddrs gives no link-layer address for, asked of the
// kernel by name; 0 when it cannot be had.
unsigned ArpTypeOf(const char* name) {
    // The socket serves only as a handle for the SIOCGIFHWADDR ioctl and is closed before
    // returning.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 0;
    ifreq request{};
    // The zero-initialised request keeps ifr_name terminated, since at most IFNAMSIZ-1 bytes are
    // copied.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const bool known = ioctl(probe, SIOCGIFHWADDR, &request) == 0;
    close(probe);
    return known ? request.ifr_hwaddr.sa_family : 0;
}

} // namespace

// The wireless flag matters only for ARPHRD_ETHER; any ARP type not listed maps to Other.
int AdapterTypeFor(unsigned arpType, bool wireless) {
    switch (arpType) {
    case ARPHRD_ETHER:
        return wireless ? adapter_type::Wireless : adapter_type::Ethernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return adapter_type::Wireless;
    case ARPHRD_IEEE802_TR:
        return adapter_type::TokenRing;
    case ARPHRD_FDDI:
        return adapter_type::Fddi;
    case ARPHRD_PPP:
        return adapter_type::Ppp;
    case ARPHRD_LOOPBACK:
        return adapter_type::Loopback;
    case ARPHRD_SLIP:
    case ARPHRD_CSLIP:
    case ARPHRD_SLIP6:
    case ARPHRD_CSLIP6:
        return adapter_type::Slip;
    default:
        return adapter_type::Other;
    }
}

KernelInterfaces ReadKernelInterfaces() {
    KernelInterfaces out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        // Returns with no interfaces and the errno, so DescribeAdapters reports that errno.
        out.error = errno;
        return out;
    }
    // Every link comes first as its AF_PACKET entry; the addresses follow under the link's
    // name, or under a label "<name>:<alias>" (a link name holds no colon).
    // A link without a link-layer address (tun, PPP) comes without any address at all.
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        KernelInterface nic;
        nic.name = it->ifa_name;
        // An adapter that is up but has no carrier counts as not connected.
        nic.connected = (it->ifa_flags & IFF_UP) != 0 && (it->ifa_flags & kLowerUp) != 0;
        if (it->ifa_addr == nullptr) {
            // if_nametoindex gives 0 for a name it cannot find, and ArpTypeOf gives 0 on failure,
            // so such an entry may carry index 0 and ARP type 0.
            nic.index = static_cast<int>(if_nametoindex(it->ifa_name));
            nic.arpType = ArpTypeOf(it->ifa_name);
        } else if (it->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            nic.index = link->sll_ifindex;
            nic.arpType = link->sll_hatype;
            // sll_halen is clamped to the size of sll_addr before copying.
            const std::size_t length =
                std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
            nic.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
        } else {
            // Address entries are handled in the second pass; they must not create links.
            continue;
        }
        out.interfaces.push_back(std::move(nic));
    }
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        const std::string label = it->ifa_name;
        // "eth0:1" gives "eth0"; a label without a colon is used whole (find returns npos).
        const std::string name = label.substr(0, label.find(':'));
        const auto nic = std::find_if(out.interfaces.begin(), out.interfaces.end(),
                                      [&](const KernelInterface& k) { return k.name == name; });
        // An IPv4 address whose link was not collected in the first pass is dropped.
        if (nic != out.interfaces.end())
            nic->addresses.push_back({DottedText(it->ifa_addr), DottedText(it->ifa_netmask)});
    }
    // All names were copied into std::string beforehand, so nothing refers to the list once it is
    // freed.
    freeifaddrs(list);
    return out;
}

// Parts are summed in microseconds and truncated to whole seconds at the end.
std::optional<std::int64_t> LeaseLifetimeSeconds(std::string_view text) {
    struct Unit {
        std::string_view name;
        std::int64_t microseconds;
    };
    constexpr std::int64_t second = 1000000;
    static constexpr std::array<Unit, 30> units{{
        {"s", second},
        {"sec", second},
        {"second", second},
        {"seconds", second},
        {"m", 60 * second},
        {"min", 60 * second},
        {"minute", 60 * second},
        {"minutes", 60 * second},
        {"h", 3600 * second},
        {"hr", 3600 * second},
        {"hour", 3600 * second},
        {"hours", 3600 * second},
        {"d", 86400 * second},
        {"day", 86400 * second},
        {"days", 86400 * second},
        {"w", 604800 * second},
        {"week", 604800 * second},
        {"weeks", 604800 * second},
        {"M", 2629800 * second}, // a month is 30.44 days, a year 365.25
        {"month", 2629800 * second},
        {"months", 2629800 * second},
        {"y", 31557600 * second},
        {"year", 31557600 * second},
        {"years", 31557600 * second},
        {"ms", 1000},
        {"msec", 1000},
        {"us", 1},
        {"usec", 1},
        {"\xc2\xb5s", 1}, // micro sign
        {"\xce\xbcs", 1}, // Greek mu
    }};
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at]))
            ++at;
    };
    skipBlanks();
    std::size_t end = text.size();
    while (end > at && isBlank(text[end - 1]))
        --end;
    // Blanks are trimmed from both ends first, so "infinity" may be surrounded by spaces but must
    // otherwise be the whole text.
    text = text.substr(0, end);
    if (text.substr(at) == "infinity")
        return InfiniteLifetime;
    std::int64_t total = 0; // microseconds
    bool anyPart = false;
    while (at < text.size()) {
        const std::size_t digits = at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        // Without at least one digit the text is rejected, which also rules out a minus sign.
        if (at == digits)
            return std::nullopt; // no number: a sign, a letter, a lone unit
        std::int64_t whole = 0;
        if (std::from_chars(text.data() + digits, text.data() + at, whole).ec != std::errc())
            return std::nullopt;
        std::string_view fraction;
        if (at < text.size() && text[at] == '.') {
            const std::size_t from = ++at;
            while (at < text.size() && isDigit(text[at]))
                ++at;
            fraction = text.substr(from, at - from);
            if (fraction.empty())
                return std::nullopt;
        }
        skipBlanks();
        const std::size_t name = at;
        // A unit name runs up to the next digit, blank or dot, so "1h30min" reads as "1 h" and
        // then "30 min".
        while (at < text.size() && !isDigit(text[at]) && !isBlank(text[at]) && text[at] != '.')
            ++at;
        // A number without a unit counts as seconds.
        std::int64_t unit = second;
        if (at > name) {
            const auto found = std::find_if(units.begin(), units.end(), [&](const Unit& u) {
                return u.name == text.substr(name, at - name);
            });
            if (found == units.end())
                return std::nullopt;
            unit = found->microseconds;
        }
        constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
        // Checks that whole*unit plus less than one more unit (the fraction) still fits in int64.
        if (whole > (most - unit) / unit)
            return std::nullopt;
        // The fraction adds less than one unit; its first digits are all that can count.
        double share = 0;
        double scale = 1;
        // For example, "1.5h" gives share 0.5, so the part is 3600000000 + 1800000000 µs, which is
        // 5400 s.
        for (const char digit : fraction.substr(0, 12)) {
            scale /= 10;
            share += (digit - '0') * scale;
        }
        const std::int64_t part =
            whole * unit + static_cast<std::int64_t>(share * static_cast<double>(unit));
        // The running sum is checked before adding, so many parts cannot overflow it either.
        if (total > most - part)
            return std::nullopt;
        total += part;
        anyPart = true;
        skipBlanks();
    }
    // Blank or empty text leaves anyPart false and gives nothing.
    if (!anyPart)
        return std::nullopt;
    // Integer division truncates: "1500ms" gives 1 second, and "500ms" gives 0.
    return total / second;
}

// The adapter name is ignored; only the index chooses the file.
std::optional<DhcpLease> NetworkdLeaseFiles::leaseFor(const std::string&, int index) {
    const fs::path file = fs::path(root_) / "run/systemd/netif/leases" / std::to_string(index);
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    DhcpLease lease;
    bool lifetime = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("ADDRESS="))
            lease.address = line.substr(8);
        else if (line.starts_with("SERVER_ADDRESS="))
            lease.server = line.substr(15);
        else if (line.starts_with("LIFETIME="))
            lifetime = LeaseLifetimeSeconds(std::string_view(line).substr(9)).has_value();
    }
    if (!lifetime)
        return std::nullopt;
    return lease;
}

// For example, expiry 1000 with dhcp_lease_time 600 gives obtained 400. Without a lease time,
// obtained stays 0, while address and server may be empty.
std::optional<DhcpLease>
LeaseFromNetworkManagerOptions(const std::vector<std::pair<std::string, std::string>>& options) {
    const std::optional<long long> expiry = NumberIn(OptionValue(options, "expiry"));
    if (!expiry)
        return std::nullopt;
    DhcpLease lease;
    lease.address = OptionValue(options, "ip_address").value_or("");
    lease.server = OptionValue(options, "dhcp_server_identifier").value_or("");
    lease.expires = *expiry;
    if (const std::optional<long long> time = NumberIn(OptionValue(options, "dhcp_lease_time")))
        lease.obtained = *expiry - *time;
    return lease;
}

AdapterList DescribeAdapters(const KernelInterfaces& kernel, const std::string& root,
                             const std::vector<DhcpLeaseSource*>& leaseSources) {
    AdapterList list;
    if (kernel.error != 0) {
        // errno values never coincide with the two results that let the listing go on, but
        // a zero or a 111 must not pass for one.
        const bool clash =
            kernel.error == AdapterListSuccess || kernel.error == AdapterListBufferTooSmall;
        list.sizeResult = clash ? EIO : kernel.error;
        return list;
    }
    // An empty interface list is reported as no data, not as an empty success.
    if (kernel.interfaces.empty()) {
        list.sizeResult = AdapterListNoData;
        return list;
    }
    const fs::path base(root);
    const auto gateways = DefaultGateways(base / "proc/net/route");
    for (const KernelInterface& nic : kernel.interfaces) {
        NetworkAdapter adapter;
        adapter.name = Cut(nic.name, kNameLimit);
        const std::optional<SysfsEntry> sysfs = ReadSysfsEntry(base / "sys/class/net", nic);
        // The sysfs entry, when it matched, replaces the ARP type and hardware address from
        // getifaddrs.
        const unsigned arpType = sysfs ? sysfs->arpType : nic.arpType;
        adapter.type = AdapterTypeFor(arpType, sysfs && sysfs->wireless);
        adapter.hardwareAddress = sysfs ? sysfs->hardwareAddress : nic.hardwareAddress;
        const std::string description = sysfs ? sysfs->description : std::string();
        // A description that is empty after all sysfs fallbacks becomes the interface name.
        adapter.description = Cut(description.empty() ? nic.name : description, kDescriptionLimit);
        adapter.addresses = nic.addresses;
        adapter.connected = nic.connected;
        if (adapter.addresses.empty())
            adapter.addresses.push_back({"0.0.0.0", "0.0.0.0"});
        for (const auto& [name, gateway] : gateways) {
            if (name == nic.name)
                adapter.gateways.push_back(gateway);
        }
        const auto holds = [&nic](const std::string& address) {
            return std::any_of(nic.addresses.begin(), nic.addresses.end(),
                               [&address](const IPv4Address& a) { return a.address == address; });
        };
        // Sources are asked in the order given; the first lease that names an address this adapter
        // holds is used, and the rest are not asked.
        for (DhcpLeaseSource* source : leaseSources) {
            const std::optional<DhcpLease> lease = source->leaseFor(nic.name, nic.index);
            // A lease that names no address cannot be told from another namespace's.
            if (lease && !lease->address.empty() && holds(lease->address)) {
                adapter.dhcpEnabled = true;
                adapter.dhcpServer = lease->server;
                adapter.leaseObtained = lease->obtained;
                adapter.leaseExpires = lease->expires;
                break;
            }
        }
        list.adapters.push_back(std::move(adapter));
    }
    // With at least one adapter described, the size query reports "buffer too small" and the fetch
    // reports success.
    list.sizeResult = AdapterListBufferTooSmall;
    list.fetchResult = AdapterListSuccess;
    return list;
}

// Reads the live kernel list and the files under "/" of the running system.
AdapterList ReadAdapterList(const std::vector<DhcpLeaseSource*>& leaseSources) {
    return DescribeAdapters(ReadKernelInterfaces(), "/", leaseSources);
}

} // namespace velna::platform
