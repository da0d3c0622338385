#pragma once

// The properties dialog's fixed tables and the pure rules behind its lists: time zones, baud
// rates, port-mode codes, the mode-flag byte rebuilt from the dialog's choices, and the
// port-mapping range rules.

#include "core/records/module_record.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace velna {

struct TimeZoneRow {
    const char* text; // shown as "GMT" + text
    int code;         // 0..24 whole hours (+12), 25..36 the half-hour zones
};

inline constexpr int TimeZoneRowCount = 37;
extern const std::array<TimeZoneRow, TimeZoneRowCount> TimeZoneTable;

inline constexpr int BaudRateCount = 7;
extern const std::array<const char*, BaudRateCount> BaudRateTable;

// Mode code of each position of the port-2 list (new generation but TV7NQ) and of the
// port-4 list (TV7NQ); they fill bits 7, 3 and 1 of the mode flags.
inline constexpr std::array<std::uint8_t, 6> Port2ModeCodes{0x80, 0x08, 0x88, 0x02, 0x82, 0x8A};
inline constexpr std::array<std::uint8_t, 2> Port4ModeCodes{0x00, 0x08};

// Positions of the port-2 list.
enum Port2Mode : int {
    OrvekClient = 0,
    ModbusServer = 1,
    ModbusClient = 2,
    UserServer = 3,
    UserClient = 4,
    UserClients = 5,
};

// The first row whose code equals zoneCode (37 when none), plus 1 when fractional is not 0.
// A result outside 0..36 stands for "no zone".
int GetZoneRow(int zoneCode, int fractional);
// The whole-hour code a module stores for a row: a half-hour row stores the row before it.
int GetZoneCode(int row);
bool IsFractionalZone(int row);

// The port-2 list position that mode flags name (bits 1, 7, 3); there is no "Orvek Server"
// on port 2, so a server flag without the user bit is always "Modbus Server".
int Port2ModePosition(std::uint8_t modeFlags);
// The port-4 list position of a TV7NQ module: -1 (no selection) in client mode.
int Port4ModePosition(std::uint8_t modeFlags);

// The dialog's choices that make up the mode flags; -1 is a list without a selection.
struct ModeChoices {
    bool newGeneration = false;
    bool tv7nq = false;
    bool zoneFromDialog = false; // TRNQ, TVNQ, TV7NQ show the time zone; others keep bit 2
    int port2Mode = -1;
    int port4Mode = -1;
    int groupMode = -1;
    int baud = -1;
    int operation = -1;
    int protocol = -1;
    int zoneRow = -1;
    bool remoteConfig = false;
    bool remoteWebAccess = false;
};

// Rebuilds the mode-flag byte from the dialog's choices. Bit 4 (no password prompt) is only
// ever read from a module, so it is always clear here. Where a list has no selection the
// bits it stands for keep their value from `previous`, instead of arithmetic on -1.
std::uint8_t RebuildModeFlags(const ModeChoices& choices, std::uint8_t previous);

// One port-mapping entry's local stations: first .. first + size - 1.
struct StationRange {
    int first = 0;
    int size = 0;
};

// True when first .. first + size - 1 shares no station with any of the first `count`
// ranges other than the one at `skip` (-1: none). Any overlap counts, an enclosing range too;
// a range of size 0 holds no station.
bool IsLocalRangeFree(std::span<const StationRange> ranges, int count, int first, int size,
                      int skip);

// The port-mapping dialog's range rule: the local group must end at station 254, and so must
// the remote group when consecutive station numbers are mapped (groupMode 0).
bool IsGroupRangeValid(int local, int remote, int size, int groupMode);

// The cell texts of one port-mapping row.
struct PortMapCells {
    std::string local, address, remote, port;
};
// dottedIp is the remote address as dotted text, lastOctet its fourth byte.
PortMapCells FormatPortMapRow(int local, int remote, int size, const std::string& dottedIp,
                              int lastOctet, int port, int groupMode, int port2Mode);

// Reads a whole decimal number as the tool's number fields hold it: optional sign, digits
// only, within 32 bits. Returns false for anything else (empty text included).
bool ParseWholeNumber(const std::string& text, long long& value);

// A service port as the records hold it: 0..65535.
inline bool IsPortInRange(long long value) {
    return value >= 0 && value <= 65535;
}

} // namespace velna
