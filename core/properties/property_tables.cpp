/*
 * Holds the properties dialog's time-zone and baud tables and converts between a module's
 * mode-flag byte and the dialog's list positions. Each half-hour zone row sits right after a
 * whole-hour row whose code it stores, so rows and codes convert by stepping one row.
 * RebuildModeFlags reverses the two position readers and takes bits from the previous byte
 * wherever a list has no selection. The port-mapping helpers check and format station ranges.
 */
#include "core/properties/property_tables.h"

#include "core/records/number_text.h"

#include <optional>

namespace velna {

const std::array<TimeZoneRow, TimeZoneRowCount> TimeZoneTable{{
    {"-12:00", 0},  {"-11:00", 1},  {"-10:00", 2},  {"-09:30", 25}, {"-09:00", 3},  {"-08:30", 26},
    {"-08:00", 4},  {"-07:00", 5},  {"-06:00", 6},  {"-05:00", 7},  {"-04:30", 27}, {"-04:00", 8},
    {"-03:30", 28}, {"-03:00", 9},  {"-02:00", 10}, {"-01:00", 11}, {"-00:00", 12}, {"+01:00", 13},
    {"+02:00", 14}, {"+03:00", 15}, {"+03:30", 29}, {"+04:00", 16}, {"+04:30", 30}, {"+05:00", 17},
    {"+05:30", 31}, {"+06:00", 18}, {"+06:30", 32}, {"+07:00", 19}, {"+08:00", 20}, {"+08:45", 33},
    {"+09:00", 21}, {"+09:30", 34}, {"+10:00", 22}, {"+10:30", 35}, {"+11:00", 23}, {"+11:30", 36},
    {"+12:00", 24},
}};

const std::array<const char*, BaudRateCount> BaudRateTable{
    "9600", "19200", "38400", "57600", "115200", "230400", "307200",
};

// Example: code 7 is row 9 (-05:00), so fractional gives row 10 (-04:30). An unknown code yields
// 37, or 38 with fractional.
int GetZoneRow(int zoneCode, int fractional) {
    int row = TimeZoneRowCount;
    for (int i = 0; i < TimeZoneRowCount; ++i) {
        if (TimeZoneTable[i].code == zoneCode) {
            row = i;
            break;
        }
    }
    return fractional != 0 ? row + 1 : row;
}

int GetZoneCode(int row) {
    if (row < 0 || row >= TimeZoneRowCount)
        return -1;
    const int code = TimeZoneTable[row].code;
    // For example, row 10 (-04:30, code 27) gives row 9's code 7. The row 0 test keeps row - 1
    // from going below 0.
    if (code < 25 || row == 0)
        return code;
    return TimeZoneTable[row - 1].code;
}

bool IsFractionalZone(int row) {
    return row >= 0 && row < TimeZoneRowCount && TimeZoneTable[row].code >= 25;
}

// Example: with the user bit clear and the client and Modbus bits set, the result is ModbusClient
// (2). With the user bit set and the client bit clear, the Modbus bit is ignored and the result is
// UserServer (3).
int Port2ModePosition(std::uint8_t flags) {
    const bool user = flags & ModeFlags::UserProtocol;
    const bool client = flags & ModeFlags::ClientMode;
    const bool bit3 = flags & ModeFlags::Modbus;
    if (!user)
        return !client ? ModbusServer : (bit3 ? ModbusClient : OrvekClient);
    return !client ? UserServer : (bit3 ? UserClients : UserClient);
}

int Port4ModePosition(std::uint8_t flags) {
    if (flags & ModeFlags::ClientMode)
        return -1;
    return (flags & ModeFlags::Modbus) ? 1 : 0;
}

namespace {

// Bits of the mode flags taken from `previous` when a list has no selection.
std::uint8_t keep(std::uint8_t previous, std::uint8_t mask) {
    return previous & mask;
}

} // namespace

// Starts from 0, so any bit that no branch sets and no keep() copies ends up clear. An
// out-of-range port position keeps the previous port-mode bits instead of indexing past the code
// table.
std::uint8_t RebuildModeFlags(const ModeChoices& c, std::uint8_t previous) {
    unsigned flags = 0;
    if (c.newGeneration) {
        if (c.tv7nq) {
            flags |= (c.port4Mode >= 0 && c.port4Mode < static_cast<int>(Port4ModeCodes.size()))
                         ? Port4ModeCodes[c.port4Mode]
                         : keep(previous, ModeFlags::PortModeMask);
        } else {
            flags |= (c.port2Mode >= 0 && c.port2Mode < static_cast<int>(Port2ModeCodes.size()))
                         ? Port2ModeCodes[c.port2Mode]
                         : keep(previous, ModeFlags::PortModeMask);
        }
        if (c.remoteWebAccess)
            flags |= ModeFlags::RemoteWeb;
        // A shown whole-hour row leaves the half-hour bit clear. Only a hidden zone or an invalid
        // row keeps the bit from previous.
        if (!c.zoneFromDialog || c.zoneRow < 0 || c.zoneRow >= TimeZoneRowCount)
            flags |= keep(previous, ModeFlags::HalfHourZone);
        else if (IsFractionalZone(c.zoneRow))
            flags |= ModeFlags::HalfHourZone;
    } else {
        flags |= c.baud >= 0 ? (c.baud & ModeFlags::BaudIndexMask)
                             : keep(previous, ModeFlags::BaudIndexMask);
        flags |= c.operation >= 0 ? (c.operation ? ModeFlags::ClientMode : 0)
                                  : keep(previous, ModeFlags::ClientMode);
        flags |= c.protocol >= 0 ? (c.protocol ? ModeFlags::Modbus : 0)
                                 : keep(previous, ModeFlags::Modbus);
    }
    flags |= c.groupMode >= 0 ? (c.groupMode ? ModeFlags::GroupByIp : 0)
                              : keep(previous, ModeFlags::GroupByIp);
    if (c.remoteConfig)
        flags |= ModeFlags::RemoteConfig;
    // Clears the no-password bit, whatever was set or kept above.
    return static_cast<std::uint8_t>(flags & ~unsigned(ModeFlags::NoPasswordPrompt));
}

bool IsLocalRangeFree(std::span<const StationRange> ranges, int count, int first, int size,
                      int skip) {
    if (size <= 0)
        return true;
    const int last = first + size - 1;
    const int n =
        count < 0
            ? 0
            : (count > static_cast<int>(ranges.size()) ? static_cast<int>(ranges.size()) : count);
    for (int i = 0; i < n; ++i) {
        if (i == skip || ranges[i].size <= 0)
            continue;
        const int b = ranges[i].first;
        const int c = b + ranges[i].size - 1;
        if (first <= c && b <= last)
            return false;
    }
    return true;
}

// Local 250 with size 5 gives 255 and passes, since the group ends at 254. Size 6 gives 256 and
// fails.
bool IsGroupRangeValid(int local, int remote, int size, int groupMode) {
    if (local + size > 255)
        return false;
    if (remote + size > 255 && groupMode == 0)
        return false;
    return true;
}

// With groupMode non-zero, the address cell spans last octets: lastOctet 5 and size 3 give
// dottedIp~7. In that case the remote cell shows the single remote station.
PortMapCells FormatPortMapRow(int local, int remote, int size, const std::string& dottedIp,
                              int lastOctet, int port, int groupMode, int port2Mode) {
    PortMapCells cells;
    if (port2Mode == UserClient)
        cells.local.assign(1, '-');
    else if (size >= 2)
        cells.local = std::to_string(local) + "~" + std::to_string(local + size - 1);
    else
        cells.local = std::to_string(local);

    if (groupMode == 0 || size == 1)
        cells.address = dottedIp;
    else
        cells.address = dottedIp + "~" + std::to_string(lastOctet + size - 1);

    if (port2Mode == UserClient || port2Mode == UserClients)
        cells.remote.assign(1, '-');
    else if (size >= 2 && groupMode == 0)
        cells.remote = std::to_string(remote) + "~" + std::to_string(remote + size - 1);
    else
        cells.remote = std::to_string(remote);

    cells.port = std::to_string(port);
    return cells;
}

bool ParseWholeNumber(const std::string& text, long long& value) {
    // The dialog's number fields take no blank in front, which the conversion would skip.
    if (!text.empty() && text.front() == ' ')
        return false;
    const std::optional<int32_t> converted = ConvertInteger(text);
    if (!converted)
        return false;
    value = *converted;
    return true;
}

} // namespace velna
