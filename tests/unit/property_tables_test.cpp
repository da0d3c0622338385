/*
 * Tests the table helpers behind the property dialog: conversion between time-zone rows and a
 * stored code plus half-hour flag, decoding and rebuilding the mode-flags byte for different model
 * families, overlap and end checks for port-map station ranges, the text of port-map rows, and
 * whole-number parsing. Each helper takes plain values and returns a result, so every test is a
 * case table checked entry by entry.
 */
#include "core/properties/property_tables.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velna;

namespace {

TEST(TimeZones, everyRowSurvivesTheRoundTripThroughCodeAndFlag) {
    // A row must map to a code within 0..24, and that code with flag 4 for fractional rows must
    // map back to the same row.
    for (int row = 0; row < TimeZoneRowCount; ++row) {
        const int code = GetZoneCode(row);
        ASSERT_GE(code, 0) << row;
        ASSERT_LE(code, 24) << row;
        EXPECT_EQ(GetZoneRow(code, IsFractionalZone(row) ? 4 : 0), row) << row;
    }
}

TEST(TimeZones, halfHourZonesStoreTheWholeHourBeforeThem) {
    struct Case {
        int code;
        int flag;
        int row;
    };
    // A half-hour zone stores the code of the whole hour before it plus flag 4: code 20 with flag
    // 4 is row 29, the row after 28.
    const Case cases[] = {{20, 4, 29}, {20, 0, 28}, {2, 4, 3}, {12, 0, 16}, {0, 0, 0}, {24, 0, 36}};
    for (const Case& c : cases)
        EXPECT_EQ(GetZoneRow(c.code, c.flag), c.row) << c.code << " " << c.flag;
    // When no row matches, GetZoneRow returns 37, past the last row; the dialog then loads zoneRow
    // as -1.
    EXPECT_EQ(GetZoneRow(24, 4), 37); // no row: nothing is selected
    EXPECT_EQ(GetZoneRow(40, 0), 37);
    EXPECT_EQ(GetZoneCode(24), 17); // GMT+05:30
    EXPECT_TRUE(IsFractionalZone(24));
    EXPECT_EQ(GetZoneCode(23), 17); // GMT+05:00
    EXPECT_FALSE(IsFractionalZone(23));
    EXPECT_STREQ(TimeZoneTable[16].text, "-00:00");
}

TEST(PortModes, flagsNameTheirPort2Position) {
    struct Case {
        std::uint8_t flags;
        int position;
    };
    // Only the 0x02, 0x08 and 0x80 bits decide the port-2 position. 0xFF gives the same position
    // as 0x8A, and 0x0A the same as 0x02.
    const Case cases[] = {{0x00, ModbusServer}, {0x08, ModbusServer}, {0x80, OrvekClient},
                          {0x88, ModbusClient}, {0x02, UserServer},   {0x0A, UserServer},
                          {0x82, UserClient},   {0x8A, UserClients},  {0xFF, UserClients}};
    for (const Case& c : cases)
        EXPECT_EQ(Port2ModePosition(c.flags), c.position) << int(c.flags);
    EXPECT_EQ(Port4ModePosition(0x08), 1);
    EXPECT_EQ(Port4ModePosition(0x00), 0);
    // 0x88 has no port-4 position, so the result is -1 and no choice is selected.
    EXPECT_EQ(Port4ModePosition(0x88), -1);
}

TEST(ModeFlags, newGenerationIsTheModeCodePlusItsSwitches) {
    ModeChoices c;
    c.newGeneration = true;
    c.zoneFromDialog = true;
    c.port2Mode = UserClients;
    c.groupMode = 1;
    c.zoneRow = 28;
    // For a new-generation model the byte is the mode's code plus its switches: UserClients with
    // group 1 at row 28 gives 0xAA, and remote config with web access adds 0x41.
    EXPECT_EQ(RebuildModeFlags(c, 0x00), 0xAA);
    c.remoteConfig = true;
    c.remoteWebAccess = true;
    EXPECT_EQ(RebuildModeFlags(c, 0x00), 0xEB);
    c.zoneRow = 29; // +08:45
    // Row 29 is a half-hour zone and adds the 0x04 bit: 0xEB becomes 0xEF.
    EXPECT_EQ(RebuildModeFlags(c, 0x00), 0xEF);
}

TEST(ModeFlags, bit4IsAlwaysClearAfterARebuild) {
    ModeChoices oldModel;
    oldModel.baud = 2;
    oldModel.operation = 1;
    oldModel.protocol = 0;
    oldModel.groupMode = 0;
    // The old flags 0xFF are replaced wholesale by the chosen values, giving 0x82; bit 0x10 is
    // clear in the result.
    EXPECT_EQ(RebuildModeFlags(oldModel, 0xFF), 0x82);
    ModeChoices newModel;
    newModel.newGeneration = true;
    EXPECT_EQ(RebuildModeFlags(newModel, 0xFF) & 0x10, 0);
}

TEST(ModeFlags, oldModelsCountTheCombinedProtocolAsModbus) {
    ModeChoices c;
    c.baud = 4;
    c.operation = 0;
    c.protocol = 2;
    c.groupMode = 1;
    c.remoteConfig = true;
    // Protocol 2 is encoded as Modbus for old models; with baud 4, group 1 and remote config this
    // gives 0x6C.
    EXPECT_EQ(RebuildModeFlags(c, 0x00), 0x6C);
}

TEST(ModeFlags, aListWithoutSelectionKeepsTheBitsItStandsFor) {
    ModeChoices trnw;
    trnw.newGeneration = true;
    trnw.groupMode = 0;
    // When a list has no selection, the bits it stands for are kept from the old flags: 0x88 stays
    // 0x88.
    EXPECT_EQ(RebuildModeFlags(trnw, 0x88), 0x88); // TRNW does not list "Modbus Client"
    ModeChoices tv7nq;
    tv7nq.newGeneration = true;
    tv7nq.tv7nq = true;
    tv7nq.zoneFromDialog = true;
    tv7nq.zoneRow = -1;
    tv7nq.groupMode = -1;
    // With zoneRow and groupMode both -1, nothing in 0xAE changes except bit 0x10, which is
    // cleared.
    EXPECT_EQ(RebuildModeFlags(tv7nq, 0xAE), 0xAE & ~0x10);
    ModeChoices old;
    // A default ModeChoices keeps the old bits apart from 0x10, so 0xBD becomes 0xAD.
    EXPECT_EQ(RebuildModeFlags(old, 0xBD), 0xAD);
}

TEST(ModeFlags, modelsWithoutTheZoneListKeepTheirHalfHourBit) {
    ModeChoices trnqw;
    trnqw.newGeneration = true;
    trnqw.port2Mode = ModbusServer;
    trnqw.groupMode = 0;
    trnqw.zoneRow = 3; // ignored: the zone is not on the dialog for this model
    // Without zoneFromDialog the half-hour bit comes from the old flags, not from zoneRow: 0x04
    // gives 0x0C and 0x00 gives 0x08.
    EXPECT_EQ(RebuildModeFlags(trnqw, 0x04), 0x0C);
    EXPECT_EQ(RebuildModeFlags(trnqw, 0x00), 0x08);
}

TEST(PortMapRanges, anyOverlapIsRefusedEnclosingIncluded) {
    // Entries are first station and size. The size-0 entry at 50 holds no station, so it blocks
    // nothing.
    const std::vector<StationRange> entries{{1, 4}, {20, 2}, {50, 0}};
    struct Case {
        int first, size, skip;
        bool free;
    };
    const Case cases[] = {
        {3, 3, -1, false},   // its first station inside 1..4
        {5, 3, -1, true},    // just behind
        {0, 2, -1, false},   // its last station inside
        {18, 10, -1, false}, // encloses 20..21
        {1, 4, 0, true},     // the entry itself while it is edited
        {50, 1, -1, true},   // a size-0 entry holds no station
        {10, 0, -1, true},
    };
    // The second argument is how many entries count, and skip names one entry to leave out, as
    // when editing it.
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalRangeFree(entries, 3, c.first, c.size, c.skip), c.free)
            << c.first << "+" << c.size;
    // With a count of 1 only 1..4 is checked, so 20..21 is free even though a later entry holds
    // it.
    EXPECT_TRUE(IsLocalRangeFree(entries, 1, 20, 2, -1)); // entries beyond the count are not seen
    EXPECT_TRUE(IsLocalRangeFree(entries, 99, 60, 1, -1));
}

TEST(PortMapRanges, groupsMustEndAtStation254) {
    EXPECT_FALSE(IsGroupRangeValid(200, 1, 60, 0));
    EXPECT_TRUE(IsGroupRangeValid(1, 1, 254, 0));
    // The last argument decides the outcome: 1, 250, 10 passes with 1 and fails with 0.
    EXPECT_TRUE(IsGroupRangeValid(1, 250, 10, 1));
    EXPECT_FALSE(IsGroupRangeValid(1, 250, 10, 0));
}

TEST(PortMapRows, cellsFollowTheGroupAndPortMode) {
    struct Case {
        int size, group, mode;
        const char *local, *address, *remote;
    };
    const Case cases[] = {
        {3, 0, OrvekClient, "10~12", "192.168.1.7", "20~22"},
        {3, 1, OrvekClient, "10~12", "192.168.1.7~9", "20"},
        {1, 0, OrvekClient, "10", "192.168.1.7", "20"},
        {1, 1, OrvekClient, "10", "192.168.1.7", "20"},
        {3, 0, UserClient, "-", "192.168.1.7", "-"},
        {3, 1, UserClients, "10~12", "192.168.1.7~9", "-"},
    };
    for (const Case& c : cases) {
        const PortMapCells cells =
            FormatPortMapRow(10, 20, c.size, "192.168.1.7", 7, 500, c.group, c.mode);
        EXPECT_EQ(cells.local, c.local);
        EXPECT_EQ(cells.address, c.address);
        EXPECT_EQ(cells.remote, c.remote);
        EXPECT_EQ(cells.port, "500");
    }
}

TEST(WholeNumbers, onlyWholeDecimalTextsConvert) {
    long long v = -7;
    EXPECT_TRUE(ParseWholeNumber("600", v));
    EXPECT_EQ(v, 600);
    EXPECT_TRUE(ParseWholeNumber("-3", v));
    EXPECT_EQ(v, -3);
    EXPECT_TRUE(ParseWholeNumber("70000", v));
    EXPECT_EQ(v, 70000);
    // Leading or trailing spaces, a lone sign and letters are refused. "99999999999" is refused
    // too although it fits in long long, so the parser allows fewer digits than the type could
    // hold.
    for (const char* bad : {"", "-", "12a", " 5", "5 ", "99999999999"})
        EXPECT_FALSE(ParseWholeNumber(bad, v)) << bad;
    // The port range is checked separately: 70000 parses but is not a port, and 65535 is the
    // largest one.
    EXPECT_FALSE(IsPortInRange(65536));
    EXPECT_TRUE(IsPortInRange(65535));
}

} // namespace
