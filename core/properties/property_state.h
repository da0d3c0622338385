#pragma once

// The properties dialog's working copy of one module, as a value: what loading a module table
// entry gives, what the pages edit (the access-control and port-mapping tables, the password,
// the advanced timing, the SMTP credentials) and what storing writes back. The dialog's
// controls hold texts and choices; PropertyForm carries them as plain values, so that load,
// show, read back and store work without any window.

#include "core/properties/field_checks.h"
#include "core/properties/property_tables.h"
#include "core/records/module_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velna {

struct ModuleTable;
struct PropertyState;

// The fields the store takes, to tell the dialog which one a refusal is about.
enum class PropertyField {
    Ip,
    Mask,
    Gateway,
    HostName,
    Comment,
    Timing, // the advanced setup's values; mended through "Advance Setup.."
    PortMapEntry,
    AliasPort,
    AliasModbusPort,
    HttpPort,
    NtpServer,
    CallbackServer,
    CallbackPort,
    SmtpServer,
    SmtpPort,
    PrimaryDns,
    SecondaryDns,
};

// What the dialog's controls show and the store reads: texts as their edits hold them and
// list positions (-1: no selection).
struct PropertyForm {
    // "General".
    std::string ip, mask, gateway, hostName, comment, hardwareId;
    bool remoteConfig = false;    // cb_remote
    bool remoteWebAccess = false; // cbRemoteWebAccess
    int ipAssignMode = -1;        // cbIpAssignMode
    int operation = -1;           // cb_op: 0 "Server", 1 "Client"
    int protocol = -1;            // cb_protocol: 0 "Orvek", 1 "Modbus", 2 the combined item
    int baud = -1;                // cb_baud, into BaudRateTable
    int port2Mode = -1;           // cbPort2Mode (Port2Mode)
    int port4Mode = -1;           // cbPort4Mode: 0 "Orvek Server", 1 "Modbus Server"
    int port4Baud = -1;           // cbPort4Baud, into BaudRateTable
    // "Service Ports".
    std::string aliasPort, aliasModbusPort, httpPort;
    // "External Servers".
    std::string ntpServer, callbackServer, callbackPort, smtpServer, smtpPort;
    std::string primaryDns, secondaryDns;
    bool ntpEnabled = false;
    int zoneRow = -1; // cbTimeZone, into TimeZoneTable
    // "Port Mapping".
    int groupMode = -1; // cbGroupMode: 0 consecutive stations, 1 consecutive addresses

    bool operator==(const PropertyForm&) const = default;
};

// What the dialog knows beside the form's values when it checks them for the store.
struct StoreConditions {
    // The timing is mended through "Advance Setup..", whose ranges apply; otherwise it need
    // only fit its byte.
    bool advanceSetupShown = false;
    // The text fields whose text holds a character the records' code page has no byte for
    // (the form holds '?' in its place), with the first such character, UTF-8.
    struct OutsideCodePage {
        PropertyField field;
        std::string character;
    };
    std::vector<OutsideCodePage> outsideCodePage;
    // What the module itself held, as its load showed it. A value still as the module holds
    // it is the module's, not an entry: like a field never left, it is not checked against
    // the rules for entries (it converts and fits its field all the same). Without it every
    // value is checked.
    const PropertyState* loadedState = nullptr;
    const PropertyForm* loadedForm = nullptr;
};

// A field the store refuses: the message to show and the field to put the focus into.
struct PropertyFault {
    PropertyField field;
    CheckResult check;
    int entry = -1; // the port-mapping entry, for PropertyField::PortMapEntry
};

// What the entry dialogs of the two tables refuse.
inline constexpr std::string_view kEntryAddressMessage = "IP error: Usage: X.X.X.X , X=0~255";
inline constexpr std::string_view kGrantSizeMessage = "Valid size: 1~255";
inline constexpr std::string_view kLocalStationMessage = "Valid Range: 1~254";
inline constexpr std::string_view kRemoteStationMessage = "Valid Range: 0~254";
inline constexpr std::string_view kPortMapSizeMessage = "Valid size: 1~254";

// What the records cannot hold: a character without a byte in their code page.
std::string OutsideCodePageMessage(std::string_view characterUtf8);

// The texts of one port-mapping entry as its entry dialog hands them over (its own checks have
// passed, so the numbers convert).
struct PortMapValues {
    int local = 0;
    int remote = 0;
    int size = 0;
    std::string remoteIp;
    int port = ExtendedModuleRecord::DefaultRemotePort;
};

// Which items of a table's popup menu are enabled.
struct TableMenu {
    bool add = false, del = false, edit = false, clear = false;
    bool operator==(const TableMenu&) const = default;
};

// The cell texts of one access-control row.
struct GrantRowTexts {
    std::string address, size;
};

struct PropertyState {
    ModuleRecord record; // working copy of the module's record
    int modelCode = 0;
    int extensionVersion = 0; // 0 for a module that answered in the basic layout
    bool extended = false;    // the module answered in the extended layout
    int grantCount = 0;       // 0..10
    int portMapCount = 0;     // 0..18
    std::array<int, PortMapTableSize> remotePorts{};
    int transactionDelay = 0; // server mode, units of 10 ms
    int messageTimeout = 0;
    std::array<std::uint8_t, 50> smtpLoginName{}; // zero-terminated, at most 49 characters
    std::array<std::uint8_t, 20> smtpPassword{};  // zero-terminated, at most 19 characters
    MacAddress mac{};
    PasswordBytes password{};        // as the module table holds it
    bool userClientsEnabled = false; // the port-2 mode "User clients" is offered

    int modelIndex() const; // GetModelIndex of the model code
    bool newGeneration() const;
    // TRNQ, TVNQ and TV7NQ: the models with HTTP, NTP, SMTP and the time zone.
    bool fullExtendedFields() const;

    // "Access Control". Entry k is row k + 1 of the grid.
    TableMenu grantMenu(int row) const;
    GrantRowTexts grantRow(int k) const;
    // Adds an entry from the entry dialog's texts (size: its leading number as one byte;
    // address: read leniently); false when the table is full.
    bool addGrant(std::string_view ipText, std::string_view sizeText);
    bool editGrant(int k, std::string_view ipText, std::string_view sizeText);
    // Later entries move up by one.
    bool deleteGrant(int k);
    // The store's step for both tables: the access-control count and, in client mode by the
    // record's mode flags, the port-mapping count go into the record.
    void CollectGrantTable();

    // "Port Mapping". A single entry in the port-2 mode "User client", else up to 18.
    static int portMapLimit(int port2Mode);
    TableMenu portMapMenu(int row, int port2Mode) const;
    // The first local station that "Add" offers: behind the last entry.
    int nextLocalStation() const;
    // True when first .. first + size - 1 meets no entry but `skip` (-1: none).
    bool isLocalRangeFree(int first, int size, int skip) const;
    // False, and nothing added, when the table is full or the local range is taken.
    bool addPortMap(const PortMapValues& values, int port2Mode);
    bool editPortMap(int j, const PortMapValues& values);
    // Later entries move up by one, each with its remote port.
    bool deletePortMap(int j);
    void clearPortMap() { portMapCount = 0; }
    PortMapValues portMapValues(int j) const;
    PortMapCells portMapRow(int j, int groupMode, int port2Mode) const;

    // "Password".
    CheckResult changePassword(std::string_view newText, std::string_view confirmText);
    CheckResult removePassword();
    std::string passwordStatus() const;

    // "Advance Setup.." on OK: the working values and the two record bytes.
    void setAdvanceTiming(const AdvanceTiming& timing);
    // "Authen. .." on OK.
    void setSmtpCredentials(std::span<const std::uint8_t, 50> loginName,
                            std::span<const std::uint8_t, 20> password);

    // The first field the store would refuse, page by page in the dialog's order: every check
    // that leaving a field (or confirming one of the entry dialogs) runs, over every value the
    // store takes, whichever way the value arrived (typed, pasted, read from a file, sent by the
    // module).
    std::optional<PropertyFault> checkStorable(const PropertyForm& form,
                                               const StoreConditions& conditions = {}) const;
    // The first port-mapping entry that its entry dialog would refuse, in client mode, with
    // the group and port-2 modes `form` shows. An entry still as `loaded` holds it, shown in
    // the same modes, is the module's own and passes; without `loaded` every entry is checked.
    std::optional<PropertyFault> checkTableEntries(const PropertyForm& form,
                                                   const PropertyState* loaded = nullptr,
                                                   const PropertyForm* loadedForm = nullptr) const;
    // The mode flags the store writes for the choices.
    std::uint8_t storedModeFlags(const PropertyForm& form) const;
    // Writes the working copy and the form into table entry `index`, both records. Every
    // field is checked first; on a fault nothing at all is written.
    std::optional<PropertyFault> storeInto(ModuleTable& table, int index, const PropertyForm& form,
                                           const StoreConditions& conditions = {});

    bool operator==(const PropertyState&) const = default;
};

// What loading a table entry gives: the working copy and the controls' values.
struct LoadedProperty {
    PropertyState state;
    PropertyForm form;
    // False for a model code of 110 or more ("Invalid module detected."): not to be shown.
    bool validModel = true;
};

// Loads table entry `index` (0-based); nothing for an index outside the table. The few
// repairs of the kept extended record (zero bytes behind the server names, an IP assign mode
// above 2) go into the table at once, whatever becomes of the edit.
std::optional<LoadedProperty> LoadPropertyState(ModuleTable& table, int index,
                                                bool userClientsEnabled);

// How many items the baud lists hold for a module (cb_baud, cbPort4Baud).
struct BaudItemCounts {
    int baud = 0;
    int port4Baud = 0;
};
BaudItemCounts BaudItemsFor(bool extended, int extensionVersion);

// How many items of "Orvek Client", "Modbus Server", "Modbus Client", "User Server",
// "User client", "User clients" the port-2 list offers for a model.
int Port2ModeItemCount(int modelCode, bool userClientsEnabled);

} // namespace velna
