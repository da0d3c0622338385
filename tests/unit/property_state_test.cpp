#include "core/properties/property_state.h"
#include "core/records/module_table.h"
#include "fixtures/property_module.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using velna::LoadedProperty;
using velna::PropertyField;
using velna::testing::AddPropertyModule;
using velna::testing::ModuleSetup;
using velna::testing::PropertyModuleRecord;
using velna::testing::put16;

class PropertyStateTest : public ::testing::Test {
protected:
    LoadedProperty load(int index, bool userClients = false) {
        auto loaded = velna::LoadPropertyState(*table, index, userClients);
        EXPECT_TRUE(loaded.has_value());
        return loaded.value_or(LoadedProperty{});
    }
    std::unique_ptr<velna::ModuleTable> table = std::make_unique<velna::ModuleTable>();
};

// Load then store with nothing edited gives back the same bytes, for every model and mode.
struct RoundTripCase {
    const char* name;
    ModuleSetup module;
    bool userClients = false;
};
const RoundTripCase roundTrips[] = {
    {"LkrgnServer", {16, 0x4A, false}},
    {"LkrgnClient", {16, 0xC1, false}},
    {"TvnServer", {25, 0x4B, true, 10}},
    {"TvnClient", {25, 0x81, true, 10}},
    {"TvnBasicServer", {25, 0x02, false}},
    {"TrnServer", {57, 0x2C, true, 20}},
    {"TrnClient", {57, 0xA1, true, 20}},
    {"TrnBasicClient", {56, 0x80, false}},
    {"TrnBasicClientHiddenBaud", {56, 0x87, false}},
    {"TrnqwServer", {45, 0x2C, true, 20}},
    {"TrnqwClient", {45, 0xC0, true, 20}},
    {"TrnqServer", {75, 0x07}},
    {"TrnqClient", {75, 0xA2}},
    {"TrnqUserClients", {75, 0xEB}, true},
    {"TrnqUserClientsNotOffered", {75, 0x8A}, false},
    {"TvnqServer", {85, 0x08}},
    {"TvnqClient", {85, 0x88, true, 11}},
    {"Tv7nqServer", {95, 0x09}},
    {"Tv7nqClient", {95, 0xC0}},
    {"TrnwServer", {105, 0x08}},
    {"TrnwClient", {105, 0xA0}},
    {"TrnwUnlistedMode", {105, 0x88}},
};

class RoundTrip : public PropertyStateTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, storingAnUneditedLoadGivesBackTheSameRecordBytes) {
    const RoundTripCase& c = GetParam();
    const int index = AddPropertyModule(*table, c.module);
    const velna::ModuleRecord basic = table->moduleRecords[index];
    const velna::ExtendedModuleRecord extended = table->extendedRecords[index];
    LoadedProperty loaded = load(index, c.userClients);
    ASSERT_TRUE(loaded.validModel);
    EXPECT_FALSE(loaded.state.storeInto(*table, index, loaded.form).has_value());
    EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
    if (c.module.extended) {
        EXPECT_EQ(table->extendedRecords[index].bytes, extended.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModelAndMode, RoundTrip, ::testing::ValuesIn(roundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
