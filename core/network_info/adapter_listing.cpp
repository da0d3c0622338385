/*
 * Turns the platform's adapter list into the network information dialog's text. ListAdapters walks
 * the adapters in the platform's order and adds a header line for each one. Ethernet and wireless
 * adapters with a six-byte hardware address also get a full block of lines. On the way it takes
 * the first usable address, its mask and that adapter's first gateway for the three fields. Every
 * line passes through FitLine, and lease times come from LeaseTimeText. A failure at any of the
 * three platform steps gives one error line and leaves the fields empty.
 */
#include "core/network_info/adapter_listing.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace velna {

namespace {

// Keeps at most ListingLineLimit characters. Texts are UTF-8 (adapter descriptions may be
// any text the system holds), so a character is never split in the middle.
std::string FitLine(std::string text) {
    // Characters are counted by their lead bytes, since continuation bytes have 10 as their top
    // bits. For example, with a limit of 99, a 100th lead byte found at byte 120 cuts the text to
    // 120 bytes.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool startsCharacter = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (startsCharacter && ++characters > ListingLineLimit) {
            text.resize(at);
            break;
        }
    }
    return text;
}

// Any code not listed, including Other, gets the "Other adapter" header.
const char* HeaderFor(int type) {
    switch (type) {
    case adapter_type::Ethernet:
        return "\nEthernet adapter ";
    case adapter_type::TokenRing:
        return "\nToken Ring adapter ";
    case adapter_type::Fddi:
        return "\nFDDI adapter ";
    case adapter_type::Ppp:
        return "\nPPP adapter ";
    case adapter_type::Loopback:
        return "\nLoopback adapter ";
    case adapter_type::Slip:
        return "\nSlip adapter ";
    case adapter_type::Wireless:
        return "\nWI-FI adapter ";
    default:
        return "\nOther adapter ";
    }
}

std::string PhysicalAddressLine(const std::vector<std::uint8_t>& mac) {
    std::array<char, 100> buffer{};
    // Reads six bytes; ListAdapters calls this only after checking that the address has exactly
    // six.
    std::snprintf(buffer.data(), buffer.size(),
                  "Physical Address. . . . . . :%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1],
                  mac[2], mac[3], mac[4], mac[5]);
    return buffer.data();
}

std::string RightAligned(const std::string& text, std::size_t width) {
    // Pads on the left up to the width; a text already that long is returned unchanged.
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// The address-taken state of the listing: the fields take the first usable address (of an
// adapter in use, not 0.0.0.0), its mask and the first gateway of the same adapter.
enum class Taken {
    Nothing, // no usable address seen yet
    Address, // "My IP" and "Sub-Net Mask" taken, the router still to come
    Router,  // all three taken
};

} // namespace

std::string LeaseTimeText(std::int64_t secondsSince1970) {
    using namespace std::chrono;
    // 9999-12-31 23:59:59: the last time with a four-digit year.
    constexpr std::int64_t lastTime = 253402300799;
    // Zero means the adapter holds no lease. Negative times, and times past the last four-digit
    // year, are shown as not available too.
    if (secondsSince1970 <= 0 || secondsSince1970 > lastTime)
        return "not available\n";
    const sys_seconds when{seconds{secondsSince1970}};
    // Flooring to days gives the date, and the remainder is the time of day. For example, 86399
    // becomes "Thu Jan 01 23:59:59 1970".
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{when - day};
    static constexpr std::array<const char*, 7> weekdays{"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<char, 32> buffer{};
    // c_encoding gives 0 for Sunday, which matches the weekdays array; months run 1..12, so one is
    // subtracted to index the array.
    std::snprintf(buffer.data(), buffer.size(), "%s %s %02u %02d:%02d:%02d %04d\n",
                  weekdays[weekday{day}.c_encoding()],
                  months[static_cast<unsigned>(date.month()) - 1],
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(date.year()));
    return buffer.data();
}

AdapterListing ListAdapters(const AdapterList& list) {
    AdapterListing out;
    const auto add = [&out](std::string text) { out.lines.push_back(FitLine(std::move(text))); };

    // Buffer-too-small counts as success here, because the size query answers that way whenever
    // there are adapters.
    if (list.sizeResult != AdapterListSuccess && list.sizeResult != AdapterListBufferTooSmall) {
        add("GetAdaptersInfo sizing failed with error " + std::to_string(list.sizeResult) + "\n");
        return out;
    }
    if (list.allocationFailed) {
        add("Memory allocation error\n");
        return out;
    }
    if (list.fetchResult != AdapterListSuccess) {
        add("GetAdaptersInfo failed with error " + std::to_string(list.fetchResult) + "\n");
        return out;
    }

    Taken taken = Taken::Nothing;
    for (const AdapterInfo& adapter : list.adapters) {
        add(HeaderFor(adapter.type));
        // Adapters of any other type, or with a different address length, show only their header
        // line.
        const bool described =
            (adapter.type == adapter_type::Ethernet || adapter.type == adapter_type::Wireless) &&
            adapter.hardwareAddress.size() == 6;
        if (!described)
            continue;
        add(adapter.name + ":\n\n");
        add("Description . . . . . . . . : " + adapter.description + "\n");
        add(PhysicalAddressLine(adapter.hardwareAddress));
        add(std::string("DHCP Enabled. . . . . . . . : ") + (adapter.dhcpEnabled ? "yes" : "no") +
            "\n");
        for (const AdapterAddress& address : adapter.addresses) {
            add("IP Address. . . . . . . . . : " + address.address + "\n");
            if (taken == Taken::Nothing && adapter.connected && address.address != "0.0.0.0") {
                out.myIp = address.address;
                taken = Taken::Address;
                add("Subnet Mask . . . . . . . . : " + address.mask + "\n");
                out.netmask = address.mask;
            }
        }
        const std::string firstGateway = adapter.gateways.empty() ? "" : adapter.gateways.front();
        add("Default Gateway . . . . . . : " + firstGateway + "\n");
        // The router always comes from the adapter that gave the address. If that adapter has no
        // gateway, the router stays empty and later adapters' gateways are not used.
        if (taken == Taken::Address) {
            out.router = firstGateway;
            taken = Taken::Router;
        }
        // Gateways after the first get a line each, padded to 52 characters.
        for (std::size_t g = 1; g < adapter.gateways.size(); ++g)
            add(RightAligned(adapter.gateways[g], 52) + "\n");
        add("DHCP Server . . . . . . . . : " + adapter.dhcpServer + "\n");
        add("Primary WINS Server . . . . : " + adapter.primaryWinsServer + "\n");
        add("Secondary WINS Server . . . : " + adapter.secondaryWinsServer + "\n");
        add("Lease Obtained. . . . . . . : " + LeaseTimeText(adapter.leaseObtained));
        add("Lease Expires . . . . . . . : " + LeaseTimeText(adapter.leaseExpires));
    }
    return out;
}

} // namespace velna
