/*
 * Reads and writes the 538-byte module record at fixed offsets and converts between its basic and
 * extended layouts. Helpers in the anonymous namespace handle byte arrays, zero-terminated
 * fixed-width texts, big-endian 16-bit values and the two entry tables. RecordFields<L> applies
 * them at the offsets of layout table L. Table accessors check the entry index first, and some
 * extended getters replace a stored 0 or out-of-range value with a default. The conversions copy
 * the shared fields block by block, plus either the port-map section or the server timing bytes,
 * depending on the client-mode bit.
 */
#include "core/records/module_record.h"

#include <algorithm>
#include <cstring>

namespace velna {

namespace {

// Field widths that are not implied by the next offset.
constexpr std::size_t HostNameWidth = 12, CommentWidth = 22, SmtpLoginNameWidth = 50,
                      SmtpPasswordWidth = 20, HardwareIdWidth = 33, NtpServerWidth = 39,
                      ServerNameWidth = 40;

template <std::size_t N> std::array<uint8_t, N> ReadBytes(const RecordBytes& b, std::size_t off) {
    std::array<uint8_t, N> out;
    std::copy_n(b.begin() + off, N, out.begin());
    return out;
}

// N is the span's static extent, so the caller's type fixes how many bytes are written, for
// example 6 for a MAC address.
template <std::size_t N>
void WriteBytes(RecordBytes& b, std::size_t off, std::span<const uint8_t, N> in) {
    std::copy_n(in.begin(), N, b.begin() + off);
}

// A text ends at its first zero byte and never beyond its field.
std::string_view ReadText(const RecordBytes& b, std::size_t off, std::size_t width) {
    const char* start = reinterpret_cast<const char*>(b.data() + off);
    // memchr looks at no more than width bytes, so a field with no zero byte is returned whole: a
    // 12-byte host name field full of letters reads as 12 characters. The view points into the
    // record's own bytes.
    const auto* zero = static_cast<const char*>(std::memchr(start, 0, width));
    return {start, zero ? static_cast<std::size_t>(zero - start) : width};
}

// Stores at most width - 1 characters so that the text always keeps its terminator; the rest
// of the field is cleared.
void WriteText(RecordBytes& b, std::size_t off, std::size_t width, std::string_view text) {
    // Clearing the whole field before copying leaves no tail of an older, longer text. Writing
    // "ab" into the 12-byte host name stores a, b and ten zeros; a 15-character text keeps only
    // its first 11.
    const std::size_t n = std::min(text.size(), width - 1);
    std::fill_n(b.begin() + off, width, uint8_t{0});
    std::memcpy(b.data() + off, text.data(), n);
}

// The first byte is the high one: 0x13 then 0x88 reads as 5000.
uint16_t ReadBe16(const RecordBytes& b, std::size_t off) {
    return static_cast<uint16_t>((b[off] << 8) | b[off + 1]);
}

void WriteBe16(RecordBytes& b, std::size_t off, uint16_t value) {
    b[off] = static_cast<uint8_t>(value >> 8);
    b[off + 1] = static_cast<uint8_t>(value & 0xFF);
}

bool GrantIndexOk(int k) {
    return k >= 0 && k < GrantTableSize;
}
bool PortMapIndexOk(int k) {
    return k >= 0 && k < PortMapTableSize;
}

// Entry k starts at table + 6 * k. In the basic layout the table at 62 holds ten entries up to
// byte 121, just before the model code at 122. An index outside 0..9 returns a zeroed entry.
GrantEntry ReadGrant(const RecordBytes& b, std::size_t table, int k) {
    if (!GrantIndexOk(k))
        return {};
    return GrantEntry::FromBytes(std::span<const uint8_t, GrantEntry::Size>(
        b.data() + table + GrantEntry::Size * k, GrantEntry::Size));
}

void WriteGrant(RecordBytes& b, std::size_t table, int k, const GrantEntry& e) {
    if (GrantIndexOk(k))
        e.ToBytes(std::span<uint8_t, GrantEntry::Size>(b.data() + table + GrantEntry::Size * k,
                                                       GrantEntry::Size));
}

// Entries are 7 bytes each. The basic table at 124 ends at byte 249, the last byte an older module
// exchanges; the extended table at 184 ends at 309, right before the remote ports at 310.
PortMapEntry ReadPortMap(const RecordBytes& b, std::size_t table, int k) {
    if (!PortMapIndexOk(k))
        return {};
    return PortMapEntry::FromBytes(std::span<const uint8_t, PortMapEntry::Size>(
        b.data() + table + PortMapEntry::Size * k, PortMapEntry::Size));
}

void WritePortMap(RecordBytes& b, std::size_t table, int k, const PortMapEntry& e) {
    if (PortMapIndexOk(k))
        e.ToBytes(std::span<uint8_t, PortMapEntry::Size>(b.data() + table + PortMapEntry::Size * k,
                                                         PortMapEntry::Size));
}

void CopyRange(const RecordBytes& from, std::size_t fromOff, RecordBytes& to, std::size_t toOff,
               std::size_t n) {
    std::copy_n(from.begin() + fromOff, n, to.begin() + toOff);
}

} // namespace

// Bytes 0..3 hold the base address, 4 is reserved and 5 is the group size. ToBytes writes the same
// order, so a read followed by a write keeps all six bytes.
GrantEntry GrantEntry::FromBytes(std::span<const uint8_t, Size> b) {
    GrantEntry e;
    std::copy_n(b.begin(), 4, e.baseIp.begin());
    e.reserved = b[4];
    e.groupSize = b[5];
    return e;
}

void GrantEntry::ToBytes(std::span<uint8_t, Size> b) const {
    std::copy(baseIp.begin(), baseIp.end(), b.begin());
    b[4] = reserved;
    b[5] = groupSize;
}

// Bytes 0 to 2 are the local station, remote station and group size; bytes 3..6 are the remote
// address, the same order ToBytes writes.
PortMapEntry PortMapEntry::FromBytes(std::span<const uint8_t, Size> b) {
    PortMapEntry e;
    e.localStation = b[0];
    e.remoteStation = b[1];
    e.groupSize = b[2];
    std::copy_n(b.begin() + 3, 4, e.remoteIp.begin());
    return e;
}

void PortMapEntry::ToBytes(std::span<uint8_t, Size> b) const {
    b[0] = localStation;
    b[1] = remoteStation;
    b[2] = groupSize;
    std::copy(remoteIp.begin(), remoteIp.end(), b.begin() + 3);
}

// Only byte 0 is looked at; the other seven bytes do not matter.
bool PasswordIsEmpty(std::span<const uint8_t, 8> password) {
    return password[0] == 0x00 || password[0] == 0xFF;
}

// A byte 0 of 0xFF passes both this test and PasswordIsEmpty.
bool PasswordIsInverted(std::span<const uint8_t, 8> password) {
    return password[0] >= 0x80;
}

// Fields of both layouts

template <const CommonFieldOffsets& L> MacAddress RecordFields<L>::macAddress() const {
    return ReadBytes<6>(bytes, L.mac);
}
template <const CommonFieldOffsets& L>
void RecordFields<L>::setMacAddress(std::span<const uint8_t, 6> mac) {
    WriteBytes(bytes, L.mac, mac);
}
template <const CommonFieldOffsets& L> Ipv4Address RecordFields<L>::ipAddress() const {
    return ReadBytes<4>(bytes, L.ip);
}
template <const CommonFieldOffsets& L>
void RecordFields<L>::setIpAddress(std::span<const uint8_t, 4> ip) {
    WriteBytes(bytes, L.ip, ip);
}
template <const CommonFieldOffsets& L> Ipv4Address RecordFields<L>::gateway() const {
    return ReadBytes<4>(bytes, L.gateway);
}
template <const CommonFieldOffsets& L>
void RecordFields<L>::setGateway(std::span<const uint8_t, 4> ip) {
    WriteBytes(bytes, L.gateway, ip);
}
template <const CommonFieldOffsets& L> Ipv4Address RecordFields<L>::subnetMask() const {
    return ReadBytes<4>(bytes, L.subnetMask);
}
template <const CommonFieldOffsets& L>
void RecordFields<L>::setSubnetMask(std::span<const uint8_t, 4> ip) {
    WriteBytes(bytes, L.subnetMask, ip);
}
template <const CommonFieldOffsets& L> std::string_view RecordFields<L>::hostName() const {
    return ReadText(bytes, L.hostName, HostNameWidth);
}
template <const CommonFieldOffsets& L> void RecordFields<L>::setHostName(std::string_view t) {
    WriteText(bytes, L.hostName, HostNameWidth, t);
}
template <const CommonFieldOffsets& L> std::string_view RecordFields<L>::comment() const {
    return ReadText(bytes, L.comment, CommentWidth);
}
template <const CommonFieldOffsets& L> void RecordFields<L>::setComment(std::string_view t) {
    WriteText(bytes, L.comment, CommentWidth, t);
}
template <const CommonFieldOffsets& L> PasswordBytes RecordFields<L>::password() const {
    return ReadBytes<8>(bytes, L.password);
}
template <const CommonFieldOffsets& L>
void RecordFields<L>::setPassword(std::span<const uint8_t, 8> p) {
    WriteBytes(bytes, L.password, p);
}
// A writable view into the record's own bytes: writing through it changes the record, and the view
// must not outlive the record.
template <const CommonFieldOffsets& L> std::span<uint8_t, 8> RecordFields<L>::passwordField() {
    return std::span<uint8_t, 8>(bytes.data() + L.password, 8);
}
template <const CommonFieldOffsets& L> int RecordFields<L>::grantEntriesInUse() const {
    // A stored count of 25 gives 10, so a loop over grant(k) up to this value stays inside the
    // table.
    return std::min<int>(grantCount(), GrantTableSize);
}
template <const CommonFieldOffsets& L> GrantEntry RecordFields<L>::grant(int k) const {
    return ReadGrant(bytes, L.grantTable, k);
}
template <const CommonFieldOffsets& L> void RecordFields<L>::setGrant(int k, const GrantEntry& e) {
    WriteGrant(bytes, L.grantTable, k, e);
}
template <const CommonFieldOffsets& L> int RecordFields<L>::portMapCount() const {
    // A stored 19 or more reads 0 rather than 18. In the basic layout byte 123 is also the
    // transaction delay, so in server mode this reads the delay, or 0 when the delay is above 18.
    const uint8_t count = bytes[L.portMapCount];
    return count > PortMapTableSize ? 0 : count;
}
template <const CommonFieldOffsets& L> PortMapEntry RecordFields<L>::portMap(int k) const {
    return ReadPortMap(bytes, L.portMapTable, k);
}
template <const CommonFieldOffsets& L>
void RecordFields<L>::setPortMap(int k, const PortMapEntry& e) {
    WritePortMap(bytes, L.portMapTable, k, e);
}
template <const CommonFieldOffsets& L> std::string_view RecordFields<L>::smtpLoginName() const {
    return ReadText(bytes, L.smtpLoginName, SmtpLoginNameWidth);
}
template <const CommonFieldOffsets& L> void RecordFields<L>::setSmtpLoginName(std::string_view t) {
    WriteText(bytes, L.smtpLoginName, SmtpLoginNameWidth, t);
}
template <const CommonFieldOffsets& L> std::string_view RecordFields<L>::smtpPassword() const {
    return ReadText(bytes, L.smtpPassword, SmtpPasswordWidth);
}
template <const CommonFieldOffsets& L> void RecordFields<L>::setSmtpPassword(std::string_view t) {
    WriteText(bytes, L.smtpPassword, SmtpPasswordWidth, t);
}

// Ties the class's offset constants, which the conversions use directly, to the layout table the
// inherited accessors use; changing one without the other fails to compile.
static_assert(ExtendedModuleRecord::OffMac == ExtendedLayout.mac &&
              ExtendedModuleRecord::OffPassword == ExtendedLayout.password &&
              ExtendedModuleRecord::OffModeFlags == ExtendedLayout.modeFlags &&
              ExtendedModuleRecord::OffGrantTable == ExtendedLayout.grantTable &&
              ExtendedModuleRecord::OffModelCode == ExtendedLayout.modelCode &&
              ExtendedModuleRecord::OffPortMapCount == ExtendedLayout.portMapCount &&
              ExtendedModuleRecord::OffPortMapTable == ExtendedLayout.portMapTable &&
              ExtendedModuleRecord::OffTransactionDelay == ExtendedLayout.transactionDelay &&
              ExtendedModuleRecord::OffMessageTimeout == ExtendedLayout.messageTimeout &&
              ExtendedModuleRecord::OffHostName == ExtendedLayout.hostName &&
              ExtendedModuleRecord::OffComment == ExtendedLayout.comment &&
              ExtendedModuleRecord::OffSmtpLoginName == ExtendedLayout.smtpLoginName);

// The member definitions exist only in this file. These lines, with the extern declarations in the
// header, provide them to other files, so another layout would need its own line here.
template class RecordFields<BasicLayout>;
template class RecordFields<ExtendedLayout>;

// Fields of the extended layout only

bool ExtendedModuleRecord::hasFormatMark() const {
    return std::equal(ExtendedRecordMark.begin(), ExtendedRecordMark.end(), bytes.begin());
}
void ExtendedModuleRecord::setFormatMark() {
    std::copy(ExtendedRecordMark.begin(), ExtendedRecordMark.end(), bytes.begin());
}
uint16_t ExtendedModuleRecord::aliasPort() const {
    return ReadBe16(bytes, OffAliasPort);
}
void ExtendedModuleRecord::setAliasPort(uint16_t p) {
    WriteBe16(bytes, OffAliasPort, p);
}
uint16_t ExtendedModuleRecord::aliasModbusPort() const {
    return ReadBe16(bytes, OffAliasModbusPort);
}
void ExtendedModuleRecord::setAliasModbusPort(uint16_t p) {
    WriteBe16(bytes, OffAliasModbusPort, p);
}
uint16_t ExtendedModuleRecord::httpPort() const {
    const uint16_t p = ReadBe16(bytes, OffHttpPort);
    // The setter stores its value unchanged, so storing 0 and storing 80 both read back as 80.
    return p == 0 ? 80 : p;
}
void ExtendedModuleRecord::setHttpPort(uint16_t p) {
    WriteBe16(bytes, OffHttpPort, p);
}
Ipv4Address ExtendedModuleRecord::primaryDns() const {
    return ReadBytes<4>(bytes, OffPrimaryDns);
}
void ExtendedModuleRecord::setPrimaryDns(std::span<const uint8_t, 4> ip) {
    WriteBytes(bytes, OffPrimaryDns, ip);
}
Ipv4Address ExtendedModuleRecord::secondaryDns() const {
    return ReadBytes<4>(bytes, OffSecondaryDns);
}
void ExtendedModuleRecord::setSecondaryDns(std::span<const uint8_t, 4> ip) {
    WriteBytes(bytes, OffSecondaryDns, ip);
}
uint8_t ExtendedModuleRecord::ipAssignMode() const {
    const uint8_t m = bytes[OffIpAssignMode];
    // Values 3 to 255 read as 0; the setter stores whatever it is given.
    return m > 2 ? 0 : m;
}
uint16_t ExtendedModuleRecord::smtpPort() const {
    const uint16_t p = ReadBe16(bytes, OffSmtpPort);
    return p == 0 ? 25 : p;
}
void ExtendedModuleRecord::setSmtpPort(uint16_t p) {
    WriteBe16(bytes, OffSmtpPort, p);
}
std::string_view ExtendedModuleRecord::hardwareId() const {
    return ReadText(bytes, OffHardwareId, HardwareIdWidth);
}
void ExtendedModuleRecord::setHardwareId(std::string_view t) {
    WriteText(bytes, OffHardwareId, HardwareIdWidth, t);
}
uint16_t ExtendedModuleRecord::remotePort(int k) const {
    // Each entry takes two bytes from 310, so entry 17 uses bytes 344..345 and the ports end right
    // at OlderModelWriteLength, 346.
    return PortMapIndexOk(k) ? ReadBe16(bytes, OffRemotePorts + 2 * k) : 0;
}
void ExtendedModuleRecord::setRemotePort(int k, uint16_t p) {
    if (PortMapIndexOk(k))
        WriteBe16(bytes, OffRemotePorts + 2 * k, p);
}
uint16_t ExtendedModuleRecord::portMapRemotePort(int k) const {
    // With extension version 10 every entry gives 500, whatever is stored. From version 11 on, the
    // stored value is returned, including 0.
    return extensionVersion() >= RemotePortsFirstVersion ? remotePort(k) : DefaultRemotePort;
}
std::string_view ExtendedModuleRecord::ntpServer() const {
    return ReadText(bytes, OffNtpServer, NtpServerWidth);
}
void ExtendedModuleRecord::setNtpServer(std::string_view t) {
    WriteText(bytes, OffNtpServer, NtpServerWidth, t);
}
std::string_view ExtendedModuleRecord::callbackServer() const {
    return ReadText(bytes, OffCallbackServer, ServerNameWidth);
}
void ExtendedModuleRecord::setCallbackServer(std::string_view t) {
    WriteText(bytes, OffCallbackServer, ServerNameWidth, t);
}
std::string_view ExtendedModuleRecord::smtpServer() const {
    return ReadText(bytes, OffSmtpServer, ServerNameWidth);
}
void ExtendedModuleRecord::setSmtpServer(std::string_view t) {
    WriteText(bytes, OffSmtpServer, ServerNameWidth, t);
}
uint16_t ExtendedModuleRecord::callbackPort() const {
    const uint16_t p = ReadBe16(bytes, OffCallbackPort);
    return p == 0 ? 5700 : p;
}
void ExtendedModuleRecord::setCallbackPort(uint16_t p) {
    WriteBe16(bytes, OffCallbackPort, p);
}

// Conversions. The identity and address block (MAC to password, 60 bytes) sits at the same
// relative place in both layouts, 6 bytes further on in the extended one.

using B = ModuleRecord;
using X = ExtendedModuleRecord;
constexpr std::size_t IdentityBlock = B::OffModeFlags - B::OffMac;
constexpr std::size_t GrantTableBytes = GrantEntry::Size * GrantTableSize;
constexpr std::size_t PortMapTableBytes = PortMapEntry::Size * PortMapTableSize;
static_assert(X::OffModeFlags - X::OffMac == IdentityBlock);

// The grant table moves from 124 to 62 and the model code from 4 to 122; the identity block lands
// 6 bytes earlier.
void ExtendedToCanonical(const ExtendedModuleRecord& x, ModuleRecord& b) {
    CopyRange(x.bytes, X::OffMac, b.bytes, B::OffMac, IdentityBlock);
    b.bytes[B::OffModeFlags] = x.bytes[X::OffModeFlags];
    b.bytes[B::OffGrantCount] = x.bytes[X::OffGrantCount];
    CopyRange(x.bytes, X::OffGrantTable, b.bytes, B::OffGrantTable, GrantTableBytes);
    b.bytes[B::OffModelCode] = x.bytes[X::OffModelCode];
    // Only one branch can be copied. Basic bytes 123 and 124 are both the port-map count and table
    // start and the delay and timeout, so copying both would overwrite one with the other.
    if (x.isClientMode()) {
        b.bytes[B::OffPortMapCount] = x.bytes[X::OffPortMapCount];
        CopyRange(x.bytes, X::OffPortMapTable, b.bytes, B::OffPortMapTable, PortMapTableBytes);
    } else {
        b.bytes[B::OffTransactionDelay] = x.bytes[X::OffTransactionDelay];
        b.bytes[B::OffMessageTimeout] = x.bytes[X::OffMessageTimeout];
    }
}

ModuleRecord CanonicalFromExtended(const ExtendedModuleRecord& extended) {
    ModuleRecord basic;
    // Starting from the full copy meets ExtendedToCanonical's requirement. It also keeps the
    // fields that sit at the same offsets in both layouts, such as the SMTP login at 468 and
    // password at 518, without copying them separately.
    basic.bytes = extended.bytes;
    ExtendedToCanonical(extended, basic);
    return basic;
}

void CanonicalToExtended(const ModuleRecord& b, const ExtendedModuleRecord& kept,
                         ExtendedModuleRecord& x) {
    // Every extended-only field, such as the format mark, extension version, ports and server
    // names, comes from kept. After this line only b is read, which is why out may be the same
    // object as kept.
    x.bytes = kept.bytes;
    CopyRange(b.bytes, B::OffMac, x.bytes, X::OffMac, IdentityBlock);
    x.bytes[X::OffModeFlags] = b.bytes[B::OffModeFlags];
    x.bytes[X::OffGrantCount] = b.bytes[B::OffGrantCount];
    CopyRange(b.bytes, B::OffGrantTable, x.bytes, X::OffGrantTable, GrantTableBytes);
    if (b.isClientMode()) {
        x.bytes[X::OffPortMapCount] = b.bytes[B::OffPortMapCount];
        CopyRange(b.bytes, B::OffPortMapTable, x.bytes, X::OffPortMapTable, PortMapTableBytes);
    } else {
        // The extended layout keeps count, delay and timeout in separate bytes 68, 69 and 70, so
        // in server mode the port-map table at 184 keeps kept's bytes.
        x.bytes[X::OffTransactionDelay] = b.bytes[B::OffTransactionDelay];
        x.bytes[X::OffMessageTimeout] = b.bytes[B::OffMessageTimeout];
        x.bytes[X::OffPortMapCount] = 0;
    }
}

} // namespace velna
