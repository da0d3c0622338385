#pragma once
// The module's 538-byte configuration record in its two layouts. Both are plain byte blocks
// read and written at fixed offsets; every accessor stays inside its field, whatever the bytes.
//
// ModuleRecord is the canonical (basic) layout the tool keeps for every module.
// ExtendedModuleRecord is what newer modules send; it starts with ExtendedRecordMark and keeps
// its 16-bit fields big-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velna {

inline constexpr std::size_t RecordSize = 538;
using RecordBytes = std::array<uint8_t, RecordSize>;
using MacAddress = std::array<uint8_t, 6>;
using Ipv4Address = std::array<uint8_t, 4>;
using PasswordBytes = std::array<uint8_t, 8>;

inline constexpr std::array<uint8_t, 4> ExtendedRecordMark{0x58, 0x76, 0x33, 0x96};

inline constexpr int GrantTableSize = 10;
inline constexpr int PortMapTableSize = 18;

// Bits of the modeFlags byte. On new-generation models bits 7, 3 and 1 together form the port
// mode code instead of their older meanings.
struct ModeFlags {
    static constexpr uint8_t ClientMode = 0x80;       // older models: client (1) / server (0)
    static constexpr uint8_t RemoteConfig = 0x40;     // remote configuration enabled
    static constexpr uint8_t GroupByIp = 0x20;        // group mode by consecutive IP numbers
    static constexpr uint8_t NoPasswordPrompt = 0x10; // edit without asking for the password
    static constexpr uint8_t Modbus = 0x08;           // older models: Modbus protocol
    static constexpr uint8_t HalfHourZone = 0x04;     // new generation: half-hour time zone
    static constexpr uint8_t UserProtocol = 0x02;     // new generation: part of the mode code
    static constexpr uint8_t RemoteWeb = 0x01;        // new generation: remote web access
    static constexpr uint8_t BaudIndexMask = 0x07;    // older models: index into BaudRateTable
    static constexpr uint8_t PortModeMask = ClientMode | Modbus | UserProtocol;
};

// One access-control entry: groupSize consecutive addresses from baseIp may talk to the module.
struct GrantEntry {
    static constexpr std::size_t Size = 6;
    Ipv4Address baseIp{};
    uint8_t reserved = 0;
    uint8_t groupSize = 0;

    static GrantEntry FromBytes(std::span<const uint8_t, Size> bytes);
    void ToBytes(std::span<uint8_t, Size> bytes) const;
    bool operator==(const GrantEntry&) const = default;
};

// One client-mode port-mapping entry. Its remote port lives in the extended record.
struct PortMapEntry {
    static constexpr std::size_t Size = 7;
    uint8_t localStation = 0;
    uint8_t remoteStation = 0;
    uint8_t groupSize = 0;
    Ipv4Address remoteIp{};

    static PortMapEntry FromBytes(std::span<const uint8_t, Size> bytes);
    void ToBytes(std::span<uint8_t, Size> bytes) const;
    bool operator==(const PortMapEntry&) const = default;
};

// The 8-byte password field: 0x00 or 0xFF in byte 0 means none; byte 0 of 0x80 or above marks
// the bit-inverted form.
bool PasswordIsEmpty(std::span<const uint8_t, 8> password);
bool PasswordIsInverted(std::span<const uint8_t, 8> password);

// Where the fields that both layouts share lie in one of them.
struct CommonFieldOffsets {
    std::size_t mac, ip, gateway, subnetMask, hostName, comment, password, modeFlags, grantCount,
        grantTable, modelCode, portMapCount, portMapTable, transactionDelay, messageTimeout,
        smtpLoginName, smtpPassword;
};

inline constexpr CommonFieldOffsets BasicLayout{.mac = 0,
                                                .ip = 6,
                                                .gateway = 10,
                                                .subnetMask = 14,
                                                .hostName = 18,
                                                .comment = 30,
                                                .password = 52,
                                                .modeFlags = 60,
                                                .grantCount = 61,
                                                .grantTable = 62,
                                                .modelCode = 122,
                                                .portMapCount = 123,
                                                .portMapTable = 124,
                                                .transactionDelay = 123,
                                                .messageTimeout = 124,
                                                .smtpLoginName = 468,
                                                .smtpPassword = 518};

inline constexpr CommonFieldOffsets ExtendedLayout{.mac = 6,
                                                   .ip = 12,
                                                   .gateway = 16,
                                                   .subnetMask = 20,
                                                   .hostName = 24,
                                                   .comment = 36,
                                                   .password = 58,
                                                   .modeFlags = 66,
                                                   .grantCount = 67,
                                                   .grantTable = 124,
                                                   .modelCode = 4,
                                                   .portMapCount = 68,
                                                   .portMapTable = 184,
                                                   .transactionDelay = 69,
                                                   .messageTimeout = 70,
                                                   .smtpLoginName = 468,
                                                   .smtpPassword = 518};

// The 538 bytes and the accessors of the fields both layouts have, at the offsets of one.
template <const CommonFieldOffsets& Layout> class RecordFields {
public:
    RecordBytes bytes{};

    MacAddress macAddress() const;
    void setMacAddress(std::span<const uint8_t, 6> mac);
    Ipv4Address ipAddress() const;
    void setIpAddress(std::span<const uint8_t, 4> ip);
    Ipv4Address gateway() const;
    void setGateway(std::span<const uint8_t, 4> ip);
    Ipv4Address subnetMask() const;
    void setSubnetMask(std::span<const uint8_t, 4> ip);
    std::string_view hostName() const; // at most 11 characters
    void setHostName(std::string_view text);
    std::string_view comment() const; // at most 21 characters
    void setComment(std::string_view text);
    PasswordBytes password() const;
    void setPassword(std::span<const uint8_t, 8> password);
    std::span<uint8_t, 8> passwordField();
    uint8_t modeFlags() const { return bytes[Layout.modeFlags]; }
    void setModeFlags(uint8_t flags) { bytes[Layout.modeFlags] = flags; }
    bool isClientMode() const { return (modeFlags() & ModeFlags::ClientMode) != 0; }
    // The count as stored (may exceed the table); grantEntriesInUse() is bounded by the table.
    uint8_t grantCount() const { return bytes[Layout.grantCount]; }
    void setGrantCount(uint8_t count) { bytes[Layout.grantCount] = count; }
    int grantEntriesInUse() const;
    // k outside 0..9 reads an empty entry and writes nothing.
    GrantEntry grant(int k) const;
    void setGrant(int k, const GrantEntry& entry);
    uint8_t modelCode() const { return bytes[Layout.modelCode]; }
    void setModelCode(uint8_t code) { bytes[Layout.modelCode] = code; }
    // Client mode: a count above 18 reads as 0.
    int portMapCount() const;
    void setPortMapCount(uint8_t count) { bytes[Layout.portMapCount] = count; }
    // k outside 0..17 reads an empty entry and writes nothing.
    PortMapEntry portMap(int k) const;
    void setPortMap(int k, const PortMapEntry& entry);
    // Server mode, units of 10 ms.
    uint8_t transactionDelay() const { return bytes[Layout.transactionDelay]; }
    void setTransactionDelay(uint8_t units) { bytes[Layout.transactionDelay] = units; }
    uint8_t messageTimeout() const { return bytes[Layout.messageTimeout]; }
    void setMessageTimeout(uint8_t units) { bytes[Layout.messageTimeout] = units; }
    std::string_view smtpLoginName() const; // at most 49 characters
    void setSmtpLoginName(std::string_view text);
    std::string_view smtpPassword() const; // at most 19 characters
    void setSmtpPassword(std::string_view text);

    bool operator==(const RecordFields&) const = default;
};

extern template class RecordFields<BasicLayout>;
extern template class RecordFields<ExtendedLayout>;

// The basic layout. In client mode bytes 123..249 are the port-map count and table; in
// server mode byte 123 is the transaction delay, 124 the message timeout, 125..249 left alone.
class ModuleRecord : public RecordFields<BasicLayout> {
public:
    static constexpr std::size_t OffMac = BasicLayout.mac, OffIp = BasicLayout.ip,
                                 OffGateway = BasicLayout.gateway,
                                 OffSubnetMask = BasicLayout.subnetMask,
                                 OffHostName = BasicLayout.hostName,
                                 OffComment = BasicLayout.comment,
                                 OffPassword = BasicLayout.password,
                                 OffModeFlags = BasicLayout.modeFlags,
                                 OffGrantCount = BasicLayout.grantCount,
                                 OffGrantTable = BasicLayout.grantTable,
                                 OffModelCode = BasicLayout.modelCode,
                                 OffPortMapCount = BasicLayout.portMapCount,
                                 OffTransactionDelay = BasicLayout.transactionDelay,
                                 OffPortMapTable = BasicLayout.portMapTable,
                                 OffMessageTimeout = BasicLayout.messageTimeout,
                                 OffSmtpLoginName = BasicLayout.smtpLoginName,
                                 OffSmtpPassword = BasicLayout.smtpPassword;
    // What an older module exchanges: bytes 0..249.
    static constexpr std::size_t BasicWriteLength = 250;

    bool operator==(const ModuleRecord&) const = default;
};

class ExtendedModuleRecord : public RecordFields<ExtendedLayout> {
public:
    static constexpr std::size_t OffFormatMark = 0, OffModelCode = 4, OffExtensionVersion = 5,
                                 OffMac = 6, OffIp = 12, OffGateway = 16, OffSubnetMask = 20,
                                 OffHostName = 24, OffComment = 36, OffPassword = 58,
                                 OffModeFlags = 66, OffGrantCount = 67, OffPortMapCount = 68,
                                 OffTransactionDelay = 69, OffMessageTimeout = 70,
                                 OffAliasPort = 71, OffReserved = 73, OffAliasModbusPort = 74,
                                 OffHttpPort = 76, OffPrimaryDns = 78, OffSecondaryDns = 82,
                                 OffTimeZoneCode = 86, OffIpAssignMode = 87, OffSmtpPort = 88,
                                 OffPort4BaudIndex = 90, OffHardwareId = 91, OffGrantTable = 124,
                                 OffPortMapTable = 184, OffRemotePorts = 310, OffNtpEnable = 346,
                                 OffNtpServer = 347, OffCallbackServer = 386, OffSmtpServer = 426,
                                 OffCallbackPort = 466, OffSmtpLoginName = 468,
                                 OffSmtpPassword = 518;
    // What an extended module of an older model exchanges: bytes 0..345.
    static constexpr std::size_t OlderModelWriteLength = 346;
    // Remote port of every port-mapping entry when the module predates per-entry ports.
    static constexpr uint16_t DefaultRemotePort = 500;
    static constexpr uint16_t DefaultModbusPort = 502;
    // Extension versions: from 11 each port-mapping entry has its own remote port; from 50
    // the TV7NQ's port 4 runs up to 307200 baud and an older model's client mode fixes its
    // serial speed.
    static constexpr int RemotePortsFirstVersion = 11;
    static constexpr int FastSerialFirstVersion = 50;

    bool hasFormatMark() const;
    void setFormatMark();
    uint8_t extensionVersion() const { return bytes[OffExtensionVersion]; }
    void setExtensionVersion(uint8_t version) { bytes[OffExtensionVersion] = version; }
    uint16_t aliasPort() const;
    void setAliasPort(uint16_t port);
    uint16_t aliasModbusPort() const;
    void setAliasModbusPort(uint16_t port);
    uint16_t httpPort() const; // 0 reads as 80
    void setHttpPort(uint16_t port);
    Ipv4Address primaryDns() const;
    void setPrimaryDns(std::span<const uint8_t, 4> ip);
    Ipv4Address secondaryDns() const;
    void setSecondaryDns(std::span<const uint8_t, 4> ip);
    uint8_t timeZoneCode() const { return bytes[OffTimeZoneCode]; }
    void setTimeZoneCode(uint8_t code) { bytes[OffTimeZoneCode] = code; }
    uint8_t ipAssignMode() const; // 0 Static, 1 DHCP, 2 By PLC; above 2 reads as 0
    void setIpAssignMode(uint8_t mode) { bytes[OffIpAssignMode] = mode; }
    uint16_t smtpPort() const; // 0 reads as 25
    void setSmtpPort(uint16_t port);
    uint8_t port4BaudIndex() const { return bytes[OffPort4BaudIndex]; }
    void setPort4BaudIndex(uint8_t index) { bytes[OffPort4BaudIndex] = index; }
    std::string_view hardwareId() const; // at most 32 characters
    void setHardwareId(std::string_view text);
    // The port as stored for entry k (0 outside 0..17).
    uint16_t remotePort(int k) const;
    void setRemotePort(int k, uint16_t port);
    // The port entry k forwards to: below extension version 11 the stored one is not used (500).
    uint16_t portMapRemotePort(int k) const;
    bool ntpEnabled() const { return bytes[OffNtpEnable] != '0'; }
    void setNtpEnabled(bool on) { bytes[OffNtpEnable] = on ? '1' : '0'; }
    std::string_view ntpServer() const; // at most 38 characters
    void setNtpServer(std::string_view text);
    std::string_view callbackServer() const; // at most 39 characters
    void setCallbackServer(std::string_view text);
    std::string_view smtpServer() const; // at most 39 characters
    void setSmtpServer(std::string_view text);
    uint16_t callbackPort() const; // 0 reads as 5700
    void setCallbackPort(uint16_t port);

    bool operator==(const ExtendedModuleRecord&) const = default;
};

// Converts a received extended record into the basic layout. `basic` must already hold a copy
// of the same 538 bytes: only the basic fields are written, every other byte keeps the
// extended record's value at that offset.
void ExtendedToCanonical(const ExtendedModuleRecord& extended, ModuleRecord& basic);

// The same, starting from that copy itself.
ModuleRecord CanonicalFromExtended(const ExtendedModuleRecord& extended);

// Builds the extended record to write: `kept` (the module's extended record as the table holds
// it) with the basic fields of `basic` laid over it. The model code always stays kept's; in
// server mode the port-map count is written 0. `out` may be the same object as `kept`.
void CanonicalToExtended(const ModuleRecord& basic, const ExtendedModuleRecord& kept,
                         ExtendedModuleRecord& out);

} // namespace velna
