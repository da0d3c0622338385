/*
 * Tests how the adapter list is built from the kernel's interface list plus files under a root
 * folder. sysfs supplies link type, hardware address, wireless flag and description, and
 * /proc/net/route supplies the default gateways. Lease sources, NetworkManager over a bus and then
 * networkd lease files, fill in the DHCP data. The SystemFiles fixture writes a fake /sys, /proc
 * and /run tree under a temporary root. Nic builds kernel entries with a fixed hardware address,
 * which shows where sysfs data were not used. DescribeAdapters takes the kernel data, the root and
 * ordered lease sources; ReadAdapterList runs on the live system.
 */
#include "platform/network_adapters.h"
#include "platform/network_manager_leases.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/time.h>

namespace {

namespace fs = std::filesystem;
using namespace velna::platform;

TEST(AdapterTypeFor, mapsLinuxArpTypesOntoTheListsTypeCodes) {
    struct Case {
        unsigned arpType;
        bool wireless;
        int type;
    };
    // Type 1 gives 6, or 71 when wireless; every type in the last row gives 1.
    const Case cases[] = {
        {1, false, 6},     {1, true, 71},    {801, false, 71}, {803, false, 71}, {772, false, 24},
        {512, false, 23},  {256, false, 28}, {257, false, 28}, {800, false, 9},  {774, false, 15},
        {65534, false, 1}, {32, false, 1},   {768, false, 1},  {776, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdapterTypeFor(c.arpType, c.wireless), c.type) << c.arpType;
}

// A root folder with the /sys, /proc and /run files of a small PC.
class SystemFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed and the test's name make the folder differ per test and per run.
        root =
            fs::temp_directory_path() /
            ("velna-adapters-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears whatever an aborted earlier run left at the same path.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        // The stream is a temporary, so the file is flushed and closed before the statement ends.
        std::ofstream(root / relative) << text;
    }
    void sysfs(const std::string& name, int index, int type, const std::string& address,
               int length) {
        const fs::path dir = fs::path("sys/class/net") / name;
        write(dir / "ifindex", std::to_string(index) + "\n");
        write(dir / "type", std::to_string(type) + "\n");
        write(dir / "addr_len", std::to_string(length) + "\n");
        write(dir / "address", address + "\n");
        // uevent carries the name and index; br0's is replaced later in one test.
        write(dir / "uevent", "INTERFACE=" + name + "\nIFINDEX=" + std::to_string(index) + "\n");
    }

    fs::path root;
};

KernelInterface Nic(std::string name, int index, unsigned arpType,
                    std::vector<IPv4Address> addresses = {}) {
    // Every Nic has hardware address aa:bb:cc:dd:ee:ff, which survives only where sysfs data are
    // not used.
    return {std::move(name),
            index,
            arpType,
            {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff},
            std::move(addresses)};
}

TEST_F(SystemFiles, sysfsGivesTypeAddressWirelessAndDescriptionWhenItsIndexIsTheKernels) {
    sysfs("lo", 1, 772, "00:00:00:00:00:00", 6);
    sysfs("eth0", 2, 1, "00:1a:2b:c4:0d:ef", 6);
    fs::create_directories(root / "sys/class/net/eth0/device");
    // The last component of the driver link, e1000e, becomes eth0's description.
    fs::create_symlink("../../../bus/pci/drivers/e1000e",
                       root / "sys/class/net/eth0/device/driver");
    sysfs("wlan0", 3, 1, "10:20:30:40:50:60", 6);
    // A phy80211 folder marks wlan0 as wireless, turning its type 1 into 71.
    fs::create_directories(root / "sys/class/net/wlan0/phy80211");
    sysfs("br0", 4, 1, "02:00:00:00:00:04", 6);
    write("sys/class/net/br0/uevent", "DEVTYPE=bridge\nINTERFACE=br0\n");
    // The ifalias becomes br0's description in place of its name; DEVTYPE=bridge leaves its type
    // at 6.
    write("sys/class/net/br0/ifalias", "Plant network\n");
    sysfs("ppp0", 5, 512, "", 0);
    // An entry of another namespace: the kernel's own link-layer data stand.
    sysfs("veth1", 99, 801, "01:01:01:01:01:01", 6);
    // A 20-byte address: addr_len is honoured beyond six bytes.
    sysfs("ib0", 7, 32, "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:0b:0c", 20);

    KernelInterfaces kernel;
    kernel.interfaces = {Nic("lo", 1, 772, {{"127.0.0.1", "255.0.0.0"}}),
                         Nic("eth0", 2, 1, {{"192.168.1.20", "255.255.255.0"}}),
                         Nic("wlan0", 3, 1),
                         Nic("br0", 4, 1),
                         Nic("ppp0", 5, 512),
                         Nic("veth1", 6, 1),
                         Nic("ib0", 7, 32)};
    const AdapterList list = DescribeAdapters(kernel, root.string(), {});
    // With interfaces listed, the size result is 111 and the fetch result 0.
    EXPECT_EQ(list.sizeResult, 111);
    EXPECT_EQ(list.fetchResult, 0);
    struct Expected {
        const char* name;
        int type;
        std::vector<std::uint8_t> address;
        const char* description;
    };
    const Expected expected[] = {
        {"lo", 24, {0, 0, 0, 0, 0, 0}, "lo"},
        {"eth0", 6, {0x00, 0x1a, 0x2b, 0xc4, 0x0d, 0xef}, "e1000e"},
        {"wlan0", 71, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, "wlan0"},
        {"br0", 6, {0x02, 0, 0, 0, 0, 0x04}, "Plant network"},
        {"ppp0", 23, {}, "ppp0"},
        {"veth1", 6, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, "veth1"},
        {"ib0",
         1,
         {0x80, 0x00, 0x00, 0x48, 0xfe, 0x80, 0, 0,    0,    0,
          0,    0,    0,    0x02, 0xc9, 0x03, 0, 0x0a, 0x0b, 0x0c},
         "ib0"},
    };
    ASSERT_EQ(list.adapters.size(), std::size(expected));
    for (std::size_t i = 0; i < list.adapters.size(); ++i) {
        const NetworkAdapter& a = list.adapters[i];
        EXPECT_EQ(a.name, expected[i].name);
        EXPECT_EQ(a.type, expected[i].type) << a.name;
        EXPECT_EQ(a.hardwareAddress, expected[i].address) << a.name;
        EXPECT_EQ(a.description, expected[i].description) << a.name;
        EXPECT_FALSE(a.dhcpEnabled) << a.name;
        EXPECT_EQ(a.dhcpServer + a.primaryWinsServer + a.secondaryWinsServer, "") << a.name;
        EXPECT_EQ(a.leaseObtained, 0) << a.name;
    }
    EXPECT_EQ(list.adapters[1].addresses,
              (std::vector<IPv4Address>{{"192.168.1.20", "255.255.255.0"}}));
    // An adapter without an IPv4 address lists one all-zero address and mask rather than none.
    EXPECT_EQ(list.adapters[2].addresses, (std::vector<IPv4Address>{{"0.0.0.0", "0.0.0.0"}}));
}

// An alias is any text the administrator gave, in UTF-8: one too long for the description is
// cut before the character that does not fit whole, never inside it.
TEST_F(SystemFiles, aLongAliasIsCutAtAWholeCharacter) {
    std::string polish;
    for (int k = 0; k < 66; ++k)
        polish += "\xc5\x82"; // "ł", two bytes: 132 in all, one past the description's 131
    struct Case {
        std::string alias;
        std::string description;
    };
    // 66 two-byte letters (132 bytes) keep 65 of them, 130 bytes. With a leading "a", 1 + 130
    // bytes fill the 131 exactly. 129 "a" plus the three-byte euro sign would make 132, so the
    // sign is dropped; with 128 "a" the total is 131 and fits.
    const Case cases[] = {
        {polish, polish.substr(0, 130)},
        {"a" + polish, "a" + polish.substr(0, 130)},
        {std::string(129, 'a') + "\xe2\x82\xac", std::string(129, 'a')}, // "€", three bytes
        {std::string(128, 'a') + "\xe2\x82\xac", std::string(128, 'a') + "\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        // The same files are rewritten for each case, so each alias replaces the previous one.
        sysfs("br0", 4, 1, "02:00:00:00:00:04", 6);
        write("sys/class/net/br0/ifalias", c.alias + "\n");
        KernelInterfaces kernel;
        kernel.interfaces = {Nic("br0", 4, 1)};
        const AdapterList list = DescribeAdapters(kernel, root.string(), {});
        ASSERT_EQ(list.adapters.size(), 1u);
        EXPECT_EQ(list.adapters[0].description, c.description) << c.alias.size();
    }
}

TEST_F(SystemFiles, defaultGatewaysComeFromTheRoutingTableByMetric) {
    // eth0's two default routes come out by metric, 100 before 200, and its rows with a nonzero
    // destination give no gateway. For eth1, the row with flags 0002 gives none, and the same
    // gateway at two metrics appears once. The broken line is skipped, and eth2, with no rows, has
    // no gateways.
    write("proc/net/route",
          "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
          "eth0\t00000000\tFE01A8C0\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
          "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
          "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
          "eth0\t0000000A\t0A00000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
          "eth1\t00000000\t0100000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
          "eth1\t00000000\t0200000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
          "eth1\t00000000\t0200000A\t0003\t0\t0\t5\t00000000\t0\t0\t0\n"
          "broken line\n");
    KernelInterfaces kernel;
    kernel.interfaces = {Nic("eth0", 2, 1), Nic("eth1", 3, 1), Nic("eth2", 4, 1)};
    const AdapterList list = DescribeAdapters(kernel, root.string(), {});
    ASSERT_EQ(list.adapters.size(), 3u);
    EXPECT_EQ(list.adapters[0].gateways,
              (std::vector<std::string>{"192.168.1.1", "192.168.1.254"}));
    EXPECT_EQ(list.adapters[1].gateways, (std::vector<std::string>{"10.0.0.2"}));
    EXPECT_TRUE(list.adapters[2].gateways.empty());
}

// networkd writes the lease time in seconds or, since version 253, as a time span. Its files
// say nothing of when the lease was obtained (they are rewritten whenever the link's state is
// saved), so a lease from them has no times: its lines read as for no lease.
TEST_F(SystemFiles, aNetworkdLeaseFileGivesItsServerButNoTimes) {
    struct Case {
        const char* lifetime; // the LIFETIME line, or none
        bool lease;
    };
    // A LIFETIME in plain seconds or as a time span makes a lease; a missing, unreadable, negative
    // or empty value means no lease, and the server is then dropped too.
    const Case cases[] = {
        {"LIFETIME=3600\n", true},     {"LIFETIME=1d\n", true},       {"LIFETIME=12h\n", true},
        {"LIFETIME=1h 30min\n", true}, {"LIFETIME=infinity\n", true}, {"", false},
        {"LIFETIME=soon\n", false},    {"LIFETIME=12x\n", false},     {"LIFETIME=-60\n", false},
        {"LIFETIME=\n", false},
    };
    for (const Case& c : cases) {
        write("run/systemd/netif/leases/2",
              std::string("# This is private data. Do not parse.\n"
                          "ADDRESS=192.168.1.20\nSERVER_ADDRESS=192.168.1.1\n"
                          "T1=30min\nT2=52min 30s\n") +
                  c.lifetime);
        // A fixed modification time: the lease must not take its obtained time from the file's
        // time.
        const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
        // utimes sets the access and modification times and returns 0 on success.
        ASSERT_EQ(utimes((root / "run/systemd/netif/leases/2").c_str(), times), 0);
        // Built anew for each case, so it reads the file just written.
        NetworkdLeaseFiles files(root.string());
        KernelInterfaces kernel;
        kernel.interfaces = {Nic("eth0", 2, 1, {{"192.168.1.20", "255.255.255.0"}})};
        const AdapterList list = DescribeAdapters(kernel, root.string(), {&files});
        ASSERT_EQ(list.adapters.size(), 1u);
        EXPECT_EQ(list.adapters[0].dhcpEnabled, c.lease) << c.lifetime;
        EXPECT_EQ(list.adapters[0].dhcpServer, c.lease ? "192.168.1.1" : "") << c.lifetime;
        EXPECT_EQ(list.adapters[0].leaseObtained, 0) << c.lifetime;
        EXPECT_EQ(list.adapters[0].leaseExpires, 0) << c.lifetime;
    }
}

TEST_F(SystemFiles, aNetworkdLeaseIsOnlyTheAdaptersWhenItHoldsTheLeasedAddress) {
    // Lease files are named by interface index; this one's ADDRESS is one that eth0 holds, so eth0
    // takes the lease.
    write("run/systemd/netif/leases/2", "ADDRESS=192.168.1.20\nSERVER_ADDRESS=192.168.1.1\n"
                                        "LIFETIME=1d\n");
    // A lease that names no address cannot be told from another namespace's adapter 3's.
    write("run/systemd/netif/leases/3", "SERVER_ADDRESS=10.0.0.1\nLIFETIME=3600\n");
    // The lease of another namespace's adapter 4: not an address eth2 holds.
    write("run/systemd/netif/leases/4", "ADDRESS=172.16.0.4\nSERVER_ADDRESS=172.16.0.1\n"
                                        "LIFETIME=3600\n");
    NetworkdLeaseFiles files(root.string());
    KernelInterfaces kernel;
    kernel.interfaces = {Nic("eth0", 2, 1, {{"192.168.1.20", "255.255.255.0"}}),
                         Nic("eth1", 3, 1, {{"10.0.0.9", "255.0.0.0"}}),
                         Nic("eth2", 4, 1, {{"10.20.0.2", "255.255.255.0"}})};
    const AdapterList list = DescribeAdapters(kernel, root.string(), {&files});
    ASSERT_EQ(list.adapters.size(), 3u);
    EXPECT_TRUE(list.adapters[0].dhcpEnabled);
    EXPECT_EQ(list.adapters[0].dhcpServer, "192.168.1.1");
    // Neither eth1 nor eth2 gets a server or the DHCP flag.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(list.adapters[i].dhcpServer, "") << i;
        EXPECT_FALSE(list.adapters[i].dhcpEnabled);
    }
}

// Seconds, or a time span as systemd writes and reads one.
TEST(LeaseLifetimeSeconds, readsSecondsAndTimeSpans) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // A bare number counts as seconds, even after a unit ("1d 3" is 86403). Units may be spaced or
    // not, spelt out or abbreviated; "M" is a month of 2629800 s (30.4375 days), "m" a minute and
    // a year 365.25 days. Fractions scale (1.5h is 5400) and milliseconds round down (1500ms is
    // 1). Negative parts, unknown units, a unit alone and results past the 64-bit range give no
    // value.
    const Case cases[] = {
        {"3600", 3600},
        {" 90 ", 90},
        {"1d", 86400},
        {"12h", 43200},
        {"1h 30min", 5400},
        {"1h30min", 5400},
        {"2min 5s", 125},
        {"1 d", 86400},
        {"1d 3", 86403},
        {"1w 2d", 777600},
        {"1month", 2629800},
        {"1M", 2629800},
        {"1m", 60},
        {"1y", 31557600},
        {"2 hours 1 minute", 7260},
        {"1.5h", 5400},
        {"1500ms", 1},
        {"infinity", InfiniteLifetime},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"12x", std::nullopt},
        {"h", std::nullopt},
        {"-60", std::nullopt},
        {"1h -5min", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9999999999999y", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeaseLifetimeSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

class FakeNetworkManager : public NetworkManagerBus {
public:
    // Records each interface asked about, so the order of the questions can be checked.
    std::vector<std::pair<std::string, std::string>>
    dhcp4Options(const std::string& interfaceName) override {
        asked.push_back(interfaceName);
        // wlan0's lease names an address that wlan0 holds; eth1's names one that eth1 lacks.
        if (interfaceName == "wlan0")
            return {{"dhcp_lease_time", "7200"},
                    {"dhcp_server_identifier", "10.0.0.1"},
                    {"expiry", "1700007200"},
                    {"ip_address", "10.0.0.5"}};
        if (interfaceName == "eth1") // the lease of another namespace's eth1
            return {{"dhcp_server_identifier", "192.168.9.1"},
                    {"expiry", "1700007200"},
                    {"ip_address", "192.168.9.9"}};
        // Any other interface gets no options, so the next source is used for it.
        return {};
    }
    std::vector<std::string> asked;
};

TEST_F(SystemFiles, networkManagerIsAskedFirstAndNetworkdFilesAfterIt) {
    // File 3 also fits wlan0 but names another server; NetworkManager's lease must win.
    write("run/systemd/netif/leases/3", "ADDRESS=10.0.0.5\nSERVER_ADDRESS=10.9.9.9\nLIFETIME=60\n");
    write("run/systemd/netif/leases/2",
          "ADDRESS=192.168.1.20\nSERVER_ADDRESS=192.168.1.1\nLIFETIME=60\n");
    FakeNetworkManager bus;
    NetworkManagerLeases manager(bus);
    NetworkdLeaseFiles files(root.string());
    KernelInterfaces kernel;
    kernel.interfaces = {Nic("eth0", 2, 1, {{"192.168.1.20", "255.255.255.0"}}),
                         Nic("wlan0", 3, 1, {{"10.0.0.5", "255.0.0.0"}}),
                         Nic("eth1", 5, 1, {{"10.1.1.1", "255.0.0.0"}})};
    const AdapterList list = DescribeAdapters(kernel, root.string(), {&manager, &files});
    // Every adapter is asked, in list order, including eth0, which ends up with the networkd
    // lease.
    EXPECT_EQ(bus.asked, (std::vector<std::string>{"eth0", "wlan0", "eth1"}));
    ASSERT_EQ(list.adapters.size(), 3u);
    // eth1's NetworkManager lease is for an address it lacks, and there is no networkd file 5, so
    // it has no DHCP.
    EXPECT_FALSE(list.adapters[2].dhcpEnabled);
    EXPECT_EQ(list.adapters[2].dhcpServer, "");
    EXPECT_EQ(list.adapters[0].dhcpServer, "192.168.1.1");
    EXPECT_EQ(list.adapters[1].dhcpServer, "10.0.0.1");
    // The obtained time is expiry minus lease time: 1700007200 − 7200 = 1700000000.
    EXPECT_EQ(list.adapters[1].leaseObtained, 1700000000);
    EXPECT_EQ(list.adapters[1].leaseExpires, 1700007200);
}

TEST(LeaseFromNetworkManagerOptions, needsAnExpiryAndTakesTheObtainedTimeFromTheLeaseTime) {
    // No options, or an expiry that is not a number, give no lease.
    EXPECT_FALSE(LeaseFromNetworkManagerOptions({}));
    EXPECT_FALSE(LeaseFromNetworkManagerOptions({{"expiry", "soon"}}));
    const auto noLeaseTime = LeaseFromNetworkManagerOptions({{"expiry", "1700000000"}});
    ASSERT_TRUE(noLeaseTime);
    // Without a lease time the obtained time stays 0.
    EXPECT_EQ(noLeaseTime->obtained, 0);
    EXPECT_EQ(noLeaseTime->expires, 1700000000);
    EXPECT_EQ(noLeaseTime->server, "");
    EXPECT_EQ(noLeaseTime->address, "");
}

TEST(DescribeAdapters, failuresOfTheKernelsListMapOntoResultsThatEndTheListing) {
    struct Case {
        int error;
        bool anyInterface;
        int sizeResult;
    };
    // ENOMEM and EACCES pass through and 111 becomes EIO. No error gives 232 when no interface was
    // listed and 111 when one was.
    const Case cases[] = {{ENOMEM, false, ENOMEM},
                          {EACCES, false, EACCES},
                          {111, false, EIO},
                          {0, false, 232},
                          {0, true, 111}};
    for (const Case& c : cases) {
        KernelInterfaces kernel;
        kernel.error = c.error;
        if (c.anyInterface)
            kernel.interfaces = {Nic("lo", 1, 772)};
        // The root does not exist, yet a listed interface still appears.
        const AdapterList list = DescribeAdapters(kernel, "/nonexistent", {});
        EXPECT_EQ(list.sizeResult, c.sizeResult) << c.error;
        EXPECT_EQ(list.adapters.size(), c.anyInterface ? 1u : 0u);
    }
}

// Only reads: the kernel's interface list, /sys, /proc and the lease sources of this system.
TEST(ReadAdapterList, theRunningSystemsListNamesEveryInterfaceInTheKernelsOrder) {
    // Uses the system bus and the real networkd folder, only reading from them.
    auto bus = SystemNetworkManagerBus();
    NetworkManagerLeases manager(*bus);
    NetworkdLeaseFiles files;
    const AdapterList list = ReadAdapterList({&manager, &files});
    EXPECT_EQ(list.sizeResult, 111);
    std::vector<std::string> kernelNames;
    // if_nameindex returns an array ended by an entry with index 0, or null on failure, and it
    // must be released with if_freenameindex.
    if (struct if_nameindex* names = if_nameindex()) {
        for (const struct if_nameindex* it = names; it->if_index != 0; ++it)
            kernelNames.push_back(it->if_name);
        if_freenameindex(names);
    }
    std::vector<std::string> listed;
    for (const NetworkAdapter& a : list.adapters) {
        listed.push_back(a.name);
        // Every adapter lists at least one address, the all-zero one where it has none.
        EXPECT_FALSE(a.addresses.empty()) << a.name;
        if (a.name == "lo") {
            EXPECT_EQ(a.type, 24);
            EXPECT_EQ(a.addresses.front().address, "127.0.0.1");
            EXPECT_EQ(a.addresses.front().mask, "255.0.0.0");
        }
    }
    // The listing keeps every kernel interface, none dropped or reordered.
    EXPECT_EQ(listed, kernelNames);
}

} // namespace
