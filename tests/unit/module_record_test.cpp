/*
 * Tests the two module record layouts, both RecordSize bytes: the canonical record and the
 * extended one. CanonicalFromExtended moves fields to canonical offsets and picks different source
 * bytes for client and server mode. CanonicalToExtended writes canonical edits back over a kept
 * extended record, never the model code. The remaining tests pin the big-endian 16-bit fields and
 * their zero defaults, text fields that stop at their field size, counts bounded by their tables,
 * and the first-byte marks of the password.
 */
#include "core/records/module_record.h"

#include <gtest/gtest.h>
#include <initializer_list>

namespace velna {
namespace {

// Writes the values one after another starting at offset; the caller keeps them inside the record.
void Put(RecordBytes& b, std::size_t offset, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values)
        b[offset++] = v;
}

// An extended record as a newer module sends it. Every byte starts with a pattern of its own
// offset so that a byte taken from the wrong place shows.
ExtendedModuleRecord SampleExtended(bool clientMode) {
    ExtendedModuleRecord x;
    // Byte i starts as (i*7+3) mod 256, for example 73 at offset 10, so each copied range can be
    // compared byte for byte with its source.
    for (std::size_t i = 0; i < RecordSize; ++i)
        x.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    Put(x.bytes, 0, {0x58, 0x76, 0x33, 0x96});             // mark
    Put(x.bytes, 4, {75, 12});                             // model code, extension version
    Put(x.bytes, 6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}); // MAC
    Put(x.bytes, 12, {192, 168, 1, 5});
    Put(x.bytes, 24, {'P', 'L', 'C', '1', 0});
    Put(x.bytes, 58, {0x9E, 0x9D, 0x9C, 0, 0, 0, 0, 0}); // password
    // The two mode bytes differ only in bit 0x80, the client-mode bit. Bytes 67 to 70 carry 2, 3,
    // 7 and 9, so the tests can tell which of them each mode moves into the canonical record.
    Put(x.bytes, 66, {static_cast<uint8_t>(clientMode ? 0xC1 : 0x41), 2, 3, 7, 9});
    Put(x.bytes, 124, {10, 0, 0, 1, 0xAA, 4}); // grant entry 0
    Put(x.bytes, 184, {1, 2, 3, 10, 0, 0, 9}); // port-map entry 0
    Put(x.bytes, 468, {'u', 's', 'e', 'r', 0});
    return x;
}

TEST(ExtendedToCanonical, clientRecordTakesPortMapTableAndKeepsTheRest) {
    const ExtendedModuleRecord x = SampleExtended(true);
    const ModuleRecord b = CanonicalFromExtended(x);

    const RecordBytes& o = b.bytes;
    EXPECT_EQ((MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), b.macAddress());
    EXPECT_EQ((Ipv4Address{192, 168, 1, 5}), b.ipAddress());
    EXPECT_EQ("PLC1", b.hostName());
    EXPECT_EQ((PasswordBytes{0x9E, 0x9D, 0x9C, 0, 0, 0, 0, 0}), b.password());
    EXPECT_EQ(0xC1, o[60]);
    EXPECT_EQ(2, o[61]);
    EXPECT_EQ((GrantEntry{{10, 0, 0, 1}, 0xAA, 4}), b.grant(0));
    // The model code comes from extended byte 4. In client mode, canonical byte 123 takes the
    // port-map count from extended byte 68.
    EXPECT_EQ(75, o[122]);
    EXPECT_EQ(3, o[123]);
    EXPECT_EQ((PortMapEntry{1, 2, 3, {10, 0, 0, 9}}), b.portMap(0));
    // Canonical bytes 0 to 59 are extended bytes 6 to 65, so the MAC, address, host name and
    // password all move down by six.
    for (std::size_t i = 0; i < 60; ++i)
        ASSERT_EQ(x.bytes[6 + i], o[i]) << i;
    // The ten six-byte grant entries move from extended 124 to canonical 62.
    for (std::size_t i = 0; i < 60; ++i)
        ASSERT_EQ(x.bytes[124 + i], o[62 + i]) << i;
    // The eighteen seven-byte port-map entries, 18 × 7 = 126 bytes, move from extended 184 to
    // canonical 124.
    for (std::size_t i = 0; i < 126; ++i)
        ASSERT_EQ(x.bytes[184 + i], o[124 + i]) << i;
    // From offset 250 on, the two layouts share offsets, and the SMTP login name at 468 is read
    // there.
    for (std::size_t i = 250; i < RecordSize; ++i)
        ASSERT_EQ(x.bytes[i], o[i]) << i;
    EXPECT_EQ("user", b.smtpLoginName());
}

TEST(ExtendedToCanonical, serverRecordTakesDelayAndTimeoutAndKeepsTheRest) {
    const ExtendedModuleRecord x = SampleExtended(false);
    const ModuleRecord b = CanonicalFromExtended(x);

    EXPECT_FALSE(b.isClientMode());
    // In server mode, canonical 123 and 124 hold the delay and timeout from extended 69 and 70. In
    // a client record, the same bytes hold the port-map count and the start of the first entry.
    EXPECT_EQ(7, b.bytes[123]);
    EXPECT_EQ(9, b.bytes[124]);
    EXPECT_EQ(7, b.transactionDelay());
    EXPECT_EQ(9, b.messageTimeout());
    // Only from 125 on does a server record keep the extended bytes at unchanged offsets.
    for (std::size_t i = 125; i < RecordSize; ++i)
        ASSERT_EQ(x.bytes[i], b.bytes[i]) << i;
}

TEST(CanonicalToExtended, roundTripGivesTheRecordBackExceptServerPortMapCount) {
    for (bool client : {true, false}) {
        SCOPED_TRACE(client ? "client" : "server");
        const ExtendedModuleRecord kept = SampleExtended(client);
        const ModuleRecord b = CanonicalFromExtended(kept);
        ExtendedModuleRecord out;
        // The kept record supplies the bytes the canonical layout has no room for, such as the
        // extension version at 5.
        CanonicalToExtended(b, kept, out);

        ExtendedModuleRecord expected = kept;
        // A server record holds the delay where a client keeps the port-map count, so writing back
        // sets extended byte 68 to zero instead of restoring the kept 3.
        if (!client)
            expected.bytes[68] = 0;
        EXPECT_EQ(expected.bytes, out.bytes);
    }
}

TEST(CanonicalToExtended, editedFieldsGoBackButModelCodeNeverDoes) {
    const ExtendedModuleRecord kept = SampleExtended(true);
    ModuleRecord b = CanonicalFromExtended(kept);
    b.bytes[122] = 99;                    // model code
    Put(b.bytes, 6, {10, 1, 2, 3});       // address
    Put(b.bytes, 52, {'n', 'e', 'w', 0}); // password
    Put(b.bytes, 124, {4, 5, 6});         // port-map entry 0

    ExtendedModuleRecord out = kept;
    CanonicalToExtended(b, out, out); // in place, as the table's own entry
    // Canonical byte 122 was set to 99, but extended byte 4 keeps the module's own 75.
    EXPECT_EQ(75, out.bytes[4]);
    // Canonical offsets 6, 52 and 124 land at extended 12, 58 and 184.
    EXPECT_EQ((Ipv4Address{10, 1, 2, 3}), out.ipAddress());
    EXPECT_EQ('n', out.bytes[58]);
    EXPECT_EQ(4, out.bytes[184]);
    EXPECT_EQ(kept.bytes[310], out.bytes[310]); // remote ports stay
    EXPECT_EQ(kept.bytes[69], out.bytes[69]);   // delay stays in client mode
}

TEST(ExtendedModuleRecord, sixteenBitFieldsAreBigEndianWithDefaultsForZero) {
    ExtendedModuleRecord x;
    // A zero http, SMTP or callback port reads as 80, 25 or 5700. The alias port is read high byte
    // first, so 0x01 0xF4 gives 500.
    Put(x.bytes, 71, {0x01, 0xF4, 0x00, 0x01, 0xF6});
    EXPECT_EQ(500, x.aliasPort());
    EXPECT_EQ(502, x.aliasModbusPort());
    EXPECT_EQ(80, x.httpPort());
    EXPECT_EQ(25, x.smtpPort());
    EXPECT_EQ(5700, x.callbackPort());
    Put(x.bytes, 76, {0x1F, 0x90});
    EXPECT_EQ(8080, x.httpPort());

    // Setters store the high byte first: 587 is 0x02 0x4B at 88 and 89, and remote port 17 lands
    // at 310 + 17 × 2 = 344.
    x.setSmtpPort(587);
    x.setCallbackPort(0x1234);
    x.setRemotePort(17, 0xABCD);
    EXPECT_EQ(0x02, x.bytes[88]);
    EXPECT_EQ(0x4B, x.bytes[89]);
    EXPECT_EQ(0x12, x.bytes[466]);
    EXPECT_EQ(0x34, x.bytes[467]);
    EXPECT_EQ(0xAB, x.bytes[344]);
    EXPECT_EQ(0xCD, x.bytes[345]);
}

TEST(ExtendedModuleRecord, ipAssignModeAboveTwoReadsAsStatic) {
    ExtendedModuleRecord x;
    // Stored values 0 to 2 read back unchanged, and anything larger reads as 0, the static mode.
    for (auto [stored, read] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {255, 0}}) {
        x.bytes[87] = static_cast<uint8_t>(stored);
        EXPECT_EQ(read, x.ipAssignMode()) << stored;
    }
}

TEST(ExtendedModuleRecord, remotePortsCountOnlyFromExtensionVersionEleven) {
    ExtendedModuleRecord x;
    Put(x.bytes, 310, {0x01, 0xF7});
    // Below extension version 11, the stored 0x01F7 is ignored and 500 is returned. From 11 on,
    // the big-endian value at 310 counts.
    x.bytes[5] = 10;
    EXPECT_EQ(500, x.portMapRemotePort(0));
    x.bytes[5] = 11;
    EXPECT_EQ(503, x.portMapRemotePort(0));
    // Index 18 lies past the remote-port table and reads as 0.
    EXPECT_EQ(0, x.remotePort(18));
}

TEST(ModuleRecord, textsEndAtTheirFieldWithoutAZeroByte) {
    ModuleRecord b;
    for (std::size_t i = 18; i < 52; ++i)
        b.bytes[i] = 'A';
    // With no zero byte, the host name reads its whole 12-byte field (18 to 29) and the comment
    // its following 22 bytes (30 to 51). Neither runs into the next field.
    EXPECT_EQ(std::string(12, 'A'), b.hostName());
    EXPECT_EQ(std::string(22, 'A'), b.comment());

    ExtendedModuleRecord x;
    for (std::size_t i = 91; i < 124; ++i)
        x.bytes[i] = 'h';
    // The hardware id spans 91 to 123, 33 bytes. The SMTP password is the last 20 bytes of the
    // record.
    EXPECT_EQ(std::string(33, 'h'), x.hardwareId());
    for (std::size_t i = 518; i < RecordSize; ++i)
        x.bytes[i] = 'p';
    EXPECT_EQ(std::string(20, 'p'), x.smtpPassword());
}

TEST(ModuleRecord, writtenTextsAreCutToKeepTheirTerminator) {
    ModuleRecord b;
    b.bytes.fill(0x55);
    // Sixteen letters are cut to the first 11, which leaves byte 29, the field's last, for the
    // zero. Byte 30 beyond it keeps its 0x55.
    b.setHostName("ABCDEFGHIJKLMNOP");
    EXPECT_EQ("ABCDEFGHIJK", b.hostName());
    EXPECT_EQ(0, b.bytes[29]);
    EXPECT_EQ(0x55, b.bytes[30]);
    // A shorter text zero-fills the rest of its field, so no letters of the longer name remain.
    b.setHostName("ab");
    EXPECT_EQ("ab", b.hostName());
    for (std::size_t i = 20; i < 30; ++i)
        EXPECT_EQ(0, b.bytes[i]) << i;

    ExtendedModuleRecord x;
    // The 33-byte hardware id field holds at most 32 characters plus its zero at 123.
    x.setHardwareId(std::string(40, 'f'));
    EXPECT_EQ(std::string(32, 'f'), x.hardwareId());
    EXPECT_EQ(0, x.bytes[123]);
}

TEST(ModuleRecord, countsNeverLeadPastTheirTables) {
    ModuleRecord b;
    // Bit 0x80 of byte 60 marks client mode, where byte 123 is the port-map count. 18 fills the
    // table; 19 is out of range and reads as 0.
    b.bytes[60] = 0x80;
    b.bytes[123] = 18;
    EXPECT_EQ(18, b.portMapCount());
    b.bytes[123] = 19;
    EXPECT_EQ(0, b.portMapCount());
    b.bytes[61] = 200;
    // The grant count is returned raw, while grantEntriesInUse caps it at the ten entries the
    // table holds.
    EXPECT_EQ(200, b.grantCount());
    EXPECT_EQ(10, b.grantEntriesInUse());

    b.bytes.fill(0x77);
    // Out-of-range indexes, negative ones included, read as empty entries. Writes to them change
    // no byte.
    EXPECT_EQ(GrantEntry{}, b.grant(10));
    EXPECT_EQ(PortMapEntry{}, b.portMap(18));
    EXPECT_EQ(GrantEntry{}, b.grant(-1));
    const RecordBytes before = b.bytes;
    b.setGrant(10, GrantEntry{{1, 2, 3, 4}, 0, 1});
    b.setPortMap(18, PortMapEntry{1, 1, 1, {1, 2, 3, 4}});
    EXPECT_EQ(before, b.bytes);

    ExtendedModuleRecord x;
    x.bytes[68] = 19;
    // The extended record's own port-map count at 68 has the same limit of 18.
    EXPECT_EQ(0, x.portMapCount());
}

TEST(ModuleRecord, entriesAreWrittenAtTheirOffsets) {
    ModuleRecord b;
    // Grant 9 starts at 62 + 9 × 6 = 116. Port map 17 starts at 124 + 17 × 7 = 243, and its last
    // address byte is at 249.
    b.setGrant(9, GrantEntry{{192, 168, 0, 1}, 0, 16});
    b.setPortMap(17, PortMapEntry{1, 2, 3, {10, 0, 0, 2}});
    EXPECT_EQ((std::array<uint8_t, 6>{192, 168, 0, 1, 0, 16}),
              (std::array<uint8_t, 6>{b.bytes[116], b.bytes[117], b.bytes[118], b.bytes[119],
                                      b.bytes[120], b.bytes[121]}));
    EXPECT_EQ(1, b.bytes[243]);
    EXPECT_EQ(2, b.bytes[249]);
}

TEST(Password, noPasswordAndInvertedFormAreToldByTheFirstByte) {
    // Only the first byte decides. 0x00 or 0xFF means no password, whatever follows, and a first
    // byte of 0x80 or more marks the inverted form.
    EXPECT_TRUE(PasswordIsEmpty(PasswordBytes{0x00, 'a'}));
    EXPECT_TRUE(PasswordIsEmpty(PasswordBytes{0xFF, 'a'}));
    EXPECT_FALSE(PasswordIsEmpty(PasswordBytes{'a'}));
    EXPECT_FALSE(PasswordIsInverted(PasswordBytes{0x7F}));
    EXPECT_TRUE(PasswordIsInverted(PasswordBytes{0x80}));

    ModuleRecord b;
    // An eight-character password fills 52 to 59 with no terminator and stops there, so byte 60
    // keeps its zero.
    b.setPassword(PasswordBytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    for (std::size_t i = 52; i < 60; ++i)
        EXPECT_NE(0, b.bytes[i]);
    EXPECT_EQ(0, b.bytes[60]);
}

} // namespace
} // namespace velna
