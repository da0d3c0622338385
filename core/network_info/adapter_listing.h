#pragma once
// The PC's network adapters as the information dialog lists them: a pure function from the
// adapter list the platform hands over to the texts of the dialog's three fields and the
// lines of its listing.

#include <cstdint>
#include <string>
#include <vector>

namespace velna {

// Adapter type codes of the adapter list.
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

// Results of the platform's adapter list: success, and "the buffer is too small", which is
// what the size query answers when there are adapters to list.
inline constexpr int AdapterListSuccess = 0;
inline constexpr int AdapterListBufferTooSmall = 111;

struct AdapterAddress {
    std::string address; // dotted text; "0.0.0.0" for an adapter without an address
    std::string mask;    // dotted text
};

struct AdapterInfo {
    std::string name;        // up to 259 characters
    std::string description; // up to 131 characters
    int type = adapter_type::Other;
    std::vector<std::uint8_t> hardwareAddress; // its size is the address length
    bool dhcpEnabled = false;
    std::vector<AdapterAddress> addresses;
    // In use: up, with a carrier. A port with its cable pulled keeps its static address and
    // its router, but the PC's own address is that of an adapter in use.
    bool connected = false;
    std::vector<std::string> gateways;
    std::string dhcpServer;
    std::string primaryWinsServer;
    std::string secondaryWinsServer;
    // Seconds since 1 January 1970, UTC; 0 when the adapter holds no lease.
    std::int64_t leaseObtained = 0;
    std::int64_t leaseExpires = 0;
};

struct AdapterList {
    int sizeResult = AdapterListBufferTooSmall; // asking for the size of the list
    bool allocationFailed = false;              // room for the list could not be had
    int fetchResult = AdapterListSuccess;       // fetching the list
    std::vector<AdapterInfo> adapters;          // in the platform's order
};

struct AdapterListing {
    std::string myIp;    // "My IP:"
    std::string netmask; // "Sub-Net Mask:"
    std::string router;  // "Router:"
    // Each added as one new line of the listing; a line feed inside a text is part of it.
    std::vector<std::string> lines;
};

AdapterListing ListAdapters(const AdapterList& list);

// A lease time as the listing shows it: "Thu Jan 01 00:00:00 1970" and a line feed, in UTC;
// "not available" and a line feed for a time that is no lease (0, before 1970, or past the
// year 9999).
std::string LeaseTimeText(std::int64_t secondsSince1970);

// Every text of the listing has at most this many characters.
inline constexpr std::size_t ListingLineLimit = 99;

} // namespace velna
