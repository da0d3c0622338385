/*
 * Tests loading a module's properties from a ModuleTable into a LoadedProperty and storing them
 * back. LoadPropertyState produces an editable form plus a working PropertyState, and storeInto
 * writes both the basic and the extended record. The working state also carries the grant and
 * port-map tables, which tests edit directly. storeInto returns an empty optional on success and a
 * fault naming the refused field otherwise, so tests assert its falseness before reading bytes.
 * Modules come from AddPropertyModule, or from a PropertyModuleRecord appended with its canonical
 * basic form, which lets a test plant raw bytes at fixed offsets before loading.
 */
#include "core/properties/property_state.h"
#include "core/records/module_table.h"
#include "fixtures/property_module.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using velna::LoadedProperty;
using velna::PropertyField;
using velna::testing::AddPropertyModule;
using velna::testing::ModuleSetup;
using velna::testing::PropertyModuleRecord;
using velna::testing::put16;

class PropertyStateTest : public ::testing::Test {
protected:
    // Records a failed load as a test failure but still returns a default LoadedProperty, so the
    // test goes on reporting instead of stopping at value().
    LoadedProperty load(int index, bool userClients = false) {
        auto loaded = velna::LoadPropertyState(*table, index, userClients);
        EXPECT_TRUE(loaded.has_value());
        return loaded.value_or(LoadedProperty{});
    }
    // gtest builds a fresh fixture for each test, so every test starts from an empty table and the
    // indices it gets back refer only to its own modules.
    std::unique_ptr<velna::ModuleTable> table = std::make_unique<velna::ModuleTable>();
};

// Load then store with nothing edited gives back the same bytes, for every model and mode.
using velna::testing::RoundTripCase;
using velna::testing::RoundTripCases;

// Runs the round-trip check once for each entry of RoundTripCases, combining the fixture's table
// with the case's module description and client mode.
class RoundTrip : public PropertyStateTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, storingAnUneditedLoadGivesBackTheSameRecordBytes) {
    const RoundTripCase& c = GetParam();
    // Both records are copied before loading, because loading may repair bytes in the kept record
    // (the assign mode below), so the comparison is against what the fixture wrote.
    const int index = AddPropertyModule(*table, c.module);
    const velna::ModuleRecord basic = table->moduleRecords[index];
    const velna::ExtendedModuleRecord extended = table->extendedRecords[index];
    LoadedProperty loaded = load(index, c.userClients);
    ASSERT_TRUE(loaded.validModel);
    EXPECT_FALSE(loaded.state.storeInto(*table, index, loaded.form).has_value());
    EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
    // The extended record is compared only for extended modules, since a basic module's extended
    // slot carries nothing of its own.
    if (c.module.extended) {
        EXPECT_EQ(table->extendedRecords[index].bytes, extended.bytes);
    }
}

// The printer names each instance after its case, so case names must be unique and made only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(EveryModelAndMode, RoundTrip, ::testing::ValuesIn(RoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Loading.
TEST_F(PropertyStateTest, extendedValuesOfZeroLoadAsTheirDefaultsAndTheAssignModeIsRepaired) {
    // The second value is the mode-flags byte that the basic record keeps at byte 60; its 0x04 bit
    // is the half-hour zone flag.
    velna::ExtendedModuleRecord x = PropertyModuleRecord({75, 0x84});
    // Zero in the HTTP port (76), the port at 88 and the callback port (466) must load as the
    // defaults 80, 25 and 5700 rather than as "0".
    put16(x.bytes, 76, 0);
    put16(x.bytes, 88, 0);
    put16(x.bytes, 466, 0);
    x.bytes[87] = 3;
    // Byte 346 is the NTP switch: the character '0' loads as disabled, matching what a store
    // writes when ntpEnabled is false.
    x.bytes[346] = '0';
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    const LoadedProperty loaded = load(index);
    EXPECT_EQ(loaded.form.httpPort, "80");
    EXPECT_EQ(loaded.form.smtpPort, "25");
    EXPECT_EQ(loaded.form.callbackPort, "5700");
    EXPECT_EQ(loaded.form.ipAssignMode, 0);
    EXPECT_EQ(table->extendedRecords[index].bytes[87], 0); // repaired in the kept record
    EXPECT_FALSE(loaded.form.ntpEnabled);
    EXPECT_EQ(loaded.form.zoneRow, 29); // GMT+08:45
    EXPECT_EQ(loaded.form.aliasPort, "600");
    EXPECT_EQ(loaded.form.ntpServer, "pool.ntp.org");
    EXPECT_EQ(loaded.form.primaryDns, "8.8.8.8");
}

TEST_F(PropertyStateTest, zoneCodesSelectTheirRows) {
    struct Case {
        int code;
        std::uint8_t halfBit;
        int row; // -1: no zone
    };
    // Code 20 gives row 28 without the half bit and row 29 with it. Code 24 with the half bit has
    // no row at all and loads as -1, so nothing is selected.
    const Case cases[] = {{20, 0x04, 29}, {20, 0, 28}, {2, 0x04, 3}, {24, 0x04, -1}};
    for (const Case& c : cases) {
        velna::ExtendedModuleRecord x = PropertyModuleRecord({75, c.halfBit});
        x.bytes[86] = std::uint8_t(c.code);
        const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
        EXPECT_EQ(load(index).form.zoneRow, c.row) << c.code;
    }
}

TEST_F(PropertyStateTest, basicModuleShowsNoBytesOfAnotherModulesExtendedRecord) {
    // The third value false makes a basic module with no extended record of its own.
    const int index = AddPropertyModule(*table, {75, 0x08, false});
    // What another module left in the table's extended slot.
    table->extendedRecords[index] = PropertyModuleRecord({75, 0x08});
    // Text is planted in the NTP-server area of the leftover record. Loading must ignore it and
    // fall back to the basic defaults (500, 502, 80) shown below.
    velna::testing::putText(table->extendedRecords[index].bytes, 347, "stale.example");
    const LoadedProperty loaded = load(index);
    EXPECT_EQ(loaded.form.ntpServer, "");
    EXPECT_EQ(loaded.form.callbackServer, "");
    EXPECT_EQ(loaded.form.aliasPort, "500");
    EXPECT_EQ(loaded.form.aliasModbusPort, "502");
    EXPECT_EQ(loaded.form.httpPort, "80");
}

TEST_F(PropertyStateTest, remotePortsComeFromTheRecordFromExtensionVersion11) {
    // Before extension version 11 both remote ports load as 500 whatever the record holds. From
    // version 11 they are read from the record, here 700 and 701.
    const LoadedProperty before = load(AddPropertyModule(*table, {75, 0x80, true, 10}));
    EXPECT_EQ(before.state.remotePorts[0], 500);
    EXPECT_EQ(before.state.remotePorts[1], 500);
    const LoadedProperty from11 = load(AddPropertyModule(*table, {75, 0x80, true, 11}));
    EXPECT_EQ(from11.state.remotePorts[0], 700);
    EXPECT_EQ(from11.state.remotePorts[1], 701);
}

TEST_F(PropertyStateTest, countsBeyondTheTablesAreReadWithinThem) {
    velna::ExtendedModuleRecord x = PropertyModuleRecord({75, 0x80});
    // Byte 67 holds the grant count and byte 68 the port-map count. A grant count of 200 is read
    // as the table's limit of 10, and a port-map count of 19 is read as 0.
    x.bytes[67] = 200;
    x.bytes[68] = 19;
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    LoadedProperty loaded = load(index);
    EXPECT_EQ(loaded.state.grantCount, 10);
    EXPECT_EQ(loaded.state.portMapCount, 0);
    // With ten grants the table is full, so the menu offers no add on any row.
    EXPECT_FALSE(loaded.state.grantMenu(1).add);
    ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
    // The store writes the limited count, not the 200 that was planted, into the basic record's
    // grant count at byte 61.
    EXPECT_EQ(table->moduleRecords[index].bytes[61], 10);
}

// A MAC and an identifier the module took while its dialog was open (their answers come at any
// time) stay in the entry the dialog stores into, so the write carries them.
TEST_F(PropertyStateTest, whatTheModuleTookWhileTheDialogWasOpenStaysInTheEntry) {
    const velna::ExtendedModuleRecord x = PropertyModuleRecord({100, 0x00});
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    LoadedProperty loaded = load(index);
    const std::array<std::uint8_t, 6> taken{0x02, 0x00, 0x00, 0x00, 0x01, 0xFF};
    // Writing the MAC into both records after load stands in for an answer that arrives while the
    // dialog is open. storeInto must not overwrite it with the copy taken at load time.
    table->moduleRecords[index].setMacAddress(taken);
    table->extendedRecords[index].setMacAddress(taken);
    table->extendedRecords[index].setHardwareId("123e4567e89b12d3a456426614174000");
    ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
    velna::ExtendedModuleRecord written;
    // CanonicalToExtended builds the record as it would be sent, so the check covers what the
    // write carries, not just the table's slots.
    table->CanonicalToExtended(index, written);
    EXPECT_EQ(written.macAddress(), taken);
    EXPECT_EQ(written.hardwareId(), "123e4567e89b12d3a456426614174000");
}

TEST_F(PropertyStateTest, code110IsAnInvalidModuleAndAnIndexOutsideTheTableLoadsNothing) {
    // Model code 110 loads but is marked invalid while 109 is valid. Indices -1 and moduleCount
    // fall outside the table and give no result at all.
    EXPECT_FALSE(load(AddPropertyModule(*table, {110, 0x00})).validModel);
    EXPECT_TRUE(load(AddPropertyModule(*table, {109, 0x08})).validModel);
    EXPECT_FALSE(velna::LoadPropertyState(*table, -1, false));
    EXPECT_FALSE(velna::LoadPropertyState(*table, table->moduleCount, false));
}

// Storing.
TEST_F(PropertyStateTest, portModeChoicesStoreTheirModeCodes) {
    struct Case {
        int code;
        int position;
        bool group, remote, web;
        std::uint8_t flags;
    };
    // Each case gives a model, a port-2 position and the expected mode byte. For model 75 at
    // position 5, turning on remote config and web access together adds 0x41, taking 0xAA to 0xEB.
    const Case cases[] = {
        {75, 5, true, false, false, 0xAA},   {75, 5, true, true, true, 0xEB},
        {75, 3, false, false, false, 0x02},  {105, 1, false, false, false, 0x08},
        {105, 0, false, false, false, 0x80},
    };
    for (const Case& c : cases) {
        const int index = AddPropertyModule(*table, {c.code, 0x00});
        LoadedProperty loaded = load(index, true);
        loaded.form.port2Mode = c.position;
        loaded.form.groupMode = c.group ? 1 : 0;
        loaded.form.remoteConfig = c.remote;
        loaded.form.remoteWebAccess = c.web;
        // Row 28 is a whole-hour zone, so the 0x04 half-hour bit stays clear and does not disturb
        // the expected bytes.
        loaded.form.zoneRow = 28;
        ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
        EXPECT_EQ(table->moduleRecords[index].bytes[60], c.flags) << c.code << "/" << c.position;
    }
}

TEST_F(PropertyStateTest, noPasswordPromptBitIsClearAfterAStore) {
    // The loaded flags 0x18 come back as 0x08: a store always clears bit 0x10 and leaves the
    // others.
    const int index = AddPropertyModule(*table, {75, 0x18});
    LoadedProperty loaded = load(index);
    ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
    EXPECT_EQ(table->moduleRecords[index].bytes[60], 0x08);
}

TEST_F(PropertyStateTest, portsAreStoredBigEndianAndTextsCutToTheirFields) {
    const int index = AddPropertyModule(*table, {75, 0x08});
    LoadedProperty loaded = load(index);
    // 600 is stored big-endian as 0x02 0x58 at bytes 71 and 72, and 1502 as 0x05 0xDE at 74 and
    // 75.
    loaded.form.aliasPort = "600";
    loaded.form.aliasModbusPort = "1502";
    loaded.form.ntpEnabled = false;
    // Over-long texts are cut rather than refused. The callback server ends with a zero at 425,
    // the host name keeps 11 characters from basic byte 18, and the comment keeps 21 from byte 30.
    loaded.form.callbackServer = std::string(45, 'a');
    loaded.form.hostName = std::string(15, 'h');
    loaded.form.comment = std::string(30, 'c');
    ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
    const auto& e = table->extendedRecords[index].bytes;
    EXPECT_EQ(e[71], 0x02);
    EXPECT_EQ(e[72], 0x58);
    EXPECT_EQ(e[74], 0x05);
    EXPECT_EQ(e[75], 0xDE);
    EXPECT_EQ(e[346], '0');
    EXPECT_EQ(e[424], 'a');
    EXPECT_EQ(e[425], 0);
    const auto& b = table->moduleRecords[index].bytes;
    EXPECT_EQ(b[18 + 10], 'h');
    EXPECT_EQ(b[18 + 11], 0);
    EXPECT_EQ(b[30 + 20], 'c');
    EXPECT_EQ(b[30 + 21], 0);
}

TEST_F(PropertyStateTest, everyTimeZoneRowSurvivesStoreAndLoad) {
    const int index = AddPropertyModule(*table, {75, 0x08});
    // Every one of the 37 rows, 0 to 36, is stored and reloaded, so the zone code and half-hour
    // bit it writes must map back to the same row.
    for (int row = 0; row < 37; ++row) {
        LoadedProperty loaded = load(index);
        loaded.form.zoneRow = row;
        ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
        EXPECT_EQ(load(index).form.zoneRow, row);
    }
    struct Case {
        int row;
        std::uint8_t half;
    };
    // Rows 24 and 23 both store zone code 17 and differ only in the 0x04 bit of the mode byte.
    for (const Case c : {Case{24, 0x04}, Case{23, 0}}) { // GMT+05:30, GMT+05:00
        LoadedProperty loaded = load(index);
        loaded.form.zoneRow = c.row;
        ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
        EXPECT_EQ(table->extendedRecords[index].bytes[86], 17);
        EXPECT_EQ(table->moduleRecords[index].bytes[60] & 0x04, c.half);
    }
}

TEST_F(PropertyStateTest, zoneWithoutARowKeepsTheRecordsCodeAndHalfHourBit) {
    // Flags 0x0C with code 24 select no row (-1). The store must write back both code 24 and the
    // 0x04 bit instead of clearing them.
    velna::ExtendedModuleRecord x = PropertyModuleRecord({75, 0x0C});
    x.bytes[86] = 24;
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    LoadedProperty loaded = load(index);
    ASSERT_EQ(loaded.form.zoneRow, -1);
    ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
    EXPECT_EQ(table->extendedRecords[index].bytes[86], 24);
    EXPECT_EQ(table->moduleRecords[index].bytes[60], 0x0C);
}

TEST_F(PropertyStateTest, trnqwStoresOnlyItsCallbackAndDnsFields) {
    // Model 45 at extension version 20 stores only the callback port (466) and the primary DNS
    // (78..81). The SMTP, HTTP, NTP and zone edits below must leave every other extended byte as
    // it was.
    const int index = AddPropertyModule(*table, {45, 0x08, true, 20});
    const velna::ExtendedModuleRecord before = table->extendedRecords[index];
    LoadedProperty loaded = load(index);
    loaded.form.callbackPort = "6000";
    loaded.form.primaryDns = "9.9.9.9";
    loaded.form.smtpPort = "26";
    loaded.form.httpPort = "81";
    loaded.form.ntpServer = "other.example";
    loaded.form.zoneRow = 0;
    ASSERT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
    auto expected = before.bytes;
    put16(expected, 466, 6000);
    velna::testing::put4(expected, 78, {9, 9, 9, 9});
    EXPECT_EQ(table->extendedRecords[index].bytes, expected);
}

// Every field is checked before anything is written: a refused one leaves both records.
TEST_F(PropertyStateTest, aRefusedFieldWritesNothing) {
    struct Case {
        const char* name;
        std::string velna::PropertyForm::*text;
        const char* value;
        PropertyField field;
        velna::BoxKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"NotANumber", &velna::PropertyForm::smtpPort, "2x5", PropertyField::SmtpPort,
         velna::BoxKind::Error, "'2x5' is not a valid integer value"},
        {"Beyond16Bits", &velna::PropertyForm::httpPort, "65616", PropertyField::HttpPort,
         velna::BoxKind::Plain, "Port Number should < 65536"},
        {"Address", &velna::PropertyForm::secondaryDns, "1.2.3", PropertyField::SecondaryDns,
         velna::BoxKind::Plain, "IP error: X.X.X.X X = 0~255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = AddPropertyModule(*table, {75, 0x08});
        const velna::ModuleRecord basic = table->moduleRecords[index];
        const velna::ExtendedModuleRecord extended = table->extendedRecords[index];
        LoadedProperty loaded = load(index);
        // These two valid edits would change both records if anything were written. Together with
        // the byte comparisons below, they show that a refused field stops the whole store.
        loaded.form.aliasPort = "700";
        loaded.form.hostName = "renamed";
        loaded.form.*c.text = c.value;
        const auto fault = loaded.state.storeInto(*table, index, loaded.form);
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->field, c.field);
        // The fault carries the box kind and message shown to the user: Error for text that is not
        // a number, Plain for a port above 16 bits or a malformed address.
        EXPECT_EQ(fault->check.kind, c.kind);
        EXPECT_EQ(fault->check.message, c.message);
        EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
        EXPECT_EQ(table->extendedRecords[index].bytes, extended.bytes);
    }
    // 65535 is the largest accepted port; its high byte 0xFF lands at extended byte 76.
    const int index = AddPropertyModule(*table, {75, 0x08});
    LoadedProperty loaded = load(index);
    loaded.form.httpPort = "65535";
    EXPECT_FALSE(loaded.state.storeInto(*table, index, loaded.form));
    EXPECT_EQ(table->extendedRecords[index].bytes[76], 0xFF);
}

// The access-control table.
TEST_F(PropertyStateTest, grantsAreAddedUpToTenAndDeletedWithoutTouchingReservedBytes) {
    const int index = AddPropertyModule(*table, {75, 0x08});
    LoadedProperty loaded = load(index);
    velna::PropertyState& s = loaded.state;
    // The loaded table holds two grants, so on row 3, past the last one, the menu offers only add.
    EXPECT_EQ(s.grantMenu(3), (velna::TableMenu{.add = true, .del = false, .edit = false}));
    ASSERT_TRUE(s.addGrant("010.000.000.001", "3"));
    EXPECT_EQ(s.grantRow(2).address, "10.0.0.1");
    EXPECT_EQ(s.grantRow(2).size, "3");
    ASSERT_TRUE(s.deleteGrant(1)); // 172.16.0.9 goes; 10.0.0.1 / 3 moves up
    EXPECT_EQ(s.grantCount, 2);
    ASSERT_FALSE(s.storeInto(*table, index, loaded.form));
    const auto& b = table->moduleRecords[index].bytes;
    EXPECT_EQ(b[61], 2);
    // Slot 1 takes bytes 68..73: four address bytes, a reserved byte, then the group size.
    // Deleting row 1 moves the address and size up but keeps the slot's reserved byte, here 0x5B.
    EXPECT_EQ((std::array<int, 6>{b[68], b[69], b[70], b[71], b[72], b[73]}),
              (std::array<int, 6>{10, 0, 0, 1, 0x5B, 3})); // the reserved byte stays

    while (s.grantCount < 10)
        ASSERT_TRUE(s.addGrant("10.0.3.1", "1"));
    // Once ten grants exist the add item disappears and addGrant is refused. editGrant still works
    // on index 0 but refuses index 10, one past the end.
    EXPECT_FALSE(s.grantMenu(1).add);
    EXPECT_FALSE(s.addGrant("10.0.4.1", "1"));
    EXPECT_TRUE(s.editGrant(0, "1.1.1.1", "7"));
    // Edits land directly in the working record, s.record, before any store.
    EXPECT_EQ(s.record.grant(0).groupSize, 7);
    EXPECT_FALSE(s.editGrant(10, "1.1.1.1", "7"));
}

// The port-mapping table: entries 10..12 and 40 as loaded.
TEST_F(PropertyStateTest, portMapRangesMayNotMeetAndEntriesMoveWithTheirPorts) {
    const int index = AddPropertyModule(*table, {75, 0x80, true, 11});
    LoadedProperty loaded = load(index);
    velna::PropertyState& s = loaded.state;
    // The loaded entries end at station 40, so the next free local station is 41.
    EXPECT_EQ(s.nextLocalStation(), 41);
    // Arguments are first local station, a second station value, the size, the address and the
    // port. 11 lies inside 10..12, and 5 with size 10 covers 5..14, which encloses 10..12.
    EXPECT_FALSE(s.addPortMap({11, 1, 1, "10.1.1.1", 500}, velna::OrvekClient));
    EXPECT_FALSE(s.addPortMap({5, 1, 10, "10.1.1.1", 500}, velna::OrvekClient)); // encloses
    // An edit may reuse its own range, because the entry being edited is left out of the overlap
    // check.
    EXPECT_TRUE(s.editPortMap(0, {10, 2, 3, "10.1.1.2", 501}));                  // its own range
    ASSERT_TRUE(s.addPortMap({50, 1, 1, "10.1.1.1", 502}, velna::OrvekClient));
    EXPECT_EQ(s.portMapRow(2, 0, velna::OrvekClient).port, "502");
    ASSERT_TRUE(s.deletePortMap(0));
    EXPECT_EQ(s.portMapCount, 2);
    ASSERT_FALSE(s.storeInto(*table, index, loaded.form));
    const auto& e = table->extendedRecords[index].bytes;
    // After entry 0 is deleted, the remaining ports 701 (0x02BD) and 502 (0x01F6) are stored
    // big-endian from extended byte 310.
    EXPECT_EQ((std::array<int, 4>{e[310], e[311], e[312], e[313]}),
              (std::array<int, 4>{0x02, 0xBD, 0x01, 0xF6})); // 701, 502
    // The port-map count is kept in basic byte 123.
    EXPECT_EQ(table->moduleRecords[index].bytes[123], 2);

    s.clearPortMap();
    EXPECT_EQ(s.nextLocalStation(), 1);
    // After clearing, UserClient mode offers only add on row 1, and accepts just one entry, since
    // add is refused once that entry exists.
    EXPECT_EQ(s.portMapMenu(1, velna::UserClient),
              (velna::TableMenu{.add = true, .del = false, .edit = false, .clear = false}));
    ASSERT_TRUE(s.addPortMap({0, 1, 3, "10.1.1.9", 500}, velna::UserClient));
    EXPECT_EQ(s.nextLocalStation(), 4); // a first station of 0 counts as 1
    EXPECT_FALSE(s.portMapMenu(1, velna::UserClient).add);
    EXPECT_FALSE(s.addPortMap({20, 1, 1, "10.1.1.9", 500}, velna::UserClient));
}

TEST_F(PropertyStateTest, passwordChangeAndRemovalEditTheWorkingRecord) {
    LoadedProperty loaded = load(AddPropertyModule(*table, {75, 0x08}));
    velna::PropertyState& s = loaded.state;
    // A mismatched confirmation is refused and leaves the loaded three-character password in
    // place; passwordStatus shows one x per character.
    EXPECT_FALSE(s.changePassword("abc", "abd").accepted);
    EXPECT_EQ(s.passwordStatus(), "xxx"); // "abc" as loaded
    EXPECT_TRUE(s.changePassword("secret12", "secret12").accepted);
    EXPECT_EQ(s.passwordStatus(), "xxxxxxxx");
    // Removal zeroes all password bytes in the working record, which passwordStatus then reports
    // as "No Password".
    s.removePassword();
    EXPECT_EQ(s.record.password(), velna::PasswordBytes{});
    EXPECT_EQ(s.passwordStatus(), "No Password");
}

} // namespace
