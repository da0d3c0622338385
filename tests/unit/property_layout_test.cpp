/*
 * Checks how the property dialog layout is derived for each module model. loadModule adds a module
 * to a fresh ModuleTable, loads its property state and form, and runs LayoutAfterLoad on them. The
 * parameterized LayoutAfterLoad suite then compares every page and control flag of the result with
 * one row of loadCases. The LayoutAfterChoice suite starts from a loaded outcome and applies one
 * user choice to a copy of its form. It passes the earlier layout to LayoutProperty with the
 * matching event and checks only the fields that choice should touch. A few plain tests cover port
 * map emptying, forced group mode and refused Modbus.
 */
#include "core/properties/property_layout.h"
#include "core/records/module_table.h"
#include "fixtures/property_module.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace {

using velna::LayoutEvent;
using velna::LayoutOutcome;
using velna::PropertyLayout;
using velna::testing::AddPropertyModule;
using velna::testing::ModuleSetup;

// Bundles what a load produces: the state and form as loaded, and the outcome that LayoutAfterLoad
// computed from them, whose own form may differ from the loaded one.
struct Loaded {
    velna::PropertyState state;
    velna::PropertyForm form;
    LayoutOutcome outcome;
};

// Each call uses its own table, so modules from earlier cases never share indices; userClients is
// passed straight to LoadPropertyState.
Loaded loadModule(const ModuleSetup& module, bool userClients = false) {
    auto table = std::make_unique<velna::ModuleTable>();
    const int index = AddPropertyModule(*table, module);
    const auto loaded = velna::LoadPropertyState(*table, index, userClients);
    // Every model in these tests is expected to load as a valid model; a failed load is reported
    // as a test failure here.
    EXPECT_TRUE(loaded && loaded->validModel);
    Loaded out{loaded->state, loaded->form, {}};
    // The outcome is filled after the copy, so LayoutAfterLoad sees the same state and form that
    // the tests later read back from the struct.
    out.outcome = velna::LayoutAfterLoad(out.state, out.form);
    return out;
}

// The layout of each model after a load, page by page as the dialog shows it.
struct PagesShown {
    // Visibility of the three optional property pages; the password and access control pages are
    // expected on every model, so they are not listed.
    bool portMapping, servicePorts, externalServers;
};
// One row of expectations per model; each field is compared with the PropertyLayout member of the
// same name, except pages, which maps onto the three page flags.
struct LoadCase {
    const char* name;
    ModuleSetup module;
    bool userClients;
    PagesShown pages;
    bool importExport, firmwareButton, ipAssign, hardwareId, remoteWebAccess;
    bool oldModeRows; // operation and protocol rows
    // Number of entries expected in the protocol list, two or three in the rows below.
    int protocolItems;
    bool protocolEnabled;
    bool operationGroup; // the port modes of the new generation
    bool port4Lists;
    // Expected texts of the first two port labels; most rows expect Port1: and Port2:,
    // TvnqUserServer expects Port3: and Port4:, and the two Tv7nq rows use Baud: for the first.
    const char* port1Label;
    const char* port2Label;
    bool baudList;
    // Expected port caption text, checked together with whether that caption is shown.
    const char* portText;
    bool portTextShown;
    bool orvekParity, modbusParity, advanceButton;
    bool orvekGroup, wideOrvekGroup, modbusGroup;
    const char* modbusTitle;
    bool httpGroup, ntpAndSmtp;
    // groupModeEnabled is compared only in rows where groupMode is true.
    bool groupMode, groupModeEnabled;
    // Expected mode for the port map dialog: 0 in most rows, and 1 and 2 only for the rows whose
    // flags are 0x82 and 0x8A.
    int portMapDialogMode;
};

// Lets googletest print a failing case by its name instead of dumping the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

// In every row named Client the module flags include 0x80 and the port mapping page is shown,
// while every Server row lacks that bit and hides the page. The two code 16 rows differ only in
// flags, 0x02 against 0x80, and there only the port mapping page, the port text visibility and the
// advance button change. Only TrnqUserClients loads with userClients set.
const LoadCase loadCases[] = {
    {.name = "LkrgnServer",
     .module = {.code = 16, .flags = 0x02, .extended = false},
     .userClients = false,
     .pages = {.portMapping = false, .servicePorts = false, .externalServers = false},
     .importExport = false,
     .firmwareButton = false,
     .ipAssign = false,
     .hardwareId = false,
     .remoteWebAccess = false,
     .oldModeRows = true,
     .protocolItems = 2,
     .protocolEnabled = true,
     .operationGroup = false,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = true,
     .portText = "(Port4)",
     .portTextShown = false,
     .orvekParity = true,
     .modbusParity = false,
     .advanceButton = true,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = true,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = false,
     .ntpAndSmtp = true,
     .groupMode = false,
     .groupModeEnabled = false,
     .portMapDialogMode = 0},
    {.name = "LkrgnClient",
     .module = {.code = 16, .flags = 0x80, .extended = false},
     .userClients = false,
     .pages = {.portMapping = true, .servicePorts = false, .externalServers = false},
     .importExport = false,
     .firmwareButton = false,
     .ipAssign = false,
     .hardwareId = false,
     .remoteWebAccess = false,
     .oldModeRows = true,
     .protocolItems = 2,
     .protocolEnabled = true,
     .operationGroup = false,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = true,
     .portText = "(Port4)",
     .portTextShown = true,
     .orvekParity = true,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = true,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = false,
     .ntpAndSmtp = true,
     .groupMode = false,
     .groupModeEnabled = false,
     .portMapDialogMode = 0},
    {.name = "TvnServerModbus",
     .module = {.code = 25, .flags = 0x08, .version = 10},
     .userClients = false,
     .pages = {.portMapping = false, .servicePorts = true, .externalServers = false},
     .importExport = true,
     .firmwareButton = false,
     .ipAssign = false,
     .hardwareId = false,
     .remoteWebAccess = false,
     .oldModeRows = true,
     .protocolItems = 2,
     .protocolEnabled = true,
     .operationGroup = false,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = true,
     .portText = "(Port4)",
     .portTextShown = true,
     .orvekParity = false,
     .modbusParity = true,
     .advanceButton = true,
     .orvekGroup = false,
     .wideOrvekGroup = false,
     .modbusGroup = true,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = false,
     .ntpAndSmtp = true,
     .groupMode = false,
     .groupModeEnabled = false,
     .portMapDialogMode = 0},
    {.name = "TvnClient",
     .module = {.code = 25, .flags = 0x80, .version = 10},
     .userClients = false,
     .pages = {.portMapping = true, .servicePorts = true, .externalServers = false},
     .importExport = true,
     .firmwareButton = false,
     .ipAssign = false,
     .hardwareId = false,
     .remoteWebAccess = false,
     .oldModeRows = true,
     .protocolItems = 2,
     .protocolEnabled = false,
     .operationGroup = false,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = true,
     .portText = "(Port4)",
     .portTextShown = true,
     .orvekParity = true,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = false,
     .modbusGroup = false,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = false,
     .ntpAndSmtp = true,
     .groupMode = false,
     .groupModeEnabled = false,
     .portMapDialogMode = 0},
    {.name = "Trn56Server",
     .module = {.code = 56, .flags = 0x08, .version = 20},
     .userClients = false,
     .pages = {.portMapping = false, .servicePorts = true, .externalServers = false},
     .importExport = true,
     .firmwareButton = false,
     .ipAssign = false,
     .hardwareId = false,
     .remoteWebAccess = false,
     .oldModeRows = true,
     .protocolItems = 3,
     .protocolEnabled = false,
     .operationGroup = false,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = false,
     .orvekParity = false,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = true,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = false,
     .ntpAndSmtp = true,
     .groupMode = false,
     .groupModeEnabled = false,
     .portMapDialogMode = 0},
    {.name = "Trn57Client",
     .module = {.code = 57, .flags = 0x80, .version = 20},
     .userClients = false,
     .pages = {.portMapping = true, .servicePorts = true, .externalServers = false},
     .importExport = true,
     .firmwareButton = false,
     .ipAssign = false,
     .hardwareId = false,
     .remoteWebAccess = false,
     .oldModeRows = true,
     .protocolItems = 3,
     .protocolEnabled = false,
     .operationGroup = false,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = true,
     .orvekParity = false,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = false,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = false,
     .ntpAndSmtp = true,
     .groupMode = true,
     .groupModeEnabled = true,
     .portMapDialogMode = 0},
    {.name = "TrnqwOrvekClient",
     .module = {.code = 40, .flags = 0x80, .version = 20},
     .userClients = false,
     .pages = {.portMapping = true, .servicePorts = true, .externalServers = true},
     .importExport = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hardwareId = false,
     .remoteWebAccess = false,
     .oldModeRows = false,
     .protocolItems = 3,
     .protocolEnabled = true,
     .operationGroup = true,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = true,
     .orvekParity = false,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = true,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = false,
     .ntpAndSmtp = false,
     .groupMode = true,
     .groupModeEnabled = true,
     .portMapDialogMode = 0},
    {.name = "TrnqModbusClient",
     .module = {.code = 75, .flags = 0x88},
     .userClients = false,
     .pages = {.portMapping = true, .servicePorts = true, .externalServers = true},
     .importExport = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hardwareId = false,
     .remoteWebAccess = true,
     .oldModeRows = false,
     .protocolItems = 3,
     .protocolEnabled = true,
     .operationGroup = true,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = true,
     .orvekParity = false,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = false,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = true,
     .ntpAndSmtp = true,
     .groupMode = true,
     .groupModeEnabled = true,
     .portMapDialogMode = 0},
    {.name = "TvnqUserServer",
     .module = {.code = 83, .flags = 0x02},
     .userClients = false,
     .pages = {.portMapping = false, .servicePorts = true, .externalServers = true},
     .importExport = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hardwareId = false,
     .remoteWebAccess = true,
     .oldModeRows = false,
     .protocolItems = 3,
     .protocolEnabled = true,
     .operationGroup = true,
     .port4Lists = false,
     .port1Label = "Port3:",
     .port2Label = "Port4:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = false,
     .orvekParity = false,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = false,
     .modbusGroup = true,
     .modbusTitle = "User Protocol",
     .httpGroup = true,
     .ntpAndSmtp = true,
     .groupMode = true,
     .groupModeEnabled = true,
     .portMapDialogMode = 0},
    {.name = "TrnqUserClient",
     .module = {.code = 75, .flags = 0x82},
     .userClients = false,
     .pages = {.portMapping = true, .servicePorts = true, .externalServers = true},
     .importExport = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hardwareId = false,
     .remoteWebAccess = true,
     .oldModeRows = false,
     .protocolItems = 3,
     .protocolEnabled = true,
     .operationGroup = true,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = true,
     .orvekParity = false,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = false,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = true,
     .ntpAndSmtp = true,
     .groupMode = false,
     .groupModeEnabled = true,
     .portMapDialogMode = 1},
    {.name = "TrnqUserClients",
     .module = {.code = 75, .flags = 0x8A},
     .userClients = true,
     .pages = {.portMapping = true, .servicePorts = true, .externalServers = true},
     .importExport = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hardwareId = false,
     .remoteWebAccess = true,
     .oldModeRows = false,
     .protocolItems = 3,
     .protocolEnabled = true,
     .operationGroup = true,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = true,
     .orvekParity = false,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = false,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = true,
     .ntpAndSmtp = true,
     .groupMode = true,
     .groupModeEnabled = false,
     .portMapDialogMode = 2},
    {.name = "Tv7nqModbusServer",
     .module = {.code = 95, .flags = 0x08},
     .userClients = false,
     .pages = {.portMapping = false, .servicePorts = true, .externalServers = true},
     .importExport = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hardwareId = false,
     .remoteWebAccess = true,
     .oldModeRows = false,
     .protocolItems = 3,
     .protocolEnabled = true,
     .operationGroup = true,
     .port4Lists = true,
     .port1Label = "Baud:",
     .port2Label = "Port4:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = false,
     .orvekParity = false,
     .modbusParity = true,
     .advanceButton = false,
     .orvekGroup = false,
     .wideOrvekGroup = true,
     .modbusGroup = true,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = true,
     .ntpAndSmtp = true,
     .groupMode = true,
     .groupModeEnabled = true,
     .portMapDialogMode = 0},
    {.name = "Tv7nqOrvekServer",
     .module = {.code = 95, .flags = 0x00},
     .userClients = false,
     .pages = {.portMapping = false, .servicePorts = true, .externalServers = true},
     .importExport = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hardwareId = false,
     .remoteWebAccess = true,
     .oldModeRows = false,
     .protocolItems = 3,
     .protocolEnabled = true,
     .operationGroup = true,
     .port4Lists = true,
     .port1Label = "Baud:",
     .port2Label = "Port4:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = false,
     .orvekParity = true,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = false,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = true,
     .ntpAndSmtp = true,
     .groupMode = true,
     .groupModeEnabled = true,
     .portMapDialogMode = 0},
    {.name = "TrnwModbusServer",
     .module = {.code = 105, .flags = 0x08},
     .userClients = false,
     .pages = {.portMapping = false, .servicePorts = true, .externalServers = false},
     .importExport = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hardwareId = true,
     .remoteWebAccess = false,
     .oldModeRows = false,
     .protocolItems = 3,
     .protocolEnabled = true,
     .operationGroup = true,
     .port4Lists = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .baudList = false,
     .portText = "(Port2)",
     .portTextShown = false,
     .orvekParity = false,
     .modbusParity = false,
     .advanceButton = false,
     .orvekGroup = true,
     .wideOrvekGroup = true,
     .modbusGroup = true,
     .modbusTitle = "Modbus Protocol",
     .httpGroup = false,
     .ntpAndSmtp = true,
     .groupMode = true,
     .groupModeEnabled = true,
     .portMapDialogMode = 0},
};

// The fixture shares its name with the function under test but lives in this test namespace, which
// is why loadModule calls the function through velna.
class LayoutAfterLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LayoutAfterLoad, eachModelShowsItsPagesAndControls) {
    const LoadCase& c = GetParam();
    // Only the layout part of the outcome is checked here; the outcome's form and flags are
    // covered by the dedicated tests below.
    const PropertyLayout l = loadModule(c.module, c.userClients).outcome.layout;
    // Both pages are expected on every model, so they are not columns of LoadCase.
    EXPECT_TRUE(l.passwordPage);
    EXPECT_TRUE(l.accessControlPage);
    EXPECT_EQ(l.portMappingPage, c.pages.portMapping);
    EXPECT_EQ(l.servicePortsPage, c.pages.servicePorts);
    EXPECT_EQ(l.externalServersPage, c.pages.externalServers);
    EXPECT_EQ(l.importExport, c.importExport);
    EXPECT_EQ(l.firmwareButton, c.firmwareButton);
    EXPECT_EQ(l.ipAssign, c.ipAssign);
    EXPECT_EQ(l.hardwareId, c.hardwareId);
    EXPECT_EQ(l.remoteWebAccess, c.remoteWebAccess);
    EXPECT_EQ(l.oldModeRows, c.oldModeRows);
    EXPECT_EQ(l.protocolItems, c.protocolItems);
    EXPECT_EQ(l.protocolEnabled, c.protocolEnabled);
    EXPECT_EQ(l.operationGroup, c.operationGroup);
    EXPECT_EQ(l.port4Lists, c.port4Lists);
    EXPECT_EQ(l.port1Label, c.port1Label);
    EXPECT_EQ(l.port2Label, c.port2Label);
    EXPECT_EQ(l.baudList, c.baudList);
    EXPECT_EQ(l.portText, c.portText);
    EXPECT_EQ(l.portTextShown, c.portTextShown);
    EXPECT_EQ(l.orvekParity, c.orvekParity);
    EXPECT_EQ(l.modbusParity, c.modbusParity);
    EXPECT_EQ(l.advanceButton, c.advanceButton);
    EXPECT_EQ(l.orvekGroup, c.orvekGroup);
    EXPECT_EQ(l.wideOrvekGroup, c.wideOrvekGroup);
    EXPECT_EQ(l.modbusGroup, c.modbusGroup);
    EXPECT_EQ(l.modbusTitle, c.modbusTitle);
    // This is not a column of its own: the secondary port is expected exactly when the group title
    // is not User Protocol, so only TvnqUserServer expects it false.
    EXPECT_EQ(l.modbusSecondaryPort, std::string(c.modbusTitle) != "User Protocol");
    EXPECT_EQ(l.httpGroup, c.httpGroup);
    EXPECT_EQ(l.ntpAndSmtp, c.ntpAndSmtp);
    EXPECT_EQ(l.groupMode, c.groupMode);
    // Skipping this while group mode is hidden lets rows such as TrnqUserClient, whose groupMode
    // is false, carry an enabled value that is never compared.
    if (c.groupMode) {
        EXPECT_EQ(l.groupModeEnabled, c.groupModeEnabled);
    }
    EXPECT_EQ(l.portMapDialogMode, c.portMapDialogMode);
}

// Each instance is named after its row, so a failure reads like
// EveryModel/LayoutAfterLoad.eachModelShowsItsPagesAndControls/TvnClient.
INSTANTIATE_TEST_SUITE_P(EveryModel, LayoutAfterLoad, ::testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Braced arguments fill ModuleSetup positionally, code first and then flags, so these calls differ
// from each other only in those two values.
TEST(PropertyLayout, serverModesEmptyThePortMappingTableAndClientModesKeepIt) {
    EXPECT_TRUE(loadModule({75, 0x08}).outcome.portMapEmptied);
    // The same code with flags 0x80 loads as a client and keeps its port mapping entries.
    EXPECT_FALSE(loadModule({75, 0x80}).outcome.portMapEmptied);
    EXPECT_TRUE(loadModule({95, 0x00}).outcome.portMapEmptied);
}

TEST(PropertyLayout, userClientsImposesConsecutiveAddresses) {
    // Flags 0x8A with userClients set, matching the TrnqUserClients row.
    const Loaded loaded = loadModule({75, 0x8A}, true);
    // The form as loaded still holds group mode 0, and only the form returned in the outcome is
    // switched to 1, so later steps must work from outcome.form.
    EXPECT_EQ(loaded.form.groupMode, 0);
    EXPECT_EQ(loaded.outcome.form.groupMode, 1);
}

TEST(PropertyLayout, modbusBeforeFirmware15IsRefusedOnLoadAndOnChoice) {
    // Code 12 with flags 0x08 and the third field false is refused on load: the outcome's form
    // falls back to protocol 0 and the layout shows the orvek parity control.
    Loaded old = loadModule({12, 0x08, false});
    EXPECT_TRUE(old.outcome.modbusRefused);
    EXPECT_EQ(old.outcome.form.protocol, 0);
    EXPECT_TRUE(old.outcome.layout.orvekParity);
    // Code 16 with the same flags and third field is accepted, which marks the boundary this test
    // checks between the two codes.
    EXPECT_FALSE(loadModule({16, 0x08, false}).outcome.modbusRefused);

    // The refused outcome becomes the current form, as a dialog holds it after load, and protocol
    // 1 is chosen again; LayoutProperty must refuse it the same way and put protocol back to 0.
    old.form = old.outcome.form;
    old.form.protocol = 1;
    const LayoutOutcome chosen =
        velna::LayoutProperty(old.outcome.layout, old.state, old.form, LayoutEvent::Protocol);
    EXPECT_TRUE(chosen.modbusRefused);
    EXPECT_EQ(chosen.form.protocol, 0);
}

// A choice changes only what its list decides, from the layout before it.
struct ChoiceCase {
    const char* name;
    ModuleSetup module;
    LayoutEvent event;
    // Edits the loaded form the way a user's pick would, and only the field tied to the case's
    // event.
    void (*choose)(velna::PropertyForm&);
    // Holds the case's own EXPECT checks, so each case asserts only the fields its choice affects.
    void (*expect)(const LayoutOutcome&);
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

// Each row pairs an event with the form field it edits, such as Port2Mode with port2Mode; two rows
// share module 75 with 0x08 and two with 0x80, so within a pair only the choice differs.
const ChoiceCase choiceCases[] = {
    {.name = "TrnClientToServerFixesTheCombinedProtocol",
     .module = {57, 0x80, true, 20},
     .event = LayoutEvent::Operation,
     .choose = [](velna::PropertyForm& f) { f.operation = 0; },
     .expect =
         [](const LayoutOutcome& o) {
             // Choosing operation 0 on this client forces protocol 2 and disables the list, shows
             // both groups, and hides and empties the port mapping page that the client load had
             // shown.
             EXPECT_EQ(o.form.protocol, 2);
             EXPECT_FALSE(o.layout.protocolEnabled);
             EXPECT_TRUE(o.layout.orvekGroup);
             EXPECT_TRUE(o.layout.modbusGroup);
             EXPECT_FALSE(o.layout.portMappingPage);
             EXPECT_TRUE(o.portMapEmptied);
         }},
    {.name = "TvnServerModbusShowsTheModbusGroupOnly",
     .module = {25, 0x00, true, 10},
     .event = LayoutEvent::Protocol,
     .choose = [](velna::PropertyForm& f) { f.protocol = 1; },
     .expect =
         [](const LayoutOutcome& o) {
             // With flags 0x00, protocol 1 swaps the orvek parity and group for the Modbus ones.
             EXPECT_TRUE(o.layout.modbusParity);
             EXPECT_FALSE(o.layout.orvekParity);
             EXPECT_TRUE(o.layout.modbusGroup);
             EXPECT_FALSE(o.layout.orvekGroup);
         }},
    {.name = "ChoosingOrvekClientHidesTheModbusGroupThatALoadShows",
     .module = {75, 0x08},
     .event = LayoutEvent::Port2Mode,
     .choose = [](velna::PropertyForm& f) { f.port2Mode = velna::OrvekClient; },
     .expect =
         [](const LayoutOutcome& o) {
             // Loaded with 0x08, this model shows the Modbus group and empties the port map;
             // choosing OrvekClient reverses both and brings the port mapping page back.
             EXPECT_FALSE(o.layout.modbusGroup);
             EXPECT_TRUE(o.layout.portMappingPage);
             EXPECT_FALSE(o.portMapEmptied);
         }},
    {.name = "UserServerHidesPortMappingAndRetitlesTheGroup",
     .module = {75, 0x80},
     .event = LayoutEvent::Port2Mode,
     .choose = [](velna::PropertyForm& f) { f.port2Mode = velna::UserServer; },
     .expect =
         [](const LayoutOutcome& o) {
             // The retitled group also loses the secondary port, the same rule that every load row
             // checks.
             EXPECT_FALSE(o.layout.portMappingPage);
             EXPECT_TRUE(o.portMapEmptied);
             EXPECT_EQ(o.layout.modbusTitle, "User Protocol");
             EXPECT_FALSE(o.layout.modbusSecondaryPort);
         }},
    {.name = "UserClientsChosenDisablesTheGroupMode",
     .module = {75, 0x80},
     .event = LayoutEvent::Port2Mode,
     .choose = [](velna::PropertyForm& f) { f.port2Mode = velna::UserClients; },
     .expect =
         [](const LayoutOutcome& o) {
             // Like a load with userClients set, this choice forces group mode 1, disables its
             // control and selects dialog mode 2.
             EXPECT_EQ(o.form.groupMode, 1);
             EXPECT_FALSE(o.layout.groupModeEnabled);
             EXPECT_EQ(o.layout.portMapDialogMode, 2);
         }},
    {.name = "Tv7nqModbusServerSwapsTheGroups",
     .module = {95, 0x00},
     .event = LayoutEvent::Port4Mode,
     .choose = [](velna::PropertyForm& f) { f.port4Mode = 1; },
     .expect =
         [](const LayoutOutcome& o) {
             // On this model, port4Mode 1 replaces the orvek group and parity with the Modbus
             // ones, the reverse of what the same module shows after load.
             EXPECT_TRUE(o.layout.modbusGroup);
             EXPECT_TRUE(o.layout.modbusParity);
             EXPECT_FALSE(o.layout.orvekGroup);
             EXPECT_FALSE(o.layout.orvekParity);
         }},
    {.name = "DhcpDisablesTheAddressFields",
     .module = {75, 0x08},
     .event = LayoutEvent::IpAssignMode,
     .choose = [](velna::PropertyForm& f) { f.ipAssignMode = 1; },
     .expect = [](const LayoutOutcome& o) { EXPECT_FALSE(o.layout.addressesEnabled); }},
};

class LayoutAfterChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The layout before the choice comes from the load, and LayoutProperty sees an edited copy of the
// outcome form, so each case tests one step from a freshly loaded dialog.
TEST_P(LayoutAfterChoice, followsTheChoice) {
    const ChoiceCase& c = GetParam();
    const Loaded loaded = loadModule(c.module);
    velna::PropertyForm form = loaded.outcome.form;
    c.choose(form);
    c.expect(velna::LayoutProperty(loaded.outcome.layout, loaded.state, form, c.event));
}

// Named per row like the load suite, for example
// EachList/LayoutAfterChoice.followsTheChoice/DhcpDisablesTheAddressFields.
INSTANTIATE_TEST_SUITE_P(EachList, LayoutAfterChoice, ::testing::ValuesIn(choiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
