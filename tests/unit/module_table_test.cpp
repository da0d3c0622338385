/*
 * Tests the fixed-capacity module table. Append fills parallel arrays of canonical records,
 * extended records, extended flags and extension versions, and FindModuleByMac scans only the
 * first moduleCount entries. A lookup returns a one-based position, or -1 for no match. Append
 * returns a zero-based slot, or -1 once the table is full.
 */
#include "core/records/module_table.h"

#include <gtest/gtest.h>
#include <memory>

namespace velna {
namespace {

ModuleRecord WithMac(MacAddress mac) {
    ModuleRecord r;
    r.setMacAddress(mac);
    return r;
}

class ModuleTableTest : public ::testing::Test {
protected:
    std::unique_ptr<ModuleTable> table = std::make_unique<ModuleTable>();
    // none is passed as the extended record for modules appended as not extended.
    const ExtendedModuleRecord none{};
};

TEST_F(ModuleTableTest, findReturnsOneBasedPositionOfFirstMatch) {
    const MacAddress a{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const MacAddress b{0x00, 0x11, 0x22, 0x33, 0x44, 0x56};
    EXPECT_EQ(-1, table->FindModuleByMac(a));

    table->Append(WithMac(a), none, false, 0);
    table->Append(WithMac(b), none, false, 0);
    table->Append(WithMac(b), none, false, 0);
    // b was appended at positions 2 and 3; the lookup returns the first.
    EXPECT_EQ(1, table->FindModuleByMac(a));
    EXPECT_EQ(2, table->FindModuleByMac(b));
    EXPECT_EQ(-1, table->FindModuleByMac(MacAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x57}));
}

TEST_F(ModuleTableTest, findOverAFullTableMatchesAllSixBytes) {
    auto macOf = [](int i) {
        return MacAddress{
            0x00, 0x1A, 0x2B, 0x3C, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    };
    for (int i = 0; i < ModuleTable::Capacity; ++i)
        table->Append(WithMac(macOf(i)), none, false, 0);
    // Indexes past 255 differ from low ones in both of the last two bytes, so a match must compare
    // each byte.
    for (int i : {0, 1, 3, 4, 5, 7, 8, 500, 996, 997, 998, 999})
        EXPECT_EQ(i + 1, table->FindModuleByMac(macOf(i))) << i;

    // Same last four bytes, other first two: not the module.
    const MacAddress other{0x02, 0x1A, 0x2B, 0x3C, 0x13, 0x88};
    EXPECT_EQ(-1, table->FindModuleByMac(other));
    // Position 6 now holds other, and position 10 holds a MAC that differs from it only in the
    // first byte. Each is found at its own position.
    table->moduleRecords[5].setMacAddress(other);
    table->moduleRecords[9].setMacAddress(MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x13, 0x88});
    EXPECT_EQ(10, table->FindModuleByMac(MacAddress{0x00, 0x1A, 0x2B, 0x3C, 0x13, 0x88}));
    EXPECT_EQ(6, table->FindModuleByMac(other));
    table->moduleRecords[998].setMacAddress(other);
    table->moduleCount = 998;
    // Entry 998 no longer holds macOf(998) and lies beyond the lowered count, so nothing is found.
    EXPECT_EQ(-1, table->FindModuleByMac(macOf(998)));
}

TEST_F(ModuleTableTest, clearedEntriesAreNotFoundAgain) {
    const MacAddress a{1, 2, 3, 4, 5, 6};
    table->Append(WithMac(a), none, false, 0);
    // Clear leaves the record bytes in place; only the count hides them from FindModuleByMac.
    table->Clear();
    EXPECT_EQ(-1, table->FindModuleByMac(a));
    EXPECT_EQ(a, table->moduleRecords[0].macAddress()); // the arrays are not wiped
}

TEST_F(ModuleTableTest, appendStoresBothRecordsUntilFull) {
    ExtendedModuleRecord x;
    x.bytes[5] = 12;
    // Append returns the slot and stores the extended flag and version beside the copied extended
    // record.
    EXPECT_EQ(0, table->Append(WithMac({1}), x, true, 12));
    EXPECT_EQ(1, table->isExtended[0]);
    EXPECT_EQ(12, table->extensionVersions[0]);
    EXPECT_EQ(12, table->extendedRecords[0].bytes[5]);

    // Setting moduleCount directly leaves one free slot, so this append takes slot 999. The next
    // append returns -1 without raising the count.
    table->moduleCount = ModuleTable::Capacity - 1;
    EXPECT_EQ(999, table->Append(WithMac({2}), none, false, 0));
    EXPECT_EQ(0, table->isExtended[999]);
    EXPECT_TRUE(table->IsFull());
    EXPECT_EQ(-1, table->Append(WithMac({3}), none, false, 0));
    EXPECT_EQ(1000, table->moduleCount);
}

TEST(StationNumber, isPositionModulo256) {
    EXPECT_EQ(1, StationNumber(1));
    EXPECT_EQ(1, StationNumber(257));
    // 300 − 256 = 44, and 257 wraps to 1.
    EXPECT_EQ(44, StationNumber(300));
}

} // namespace
} // namespace velna
