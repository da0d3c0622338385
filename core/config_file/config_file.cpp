/*
 * Converts a module's property state and form into key/value configuration lines and back again.
 * BuildConfigurationFile writes the counts, addresses, grant and port-map tables, and then, as the
 * model gates allow, the port modes, servers and credentials. ApplyConfigurationFile reads the
 * same keys into copies of the state and form. It assigns those copies back only after every key
 * has converted and every table entry has passed the checks. A conversion failure or an
 * out-of-range table value throws inside the reader and is caught there, so any error returns with
 * the caller's state and form untouched.
 */
#include "core/config_file/config_file.h"

#include "core/properties/field_checks.h"
#include "core/properties/property_tables.h"
#include "core/records/model_code.h"
#include "core/records/number_text.h"

#include <algorithm>
#include <span>
#include <utility>

namespace velna {

namespace {

// Appends the decimal index to the stem, e.g. indexed("GIP_IP_N", 3) gives "GIP_IP_N3"; the table
// keys of both directions are built this way.
std::string indexed(std::string_view stem, int index) {
    std::string key(stem);
    key += std::to_string(index);
    return key;
}

std::string flag(bool on) {
    return on ? "1" : "0";
}

// The text of item `position` of a list holding the first `count` of `items`; empty (no line)
// for a list without a selection.
template <std::size_t N>
std::string_view itemText(const std::array<std::string_view, N>& items, int count, int position) {
    // A position must fall inside both the live count and the array's size, so with count 2
    // position 2 gives the empty view even when N is larger.
    return position >= 0 && position < count && position < static_cast<int>(N)
               ? items[static_cast<std::size_t>(position)]
               : std::string_view{};
}

std::string_view baudText(int count, int position) {
    return position >= 0 && position < count && position < BaudRateCount
               ? std::string_view(BaudRateTable[static_cast<std::size_t>(position)])
               : std::string_view{};
}

// The baud texts are copied into views so FindConfigItem can search only the first count of them;
// count must not exceed BaudRateCount.
int findBaud(int count, std::string_view value) {
    std::array<std::string_view, BaudRateCount> items{};
    for (int i = 0; i < BaudRateCount; ++i)
        items[static_cast<std::size_t>(i)] = BaudRateTable[static_cast<std::size_t>(i)];
    return FindConfigItem(std::span(items).first(static_cast<std::size_t>(count)), value);
}

struct Gates {
    int model;
    bool newGen;
    bool port2; // new models except TV7NQ
    bool tv7nq;
    bool servers;  // new models except TRNQW and TRNW: NTP, time zone, SMTP
    bool callback; // new models except TRNW: call-back server, IP mode, DNS
    bool httpPort; // every model except TRNQW and TRNW
};

// Gates are derived once from the model index and the generation flag, and both directions use
// them to decide which keys they touch; port2 and tv7nq never hold together.
Gates gatesOf(const PropertyState& state) {
    Gates g{};
    g.model = state.modelIndex();
    g.newGen = state.newGeneration();
    g.tv7nq = g.model == TV7NQ;
    g.port2 = g.newGen && !g.tv7nq;
    g.servers = g.newGen && g.model != TRNQW && g.model != TRNW;
    g.callback = g.newGen && g.model != TRNW;
    g.httpPort = g.model != TRNQW && g.model != TRNW;
    return g;
}

// A conversion failure of a strict key, with the platform's text.
struct StrictFailure {
    std::string message;
};

// Any value ConvertStrict rejects throws StrictFailure carrying the platform's message;
// ApplyConfigurationFile catches it and fails the whole load.
int32_t strict(const ConfigLines& lines, std::string_view key) {
    const std::string_view value = ConfigValue(lines, key);
    const std::optional<int32_t> number = ConvertStrict(value);
    if (!number)
        throw StrictFailure{NotAnIntegerMessage(value)};
    return *number;
}

// Unlike strict, an unconvertible value silently becomes fallback, so these keys never fail a
// load.
int32_t withDefault(const ConfigLines& lines, std::string_view key, int32_t fallback) {
    return ConvertDefault(ConfigValue(lines, key), fallback);
}

// A list position read as a number: a position outside the list is no selection.
int listPosition(int32_t value, int count) {
    // Example: listPosition(2, 2) gives -1, while listPosition(1, 2) gives 1.
    return value >= 0 && value < count ? value : -1;
}

// A value that does not name what the entry dialog takes: a table byte beyond 0..255 (an
// access-control size beyond 1..255), an address that is not a plain 32-bit number.
struct EntryRefusal {
    std::string message;
    BoxKind kind = BoxKind::Plain;
};

// Accepts low..255, so grant sizes (low 1) refuse 0 while port-map bytes accept it; a non-integer
// throws StrictFailure before this range check.
uint8_t entryByte(const ConfigLines& lines, std::string_view key, std::string_view message,
                  int32_t low = 0) {
    const int32_t value = strict(lines, key);
    if (value < low || value > 255)
        throw EntryRefusal{std::string(message)};
    return static_cast<uint8_t>(value);
}

// An empty value (or none) is 0.0.0.0; anything but decimal digits within 32 bits would give
// an address nobody wrote (the dotted form reads as its first number alone).
Ipv4Address entryAddress(const ConfigLines& lines, std::string_view key) {
    const std::string_view value = ConfigValue(lines, key);
    uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            throw EntryRefusal{std::string(kEntryAddressMessage)};
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > UINT32_MAX)
            throw EntryRefusal{std::string(kEntryAddressMessage)};
    }
    return TableAddressFromNumber(static_cast<uint32_t>(number));
}

// Builds the error text for a count or port outside 0..last, naming the key and the value read.
std::string outOfRange(std::string_view key, int32_t value, int last) {
    return std::string(key) + " " + std::to_string(value) + " is outside 0.." +
           std::to_string(last) + ": the file was not loaded";
}

} // namespace

ConfigLines BuildConfigurationFile(const PropertyState& state, const PropertyForm& form) {
    const Gates g = gatesOf(state);
    ConfigLines lines;
    const auto set = [&lines](std::string_view key, std::string_view value) {
        SetConfigValue(lines, key, value);
    };
    // Only entries the record holds are written, whatever the counts say.
    const int grants = std::clamp(state.grantCount, 0, GrantTableSize);
    const int portMaps = std::clamp(state.portMapCount, 0, PortMapTableSize);

    set("GIP_CNT", std::to_string(state.grantCount));
    set("PORT_MAP_CNT", std::to_string(state.portMapCount));
    set("MY_IP", form.ip);
    set("MY_NET_MASK", form.mask);
    set("MY_ROUTER", form.gateway);
    set("HOST_NAME", form.hostName);
    set("COMMENT", form.comment);
    set("REMOTE_CFG", flag(form.remoteConfig));
    // The counts above are written unclamped, so a file may state more entries than these loops
    // write; the reader refuses a grant count beyond the table but treats an oversized port-map
    // count as zero.
    for (int i = 0; i < grants; ++i) {
        const GrantEntry entry = state.record.grant(i);
        set(indexed("GIP_IP_N", i), std::to_string(TableAddressNumber(entry.baseIp)));
        set(indexed("GIP_SIZE_N", i), std::to_string(entry.groupSize));
    }
    for (int j = 0; j < portMaps; ++j) {
        const PortMapEntry entry = state.record.portMap(j);
        set(indexed("PM_ORG_ST_N", j), std::to_string(entry.localStation));
        set(indexed("PM_MAP_ST_N", j), std::to_string(entry.remoteStation));
        set(indexed("PM_SIZE_N", j), std::to_string(entry.groupSize));
        set(indexed("PM_MAP_IP_N", j), std::to_string(TableAddressNumber(entry.remoteIp)));
        set(indexed("PM_PORT_PORT_N", j),
            std::to_string(state.remotePorts[static_cast<std::size_t>(j)]));
    }
    set("GROUP_MODE", std::to_string(form.groupMode));
    if (g.port2)
        set("PORT24_MODE",
            itemText(Port2ModeItems, Port2ModeItemCount(state.modelCode, state.userClientsEnabled),
                     form.port2Mode));
    if (g.tv7nq) {
        set("PORT24_MODE", itemText(Port4ModeItems, 2, form.port4Mode));
        set("PORT4_BAUD", baudText(BaudListsOfFile(state).port4Baud, form.port4Baud));
    }
    if (g.servers) {
        set("NTP_NAME", form.ntpServer);
        // A list without a selection writes -1 as the item-index keys do: no zone has that
        // code, so the file reads back as no selection, not as the reader's default zone.
        const bool zone = form.zoneRow >= 0 && form.zoneRow < TimeZoneRowCount;
        set("TIME_ZONE", std::to_string(zone ? GetZoneCode(form.zoneRow) : -1));
        set("HALF_ZONE", flag(zone && IsFractionalZone(form.zoneRow)));
        set("SMTP_NAME", form.smtpServer);
        set("SMTP_PORT", form.smtpPort);
        set("NTP_ENABLE", flag(form.ntpEnabled));
        set("REMOTE_WEB_ACCESS", flag(form.remoteWebAccess));
    }
    if (g.callback) {
        set("SVC_NAME", form.callbackServer);
        set("SVC_PORT", form.callbackPort);
        set("IP_MODE", std::to_string(form.ipAssignMode));
        set("DNS_0", form.primaryDns);
        set("DNS_1", form.secondaryDns);
    }
    // For TRN, operation 0 is server and 1 is client, named by protocol; any other operation value
    // writes no PORT24_MODE here. For TVN, protocol 1 writes "Modbus Server" whatever the
    // operation.
    if (g.model == TRN) {
        if (form.operation == 0)
            set("PORT24_MODE", "Modbus Server");
        else if (form.operation == 1)
            set("PORT24_MODE", form.protocol == 1 ? "Modbus Client" : "Orvek Client");
    } else if (g.model == TVN) {
        set("PORT24_MODE", form.protocol == 1    ? "Modbus Server"
                           : form.operation == 1 ? "Orvek Client"
                                                 : "Orvek Server");
    }
    // Models other than TVN always write the fixed values 0, 30 and 115200, not their own
    // settings.
    const bool tvn = g.model == TVN;
    set("DELAY_TIME", tvn ? std::to_string(state.transactionDelay) : "0");
    set("MSG_TMO_TIME", tvn ? std::to_string(state.messageTimeout) : "30");
    set("BAUD", tvn ? baudText(BaudListsOfFile(state).baud, form.baud) : "115200");
    set("ORVEK_PORT", form.aliasPort);
    set("MODBUS_PORT", form.aliasModbusPort);
    if (g.httpPort)
        set("HTTP_PORT", g.newGen ? std::string_view(form.httpPort) : "80");
    if (g.servers) {
        set("SMTP_LOGIN_NAME", FixedFieldText(state.smtpLoginName));
        set("SMTP_LOGIN_PASSWORD", FixedFieldText(state.smtpPassword));
    }
    return lines;
}

ConfigApplyResult ApplyConfigurationFile(const ConfigLines& lines, PropertyState& state,
                                         PropertyForm& form) {
    ConfigApplyResult result;
    // All reading goes into these copies; the early returns below leave the caller's objects
    // unchanged.
    PropertyState s = state;
    PropertyForm f = form;
    const Gates g = gatesOf(s);
    try {
        // The counts; nothing beyond the record's tables is ever read.
        const int32_t grants = strict(lines, "GIP_CNT");
        // An out-of-range grant count is an error, while an oversized port-map count is taken as
        // zero further down; only a negative one is refused.
        if (grants < 0 || grants > GrantTableSize) {
            result.error = outOfRange("GIP_CNT", grants, GrantTableSize);
            return result;
        }
        s.grantCount = grants;
        int32_t portMaps = strict(lines, "PORT_MAP_CNT");
        if (portMaps < 0) {
            result.error = outOfRange("PORT_MAP_CNT", portMaps, PortMapTableSize);
            return result;
        }
        if (portMaps > PortMapTableSize)
            portMaps = 0;
        s.portMapCount = portMaps;

        // Texts as they stand; the fields' typing limits do not apply to them.
        f.ip = ConfigValue(lines, "MY_IP");
        f.mask = ConfigValue(lines, "MY_NET_MASK");
        f.gateway = ConfigValue(lines, "MY_ROUTER");
        f.hostName = ConfigValue(lines, "HOST_NAME");
        f.comment = ConfigValue(lines, "COMMENT");
        // REMOTE_CFG is strict, so a missing or non-numeric value fails the load.
        f.remoteConfig = strict(lines, "REMOTE_CFG") != 0;

        // Table bytes keep the low 8 bits of their numbers.
        for (int i = 0; i < s.grantCount; ++i) {
            // The entry starts from the record's current grant, so any field not set here keeps
            // its old value, while port-map entries start default-constructed.
            GrantEntry entry = s.record.grant(i);
            entry.baseIp = entryAddress(lines, indexed("GIP_IP_N", i));
            entry.groupSize = entryByte(lines, indexed("GIP_SIZE_N", i), kGrantSizeMessage, 1);
            entry.reserved = 0;
            s.record.setGrant(i, entry);
        }
        for (int j = 0; j < s.portMapCount; ++j) {
            PortMapEntry entry;
            entry.localStation = entryByte(lines, indexed("PM_ORG_ST_N", j), kLocalStationMessage);
            entry.remoteStation =
                entryByte(lines, indexed("PM_MAP_ST_N", j), kRemoteStationMessage);
            entry.groupSize = entryByte(lines, indexed("PM_SIZE_N", j), kPortMapSizeMessage);
            entry.remoteIp = entryAddress(lines, indexed("PM_MAP_IP_N", j));
            s.record.setPortMap(j, entry);
            // The record keeps a remote port in 16 bits: a larger one would reach the module
            // as another port, so such a file is refused rather than cut.
            const std::string portKey = indexed("PM_PORT_PORT_N", j);
            const int32_t remotePort = strict(lines, portKey);
            if (remotePort < 0 || remotePort > 65535) {
                result.error = outOfRange(portKey, remotePort, 65535);
                return result;
            }
            s.remotePorts[static_cast<std::size_t>(j)] = remotePort;
        }

        f.groupMode = listPosition(withDefault(lines, "GROUP_MODE", 0), 2);
        f.aliasPort = std::to_string(withDefault(lines, "ORVEK_PORT", 500));
        f.aliasModbusPort = std::to_string(withDefault(lines, "MODBUS_PORT", 502));
        f.httpPort = std::to_string(withDefault(lines, "HTTP_PORT", 80));
        // Both are read strictly for every model, so a bad value fails the load even though only
        // TVN stores them.
        const int32_t delay = strict(lines, "DELAY_TIME");
        const int32_t timeout = strict(lines, "MSG_TMO_TIME");
        if (g.model == TVN) {
            s.transactionDelay = delay;
            s.messageTimeout = timeout;
        }

        // The new models' port modes and servers.
        result.externalServersShown = false;
        if (g.newGen) {
            result.externalServersShown = g.model != TRNW;
            const std::string_view mode = ConfigValue(lines, "PORT24_MODE");
            if (g.port2) {
                const int count = Port2ModeItemCount(s.modelCode, s.userClientsEnabled);
                f.port2Mode = FindConfigItem(
                    std::span(Port2ModeItems).first(static_cast<std::size_t>(count)), mode);
                // Server modes take no port mappings, so the count drops to zero after the entries
                // were read; the mode also selects which port-map dialog the caller shows (1 or 2
                // for the client modes, 0 otherwise).
                if (f.port2Mode == ModbusServer || f.port2Mode == UserServer)
                    s.portMapCount = 0;
                result.portMapDialogMode = f.port2Mode == UserClient    ? 1
                                           : f.port2Mode == UserClients ? 2
                                                                        : 0;
            } else {
                // This branch is TV7NQ, the only new model without port 2; an unknown mode text
                // leaves the count as read.
                f.port4Mode = FindConfigItem(Port4ModeItems, mode);
                // Both port-4 modes are server modes.
                if (f.port4Mode >= 0)
                    s.portMapCount = 0;
                f.port4Baud =
                    findBaud(BaudListsOfFile(s).port4Baud, ConfigValue(lines, "PORT4_BAUD"));
                result.portMapDialogMode = 0;
            }
            if (g.servers) {
                f.ntpServer = ConfigValue(lines, "NTP_NAME");
                if (f.ntpServer.empty())
                    f.ntpServer = DefaultTimeServer;
                f.smtpServer = ConfigValue(lines, "SMTP_NAME");
                // TIME_ZONE defaults to 20 and HALF_ZONE to 0; a row outside the list becomes -1,
                // which matches the -1 that BuildConfigurationFile writes for no selection.
                const int row = GetZoneRow(withDefault(lines, "TIME_ZONE", 20),
                                           withDefault(lines, "HALF_ZONE", 0));
                f.zoneRow = row >= 0 && row < TimeZoneRowCount ? row : -1;
                f.smtpPort = std::to_string(withDefault(lines, "SMTP_PORT", 25));
                f.ntpEnabled = withDefault(lines, "NTP_ENABLE", 0) != 0;
                f.remoteWebAccess = withDefault(lines, "REMOTE_WEB_ACCESS", 1) != 0;
                // Each credential goes through its field check; a refusal throws with the check's
                // message and box kind, otherwise the text is stored in the fixed-size field.
                const auto credential = [&lines](std::string_view key, auto check,
                                                 std::span<std::uint8_t> field) {
                    const std::string_view value = ConfigValue(lines, key);
                    if (CheckResult refusal = check(value); !refusal.accepted)
                        throw EntryRefusal{std::move(refusal.message), refusal.kind};
                    StoreFixedFieldText(value, field);
                };
                credential("SMTP_LOGIN_NAME", CheckSmtpLoginName, s.smtpLoginName);
                credential("SMTP_LOGIN_PASSWORD", CheckSmtpPassword, s.smtpPassword);
            }
            if (g.callback) {
                f.callbackServer = ConfigValue(lines, "SVC_NAME");
                f.callbackPort = std::to_string(withDefault(lines, "SVC_PORT", 5700));
                f.ipAssignMode = listPosition(withDefault(lines, "IP_MODE", 0), 3);
                f.primaryDns = ConfigValue(lines, "DNS_0");
                f.secondaryDns = ConfigValue(lines, "DNS_1");
            }
        }

        // The old models' operation and protocol; letter case counts here.
        if (g.model == TRN || g.model == TVN) {
            const std::string_view mode = ConfigValue(lines, "PORT24_MODE");
            // Any text other than the two server names, an empty one included, is client
            // operation, and a client always ends with protocol 0.
            const bool server = mode == "Modbus Server" || mode == "Orvek Server";
            f.operation = server ? 0 : 1;
            f.protocol = mode == "Modbus Server" ? 1 : 0;
            if (server) {
                s.portMapCount = 0;
                if (g.model == TRN)
                    f.protocol = 2; // TRN serves both protocols in server mode
            } else {
                f.protocol = 0;
            }
        }

        // The baud is read for every model, against the lists the state's model and extension
        // allow.
        f.baud = findBaud(BaudListsOfFile(s).baud, ConfigValue(lines, "BAUD"));

        // The port-mapping entries as their dialog would take them, in the modes the file has
        // set.
        if (const std::optional<PropertyFault> fault = s.checkTableEntries(f)) {
            result.error = fault->check.message;
            result.errorKind = fault->check.kind;
            return result;
        }
    } catch (const StrictFailure& failure) {
        result.error = failure.message;
        return result;
    } catch (const EntryRefusal& refusal) {
        result.error = refusal.message;
        result.errorKind = refusal.kind;
        return result;
    }
    // Reached only when every key has converted and passed its checks; the caller's state and form
    // change together or not at all.
    state = s;
    form = f;
    return result;
}

// TV7NQ always uses the extended lists of version 90, whatever its record says.
BaudItemCounts BaudListsOfFile(const PropertyState& state) {
    if (state.modelIndex() == TV7NQ)
        return BaudItemsFor(true, 90);
    return BaudItemsFor(state.extended, state.extensionVersion);
}

// An index outside the preset table is ignored. Otherwise the preset marks the state as extended
// and sets the model code in both the state and the record.
void ApplyModelPreset(PropertyState& state, int presetIndex) {
    if (presetIndex < 0 || presetIndex >= ModelPresetCount)
        return;
    const ModelPreset& preset = ModelPresets[static_cast<std::size_t>(presetIndex)];
    state.modelCode = preset.modelCode;
    state.extensionVersion = preset.extensionVersion;
    state.extended = true;
    state.record.setModelCode(static_cast<uint8_t>(preset.modelCode));
    // The model index is taken after the new code is set; every model except TRN and TVN has its
    // SMTP credentials zeroed.
    const int m = state.modelIndex();
    if (m != TRN && m != TVN) {
        state.smtpLoginName.fill(0);
        state.smtpPassword.fill(0);
    }
}

} // namespace velna
