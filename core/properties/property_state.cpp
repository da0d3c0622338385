/*
 * Builds the properties dialog's working copy of one module table entry, edits it and writes it
 * back. LoadPropertyState reads the module record and the extended record into a PropertyState and
 * a PropertyForm, repairing a few extended bytes in the table as it goes. The table methods change
 * the entries inside `record` directly, while grantCount, portMapCount and remotePorts are kept
 * beside it; remotePorts runs parallel to the port-map slots. storeInto calls checkStorable first
 * and writes nothing on a fault. Only then does it write the extended record, the mode flags, the
 * counts (CollectGrantTable) and finally the whole module record.
 */
#include "core/properties/property_state.h"

#include "core/properties/password_check.h"
#include "core/properties/property_tables.h"
#include "core/records/model_code.h"
#include "core/records/module_table.h"
#include "core/records/number_text.h"
#include "core/records/text_helpers.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <vector>

namespace velna {

namespace {

// Shared by CheckPortText and CheckPortMapEntry, so both refuse an out-of-range port with the same
// text in a plain box.
constexpr std::string_view PortRangeError = "Port Number should < 65536";

// A size text's value: its leading decimal number, 0 when it has none.
int leadingNumber(std::string_view text) {
    // Digits are read up to the first non-digit: "12abc" gives 12, "abc" gives 0. The loop stops
    // once the value passes 100000, so a long run cannot overflow the int: "9999999" ends at
    // 999999.
    int value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            break;
        value = value * 10 + (ch - '0');
        if (value > 100000)
            break;
    }
    return value;
}

// Read leniently over `start`: a text that fails part-way keeps the bytes it did not reach.
Ipv4Address parseAddress(std::string_view text, Ipv4Address start = {}) {
    // ParseIpLenient works over `start`. A caller that passes the field's current address, as
    // storeInto does for ip, mask and gateway, keeps that address's bytes wherever the text is
    // unreadable.
    ParseIpLenient(text, start);
    return start;
}

// The port texts the store converts; they passed checkStorable.
std::uint16_t portValue(const std::string& text) {
    long long value = 0;
    // The parse result is ignored here: checkStorable has already accepted each text that
    // storeInto hands in, so the number converts and fits 16 bits.
    ParseWholeNumber(text, value);
    return static_cast<std::uint16_t>(value);
}

// What a module that answered in the basic layout shows in its extended-only fields: the
// dialog's own defaults, never bytes left in the table by another module.
ExtendedModuleRecord blankExtendedRecord() {
    ExtendedModuleRecord blank;
    blank.setAliasPort(ExtendedModuleRecord::DefaultRemotePort);
    blank.setAliasModbusPort(ExtendedModuleRecord::DefaultModbusPort);
    blank.setNtpEnabled(false);
    blank.setTimeZoneCode(20);
    return blank;
}

// Starts from the slot's old entry, so only the size and the address change and the slot's other
// bytes carry over. The address is read over the old one.
GrantEntry grantFromTexts(GrantEntry entry, std::string_view ipText, std::string_view sizeText) {
    entry.groupSize = static_cast<std::uint8_t>(leadingNumber(sizeText));
    entry.baseIp = parseAddress(ipText, entry.baseIp);
    return entry;
}

// Only the stations, the size and the remote address are set; the rest comes from `entry`, which
// is blank for addPortMap and the old entry for editPortMap. The address is read over no start
// address, so the old remote address does not survive an unreadable text.
PortMapEntry portMapFromValues(PortMapEntry entry, const PortMapValues& v) {
    entry.localStation = static_cast<std::uint8_t>(v.local);
    entry.remoteStation = static_cast<std::uint8_t>(v.remote);
    entry.groupSize = static_cast<std::uint8_t>(v.size);
    entry.remoteIp = parseAddress(v.remoteIp);
    return entry;
}

} // namespace

int PropertyState::modelIndex() const {
    return GetModelIndex(static_cast<ModelCode>(modelCode));
}

bool PropertyState::newGeneration() const {
    return IsNewGenerationModel(static_cast<ModelCode>(modelCode));
}

bool PropertyState::fullExtendedFields() const {
    const int m = modelIndex();
    return m == TRNQ || m == TVNQ || m == TV7NQ;
}

// `row` is the 1-based grid row, so row <= grantCount is a filled row. With grantCount 3, rows 1
// to 3 can be edited or deleted, and row 4, the empty row, cannot. Add stays enabled until
// GrantTableSize entries exist.
TableMenu PropertyState::grantMenu(int row) const {
    TableMenu menu;
    menu.del = menu.edit = row <= grantCount;
    menu.add = grantCount < GrantTableSize;
    return menu;
}

GrantRowTexts PropertyState::grantRow(int k) const {
    const GrantEntry entry = record.grant(k);
    return {FormatIp(entry.baseIp), std::to_string(entry.groupSize)};
}

// Writes into the first free slot. The record's grant count is not touched here; CollectGrantTable
// writes it at store time.
bool PropertyState::addGrant(std::string_view ipText, std::string_view sizeText) {
    if (grantCount < 0 || grantCount >= GrantTableSize)
        return false;
    // The slot's old entry is read first so its reserved byte stays.
    record.setGrant(grantCount, grantFromTexts(record.grant(grantCount), ipText, sizeText));
    ++grantCount;
    return true;
}

bool PropertyState::editGrant(int k, std::string_view ipText, std::string_view sizeText) {
    if (k < 0 || k >= grantCount)
        return false;
    record.setGrant(k, grantFromTexts(record.grant(k), ipText, sizeText));
    return true;
}

bool PropertyState::deleteGrant(int k) {
    if (k < 0 || k >= grantCount)
        return false;
    // The reserved byte of each place stays; the address and the size move up.
    for (int i = k; i + 1 < grantCount; ++i) {
        GrantEntry entry = record.grant(i);
        const GrantEntry next = record.grant(i + 1);
        entry.baseIp = next.baseIp;
        entry.groupSize = next.groupSize;
        record.setGrant(i, entry);
    }
    --grantCount;
    // Unlike addGrant, the shrunken count goes into the record at once.
    record.setGrantCount(static_cast<std::uint8_t>(grantCount));
    return true;
}

int PropertyState::portMapLimit(int port2Mode) {
    return port2Mode == UserClient ? 1 : PortMapTableSize;
}

TableMenu PropertyState::portMapMenu(int row, int port2Mode) const {
    TableMenu menu;
    // Clear needs only one entry, whatever the row or mode.
    menu.clear = portMapCount != 0;
    menu.del = menu.edit = row <= portMapCount;
    // In "User client" a single entry fills the table, so Add goes off as soon as there is one.
    menu.add = portMapCount < portMapLimit(port2Mode);
    return menu;
}

// The entry after the last one's group: a last entry at local station 5 with size 3 gives 8. An
// empty table gives 1, and a last local station of 0 counts as 1.
int PropertyState::nextLocalStation() const {
    if (portMapCount <= 0)
        return 1;
    const PortMapEntry last = record.portMap(portMapCount - 1);
    return (last.localStation == 0 ? 1 : last.localStation) + last.groupSize;
}

bool PropertyState::isLocalRangeFree(int first, int size, int skip) const {
    // Every slot is copied, used or not; portMapCount is passed along with them to
    // IsLocalRangeFree.
    std::array<StationRange, PortMapTableSize> ranges{};
    for (int i = 0; i < PortMapTableSize; ++i) {
        const PortMapEntry e = record.portMap(i);
        ranges[i] = {e.localStation, e.groupSize};
    }
    return IsLocalRangeFree(ranges, portMapCount, first, size, skip);
}

bool PropertyState::addPortMap(const PortMapValues& values, int port2Mode) {
    const int n = portMapCount;
    // Both the limit and the range are checked before anything is written, so a refusal leaves the
    // record, remotePorts and the count as they were.
    if (n < 0 || n >= portMapLimit(port2Mode) || !isLocalRangeFree(values.local, values.size, -1))
        return false;
    record.setPortMap(n, portMapFromValues(PortMapEntry{}, values));
    remotePorts[n] = values.port;
    // Only the working count moves; CollectGrantTable puts it into the record, and only in client
    // mode.
    portMapCount = n + 1;
    return true;
}

bool PropertyState::editPortMap(int j, const PortMapValues& values) {
    // The entry's own index is skipped, so an edit may keep or shift within its old range without
    // colliding with itself.
    if (j < 0 || j >= portMapCount || !isLocalRangeFree(values.local, values.size, j))
        return false;
    record.setPortMap(j, portMapFromValues(record.portMap(j), values));
    remotePorts[j] = values.port;
    return true;
}

bool PropertyState::deletePortMap(int j) {
    if (j < 0 || j >= portMapCount)
        return false;
    // Each entry moves together with its remote port, so the two arrays stay paired slot by slot.
    for (int k = j; k + 1 < portMapCount; ++k) {
        record.setPortMap(k, record.portMap(k + 1));
        remotePorts[k] = remotePorts[k + 1];
    }
    --portMapCount;
    record.setPortMapCount(static_cast<std::uint8_t>(portMapCount));
    return true;
}

PortMapValues PropertyState::portMapValues(int j) const {
    const PortMapEntry e = record.portMap(j);
    // The bounds check guards only the remotePorts index; outside it the port shown is 0.
    const int port = j >= 0 && j < PortMapTableSize ? remotePorts[j] : 0;
    return {e.localStation, e.remoteStation, e.groupSize, FormatIp(e.remoteIp), port};
}

PortMapCells PropertyState::portMapRow(int j, int groupMode, int port2Mode) const {
    const PortMapEntry e = record.portMap(j);
    const int port = j >= 0 && j < PortMapTableSize ? remotePorts[j] : 0;
    // The remote address is passed both formatted and as its last byte, together with both modes,
    // so FormatPortMapRow decides the cell texts.
    return FormatPortMapRow(e.localStation, e.remoteStation, e.groupSize, FormatIp(e.remoteIp),
                            e.remoteIp[3], port, groupMode, port2Mode);
}

CheckResult PropertyState::changePassword(std::string_view newText, std::string_view confirmText) {
    // Changes the password bytes inside the working record, not the `password` member, which keeps
    // the value the table held at load.
    return ChangePassword(newText, confirmText, record.passwordField());
}

CheckResult PropertyState::removePassword() {
    return RemovePassword(record.passwordField());
}

std::string PropertyState::passwordStatus() const {
    return PasswordStatusText(record.password());
}

void PropertyState::setAdvanceTiming(const AdvanceTiming& timing) {
    // Both the working ints and the record bytes are set; storeInto writes the record bytes again
    // from the ints, but only in server mode.
    transactionDelay = timing.transactionDelay;
    messageTimeout = timing.messageTimeout;
    record.setTransactionDelay(timing.transactionDelay);
    record.setMessageTimeout(timing.messageTimeout);
}

void PropertyState::setSmtpCredentials(std::span<const std::uint8_t, 50> loginName,
                                       std::span<const std::uint8_t, 20> passwordBytes) {
    std::copy(loginName.begin(), loginName.end(), smtpLoginName.begin());
    std::copy(passwordBytes.begin(), passwordBytes.end(), smtpPassword.begin());
    // The last byte is forced to zero so each array stays zero-terminated. A 50-byte name without
    // a zero of its own therefore loses its last byte.
    smtpLoginName.back() = 0;
    smtpPassword.back() = 0;
}

// The grid's entries are in the record already (each edit puts its entry there): what is
// left to collect are the counts.
void PropertyState::CollectGrantTable() {
    // The record's own flags decide. storeInto sets them from the form before it calls this, so
    // there the form's operation choice counts; in server mode the record's port-map count stays
    // as it was.
    if (record.isClientMode())
        record.setPortMapCount(static_cast<std::uint8_t>(portMapCount));
    // A count outside 0..GrantTableSize is clamped into that range before it is narrowed to one
    // byte.
    grantCount = std::clamp(grantCount, 0, GrantTableSize);
    record.setGrantCount(static_cast<std::uint8_t>(grantCount));
}

std::string OutsideCodePageMessage(std::string_view characterUtf8) {
    return QuotedCharacterMessage(
        characterUtf8,
        "' has no place in the module's character set (Windows-1252) and cannot be stored");
}

namespace {

CheckResult Refused(std::string message, BoxKind kind) {
    // returnFocus asks the dialog to put the focus back into the refused field.
    CheckResult refused{false, std::move(message), kind};
    refused.returnFocus = true;
    return refused;
}

// A number field's text as the store converts it: a whole number within 16 bits.
std::optional<CheckResult> CheckPortText(const std::string& text) {
    // The two refusals differ: "8O" does not parse and gets an error box, while "70000" parses but
    // is out of range and gets a plain box with PortRangeError.
    long long value = 0;
    if (!ParseWholeNumber(text, value))
        return Refused(NotAnIntegerMessage(text), BoxKind::Error);
    if (!IsPortInRange(value))
        return Refused(std::string(PortRangeError), BoxKind::Plain);
    return std::nullopt;
}

bool IsReservedRemotePort(int port) {
    return port == 111 || port == 9999 || port == 1024 || port == 1000;
}

// The port-mapping entry dialog's checks, in the order it runs them, over an entry as the
// store takes it. The stations and the group size count only where the port-2 mode shows them.
std::optional<CheckResult> CheckPortMapEntry(const PortMapEntry& e, int port, int groupMode,
                                             int port2Mode) {
    // The port-2 mode decides which fields count. "User client" checks no stations at all, and
    // "User clients" checks local and size but not remote. In any other mode, -1 included, all
    // three are checked.
    const bool stations = port2Mode != UserClient;
    const bool remoteStation = stations && port2Mode != UserClients;
    if (stations && (e.localStation < 1 || e.localStation > 254))
        return Refused(std::string(kLocalStationMessage), BoxKind::Plain);
    // There is no lower bound: 0 is a valid remote station, as kRemoteStationMessage says.
    if (remoteStation && e.remoteStation > 254)
        return Refused(std::string(kRemoteStationMessage), BoxKind::Plain);
    if (stations && (e.groupSize < 1 || e.groupSize > 254))
        return Refused(std::string(kPortMapSizeMessage), BoxKind::Plain);
    // These four ports are refused with their own message before the range check runs.
    if (IsReservedRemotePort(port))
        return Refused("Invalid port number !!", BoxKind::Box);
    if (!IsPortInRange(port))
        return Refused(std::string(PortRangeError), BoxKind::Plain);
    // Runs last, once each field is known to be in range. Where the remote station does not count,
    // 0 stands in for it.
    if (stations && !IsGroupRangeValid(e.localStation, remoteStation ? e.remoteStation : 0,
                                       e.groupSize, groupMode))
        return Refused("Group over-rang ! Local & Remote <= 254", BoxKind::Plain);
    return std::nullopt;
}

} // namespace

// Gathers the form's choices and the model's facts, then rebuilds from the record's current flags
// as the base.
std::uint8_t PropertyState::storedModeFlags(const PropertyForm& form) const {
    const int m = modelIndex();
    ModeChoices choices;
    choices.newGeneration = newGeneration();
    choices.tv7nq = m == TV7NQ;
    // Only the models with the time zone field take the zone from the dialog.
    choices.zoneFromDialog = fullExtendedFields();
    choices.port2Mode = form.port2Mode;
    choices.port4Mode = form.port4Mode;
    choices.groupMode = form.groupMode;
    // TRN shows no baud list: its baud bits go back as the module sent them (-1 keeps them).
    choices.baud = m == TRN ? -1 : form.baud;
    choices.operation = form.operation;
    choices.protocol = form.protocol;
    choices.zoneRow = form.zoneRow;
    choices.remoteConfig = form.remoteConfig;
    choices.remoteWebAccess = form.remoteWebAccess;
    return RebuildModeFlags(choices, record.modeFlags());
}

std::optional<PropertyFault> PropertyState::checkStorable(const PropertyForm& form,
                                                          const StoreConditions& conditions) const {
    using F = PropertyField;
    const bool newGen = newGeneration();
    const bool full = fullExtendedFields();
    const auto fault = [](F field, CheckResult check, int entry = -1) {
        return PropertyFault{field, std::move(check), entry};
    };
    const PropertyForm* loaded = conditions.loadedForm;
    // A text equal to the one shown at load counts as the module's own. Without a loaded form,
    // nothing does.
    const auto asLoaded = [loaded](const std::string PropertyForm::*text, const std::string& now) {
        return loaded != nullptr && loaded->*text == now;
    };
    const auto address = [&](F field, const std::string PropertyForm::*text,
                             AddressRule rule) -> std::optional<PropertyFault> {
        // A field still showing its loaded text is not checked, like a field the user never left.
        if (asLoaded(text, form.*text))
            return std::nullopt;
        CheckResult check = CheckAddressField(form.*text, rule);
        if (check.accepted)
            return std::nullopt;
        // The text stays for the user to mend; it is not the field's own refusal on leaving.
        check.restorePrevious = false;
        return fault(field, check);
    };
    const auto codePage = [&](F field) -> std::optional<PropertyFault> {
        // The form's text cannot show the fault, since it holds '?' in place of the character;
        // only the dialog's list of such fields does.
        for (const StoreConditions::OutsideCodePage& text : conditions.outsideCodePage)
            if (text.field == field)
                return fault(field,
                             Refused(OutsideCodePageMessage(text.character), BoxKind::Warning));
        return std::nullopt;
    };
    const auto port = [&](F field, const std::string& text) -> std::optional<PropertyFault> {
        if (std::optional<CheckResult> check = CheckPortText(text))
            return fault(field, *check);
        return std::nullopt;
    };
    // `own` passes a value still as the module holds it.
    const auto pair = [&](F field, CheckResult check,
                          bool own = false) -> std::optional<PropertyFault> {
        if (check.accepted || own)
            return std::nullopt;
        check.returnFocus = true;
        return fault(field, check);
    };
    // The flags come from the form, so a switch to client mode in the dialog already drops the
    // timing checks and adds the table checks.
    const std::uint8_t flags = storedModeFlags(form);
    const bool client = flags & ModeFlags::ClientMode;
    const bool extendedNewGen = extended && newGen;

    std::optional<PropertyFault> found;
    // Keeps only the first fault and returns true once one exists. Each || chain below therefore
    // stops at the first refusal, in the dialog's page order.
    const auto first = [&found](std::optional<PropertyFault> f) {
        if (!found)
            found = std::move(f);
        return found.has_value();
    };
    // "General".
    if (first(address(F::Ip, &PropertyForm::ip, AddressRule::Strict)) ||
        first(address(F::Mask, &PropertyForm::mask, AddressRule::Lenient)) ||
        first(address(F::Gateway, &PropertyForm::gateway, AddressRule::Strict)) ||
        first(codePage(F::HostName)) || first(codePage(F::Comment)))
        return found;
    // The timing bytes are stored only in server mode, so only there are they checked.
    if (!client) {
        // One byte each; where "Advance Setup.." edits them its ranges hold.
        const ByteRange timeoutRange =
            conditions.advanceSetupShown ? kMessageTimeoutRange : ByteRange{0, 255};
        const PropertyState* own = conditions.loadedState;
        // Each value goes with whether it is unchanged from the loaded state and with its range.
        // An unchanged value that is out of range passes.
        const std::array timing{
            std::tuple{transactionDelay,
                       own != nullptr && own->transactionDelay == transactionDelay,
                       kTransactionDelayRange},
            std::tuple{messageTimeout, own != nullptr && own->messageTimeout == messageTimeout,
                       timeoutRange}};
        for (const auto& [value, asModuleHolds, range] : timing)
            if (first(pair(F::Timing, CheckRange(std::to_string(value), range), asModuleHolds)))
                return found;
    }
    if (first(checkTableEntries(form, conditions.loadedState, conditions.loadedForm)))
        return found;
    // "Service Ports".
    if (extended) {
        // Each alias port must first convert on its own. Only then are the pair rules run, and a
        // port still as loaded skips them.
        if (first(port(F::AliasPort, form.aliasPort)) ||
            first(port(F::AliasModbusPort, form.aliasModbusPort)) ||
            first(pair(F::AliasPort, CheckOrvekPort(form.aliasPort, form.aliasModbusPort),
                       asLoaded(&PropertyForm::aliasPort, form.aliasPort))) ||
            first(pair(F::AliasModbusPort, CheckModbusPort(form.aliasPort, form.aliasModbusPort),
                       asLoaded(&PropertyForm::aliasModbusPort, form.aliasModbusPort))))
            return found;
        if (full && first(port(F::HttpPort, form.httpPort)))
            return found;
    }
    // "External Servers".
    if (extendedNewGen) {
        // The external servers exist only in the extended layout of the new generation, and NTP
        // and SMTP only on the three full models.
        if ((full && first(codePage(F::NtpServer))) || first(codePage(F::CallbackServer)) ||
            first(port(F::CallbackPort, form.callbackPort)) ||
            (full && (first(codePage(F::SmtpServer)) || first(port(F::SmtpPort, form.smtpPort)))) ||
            first(address(F::PrimaryDns, &PropertyForm::primaryDns, AddressRule::Strict)) ||
            first(address(F::SecondaryDns, &PropertyForm::secondaryDns, AddressRule::Strict)))
            return found;
    }
    return std::nullopt;
}

std::optional<PropertyFault>
PropertyState::checkTableEntries(const PropertyForm& form, const PropertyState* loaded,
                                 const PropertyForm* loadedForm) const {
    // "Port Mapping", in client mode.
    if (!(storedModeFlags(form) & ModeFlags::ClientMode))
        return std::nullopt;
    const int m = modelIndex();
    // -1 where the port-2 list does not apply. -1 is neither "User client" nor "User clients", so
    // all stations are checked.
    const auto port2Of = [&](const PropertyForm& f) {
        return newGeneration() && m != TV7NQ ? f.port2Mode : -1;
    };
    const int mode = port2Of(form);
    // A group mode of -1 (no selection) is checked as 0.
    const int group = std::max(0, form.groupMode);
    // The modes decide which stations an entry uses and how far its group reaches: an entry
    // the module holds is its own only while they stay as the module had them.
    const bool sameModes = loaded != nullptr && loadedForm != nullptr &&
                           port2Of(*loadedForm) == mode &&
                           std::max(0, loadedForm->groupMode) == group;
    for (int j = 0; j < std::clamp(portMapCount, 0, PortMapTableSize); ++j) {
        const PortMapEntry e = record.portMap(j);
        // Entry and port are both unchanged, so the entry is the module's own and skipped.
        if (sameModes && j < loaded->portMapCount && loaded->record.portMap(j) == e &&
            loaded->remotePorts[j] == remotePorts[j])
            continue;
        std::optional<CheckResult> check = CheckPortMapEntry(e, remotePorts[j], group, mode);
        // The duplicate check runs only after the entry's own checks pass, and never in "User
        // client", which shows no stations.
        if (!check && mode != UserClient && !isLocalRangeFree(e.localStation, e.groupSize, j))
            check = Refused("Local station duplicate", BoxKind::Plain);
        if (check)
            return PropertyFault{PropertyField::PortMapEntry, *check, j};
    }
    return std::nullopt;
}

std::optional<PropertyFault> PropertyState::storeInto(ModuleTable& table, int index,
                                                      const PropertyForm& form,
                                                      const StoreConditions& conditions) {
    // An index outside the table writes nothing and also reports no fault.
    if (index < 0 || index >= table.moduleCount)
        return std::nullopt;
    // Every check runs before the first write, so a refused store leaves both records in the table
    // untouched.
    if (std::optional<PropertyFault> fault = checkStorable(form, conditions))
        return fault;
    const int m = modelIndex();
    const bool newGen = newGeneration();
    const bool full = fullExtendedFields();
    // A reference into the table: the writes below change the stored extended record directly.
    ExtendedModuleRecord& E = table.extendedRecords[index];

    // The extended record, for the fields each model's pages show.
    if (table.isExtended[index] == 1) {
        E.setAliasPort(portValue(form.aliasPort));
        E.setAliasModbusPort(portValue(form.aliasModbusPort));
        if (newGen) {
            if (full)
                E.setHttpPort(portValue(form.httpPort));
            E.setCallbackPort(portValue(form.callbackPort));
            if (full) {
                E.setSmtpPort(portValue(form.smtpPort));
                E.setSmtpLoginName(FixedFieldText(smtpLoginName));
                E.setSmtpPassword(FixedFieldText(smtpPassword));
                // The credentials go into both records.
                record.setSmtpLoginName(FixedFieldText(smtpLoginName));
                record.setSmtpPassword(FixedFieldText(smtpPassword));
            }
            E.setCallbackServer(form.callbackServer);
            if (full) {
                E.setSmtpServer(form.smtpServer);
                E.setNtpEnabled(form.ntpEnabled);
                // A zone row outside the table, such as -1 from an unknown code at load, leaves
                // the stored code as it was.
                if (form.zoneRow >= 0 && form.zoneRow < TimeZoneRowCount)
                    E.setTimeZoneCode(static_cast<std::uint8_t>(GetZoneCode(form.zoneRow)));
                E.setNtpServer(form.ntpServer);
            }
            E.setPrimaryDns(parseAddress(form.primaryDns));
            E.setSecondaryDns(parseAddress(form.secondaryDns));
            // -1 (no selection) keeps the stored mode.
            if (form.ipAssignMode >= 0)
                E.setIpAssignMode(static_cast<std::uint8_t>(form.ipAssignMode));
            if (m == TV7NQ && form.port4Baud >= 0)
                E.setPort4BaudIndex(static_cast<std::uint8_t>(form.port4Baud));
        }
    }

    // Addresses and texts.
    record.setIpAddress(parseAddress(form.ip, record.ipAddress()));
    record.setSubnetMask(parseAddress(form.mask, record.subnetMask()));
    record.setGateway(parseAddress(form.gateway, record.gateway()));
    record.setHostName(form.hostName);
    record.setComment(form.comment);

    // The mode flags, rebuilt from the choices.
    record.setModeFlags(storedModeFlags(form));

    // The tables' counts and the timing of server mode.
    CollectGrantTable();
    const bool client = record.isClientMode();
    if (!client) {
        // Only the low byte fits the record; checkStorable has already held the values to their
        // ranges.
        record.setTransactionDelay(static_cast<std::uint8_t>(transactionDelay & 0xFF));
        record.setMessageTimeout(static_cast<std::uint8_t>(messageTimeout & 0xFF));
    }

    // The MAC is the module's, never the dialog's: one it took while the dialog was open stays.
    record.setMacAddress(table.moduleRecords[index].macAddress());
    // From here the table entry equals the working record.
    table.moduleRecords[index] = record;
    // Kept for every module, also one that answered in the basic layout, whose E is not sent.
    if (client)
        for (int i = 0; i < portMapCount; ++i)
            E.setRemotePort(i, static_cast<std::uint16_t>(remotePorts[i]));
    return std::nullopt;
}

BaudItemCounts BaudItemsFor(bool extended, int extensionVersion) {
    if (!extended)
        return {3, 3};
    if (extensionVersion < ExtendedModuleRecord::FastSerialFirstVersion)
        return {6, 5};
    return {5, 7};
}

int Port2ModeItemCount(int modelCode, bool userClientsEnabled) {
    const auto code = static_cast<ModelCode>(modelCode);
    const int m = GetModelIndex(code);
    // TRNW offers 2 items and the older generation 3. The new generation offers 5, or 6 with "User
    // clients", the last item.
    if (m == TRNW)
        return 2;
    if (!IsNewGenerationModel(code))
        return 3;
    return userClientsEnabled ? 6 : 5;
}

std::optional<LoadedProperty> LoadPropertyState(ModuleTable& table, int index,
                                                bool userClientsEnabled) {
    if (index < 0 || index >= table.moduleCount)
        return std::nullopt;
    LoadedProperty loaded;
    PropertyState& s = loaded.state;
    PropertyForm& f = loaded.form;
    const bool extended = table.isExtended[index] == 1;
    // A module in the basic layout reads the blank record, so its repairs below are discarded and
    // never touch the table.
    ExtendedModuleRecord blank = blankExtendedRecord();
    ExtendedModuleRecord& E = extended ? table.extendedRecords[index] : blank;
    const ModuleRecord& record = table.moduleRecords[index];
    const std::uint8_t F = record.modeFlags();
    const bool client = F & ModeFlags::ClientMode;

    s.userClientsEnabled = userClientsEnabled;
    s.extended = extended;
    // 0 also keeps any version threshold below from applying to a basic-layout module.
    s.extensionVersion = extended ? table.extensionVersions[index] : 0;
    f.aliasPort = std::to_string(E.aliasPort());
    f.aliasModbusPort = std::to_string(E.aliasModbusPort());

    // A grant count above the table's 10 entries is read as 10.
    s.record = record;
    s.grantCount = record.grantEntriesInUse();
    // Slots beyond the loaded entries, and every slot in server mode, start at the default remote
    // port.
    s.remotePorts.fill(ExtendedModuleRecord::DefaultRemotePort);
    if (client) {
        s.portMapCount = record.portMapCount();
        // Client mode starts the timing at 0 and 30 rather than reading the record's bytes.
        s.transactionDelay = 0;
        s.messageTimeout = 30;
        for (int i = 0; i < s.portMapCount; ++i)
            s.remotePorts[i] = s.extensionVersion >= ExtendedModuleRecord::RemotePortsFirstVersion
                                   ? E.remotePort(i)
                                   : ExtendedModuleRecord::DefaultRemotePort;
    } else {
        // Server mode loads no port-map entries, whatever the record's count says.
        s.portMapCount = 0;
        s.transactionDelay = record.transactionDelay();
        s.messageTimeout = record.messageTimeout();
    }
    s.modelCode = record.modelCode();
    s.mac = record.macAddress();
    s.password = record.password();
    const int m = s.modelIndex();
    // An unknown model returns at once with validModel false. Only the counts, ports, timing,
    // model, MAC and password are filled; the form keeps its defaults apart from the alias ports.
    if (m < 0) {
        loaded.validModel = false;
        return loaded;
    }
    const bool newGen = s.newGeneration();
    const bool full = s.fullExtendedFields();

    f.ip = FormatIp(record.ipAddress());
    f.mask = FormatIp(record.subnetMask());
    f.gateway = FormatIp(record.gateway());
    f.hostName = std::string(record.hostName());
    f.comment = std::string(record.comment());
    f.hardwareId = m == TRNW ? std::string(E.hardwareId()) : std::string();
    f.remoteConfig = F & ModeFlags::RemoteConfig;
    f.remoteWebAccess = F & ModeFlags::RemoteWeb;
    f.operation = client ? 1 : 0;
    const BaudItemCounts bauds = BaudItemsFor(extended, s.extensionVersion);
    const int baud = F & ModeFlags::BaudIndexMask;
    // A baud index beyond the list selects item 0, but a port-4 baud beyond its list selects
    // nothing (-1).
    f.baud = baud < bauds.baud ? baud : 0;
    if (m == TV7NQ) {
        const int port4Baud = E.port4BaudIndex();
        f.port4Baud = port4Baud < bauds.port4Baud ? port4Baud : -1;
    }

    // Values of the extended record; the few repairs go into the kept record at once.
    StoreFixedFieldText(E.smtpLoginName(), s.smtpLoginName);
    StoreFixedFieldText(E.smtpPassword(), s.smtpPassword);
    if (full) {
        // Zero bytes at these fixed offsets end the server names within their fields.
        E.bytes[ExtendedModuleRecord::OffSmtpServer + 39] = 0;
        E.bytes[ExtendedModuleRecord::OffNtpServer + 38] = 0;
    }
    f.httpPort = std::to_string(E.httpPort());
    f.smtpPort = std::to_string(E.smtpPort());
    f.smtpServer = std::string(E.smtpServer());
    f.ntpServer = std::string(E.ntpServer());
    const int row = GetZoneRow(E.timeZoneCode(), F & ModeFlags::HalfHourZone);
    // A code that maps outside the zone table gives no selection, and storeInto then keeps the
    // code.
    f.zoneRow = row >= 0 && row < TimeZoneRowCount ? row : -1;
    f.ntpEnabled = E.ntpEnabled();
    if (newGen) {
        // A mode above 2 is reset in the record itself before it is shown.
        if (E.bytes[ExtendedModuleRecord::OffIpAssignMode] > 2)
            E.setIpAssignMode(0);
        f.ipAssignMode = E.ipAssignMode();
        E.bytes[ExtendedModuleRecord::OffCallbackServer + 39] = 0;
    } else {
        f.ipAssignMode = 0;
    }
    f.callbackPort = std::to_string(E.callbackPort());
    f.callbackServer = std::string(E.callbackServer());
    f.primaryDns = FormatIp(E.primaryDns());
    f.secondaryDns = FormatIp(E.secondaryDns());

    // Protocol and port mode.
    f.protocol = 0;
    if (m == LKRGN) {
        // LKRGN offers Modbus in client mode too, and the byte it writes for that choice has to
        // load back as it: else the next OK switches the module to the maker's protocol.
        f.protocol = (F & ModeFlags::Modbus) ? 1 : 0;
    } else if (m == TVN) {
        // TVN shows Modbus only in server mode; in client mode the Modbus flag loads as item 0.
        f.protocol = (F & ModeFlags::Modbus) && !client ? 1 : 0;
    } else if (m == TRN) {
        // TRN has no Modbus choice: client shows item 0 and server the combined item 2.
        f.protocol = client ? 0 : 2;
    } else if (m == TV7NQ) {
        // TV7NQ uses the port-4 list; its port2Mode stays -1.
        f.port4Mode = Port4ModePosition(F);
    } else {
        const int position = Port2ModePosition(F);
        // A flag position beyond the items this model offers selects nothing.
        f.port2Mode =
            position < Port2ModeItemCount(s.modelCode, userClientsEnabled) ? position : -1;
    }
    // A model without group mode always loads 0, whatever its flag says.
    f.groupMode =
        SupportsGroupMode(static_cast<ModelCode>(s.modelCode)) && (F & ModeFlags::GroupByIp) ? 1
                                                                                             : 0;
    return loaded;
}

} // namespace velna
