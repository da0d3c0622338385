/*
 * Tests ListAdapters and LeaseTimeText. ListAdapters turns an AdapterList into text pieces that
 * describe each adapter, and fills three fields (myIp, netmask, router) from the first usable
 * address it meets. LeaseTimeText renders a lease time as a date line. The helpers Ethernet,
 * ListOf, Tail and Join build both the input and the expected pieces. Each test compares the whole
 * piece list, so the exact split into pieces is part of what is checked: the header fragment and
 * the name line are separate strings, and the physical-address piece carries no newline.
 */
#include "core/network_info/adapter_listing.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using velna::AdapterInfo;
using velna::AdapterList;
using velna::AdapterListing;
using velna::ListAdapters;
namespace type = velna::adapter_type;

// Builds an adapter with a fixed description and a six-byte hardware address, the length that lets
// ListAdapters describe it. Tests that want a header-only adapter resize hardwareAddress
// afterwards. Each address pair is (IP, mask).
AdapterInfo Ethernet(std::string name, std::vector<velna::AdapterAddress> addresses,
                     std::vector<std::string> gateways, int adapterType = type::Ethernet,
                     bool connected = true) {
    AdapterInfo a;
    a.connected = connected;
    a.name = std::move(name);
    a.description = "Intel(R) Ethernet";
    a.type = adapterType;
    a.hardwareAddress = {0x00, 0x1a, 0x2b, 0xc4, 0x0d, 0xef};
    a.addresses = std::move(addresses);
    a.gateways = std::move(gateways);
    return a;
}

AdapterList ListOf(std::vector<AdapterInfo> adapters) {
    AdapterList list;
    list.adapters = std::move(adapters);
    return list;
}

// The block of one described adapter after its address lines, with the gateway given, no
// servers and no lease.
std::vector<std::string> Tail(const std::string& gateway) {
    // With an empty gateway the first line ends right after ": ", which is what Tail("") gives for
    // an adapter that has no gateway.
    return {"Default Gateway . . . . . . : " + gateway + "\n",
            "DHCP Server . . . . . . . . : \n",
            "Primary WINS Server . . . . : \n",
            "Secondary WINS Server . . . : \n",
            "Lease Obtained. . . . . . . : not available\n",
            "Lease Expires . . . . . . . : not available\n"};
}

// Appends b to a copy of a; nesting the calls builds the expected pieces of several adapters in
// order.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The hardware address prints as upper-case hex pairs joined by colons, and the DHCP line follows
// as a separate piece.
TEST(ListAdapters, oneEthernetAdapterFillsTheThreeFieldsAndListsOneSubnetMaskLine) {
    const AdapterListing out = ListAdapters(
        ListOf({Ethernet("eth0", {{"192.168.1.20", "255.255.255.0"}}, {"192.168.1.1"})}));
    EXPECT_EQ(out.myIp, "192.168.1.20");
    EXPECT_EQ(out.netmask, "255.255.255.0");
    EXPECT_EQ(out.router, "192.168.1.1");
    const std::vector<std::string> expected = Join(
        {"\nEthernet adapter ", "eth0:\n\n", "Description . . . . . . . . : Intel(R) Ethernet\n",
         "Physical Address. . . . . . :00:1A:2B:C4:0D:EF", "DHCP Enabled. . . . . . . . : no\n",
         "IP Address. . . . . . . . . : 192.168.1.20\n",
         "Subnet Mask . . . . . . . . : 255.255.255.0\n"},
        Tail("192.168.1.1"));
    EXPECT_EQ(out.lines, expected);
}

// An adapter without an address (0.0.0.0), or one not in use (a wired port with its cable
// pulled keeps its static address and its router), leaves the fields to the next adapter that
// has a usable address; it is listed all the same.
TEST(ListAdapters, anAdapterWithoutAUsableAddressLeavesTheFieldsToTheNextOne) {
    struct Case {
        const char* address;
        const char* mask;
        const char* gateway;
        bool connected;
    };
    // The first case has no address and no gateway, so its tail gets an empty gateway. The second
    // has a real address and router but connected is false.
    const Case cases[] = {{"0.0.0.0", "0.0.0.0", "", true},
                          {"192.168.1.20", "255.255.255.0", "192.168.1.1", false}};
    for (const Case& c : cases) {
        std::vector<std::string> gateways;
        // An empty text means the adapter has no gateway entry at all, rather than one empty
        // entry.
        if (*c.gateway != 0)
            gateways.emplace_back(c.gateway);
        const AdapterListing out = ListAdapters(
            ListOf({Ethernet("eth0", {{c.address, c.mask}}, gateways, type::Ethernet, c.connected),
                    Ethernet("wlan0", {{"10.0.0.5", "255.0.0.0"}}, {"10.0.0.1"}, type::Wireless)}));
        EXPECT_EQ(out.myIp, "10.0.0.5") << c.address;
        EXPECT_EQ(out.netmask, "255.0.0.0") << c.address;
        EXPECT_EQ(out.router, "10.0.0.1") << c.address;
        // eth0's block has no Subnet Mask line because its address does not fill the fields.
        // wlan0's block has one because its address does.
        const std::vector<std::string> expected = Join(
            Join(Join({"\nEthernet adapter ", "eth0:\n\n",
                       "Description . . . . . . . . : Intel(R) Ethernet\n",
                       "Physical Address. . . . . . :00:1A:2B:C4:0D:EF",
                       "DHCP Enabled. . . . . . . . : no\n",
                       std::string("IP Address. . . . . . . . . : ") + c.address + "\n"},
                      Tail(c.gateway)),
                 {"\nWI-FI adapter ", "wlan0:\n\n",
                  "Description . . . . . . . . : Intel(R) Ethernet\n",
                  "Physical Address. . . . . . :00:1A:2B:C4:0D:EF",
                  "DHCP Enabled. . . . . . . . : no\n", "IP Address. . . . . . . . . : 10.0.0.5\n",
                  "Subnet Mask . . . . . . . . : 255.0.0.0\n"}),
            Tail("10.0.0.1"));
        EXPECT_EQ(out.lines, expected) << c.address;
    }
}

TEST(ListAdapters, onlyTheFirstUsableAddressGetsASubnetMaskLineAndTheFields) {
    const AdapterListing out = ListAdapters(ListOf(
        {Ethernet("eth0", {{"192.168.1.20", "255.255.255.0"}, {"192.168.7.3", "255.255.0.0"}},
                  {"192.168.1.1", "192.168.1.254", "10.0.0.1"}),
         Ethernet("eth1", {{"172.16.0.9", "255.240.0.0"}}, {"172.16.0.1"})}));
    EXPECT_EQ(out.myIp, "192.168.1.20");
    EXPECT_EQ(out.netmask, "255.255.255.0");
    EXPECT_EQ(out.router, "192.168.1.1");
    const std::vector<std::string> expected{
        "\nEthernet adapter ",
        "eth0:\n\n",
        "Description . . . . . . . . : Intel(R) Ethernet\n",
        "Physical Address. . . . . . :00:1A:2B:C4:0D:EF",
        "DHCP Enabled. . . . . . . . : no\n",
        "IP Address. . . . . . . . . : 192.168.1.20\n",
        "Subnet Mask . . . . . . . . : 255.255.255.0\n",
        "IP Address. . . . . . . . . : 192.168.7.3\n",
        "Default Gateway . . . . . . : 192.168.1.1\n",
        "                                       192.168.1.254\n",
        "                                            10.0.0.1\n",
        "DHCP Server . . . . . . . . : \n",
        "Primary WINS Server . . . . : \n",
        "Secondary WINS Server . . . : \n",
        "Lease Obtained. . . . . . . : not available\n",
        "Lease Expires . . . . . . . : not available\n",
        "\nEthernet adapter ",
        "eth1:\n\n",
        "Description . . . . . . . . : Intel(R) Ethernet\n",
        "Physical Address. . . . . . :00:1A:2B:C4:0D:EF",
        "DHCP Enabled. . . . . . . . : no\n",
        "IP Address. . . . . . . . . : 172.16.0.9\n",
        "Default Gateway . . . . . . : 172.16.0.1\n",
        "DHCP Server . . . . . . . . : \n",
        "Primary WINS Server . . . . : \n",
        "Secondary WINS Server . . . : \n",
        "Lease Obtained. . . . . . . : not available\n",
        "Lease Expires . . . . . . . : not available\n"};
    EXPECT_EQ(out.lines, expected);
}

// Every type gets its header; only Ethernet and WI-FI adapters with a six-byte hardware
// address are described, whatever else they hold.
TEST(ListAdapters, adaptersOtherThanSixByteEthernetOrWirelessGetTheirHeaderOnly) {
    struct Case {
        int type;
        std::size_t addressLength;
        const char* header;
    };
    // 65534 is a type value with no name of its own and lands under the Other header. The Ethernet
    // case with eight address bytes and the wireless case with none show that the type alone does
    // not get an adapter described.
    const Case cases[] = {
        {type::Loopback, 6, "\nLoopback adapter "},
        {type::Ppp, 0, "\nPPP adapter "},
        {type::Slip, 0, "\nSlip adapter "},
        {type::TokenRing, 6, "\nToken Ring adapter "},
        {type::Fddi, 6, "\nFDDI adapter "},
        {type::Other, 6, "\nOther adapter "},
        {65534, 0, "\nOther adapter "},
        {type::Ethernet, 8, "\nEthernet adapter "},
        {type::Wireless, 0, "\nWI-FI adapter "},
    };
    for (const Case& c : cases) {
        AdapterInfo a = Ethernet("x0", {{"10.1.1.1", "255.0.0.0"}}, {"10.1.1.254"}, c.type);
        // Growing to 8 keeps the six bytes and pads with zeros, so only the length differs from a
        // described adapter.
        a.hardwareAddress.resize(c.addressLength);
        const AdapterListing out = ListAdapters(ListOf({a}));
        EXPECT_EQ(out.lines, std::vector<std::string>{c.header}) << c.type;
        // With the only adapter undescribed, no address is seen and the fields stay empty.
        EXPECT_EQ(out.myIp, "") << c.type;
        EXPECT_EQ(out.router, "") << c.type;
    }
}

TEST(ListAdapters, aLeaseShowsItsUtcDatesAndDhcpItsServer) {
    AdapterInfo a = Ethernet("eth0", {{"192.168.1.20", "255.255.255.0"}}, {"192.168.1.1"});
    a.dhcpEnabled = true;
    a.dhcpServer = "192.168.1.1";
    a.primaryWinsServer = "192.168.1.2";
    a.leaseObtained = 1700000000; // Tue 14 Nov 2023 22:13:20 UTC
    a.leaseExpires = 1700086400;
    const AdapterListing out = ListAdapters(ListOf({a}));
    // The 13 pieces are header, name, description, physical address, DHCP line, IP Address, Subnet
    // Mask, then the six tail lines. Indexes 7 to 12 are that tail.
    ASSERT_EQ(out.lines.size(), 13u);
    EXPECT_EQ(out.lines[4], "DHCP Enabled. . . . . . . . : yes\n");
    EXPECT_EQ(out.lines[8], "DHCP Server . . . . . . . . : 192.168.1.1\n");
    EXPECT_EQ(out.lines[9], "Primary WINS Server . . . . : 192.168.1.2\n");
    EXPECT_EQ(out.lines[11], "Lease Obtained. . . . . . . : Tue Nov 14 22:13:20 2023\n");
    // 1700086400 is 86400 seconds, one day, after the obtained time, so the expiry shows the next
    // day at the same hour.
    EXPECT_EQ(out.lines[12], "Lease Expires . . . . . . . : Wed Nov 15 22:13:20 2023\n");
}

// A static address (lease times 0) has no lease: it does not show one obtained and expiring
// on 1 January 1970. Times that no date text of four digits can show have none either.
TEST(LeaseTimeText, showsADateOnlyForATimeThatCanBeALease) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // Zero and negative values give no date. 4102444800 lies beyond the 32-bit range of seconds
    // and still renders. 253402300799 is the last accepted value, the final second of year 9999;
    // one second more is refused, and so is INT64_MAX.
    const Case cases[] = {
        {0, "not available\n"},
        {-1, "not available\n"},
        {1, "Thu Jan 01 00:00:01 1970\n"},
        {951782400, "Tue Feb 29 00:00:00 2000\n"},
        {2147483647, "Tue Jan 19 03:14:07 2038\n"},
        {4102444800, "Fri Jan 01 00:00:00 2100\n"},
        {253402300799, "Fri Dec 31 23:59:59 9999\n"},
        {253402300800, "not available\n"},
        {INT64_MAX, "not available\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velna::LeaseTimeText(c.seconds), c.text) << c.seconds;
}

// The 120-character name is cut to 99. The description line holds 99 characters in total: its
// 30-character label plus 69 of the text, so all 60 'A's and 9 'B's.
TEST(ListAdapters, aLongTextIsCutSoThatTheWholeLineHas99Characters) {
    AdapterInfo a = Ethernet(std::string(120, 'n'), {{"10.0.0.5", "255.0.0.0"}}, {});
    a.description = std::string(60, 'A') + std::string(60, 'B');
    const AdapterListing out = ListAdapters(ListOf({a}));
    ASSERT_GE(out.lines.size(), 3u);
    // The cut piece has no colon or line breaks, since they would fall past character 99.
    EXPECT_EQ(out.lines[1], std::string(99, 'n'));
    EXPECT_EQ(out.lines[2],
              "Description . . . . . . . . : " + std::string(60, 'A') + std::string(9, 'B'));
}

// Descriptions are UTF-8: the cut counts characters and never leaves half of one.
TEST(ListAdapters, aCutNeverSplitsACharacter) {
    AdapterInfo a = Ethernet("eth0", {}, {});
    std::string umlauts;
    for (int i = 0; i < 80; ++i)
        umlauts += "\xC3\xA4"; // ä
    a.description = umlauts;
    const AdapterListing out = ListAdapters(ListOf({a}));
    ASSERT_GE(out.lines.size(), 3u);
    // 80 two-byte characters are cut to 69, which is 138 bytes, so the line counts 99 characters
    // while holding more bytes than that.
    EXPECT_EQ(out.lines[2], "Description . . . . . . . . : " + umlauts.substr(0, 2 * 69));
}

TEST(ListAdapters, failuresOfTheListEndItWithTheirLineAndEmptyFields) {
    struct Case {
        int sizeResult;
        bool allocationFailed;
        int fetchResult;
        std::vector<std::string> lines;
    };
    // With a sizing result of 0 or 111 and no allocation failure, listing goes on and gives only
    // the header, since the hardware address is cleared. Any other sizing result, the allocation
    // flag, or a nonzero fetchResult replaces the whole output with one error line. The last case
    // shows the fetch result is checked even after a sizing result of 0.
    const Case cases[] = {
        {0, false, 0, {"\nEthernet adapter "}},
        {111, false, 0, {"\nEthernet adapter "}},
        {232, false, 0, {"GetAdaptersInfo sizing failed with error 232\n"}},
        {-5, false, 0, {"GetAdaptersInfo sizing failed with error -5\n"}},
        {111, true, 0, {"Memory allocation error\n"}},
        {111, false, 111, {"GetAdaptersInfo failed with error 111\n"}},
        {0, false, 13, {"GetAdaptersInfo failed with error 13\n"}},
    };
    for (const Case& c : cases) {
        AdapterInfo a = Ethernet("eth0", {{"10.0.0.5", "255.0.0.0"}}, {"10.0.0.1"});
        a.hardwareAddress.clear(); // header only when listed at all
        AdapterList list = ListOf({a});
        list.sizeResult = c.sizeResult;
        list.allocationFailed = c.allocationFailed;
        list.fetchResult = c.fetchResult;
        const AdapterListing out = ListAdapters(list);
        EXPECT_EQ(out.lines, c.lines) << c.sizeResult << " " << c.fetchResult;
        // Concatenating the three fields checks that all of them are empty at once.
        EXPECT_EQ(out.myIp + out.netmask + out.router, "");
    }
}

TEST(ListAdapters, noUsableAddressListsEverythingAndLeavesTheFieldsEmpty) {
    const AdapterListing out =
        ListAdapters(ListOf({Ethernet("eth0", {{"0.0.0.0", "0.0.0.0"}}, {"192.168.1.1"})}));
    // The 12 pieces are the 13 of a described adapter less the Subnet Mask line, which only an
    // address that fills the fields gets.
    EXPECT_EQ(out.lines.size(), 12u);
    EXPECT_EQ(out.myIp + out.netmask + out.router, "");
    // A default AdapterList, with no adapters and default results, yields no pieces at all.
    EXPECT_TRUE(ListAdapters(AdapterList{}).lines.empty());
}

} // namespace
