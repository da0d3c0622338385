/*
 * Tests the module property dialog, TfmProperty, with GoogleTest. Most tests add a module record
 * to a ModuleTable through fixture helpers and load it into one dialog. They then change widgets
 * or call handlers, and check what is shown, which message boxes were raised, and the bytes
 * StoreDialogIntoModule writes back. RecordingDialogs records every message box and intercepts
 * each modal run of the dialog and of its grant and port-map entry dialogs; the fixture answers
 * each run with the next queued script. Parameterised suites run a layout table and round-trip
 * tables over the models. A file-import fixture writes a hand-edited configuration file to a
 * temporary folder and imports it with the Import button.
 */
#include "app/config_file/config_editor.h"
#include "app/config_file/config_file_io.h"
#include "app/properties/port_map.h"
#include "app/properties/u_GrantIp.h"
#include "app/properties/u_Property.h"
#include "core/config_file/config_file.h"
#include "core/records/module_table.h"
#include "datagrid/tndatagrid.h"
#include "fixtures/edited_config.h"
#include "fixtures/property_module.h"
#include "gui_app.h"
#include "recording_dialogs.h"
#include "velna_app_autogen/include/ui_u_Property.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>

// GoogleTest looks for a PrintTo overload in the namespace of the printed type. QString is in the
// global namespace, so this overload makes failed QString comparisons print as quoted text instead
// of raw bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using velna::platform::RecordingDialogs;
using Kind = RecordingDialogs::Kind;

using velna::testing::ModuleSetup;
using velna::testing::put16;
using velna::testing::put4;
using velna::testing::putText;

// Wraps the fixture's record builder so a test can change raw bytes of the extended record before
// it appends the record to the table itself.
velna::ExtendedModuleRecord extendedRecord(const ModuleSetup& s) {
    return velna::testing::PropertyModuleRecord(s);
}

// Every test gets a fresh table and dialog. The shared RecordingDialogs stands in for message
// boxes and modal runs, so nothing waits for a real user.
class PropertyDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder is installed before the dialog is built, so any box the constructor or a
        // later load raises is recorded.
        velna::platform::setDialogs(&boxes);
        table = std::make_unique<velna::ModuleTable>();
        // A dialog loads one module after another. Tests that load twice depend on the second load
        // clearing everything the first one set.
        dialog = std::make_unique<TfmProperty>();
        // Every modal run of the dialog and its entry dialogs takes the next script.
        for (const char* window : {"TfmProperty", "TfmGrantIp", "TfmPortMap"})
            boxes.onModal(window, [this](QDialog& d) {
                // Counts every modal run, including runs with no script queued, so a test can
                // prove that a dialog was or was not opened.
                ++runs;
                // With the queue empty, an unexpected modal run is cancelled rather than blocking
                // the test.
                if (scripts.empty())
                    return int(QDialog::Rejected);
                // Scripts are taken first in, first out. A test that queues several answers gets
                // them in the order the dialog asks. For example, one pm_addClick that reopens
                // after a refusal uses three queued answers.
                auto script = std::move(scripts.front());
                scripts.pop_front();
                // The script's return value becomes the result of the modal run, as if the user
                // had closed the window that way.
                return script(d);
            });
    }
    void TearDown() override {
        // The dialog is destroyed while the recorder is still installed, so anything it shows
        // during teardown still goes to the recorder. Only then is the hook cleared.
        dialog.reset();
        velna::platform::setDialogs(nullptr);
    }

    // Returns the index of the new module in the fixture's current table.
    int add(const ModuleSetup& s) { return velna::testing::AddPropertyModule(*table, s); }
    int load(const ModuleSetup& s) {
        const int index = add(s);
        // EXPECT rather than ASSERT, so a refused load is reported but the test's later checks
        // still run.
        EXPECT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
        return index;
    }
    Ui::TfmProperty& ui() { return dialog->form(); }
    // A page counts as shown only while it is a tab of pc1. The layout removes pages from the tab
    // widget instead of hiding them, so indexOf returns -1 for a removed page.
    bool pageShown(QWidget* page) { return ui().pc1->indexOf(page) >= 0; }
    // isHidden and not isVisible, because most tests never show the dialog, and isVisible is false
    // for every widget of a window that is not shown.
    static bool shown(const QWidget* w) { return !w->isHidden(); }

    // The next entry dialog run fills the fields and presses OK (or Cancel).
    void answerGrant(const QString& ip, const QString& size, bool ok = true) {
        // The values are captured by copy, because the script runs later, inside whichever Add or
        // Edit call opens the entry dialog.
        scripts.push_back([=](QDialog& d) {
            auto& g = static_cast<TfmGrantIp&>(d);
            g.ed_ip()->setText(ip);
            g.ed_size()->setText(size);
            // A cancelled answer fills the fields but never presses OK, so the caller must leave
            // its table unchanged.
            if (!ok)
                return int(QDialog::Rejected);
            // The result is reset to Rejected before OK is clicked. If BitBtn1Click refuses the
            // input and does not accept, the run returns Rejected rather than a result left over
            // from an earlier run.
            g.setResult(QDialog::Rejected);
            g.BitBtn1Click();
            return g.result();
        });
    }
    // Same pattern as answerGrant for the port-map entry dialog. The numbers are written as text
    // with QString::number, which is how a user would type them.
    void answerPortMap(int local, int remote, int size, const QString& ip, bool ok = true) {
        scripts.push_back([=](QDialog& d) {
            auto& p = static_cast<TfmPortMap&>(d);
            p.ed_ost()->setText(QString::number(local));
            p.ed_mst()->setText(QString::number(remote));
            p.ed_size()->setText(QString::number(size));
            p.ed_mip()->setText(ip);
            if (!ok)
                return int(QDialog::Rejected);
            p.setResult(QDialog::Rejected);
            p.BitBtn1Click();
            return p.result();
        });
    }

    // Records every message box as an entry with kind, title and text. Tests compare these entries
    // or their texts.
    RecordingDialogs boxes;
    std::unique_ptr<velna::ModuleTable> table;
    std::unique_ptr<TfmProperty> dialog;
    // Queued answers for modal runs, consumed by the hook installed in SetUp.
    std::deque<std::function<int(QDialog&)>> scripts;
    // The number of modal runs so far, whether or not a script answered them.
    int runs = 0;
};

// What the dialog shows after loading one module.
struct PagesShown {
    // One flag per optional page. General, Password and Access Control are always expected.
    bool servicePorts, externalServers, portMapping;
};
// The expected layout after one load: module setup, whether "User clients" is offered, the version
// text, and the visibility, labels and counts of the controls the layout decides.
struct LayoutCase {
    const char* name;
    ModuleSetup module;
    bool userClients; // "User clients" offered
    const char* version;
    PagesShown pages;
    bool importButtons, firmwareButton, ipAssign, hwid, webAccess;
    bool oldModeRows;    // operation and protocol rows
    bool operationGroup; // the new generation's port modes
    int protocolItems;
    bool protocolEnabled;
    const char* port1Label;
    const char* port2Label;
    // port4Lists swaps cbPort4Mode and cbPort4Baud in for cbPort2Mode and edPort1Mode. The test
    // checks both pairs against this one flag.
    bool port4Lists, baudList, httpGroup, groupMode, modbusGroup, orvekGroup;
    // The expected pixel width of gb_orvek. lb_misc is expected to show exactly when this is 401.
    int orvekWidth;
    const char* parity;   // "7", "8" or "" for none
    const char* portMode; // port-2 (port-4 for TV7NQ) selection, "" for none
};

// Prints only the case name, so a failing parameter is named in the GoogleTest output instead of
// being dumped byte by byte.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

// The two TRNQ rows with setup {75, 0x8A} differ only in userClients. When the option is offered,
// the port-2 list selects "User clients" and the Modbus group is hidden. When it is not offered,
// no mode is selected and the Modbus group shows.
const LayoutCase layoutCases[] = {
    {.name = "LkrgnServerOrvek",
     .module = {16, 0x02, false},
     .userClients = false,
     .version = "LKRGN 1.6",
     .pages = {.servicePorts = false, .externalServers = false, .portMapping = false},
     .importButtons = false,
     .firmwareButton = false,
     .ipAssign = false,
     .hwid = false,
     .webAccess = false,
     .oldModeRows = true,
     .operationGroup = false,
     .protocolItems = 2,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = true,
     .httpGroup = false,
     .groupMode = false,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "7",
     .portMode = ""},
    {.name = "LkrgnServerModbus",
     .module = {16, 0x08, false},
     .userClients = false,
     .version = "LKRGN 1.6",
     .pages = {.servicePorts = false, .externalServers = false, .portMapping = false},
     .importButtons = false,
     .firmwareButton = false,
     .ipAssign = false,
     .hwid = false,
     .webAccess = false,
     .oldModeRows = true,
     .operationGroup = false,
     .protocolItems = 2,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = true,
     .httpGroup = false,
     .groupMode = false,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = ""},
    {.name = "TvnServerModbus",
     .module = {25, 0x08, true, 10},
     .userClients = false,
     .version = "TVN 2.5",
     .pages = {.servicePorts = true, .externalServers = false, .portMapping = false},
     .importButtons = true,
     .firmwareButton = false,
     .ipAssign = false,
     .hwid = false,
     .webAccess = false,
     .oldModeRows = true,
     .operationGroup = false,
     .protocolItems = 2,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = true,
     .httpGroup = false,
     .groupMode = false,
     .modbusGroup = true,
     .orvekGroup = false,
     .orvekWidth = 193,
     .parity = "8",
     .portMode = ""},
    {.name = "TvnClient",
     .module = {25, 0x80, true, 10},
     .userClients = false,
     .version = "TVN 2.5",
     .pages = {.servicePorts = true, .externalServers = false, .portMapping = true},
     .importButtons = true,
     .firmwareButton = false,
     .ipAssign = false,
     .hwid = false,
     .webAccess = false,
     .oldModeRows = true,
     .operationGroup = false,
     .protocolItems = 2,
     .protocolEnabled = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = true,
     .httpGroup = false,
     .groupMode = false,
     .modbusGroup = false,
     .orvekGroup = true,
     .orvekWidth = 193,
     .parity = "7",
     .portMode = ""},
    {.name = "Trn57Server",
     .module = {57, 0x08, true, 20},
     .userClients = false,
     .version = "TRN 5.7",
     .pages = {.servicePorts = true, .externalServers = false, .portMapping = false},
     .importButtons = true,
     .firmwareButton = false,
     .ipAssign = false,
     .hwid = false,
     .webAccess = false,
     .oldModeRows = true,
     .operationGroup = false,
     .protocolItems = 3,
     .protocolEnabled = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = false,
     .groupMode = true,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = ""},
    {.name = "Trn56Client",
     .module = {56, 0x80, true, 20},
     .userClients = false,
     .version = "TRN 5.6",
     .pages = {.servicePorts = true, .externalServers = false, .portMapping = true},
     .importButtons = true,
     .firmwareButton = false,
     .ipAssign = false,
     .hwid = false,
     .webAccess = false,
     .oldModeRows = true,
     .operationGroup = false,
     .protocolItems = 3,
     .protocolEnabled = false,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = false,
     .groupMode = false,
     .modbusGroup = false,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = ""},
    {.name = "TrnqwOrvekClient",
     .module = {40, 0x80, true, 20},
     .userClients = false,
     .version = "TRNQW 4.0",
     .pages = {.servicePorts = true, .externalServers = true, .portMapping = true},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = false,
     .webAccess = false,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = false,
     .groupMode = true,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = "Orvek Client"},
    {.name = "TrnqModbusClient",
     .module = {75, 0x88},
     .userClients = false,
     .version = "TRNQ 7.5",
     .pages = {.servicePorts = true, .externalServers = true, .portMapping = true},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = false,
     .webAccess = true,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = true,
     .groupMode = true,
     .modbusGroup = false,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = "Modbus Client"},
    {.name = "TrnqModbusServer",
     .module = {75, 0x00},
     .userClients = false,
     .version = "TRNQ 7.5",
     .pages = {.servicePorts = true, .externalServers = true, .portMapping = false},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = false,
     .webAccess = true,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = true,
     .groupMode = true,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = "Modbus Server"},
    {.name = "TvnqUserServer",
     .module = {83, 0x02},
     .userClients = false,
     .version = "TVNQ 8.3",
     .pages = {.servicePorts = true, .externalServers = true, .portMapping = false},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = false,
     .webAccess = true,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Port3:",
     .port2Label = "Port4:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = true,
     .groupMode = true,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 193,
     .parity = "",
     .portMode = "User Server"},
    {.name = "TrnqUserClientsOffered",
     .module = {75, 0x8A},
     .userClients = true,
     .version = "TRNQ 7.5",
     .pages = {.servicePorts = true, .externalServers = true, .portMapping = true},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = false,
     .webAccess = true,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = true,
     .groupMode = true,
     .modbusGroup = false,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = "User clients"},
    {.name = "TrnqUserClientsNotOffered",
     .module = {75, 0x8A},
     .userClients = false,
     .version = "TRNQ 7.5",
     .pages = {.servicePorts = true, .externalServers = true, .portMapping = true},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = false,
     .webAccess = true,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = true,
     .groupMode = true,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = ""},
    {.name = "Tv7nqModbusServer",
     .module = {95, 0x08},
     .userClients = false,
     .version = "TV7NQ 9.5",
     .pages = {.servicePorts = true, .externalServers = true, .portMapping = false},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = false,
     .webAccess = true,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Baud:",
     .port2Label = "Port4:",
     .port4Lists = true,
     .baudList = false,
     .httpGroup = true,
     .groupMode = true,
     .modbusGroup = true,
     .orvekGroup = false,
     .orvekWidth = 401,
     .parity = "8",
     .portMode = "Modbus Server"},
    {.name = "Tv7nqOrvekServer",
     .module = {95, 0x00},
     .userClients = false,
     .version = "TV7NQ 9.5",
     .pages = {.servicePorts = true, .externalServers = true, .portMapping = false},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = false,
     .webAccess = true,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Baud:",
     .port2Label = "Port4:",
     .port4Lists = true,
     .baudList = false,
     .httpGroup = true,
     .groupMode = true,
     .modbusGroup = false,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "7",
     .portMode = "Orvek Server"},
    {.name = "TrnwModbusServer",
     .module = {105, 0x08},
     .userClients = false,
     .version = "TRNW 10.5",
     .pages = {.servicePorts = true, .externalServers = false, .portMapping = false},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = true,
     .webAccess = false,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = false,
     .groupMode = true,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = "Modbus Server"},
    {.name = "TrnwModbusClientNotListed",
     .module = {109, 0x88},
     .userClients = false,
     .version = "TRNW 10.9",
     .pages = {.servicePorts = true, .externalServers = false, .portMapping = true},
     .importButtons = true,
     .firmwareButton = true,
     .ipAssign = true,
     .hwid = true,
     .webAccess = false,
     .oldModeRows = false,
     .operationGroup = true,
     .protocolItems = 3,
     .protocolEnabled = true,
     .port1Label = "Port1:",
     .port2Label = "Port2:",
     .port4Lists = false,
     .baudList = false,
     .httpGroup = false,
     .groupMode = true,
     .modbusGroup = true,
     .orvekGroup = true,
     .orvekWidth = 401,
     .parity = "",
     .portMode = ""},
};

// Combines the dialog fixture with one LayoutCase per instance.
class LoadLayout : public PropertyDialog, public ::testing::WithParamInterface<LayoutCase> {};

// Every case follows a TRNW load, so a row, label or page the TRNW layout sets, such as the hwid
// row, would still show if the new load did not reset it.
TEST_P(LoadLayout, dialogIsLaidOutForTheModuleModel) {
    const LayoutCase& c = GetParam();
    // A TRNW module loaded before must leave nothing behind.
    load({105, 0x88});
    // Set before the second load, because the port-mode list the load builds depends on it, as the
    // two {75, 0x8A} cases show.
    dialog->setUserClientsEnabled(c.userClients);
    load(c.module);
    auto& u = ui();
    EXPECT_EQ(u.st_ver->text(), c.version);
    EXPECT_TRUE(pageShown(u.tab_password));
    EXPECT_TRUE(pageShown(u.tc_ac));
    EXPECT_EQ(pageShown(u.tb_misc), c.pages.servicePorts);
    EXPECT_EQ(pageShown(u.tsCallOutServer), c.pages.externalServers);
    EXPECT_EQ(pageShown(u.tc_map), c.pages.portMapping);
    EXPECT_EQ(shown(u.btImport), c.importButtons);
    EXPECT_EQ(shown(u.btExport), c.importButtons);
    // btNew is never shown for any model.
    EXPECT_FALSE(shown(u.btNew));
    EXPECT_EQ(shown(u.sbFirmwareUpdate), c.firmwareButton);
    EXPECT_EQ(shown(u.cbIpAssignMode), c.ipAssign);
    EXPECT_EQ(shown(u.ed_hwid), c.hwid);
    EXPECT_EQ(shown(u.Label13), c.hwid);
    EXPECT_EQ(shown(u.cbRemoteWebAccess), c.webAccess);
    EXPECT_EQ(shown(u.cb_op), c.oldModeRows);
    EXPECT_EQ(shown(u.cb_protocol), c.oldModeRows);
    EXPECT_EQ(shown(u.gbOperationMode), c.operationGroup);
    EXPECT_EQ(u.cb_protocol->count(), c.protocolItems);
    // Whether the protocol list is enabled matters only where the old rows are shown at all.
    if (c.oldModeRows) {
        EXPECT_EQ(u.cb_protocol->isEnabled(), c.protocolEnabled);
    }
    if (c.operationGroup) {
        EXPECT_EQ(u.lbPort1Mode->text(), c.port1Label);
        EXPECT_EQ(u.lbPort2Mode->text(), c.port2Label);
    }
    // The port-4 pair and the port-2 pair replace each other, so each side is compared with the
    // flag and the other with its negation.
    EXPECT_EQ(shown(u.cbPort4Mode), c.port4Lists);
    EXPECT_EQ(shown(u.cbPort4Baud), c.port4Lists);
    EXPECT_NE(shown(u.cbPort2Mode), c.port4Lists);
    EXPECT_NE(shown(u.edPort1Mode), c.port4Lists);
    EXPECT_EQ(shown(u.cb_baud), c.baudList);
    EXPECT_EQ(shown(u.gbHttp), c.httpGroup);
    EXPECT_EQ(shown(u.cbGroupMode), c.groupMode);
    EXPECT_EQ(shown(u.gb_modbus), c.modbusGroup);
    EXPECT_EQ(shown(u.gb_orvek), c.orvekGroup);
    EXPECT_EQ(u.gb_orvek->width(), c.orvekWidth);
    // Ties lb_misc to the full group width. For example, TvnServerModbus expects 193, so lb_misc
    // must be hidden there.
    EXPECT_EQ(shown(u.lb_misc), c.orvekWidth == 401);
    const QString parity = c.parity;
    EXPECT_EQ(shown(u.tovan_text), parity == "7");
    EXPECT_EQ(shown(u.modbus_text), parity == "8");
    EXPECT_FALSE(shown(u.tovan_text) && shown(u.modbus_text));
    if (c.operationGroup) {
        // The selected mode is read from whichever list the layout shows in place of the port-2
        // mode list.
        const QComboBox* modes = c.port4Lists ? u.cbPort4Mode : u.cbPort2Mode;
        EXPECT_EQ(modes->currentText(), c.portMode);
    }
    // A load always leaves the General page current, whichever page was in view before.
    EXPECT_EQ(ui().pc1->currentWidget(), u.tab_general);
    // No load in this table raises a box. On failure the recorded texts are printed joined by "|".
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join("|").toStdString();
}

// Each instance is named after its case, so a failure reads as, for example,
// EveryModel/LoadLayout.dialogIsLaidOutForTheModuleModel/TrnqModbusClient.
INSTANTIATE_TEST_SUITE_P(EveryModel, LoadLayout, ::testing::ValuesIn(layoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A screen reader meets the dialog through the accessibility tree: a page the layout hides
// is no tab there, and neither it nor any control the layout hides is a showing object.
class LayoutToAccessibility : public LoadLayout {};

// Repeats the layout load and then reads the same choices through QAccessible, checking tab names,
// invisible states and label relations.
TEST_P(LayoutToAccessibility, whatTheLayoutHidesIsHiddenToAccessibility) {
    const LayoutCase& c = GetParam();
    load({105, 0x88});
    dialog->setUserClientsEnabled(c.userClients);
    load(c.module);
    // The dialog must be shown and events processed before the accessibility states reflect the
    // widgets' visibility.
    dialog->show();
    QApplication::processEvents();
    auto& u = ui();
    // A widget with no accessible interface counts as invisible, the same as one whose state says
    // so.
    const auto invisible = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a == nullptr || a->state().invisible;
    };

    // The tab order expected after any load: the three fixed pages, then Port Mapping, Service
    // Ports and External Servers in that order, each only if the layout keeps it.
    QStringList expectedTabs{"General", "Password", "Access Control"};
    if (c.pages.portMapping)
        expectedTabs << "Port Mapping";
    if (c.pages.servicePorts)
        expectedTabs << "Service Ports";
    if (c.pages.externalServers)
        expectedTabs << "External Servers";
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(u.pc1->tabBar());
    // Without an interface for the tab bar the rest of the test has nothing to read, so it stops
    // here.
    ASSERT_NE(bar, nullptr);
    QStringList tabs;
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* tab = bar->child(i);
        // The tab bar's scroll buttons are children too, while they are hidden.
        if (tab->role() == QAccessible::PageTab) {
            tabs << tab->text(QAccessible::Name);
            EXPECT_FALSE(tab->state().invisible) << tabs.back().toStdString();
        }
    }
    EXPECT_EQ(tabs, expectedTabs);
    const std::pair<QWidget*, bool> pages[] = {{u.tc_map, c.pages.portMapping},
                                               {u.tb_misc, c.pages.servicePorts},
                                               {u.tsCallOutServer, c.pages.externalServers}};
    // A page removed from the tab widget must not be reachable as a showing object either.
    for (auto [page, shownPage] : pages) {
        if (!shownPage) {
            EXPECT_TRUE(invisible(page)) << page->objectName().toStdString();
        }
    }

    // The controls of the page in view and of "Service Ports", where the layout decides.
    const auto expectControls = [&](std::initializer_list<std::pair<QWidget*, bool>> controls) {
        for (auto [control, shownControl] : controls)
            EXPECT_EQ(invisible(control), !shownControl) << control->objectName().toStdString();
    };
    expectControls({{u.cbIpAssignMode, c.ipAssign},
                    {u.ed_hwid, c.hwid},
                    {u.Label13, c.hwid},
                    {u.cbRemoteWebAccess, c.webAccess},
                    {u.cb_op, c.oldModeRows},
                    {u.cb_protocol, c.oldModeRows},
                    {u.gbOperationMode, c.operationGroup},
                    {u.cb_baud, c.baudList},
                    {u.cbPort4Mode, c.port4Lists && c.operationGroup},
                    {u.cbPort2Mode, !c.port4Lists && c.operationGroup},
                    {u.tovan_text, QString(c.parity) == "7"},
                    {u.modbus_text, QString(c.parity) == "8"},
                    {u.sbFirmwareUpdate, c.firmwareButton},
                    {u.btImport, c.importButtons}});
    // The port captions name the pair of controls shown at their place (the group box that
    // holds them is reported as a label too).
    if (c.operationGroup) {
        // Collects the names of every object reported as a label of the control. The group box
        // holding the pair also appears in this list.
        const auto labelledBy = [](QWidget* control) {
            QStringList names;
            for (const auto& [label, relation] :
                 QAccessible::queryAccessibleInterface(control)->relations(QAccessible::Label))
                names << label->text(QAccessible::Name);
            return names;
        };
        // The cast gives both branches of the conditional the same type, QWidget*.
        QWidget* port1 = c.port4Lists ? static_cast<QWidget*>(u.cbPort4Baud) : u.edPort1Mode;
        // With port-4 lists, the first caption, for example "Baud:", labels cbPort4Baud. Otherwise
        // it labels edPort1Mode.
        EXPECT_TRUE(labelledBy(port1).contains(c.port1Label)) << c.port1Label;
        EXPECT_TRUE(labelledBy(c.port4Lists ? u.cbPort4Mode : u.cbPort2Mode).contains(c.port2Label))
            << c.port2Label;
    }
    if (c.pages.servicePorts) {
        // The Service Ports page is made current before its groups are checked. On a page that is
        // not current, every control would read as invisible regardless of the layout.
        u.pc1->setCurrentWidget(u.tb_misc);
        QApplication::processEvents();
        expectControls({{u.gb_modbus, c.modbusGroup},
                        {u.gb_orvek, c.orvekGroup},
                        {u.gbHttp, c.httpGroup},
                        {u.lb_misc, c.orvekGroup && c.orvekWidth == 401}});
    }
    dialog->hide();
}

INSTANTIATE_TEST_SUITE_P(EveryModel, LayoutToAccessibility, ::testing::ValuesIn(layoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Port-2 mode "User Server" (setup {83, 0x02}) retitles the Modbus group and hides the
// secondary-port text. A following load of {83, 0x08} must undo both.
TEST_F(PropertyDialog, userServerRetitlesTheModbusGroupWithoutSecondaryPort) {
    load({83, 0x02});
    EXPECT_EQ(ui().gb_modbus->title(), "User Protocol");
    EXPECT_FALSE(shown(ui().st_second_port_mbus));
    load({83, 0x08});
    EXPECT_EQ(ui().gb_modbus->title(), "Modbus Protocol");
    EXPECT_TRUE(shown(ui().st_second_port_mbus));
}

// Setup code 110 is refused with exactly one titled "Warn" box. A valid module loads afterwards on
// the same dialog.
TEST_F(PropertyDialog, codeFrom110IsRefusedAsInvalidModule) {
    const int index = add({110, 0x00});
    EXPECT_FALSE(dialog->LoadModuleIntoDialog(*table, index));
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0],
              (RecordingDialogs::Entry{Kind::Titled, "Warn", "Invalid module detected."}));
    boxes.clear();
    EXPECT_TRUE(dialog->LoadModuleIntoDialog(*table, add({109, 0x08})));
    EXPECT_EQ(ui().st_ver->text(), "TRNW 10.9");
    // An index below zero or equal to moduleCount is refused as well.
    EXPECT_FALSE(dialog->LoadModuleIntoDialog(*table, -1));
    EXPECT_FALSE(dialog->LoadModuleIntoDialog(*table, table->moduleCount));
}

// With setup {12, 0x08, false}, the load itself raises one Information box, falls back to protocol
// index 0 and shows the text for that protocol. Setup code 16 keeps Modbus with no box.
TEST_F(PropertyDialog, modbusBeforeFirmware15IsRefusedWhileLoading) {
    load({12, 0x08, false});
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0].kind, Kind::Information);
    EXPECT_EQ(boxes.entries()[0].text,
              "Modbus protocol not supported for Firmware version comes before V1.5 !");
    EXPECT_EQ(ui().cb_protocol->currentIndex(), 0);
    EXPECT_TRUE(shown(ui().tovan_text));
    boxes.clear();
    load({16, 0x08, false});
    EXPECT_TRUE(boxes.entries().isEmpty());
    EXPECT_EQ(ui().cb_protocol->currentText(), "Modbus");
}

TEST_F(PropertyDialog, choosingModbusOnOldFirmwareFallsBackToOrvek) {
    const int index = load({14, 0x00, false});
    // setCurrentIndex alone runs no handler (see settingASelectionInCodeRunsNoHandler), so the
    // change handler is called directly, as a user's choice would trigger it.
    ui().cb_protocol->setCurrentIndex(1);
    dialog->cb_protocolChange();
    EXPECT_EQ(
        boxes.texts(),
        QStringList{"Modbus protocol not supported for Firmware version comes before V1.5 !"});
    EXPECT_EQ(ui().cb_protocol->currentIndex(), 0);
    EXPECT_TRUE(shown(ui().tovan_text));
    // The fallback reaches the stored record: bit 0x08 of basic byte 60 stays clear.
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(table->moduleRecords[index].bytes[60] & 0x08, 0);
}

// The zone list has 37 entries: index 0 is GMT-12:00, index 36 is GMT+12:00, and the half-hour
// zone GMT+05:30 is at 24.
TEST_F(PropertyDialog, timeZoneListHoldsEveryRowOfTheTable) {
    load({75, 0x08});
    ASSERT_EQ(ui().cbTimeZone->count(), 37);
    EXPECT_EQ(ui().cbTimeZone->itemText(0), "GMT-12:00");
    EXPECT_EQ(ui().cbTimeZone->itemText(24), "GMT+05:30");
    EXPECT_EQ(ui().cbTimeZone->itemText(36), "GMT+12:00");
}

TEST_F(PropertyDialog, portMapGridShowsTheRemotePortsOfTheLoad) {
    load({75, 0x80, true, 10});
    // Cells take column then row. Row 1 is the first entry, column 0 its local range and column 3
    // its remote port. The fourth setup value decides whether the remote ports are 500 or 700 and
    // 701.
    EXPECT_EQ(ui().grid3->Cells(3, 1), "500");
    load({75, 0x80, true, 11});
    EXPECT_EQ(ui().grid3->Cells(3, 1), "700");
    EXPECT_EQ(ui().grid3->Cells(3, 2), "701");
    EXPECT_EQ(ui().grid3->Cells(0, 1), "10~12");
}

// A port-map count of 19 in extended byte 68 is not read as a partial table. The dialog loads an
// empty table, and the grid keeps its minimum of eight rows with empty cells.
TEST_F(PropertyDialog, portMapCountAbove18LoadsAnEmptyTable) {
    velna::ExtendedModuleRecord x = extendedRecord({75, 0x80});
    x.bytes[68] = 19;
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
    EXPECT_EQ(dialog->state().portMapCount, 0);
    EXPECT_EQ(ui().grid3->RowCount(), 8);
    EXPECT_EQ(ui().grid3->Cells(0, 1), "");
}

// The three-item baud list selects "9600" for this load. The port-4 baud list has seven items with
// "230400" selected. In client mode the list is enabled or disabled by the fourth setup value: 60
// disables it, 40 leaves it enabled.
TEST_F(PropertyDialog, baudIndexWithoutItemSelects9600) {
    load({25, 0x07, false});
    EXPECT_EQ(ui().cb_baud->count(), 3);
    EXPECT_EQ(ui().cb_baud->currentText(), "9600");
    load({95, 0x00, true, 60});
    EXPECT_EQ(ui().cbPort4Baud->currentText(), "230400");
    EXPECT_EQ(ui().cbPort4Baud->count(), 7);
    load({25, 0x80, true, 60});
    EXPECT_FALSE(ui().cb_baud->isEnabled()); // client mode on firmware from version 50
    load({25, 0x80, true, 40});
    EXPECT_TRUE(ui().cb_baud->isEnabled());
}

// A grant count of 200 in extended byte 67 is clamped to ten entries, giving eleven grid rows. Add
// stays disabled, and the store writes 10 into basic byte 61.
TEST_F(PropertyDialog, grantCountAbove10IsReadAs10) {
    velna::ExtendedModuleRecord x = extendedRecord({75, 0x08});
    x.bytes[67] = 200;
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
    EXPECT_EQ(dialog->state().grantCount, 10);
    EXPECT_EQ(ui().grid2->RowCount(), 11);
    // The menu's popup handler is where Add1's enabled state is checked, so it is run before
    // reading it.
    dialog->PopupMenu2Popup();
    EXPECT_FALSE(dialog->Add1->isEnabled());
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(table->moduleRecords[index].bytes[61], 10);
}

// Load then store with nothing edited gives back the same bytes, for every model and mode.
using velna::testing::RoundTripCase;
using velna::testing::RoundTripCases;

// Round trips with the fixture's list of model and mode cases.
class RoundTrip : public PropertyDialog, public ::testing::WithParamInterface<RoundTripCase> {};

// The records are copied before the load, so the comparison after the store is with what the table
// held. The extended record is compared only for modules set up with one.
TEST_P(RoundTrip, storingAnUneditedDialogGivesBackTheSameRecordBytes) {
    const RoundTripCase& c = GetParam();
    dialog->setUserClientsEnabled(c.userClients);
    const int index = add(c.module);
    const velna::ModuleRecord basic = table->moduleRecords[index];
    const velna::ExtendedModuleRecord extended = table->extendedRecords[index];
    ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
    if (c.module.extended) {
        EXPECT_EQ(table->extendedRecords[index].bytes, extended.bytes);
    }
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryModelAndMode, RoundTrip, ::testing::ValuesIn(RoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever mode byte the user can have the dialog write, a module that holds it loads back as
// the same choices: load and OK with nothing touched changes no byte, so a later edit of
// another field never switches the module's protocol or mode behind the user's back. Every
// choice the window offers is made as the user makes it, in every combination, per model.
class EveryWrittenModeByte : public PropertyDialog,
                             public ::testing::WithParamInterface<RoundTripCase> {
protected:
    using Choice = std::function<std::vector<int>()>; // the options it offers now (-1: none)
    // Loads the module with `flags` and makes the choices `made`, in order.
    int replay(std::uint8_t flags, const std::vector<int>& made) {
        // Each replay starts with a fresh table and loads one module into the same dialog. This is
        // also a test of how much a new load resets.
        table = std::make_unique<velna::ModuleTable>();
        ModuleSetup module = GetParam().module;
        module.flags = flags;
        const int index = load(module);
        // Choice i is made at point i. A -1 means that point offered nothing and is skipped.
        for (std::size_t i = 0; i < made.size(); ++i)
            make(i, made[i]);
        return index;
    }
    // A widget is usable if no ancestor up to the dialog is hidden, it is enabled, and its page,
    // if any, is in pc1. Tab pages are skipped in the hidden walk, because a page that is not
    // current is hidden by the tab widget even though the user can switch to it.
    bool usable(QWidget* w) {
        for (QWidget* p = w; p != nullptr && p != dialog.get(); p = p->parentWidget())
            if (ui().pc1->indexOf(p) < 0 && p->isHidden())
                return false;
        return w->isEnabled() && (pageOf(w) == nullptr || pageShown(pageOf(w)));
    }
    // Only the General and Port Mapping pages are looked for. For controls elsewhere, only the
    // hidden-ancestor walk and the enabled check apply.
    QWidget* pageOf(QWidget* w) {
        for (QWidget* p = w; p != nullptr; p = p->parentWidget())
            for (QWidget* page : {ui().tab_general, ui().tc_map})
                if (p == page)
                    return page;
        return nullptr;
    }
    // Lists the options at one choice point as the dialog stands after the earlier choices. A
    // control that is not usable yields {-1}, so the search still descends through that point
    // without making a choice.
    std::vector<int> options(std::size_t point) {
        const auto items = [this](QComboBox* list) {
            std::vector<int> all;
            if (!usable(list))
                return std::vector<int>{-1};
            for (int i = 0; i < list->count(); ++i)
                all.push_back(i);
            return all;
        };
        const auto box = [this](QCheckBox* b) {
            return usable(b) ? std::vector<int>{0, 1} : std::vector<int>{-1};
        };
        switch (point) {
        case 0:
            return items(ui().cb_op);
        case 1:
            return items(ui().cb_protocol);
        case 2:
            return items(ui().cbPort2Mode);
        case 3:
            return items(ui().cbPort4Mode);
        case 4:
            return items(ui().cbGroupMode);
        case 5:
            return items(ui().cb_baud);
        case 6: // a whole-hour zone and the fractional one behind it
            // Only two zones are tried, not all 37: index 4 and then index 3, and only when the
            // dialog reports the full extended fields.
            return dialog->state().fullExtendedFields() ? std::vector<int>{4, 3}
                                                        : std::vector<int>{-1};
        case 7:
            return box(ui().cb_remote);
        case 8:
            return box(ui().cbRemoteWebAccess);
        }
        // Past the last point there are no options. collect never asks for one, because it stores
        // once made.size() reaches Points.
        return {};
    }
    // Must match the cases 0 to 8 in options and make, or the search would stop early or ask for
    // an empty point.
    static constexpr std::size_t Points = 9;
    void make(std::size_t point, int option) {
        if (option < 0)
            return;
        // activated is emitted by hand, because setCurrentIndex emits only currentIndexChanged.
        // The dialog's handlers follow the user's activation, as
        // settingASelectionInCodeRunsNoHandler shows.
        const auto choose = [](QComboBox* list, int i) {
            list->setCurrentIndex(i);
            emit list->activated(i);
        };
        switch (point) {
        case 0:
            return choose(ui().cb_op, option);
        case 1:
            return choose(ui().cb_protocol, option);
        case 2:
            return choose(ui().cbPort2Mode, option);
        case 3:
            return choose(ui().cbPort4Mode, option);
        case 4:
            return choose(ui().cbGroupMode, option);
        case 5:
            return choose(ui().cb_baud, option);
        case 6:
            return choose(ui().cbTimeZone, option);
        case 7:
            // A checkbox is only set. Option 1 checks it and option 0 clears it.
            return ui().cb_remote->setChecked(option == 1);
        case 8:
            return ui().cbRemoteWebAccess->setChecked(option == 1);
        }
    }
    // Every byte the choices from `made` on can write, starting from a module with `flags`.
    void collect(std::uint8_t flags, std::vector<int>& made, std::set<int>& written) {
        const int index = replay(flags, made);
        if (made.size() == Points) {
            boxes.clear();
            // Stores the dialog refuses add nothing to the set. The boxes are cleared first so
            // this store's messages start from an empty record.
            if (dialog->StoreDialogIntoModule(*table, index))
                written.insert(table->moduleRecords[index].bytes[60]);
            return;
        }
        for (const int option : options(made.size())) {
            made.push_back(option);
            collect(flags, made, written);
            made.pop_back();
        }
    }
};

TEST_P(EveryWrittenModeByte, loadsBackAsTheChoicesThatWroteIt) {
    dialog->setUserClientsEnabled(GetParam().userClients);
    std::set<int> written;
    // The search is run from a module with mode byte 0x00 and again from one with 0x80, so the
    // starting mode also shapes which choices are reachable.
    for (const std::uint8_t start : {std::uint8_t(0x00), std::uint8_t(0x80)}) {
        std::vector<int> made;
        collect(start, made, written);
    }
    // At least one combination must have stored, or the loop below would prove nothing.
    ASSERT_FALSE(written.empty());
    for (const int flags : written) {
        SCOPED_TRACE(::testing::Message() << "mode byte 0x" << std::hex << flags);
        // An empty list of choices means load only. The following store is then the untouched OK
        // this test is about.
        const int index = replay(std::uint8_t(flags), {});
        const velna::ModuleRecord basic = table->moduleRecords[index];
        const velna::ExtendedModuleRecord extended = table->extendedRecords[index];
        boxes.clear();
        ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
        // The mode byte must come back unchanged, and so must every other basic byte.
        EXPECT_EQ(table->moduleRecords[index].bytes[60], flags);
        EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
        // A module that answered in the basic layout is never sent its extended record.
        if (GetParam().module.extended) {
            EXPECT_EQ(table->extendedRecords[index].bytes, extended.bytes);
        }
        EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join("|").toStdString();
    }
}

// One round-trip case per model, named for the parameter's test name. Some models appear in both
// an extended and a basic setup.
const RoundTripCase everyModel[] = {
    {"Lkrgn", {16, 0x00, false}},
    {"LkrgnExtended", {16, 0x00, true, 10}},
    {"Tvn", {25, 0x00, true, 10}},
    {"TvnBasic", {25, 0x00, false}},
    {"Trn", {57, 0x00, true, 20}},
    {"TrnBasic", {56, 0x00, false}},
    {"Trnqw", {45, 0x00, true, 20}},
    {"Trnq", {75, 0x00}, true},
    {"TrnqFastSerial", {75, 0x00, true, 40}},
    {"Tvnq", {85, 0x00}},
    {"Tv7nq", {95, 0x00}},
    {"Trnw", {105, 0x00}},
};
INSTANTIATE_TEST_SUITE_P(EveryModel, EveryWrittenModeByte, ::testing::ValuesIn(everyModel),
                         [](const auto& info) { return std::string(info.param.name); });

// What a hand-edited file brings into the dialog goes through the checks of the fields it
// fills when OK is pressed: the first refusal is shown once on its page, with the focus where
// the user can mend it, and the module's entry stays as it was.
class FileImport : public PropertyDialog {
protected:
    // The base SetUp must run first, because the editor is built around the dialog it creates.
    void SetUp() override {
        PropertyDialog::SetUp();
        ASSERT_TRUE(folder.isValid());
        // The folder path ends in a slash, since the editor is given a directory.
        editor = new ConfigFileEditor(*dialog, folder.path() + QLatin1Char('/'));
    }
    // Builds a configuration file from the dialog's current state and form values, overrides the
    // given keys as a hand edit would, and saves it. It then answers the next file chooser with
    // that name and clicks Import.
    void importWith(const std::vector<std::pair<const char*, const char*>>& keys) {
        velna::ConfigLines lines =
            velna::BuildConfigurationFile(dialog->state(), dialog->formValues());
        for (const auto& [key, value] : keys)
            velna::testing::SetKeyByHand(lines, key, value);
        const QString name = folder.filePath(QStringLiteral("edited.nfg"));
        SaveConfigFile(name, lines);
        boxes.answerFileNames({name});
        ui().btImport->click();
    }
    QTemporaryDir folder;
    ConfigFileEditor* editor = nullptr;
};

TEST_F(FileImport, okRefusesWhatAFileBroughtPastTheFieldsChecks) {
    struct Case {
        const char* name;
        ModuleSetup module;
        std::vector<std::pair<const char*, const char*>> keys;
        const char* message;
        const char* focus; // the field the user mends it in
        const char* page;
        // Zero means the case makes no check on the port-mapping grid.
        int gridRow = 0; // the port-mapping row shown as current
    };
    const Case cases[] = {
        {"delay",
         {25, 0x00, true, 10},
         {{"DELAY_TIME", "300"}},
         "Valid range: 0~255",
         "bt_advance",
         "tab_general"},
        {"timeout",
         {25, 0x00, true, 10},
         {{"MSG_TMO_TIME", "4"}},
         "Valid range: 5~255",
         "bt_advance",
         "tab_general"},
        {"orvekPort",
         {57, 0x2C, true, 20},
         {{"ORVEK_PORT", "111"}},
         "Invalid port number !!",
         "ed_alias_port",
         "tb_misc"},
        {"hiddenModbusPort",
         {25, 0x00, true, 10},
         {{"MODBUS_PORT", "111"}},
         "Invalid port number !!",
         "ed_alias_mbus_port",
         "tb_misc"},
        {"broadcastAddress",
         {75, 0x08},
         {{"MY_IP", "192.168.1.255"}},
         "IP error: X.X.X.255 is illegal",
         "ed_ip",
         "tab_general"},
        {"greyedAddress",
         {75, 0x08},
         {{"MY_ROUTER", "10.0.0"}, {"IP_MODE", "1"}},
         "IP error: X.X.X.X X = 0~255",
         "ed_gate",
         "tab_general"},
        {"dns",
         {75, 0x08},
         {{"DNS_1", "10.1.1.255"}},
         "IP error: X.X.X.255 is illegal",
         "edDNSIp1",
         "tsCallOutServer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A dialog of its own for each file: the last one keeps its refused value.
        dialog = std::make_unique<TfmProperty>();
        editor = new ConfigFileEditor(*dialog, folder.path() + QLatin1Char('/'));
        // The dialog must be shown and active, so focusWidget reports the field that OK moves the
        // focus to.
        dialog->show();
        const int index = load(c.module);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        const velna::ModuleRecord basic = table->moduleRecords[index];
        const velna::ExtendedModuleRecord extended = table->extendedRecords[index];
        importWith(c.keys);
        // The imported values all convert, so Import raises no "not a valid" box. The refusal has
        // to come from OK's range and address checks.
        EXPECT_EQ(boxes.texts().filter(QStringLiteral("not a valid")), QStringList{});
        boxes.clear();
        // Reset, so a Rejected result after the click shows that OK left the dialog open.
        dialog->setResult(QDialog::Rejected);
        ui().btOk->click();
        EXPECT_EQ(boxes.texts(), QStringList{c.message});
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // The refusal switches to the page holding the field, for example tb_misc for a bad port.
        EXPECT_EQ(ui().pc1->currentWidget()->objectName(), c.page);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), c.focus);
        EXPECT_TRUE(focus->isVisible());
        EXPECT_TRUE(focus->isEnabled());
        if (c.gridRow > 0) {
            EXPECT_EQ(ui().grid3->Row(), c.gridRow);
        }
        // A direct store refuses the same values, and neither record changes.
        EXPECT_FALSE(dialog->StoreDialogIntoModule(*table, index));
        EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
        EXPECT_EQ(table->extendedRecords[index].bytes, extended.bytes);
    }
}

// What the module itself holds is the module's: OK with nothing touched stores it as it is,
// also where it is no value the user could enter (unset ports, a time-out below the setup's
// range, an address ending in 255); an entry is checked once the user or a file changed it.
TEST_F(PropertyDialog, theModulesOwnValuesStandUntilChanged) {
    velna::ExtendedModuleRecord x = extendedRecord({25, 0x00, true, 10});
    // Extended bytes 71 and 74 are both set to zero, giving the same port twice. These values, the
    // zero time-out at byte 70 and the address ending in 255 at byte 12 are refused when a user
    // types them.
    put16(x.bytes, 71, 0); // both ports unset: the same port twice
    put16(x.bytes, 74, 0);
    x.bytes[70] = 0; // message time-out
    put4(x.bytes, 12, {192, 168, 1, 255});
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 10);
    ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
    const velna::ModuleRecord basic = table->moduleRecords[index];
    const velna::ExtendedModuleRecord extended = table->extendedRecords[index];
    // Stored untouched, the module's own values pass with no box and no byte change.
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
    EXPECT_EQ(table->extendedRecords[index].bytes, extended.bytes);
    // Once the user types the same port, 600, into both fields, the port check applies and the
    // store is refused.
    ui().ed_alias_mbus_port->setText("600");
    ui().ed_alias_port->setText("600");
    EXPECT_FALSE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(boxes.texts(), QStringList{"Invalid port number !!"});
}

// An entry the module holds is its own only in the modes the module had: once the user changes
// the group mode or the port mode, OK checks it as the entry dialog would, in the new mode.
TEST_F(PropertyDialog, okChecksTheModulesEntriesAgainAfterAModeChange) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::function<void(Ui::TfmProperty&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"groupMode", 0xA0,
         [this](Ui::TfmProperty& ui) {
             ui.cbGroupMode->setCurrentIndex(0);
             dialog->cbGroupModeChange();
         },
         "Group over-rang ! Local & Remote <= 254"},
        {"portMode", 0x82,
         [this](Ui::TfmProperty& ui) {
             ui.cbPort2Mode->setCurrentIndex(velna::OrvekClient);
             dialog->cbPort2ModeChange();
         },
         "Valid Range: 1~254"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velna::ExtendedModuleRecord x = extendedRecord({75, c.flags});
        // The local station is 0 for the port-mode case and 10 for the group-mode case. Remote 250
        // and 10 complete the single entry.
        x.bytes[68] = 1; // one entry: local 0 with stations hidden, remote 250 by addresses
        x.bytes[184] = c.flags == 0x82 ? 0 : 10;
        x.bytes[185] = 250;
        x.bytes[186] = 10;
        const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
        ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
        // As the module holds it, in its own mode, the entry is the module's.
        EXPECT_TRUE(dialog->CheckStorableFields());
        EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join("|").toStdString();
        c.change(ui());
        const velna::ModuleRecord basic = table->moduleRecords[index];
        // After the mode change the same entry is refused, its grid row 1 becomes current, and the
        // basic record keeps its bytes.
        EXPECT_FALSE(dialog->StoreDialogIntoModule(*table, index));
        EXPECT_EQ(boxes.texts(), QStringList{c.message});
        EXPECT_EQ(ui().grid3->Row(), 1);
        EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
        // Cleared, so the next case's message comparison starts from nothing.
        boxes.clear();
    }
}

// In file mode the addresses are what the file is edited for: they stay editable whatever the
// IP assign mode, be it the file's or one chosen in the list.
TEST_F(FileImport, fileModeKeepsTheAddressesEditableWhateverTheIpAssignMode) {
    // Runs inside the modal run the file editor starts. It tries IP modes 1, 2, 0 and 1 as user
    // activations and checks after each that the three address fields stay enabled.
    scripts.push_back([this](QDialog&) {
        for (const int mode : {1, 2, 0, 1}) {
            ui().cbIpAssignMode->setCurrentIndex(mode);
            emit ui().cbIpAssignMode->activated(mode);
            for (QWidget* w : {ui().ed_ip, ui().ed_mask, ui().ed_gate})
                EXPECT_TRUE(w->isEnabled()) << mode << w->objectName().toStdString();
        }
        return int(QDialog::Rejected);
    });
    // The editor was given the temporary folder, so the default configuration is copied there from
    // the source tree before editing.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../app/config_file/Default.nfg"),
                    folder.filePath(QStringLiteral("Default.nfg"))));
    editor->EditConfigurationFile(0, QString());
    // Exactly one modal run shows that the dialog opened and the script's checks ran.
    EXPECT_EQ(runs, 1);
}

TEST_F(PropertyDialog, trnSwitchedToServerStoresTheCombinedProtocol) {
    const int index = load({57, 0x80, true, 20});
    // Switching this TRN client to server, as a user activation, forces protocol index 2 and
    // disables the list. It shows both groups, removes Port Mapping, empties its table, and stores
    // 0x08 under mask 0x88.
    ui().cb_op->setCurrentIndex(0);
    emit ui().cb_op->activated(0);
    EXPECT_EQ(ui().cb_protocol->currentIndex(), 2);
    EXPECT_FALSE(ui().cb_protocol->isEnabled());
    EXPECT_TRUE(shown(ui().gb_orvek));
    EXPECT_TRUE(shown(ui().gb_modbus));
    EXPECT_FALSE(pageShown(ui().tc_map));
    EXPECT_EQ(dialog->state().portMapCount, 0);
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(table->moduleRecords[index].bytes[60] & 0x88, 0x08);
}

TEST_F(PropertyDialog, settingASelectionInCodeRunsNoHandler) {
    load({57, 0x80, true, 20});
    // Without activated, no handler runs. The page and both port-map entries stay as loaded.
    ui().cb_op->setCurrentIndex(0);
    EXPECT_TRUE(pageShown(ui().tc_map));
    EXPECT_EQ(dialog->state().portMapCount, 2);
}

TEST_F(PropertyDialog, tvnServerWithModbusShowsTheModbusGroupOnly) {
    const int index = load({25, 0x00, true, 10});
    ui().cb_protocol->setCurrentIndex(1);
    emit ui().cb_protocol->activated(1);
    EXPECT_TRUE(shown(ui().modbus_text));
    EXPECT_EQ(ui().modbus_text->text(), "Parity: Even     Data Bit: 8");
    EXPECT_TRUE(shown(ui().gb_modbus));
    EXPECT_FALSE(shown(ui().gb_orvek));
    // Baud index 4 is chosen after Modbus, and the store then writes 0x0C as the whole mode byte.
    ui().cb_baud->setCurrentIndex(4);
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(table->moduleRecords[index].bytes[60], 0x0C);
}

TEST_F(PropertyDialog, userServerHidesPortMappingAndEmptiesIt) {
    load({75, 0x80});
    ASSERT_EQ(dialog->state().portMapCount, 2);
    // Index 3 of the port-2 list is activated like a user choice, and the dialog removes Port
    // Mapping, empties its two entries and retitles the group.
    ui().cbPort2Mode->setCurrentIndex(3);
    emit ui().cbPort2Mode->activated(3);
    EXPECT_FALSE(pageShown(ui().tc_map));
    EXPECT_EQ(dialog->state().portMapCount, 0);
    EXPECT_EQ(ui().gb_modbus->title(), "User Protocol");
}

TEST_F(PropertyDialog, tv7nqModbusServerStoresNoClientBitAndItsBaud) {
    const int index = load({95, 0x00});
    ui().cbPort4Mode->setCurrentIndex(1);
    emit ui().cbPort4Mode->activated(1);
    EXPECT_TRUE(shown(ui().modbus_text));
    EXPECT_FALSE(shown(ui().gb_orvek));
    ui().cbPort4Baud->setCurrentIndex(6);
    // The zone is changed too. Only the mode byte, with no 0x80, and baud index 6 in extended byte
    // 90 are checked.
    ui().cbTimeZone->setCurrentIndex(28);
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(table->moduleRecords[index].bytes[60], 0x08);
    EXPECT_EQ(table->extendedRecords[index].bytes[90], 6);
}

TEST_F(PropertyDialog, storeThatMeetsANonNumberChangesNothing) {
    const int index = load({75, 0x08});
    const velna::ModuleRecord basic = table->moduleRecords[index];
    const velna::ExtendedModuleRecord extended = table->extendedRecords[index];
    ui().ed_alias_port->setText("700");
    ui().ed_host->setText("renamed");
    ui().edSmtpPort->setText("2x5");
    // One field that is not a number fails the whole store. The alias port and host edits are not
    // written either.
    EXPECT_FALSE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(boxes.entries(),
              (QList<RecordingDialogs::Entry>{{Kind::Error, boxes.entries().value(0).title,
                                               "'2x5' is not a valid integer value"}}));
    EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
    EXPECT_EQ(table->extendedRecords[index].bytes, extended.bytes);
    // The refusal brings up External Servers, the page that holds the SMTP port.
    EXPECT_EQ(ui().pc1->currentWidget(), ui().tsCallOutServer);
}

TEST_F(PropertyDialog, okStaysOpenWhileAFieldCannotBeStored) {
    load({75, 0x08});
    ui().edDNSIp1->setText("1.2.3");
    dialog->setResult(QDialog::Rejected);
    ui().btOk->click();
    // A bad DNS address keeps the dialog open with one box. After the address is mended, the same
    // OK accepts.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(boxes.texts(), QStringList{"IP error: X.X.X.X X = 0~255"});
    ui().edDNSIp1->setText("1.2.3.4");
    ui().btOk->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(PropertyDialog, ipAssignModeOtherThanStaticDisablesTheAddressFields) {
    // Index 0 of the assign-mode list, activated like a user choice, enables the address fields
    // that other modes leave disabled.
    load({75, 0x08}); // DHCP
    EXPECT_FALSE(ui().ed_ip->isEnabled());
    ui().cbIpAssignMode->setCurrentIndex(0);
    emit ui().cbIpAssignMode->activated(0);
    EXPECT_TRUE(ui().ed_ip->isEnabled());
    EXPECT_TRUE(ui().ed_gate->isEnabled());
}

TEST_F(PropertyDialog, trnwThenTrnqShowsNoHwidRow) {
    load({105, 0x08});
    // The TRNW load shows the hwid as read-only text. A TRNQ load afterwards must hide both the
    // field and its label.
    EXPECT_EQ(ui().ed_hwid->text(), "HW-0001");
    EXPECT_FALSE(ui().ed_hwid->isEnabled());
    load({75, 0x08});
    EXPECT_FALSE(shown(ui().ed_hwid));
    EXPECT_FALSE(shown(ui().Label13));
}

TEST_F(PropertyDialog, fieldsCarryTheirTagsAndLimits) {
    auto& u = ui();
    const std::pair<QLineEdit*, int> tags[] = {
        {u.ed_ip, 0},    {u.ed_mask, 1},  {u.ed_gate, 2},   {u.edDNSIp0, 2},  {u.edDNSIp1, 2},
        {u.edNTPUrl, 0}, {u.edSVCUrl, 1}, {u.edSMTPUrl, 2}, {u.edSmtpPort, 2}};
    // The "Tag" dynamic property groups the fields, read here with QObject::property.
    for (auto [field, tag] : tags)
        EXPECT_EQ(field->property("Tag").toInt(), tag) << field->objectName().toStdString();
    EXPECT_EQ(u.ed_host->maxLength(), 11);
    EXPECT_EQ(u.ed_comment->maxLength(), 21);
    EXPECT_EQ(u.ed_hwid->maxLength(), 36);
    EXPECT_EQ(u.edNTPUrl->maxLength(), 39);
    EXPECT_EQ(u.ed_alias_port->maxLength(), 5);
    EXPECT_EQ(u.ed_npwd->maxLength(), 8);
    EXPECT_EQ(dialog->windowTitle(), "Adaptor's Properties");
    QStringList pages;
    for (int i = 0; i < u.pc1->count(); ++i)
        pages << u.pc1->tabText(i);
    // Before any load all six pages are tabs, in this order, which is the order the accessibility
    // test expects after removals.
    EXPECT_EQ(pages, (QStringList{"General", "Password", "Access Control", "Port Mapping",
                                  "Service Ports", "External Servers"}));
}

// The access-control page.
TEST_F(PropertyDialog, emptyGrantTableOffersOnlyAdd) {
    velna::ExtendedModuleRecord x = extendedRecord({75, 0x08});
    x.bytes[67] = 0;
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
    // An empty grant table still keeps eight grid rows. Only Add is offered, since Delete and Edit
    // need an entry.
    EXPECT_EQ(ui().grid2->RowCount(), 8);
    EXPECT_EQ(ui().grid2->Columns()[0].Title().Caption(), "Base IP Address");
    EXPECT_EQ(ui().grid2->Columns()[1].Title().Caption(), "size");
    dialog->PopupMenu2Popup();
    EXPECT_TRUE(dialog->Add1->isEnabled());
    EXPECT_FALSE(dialog->Del1->isEnabled());
    EXPECT_FALSE(dialog->Edit1->isEnabled());
}

TEST_F(PropertyDialog, grantAddShowsTheTypedTextUntilRedrawn) {
    const int index = load({75, 0x08});
    // The fixture module holds two grants, so this becomes the third and lands in row 3.
    answerGrant("010.000.000.001", "3");
    dialog->Add1Click();
    EXPECT_EQ(dialog->state().grantCount, 3);
    // The grid shows the typed text until RefreshGrantGrid redraws it from the stored address.
    EXPECT_EQ(ui().grid2->Cells(0, 3), "010.000.000.001");
    dialog->RefreshGrantGrid();
    EXPECT_EQ(ui().grid2->Cells(0, 3), "10.0.0.1");
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    const auto& b = table->moduleRecords[index].bytes;
    EXPECT_EQ(b[61], 3);
    // Grant entries lie six bytes apart in the basic record: the third starts at 74 and the second
    // at 68. Each holds the four address bytes, then 0 and 3 for the size.
    EXPECT_EQ((std::array<int, 6>{b[74], b[75], b[76], b[77], b[78], b[79]}),
              (std::array<int, 6>{10, 0, 0, 1, 0, 3}));
}

TEST_F(PropertyDialog, grantTableGrowsPastEightRowsAndStopsAtTen) {
    load({75, 0x08});
    // The fixture's two grants plus five adds make seven, still within the eight minimum rows. The
    // eighth entry grows the grid to nine rows, and the tenth to eleven.
    for (int i = 0; i < 5; ++i) {
        answerGrant(QStringLiteral("10.0.1.%1").arg(i), "1");
        dialog->Add1Click();
    }
    EXPECT_EQ(dialog->state().grantCount, 7);
    EXPECT_EQ(ui().grid2->RowCount(), 8);
    answerGrant("10.0.2.1", "1");
    dialog->Add1Click();
    EXPECT_EQ(ui().grid2->RowCount(), 9);
    for (int i = 0; i < 2; ++i) {
        answerGrant("10.0.3.1", "1");
        dialog->Add1Click();
    }
    EXPECT_EQ(ui().grid2->RowCount(), 11);
    dialog->PopupMenu2Popup();
    EXPECT_FALSE(dialog->Add1->isEnabled());
    answerGrant("10.0.4.1", "1");
    // Adding past ten leaves the count at ten.
    dialog->Add1Click();
    EXPECT_EQ(dialog->state().grantCount, 10);
}

TEST_F(PropertyDialog, grantDeleteMovesLaterEntriesUp) {
    const int index = load({75, 0x08});
    answerGrant("192.168.5.5", "9");
    dialog->Add1Click();
    ui().grid2->SetRow(2);
    dialog->Del1Click();
    EXPECT_EQ(dialog->state().grantCount, 2);
    EXPECT_EQ(ui().grid2->Cells(0, 1), "10.0.0.1");
    EXPECT_EQ(ui().grid2->Cells(0, 2), "192.168.5.5");
    EXPECT_EQ(ui().grid2->Cells(1, 2), "9");
    EXPECT_EQ(ui().grid2->Cells(0, 3), "");
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    EXPECT_EQ(table->moduleRecords[index].bytes[61], 2);
    // The moved entry is now the second one, so its first address byte, 192, is at 68.
    EXPECT_EQ(table->moduleRecords[index].bytes[68], 192);
    EXPECT_EQ(table->moduleRecords[index].bytes[72], 0x5B); // the reserved byte stays
}

TEST_F(PropertyDialog, grantEditCancelledChangesNothingButTheColumn) {
    load({75, 0x08});
    // Edit starts from column 0. Even a cancelled edit leaves column 1 current, though the cell
    // keeps its address.
    ui().grid2->SetRow(1);
    ui().grid2->SetCol(0);
    answerGrant("1.1.1.1", "7", false);
    dialog->Edit1Click();
    EXPECT_EQ(ui().grid2->Cells(0, 1), "10.0.0.1");
    EXPECT_EQ(ui().grid2->Col(), 1);
    answerGrant("1.1.1.1", "7");
    dialog->Edit1Click();
    EXPECT_EQ(ui().grid2->Cells(0, 1), "1.1.1.1");
    EXPECT_EQ(dialog->state().record.grant(0).groupSize, 7);
    ui().grid2->SetRow(5);
    const int before = runs;
    // Row 5 holds no grant, so Edit opens no dialog and the run count stays.
    dialog->Edit1Click(); // a row without an entry
    EXPECT_EQ(runs, before);
}

// The port-mapping page.
TEST_F(PropertyDialog, addOffersTheStationBehindTheLastEntry) {
    velna::ExtendedModuleRecord x = extendedRecord({75, 0x80});
    x.bytes[68] = 0;
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
    dialog->PopupMenu1Popup();
    EXPECT_TRUE(dialog->pm_add->isEnabled());
    EXPECT_FALSE(dialog->pm_del->isEnabled());
    EXPECT_FALSE(dialog->pm_clear->isEnabled());
    QString offered;
    scripts.push_back([&](QDialog& d) {
        offered = static_cast<TfmPortMap&>(d).ed_ost()->text();
        return int(QDialog::Rejected);
    });
    dialog->pm_addClick();
    // An empty table offers local station 1. After an entry at 5 with size 3, covering 5 to 7, the
    // next offer is 8.
    EXPECT_EQ(offered, "1");
    answerPortMap(5, 1, 3, "10.1.1.1");
    dialog->pm_addClick();
    scripts.push_back([&](QDialog& d) {
        offered = static_cast<TfmPortMap&>(d).ed_ost()->text();
        return int(QDialog::Rejected);
    });
    dialog->pm_addClick();
    EXPECT_EQ(offered, "8");
}

TEST_F(PropertyDialog, portMapCellsFollowTheGroupMode) {
    load({75, 0x80});
    EXPECT_EQ(ui().grid3->Cells(0, 1), "10~12");
    EXPECT_EQ(ui().grid3->Cells(1, 1), "192.168.1.7");
    EXPECT_EQ(ui().grid3->Cells(2, 1), "20~22");
    EXPECT_EQ(ui().grid3->Cells(3, 1), "700");
    ui().cbGroupMode->setCurrentIndex(1);
    emit ui().cbGroupMode->activated(1);
    EXPECT_EQ(ui().grid3->Cells(1, 1), "192.168.1.7~9");
    EXPECT_EQ(ui().grid3->Cells(2, 1), "20");
    EXPECT_EQ(ui().grid3->Cells(0, 2), "40");
}

TEST_F(PropertyDialog, overlappingLocalRangesAreRefusedAndTheDialogReopens) {
    load({75, 0x80}); // entries 10..12 and 40
    answerPortMap(11, 1, 1, "10.1.1.1");
    // Local 5 with size 10 covers 5 to 14 and so encloses 10 to 12. Both refusals reopen the entry
    // dialog, so this one Add uses all three answers.
    answerPortMap(5, 1, 10, "10.1.1.1"); // encloses 10..12
    answerPortMap(13, 1, 2, "10.1.1.1");
    dialog->pm_addClick();
    EXPECT_EQ(boxes.texts(), (QStringList{"Local station duplicate", "Local station duplicate"}));
    EXPECT_EQ(dialog->state().portMapCount, 3);
    // Only 13 with size 2 fits. It is added as a third row showing 13~14.
    EXPECT_EQ(ui().grid3->Cells(0, 3), "13~14");
    boxes.clear();
    ui().grid3->SetRow(1);
    answerPortMap(10, 2, 3, "10.1.1.2"); // its own range again
    // An edit may keep its own range. Row 1 is checked only against the other entries, so no box
    // appears.
    dialog->pm_editClick();
    EXPECT_TRUE(boxes.entries().isEmpty());
    EXPECT_EQ(ui().grid3->Cells(1, 1), "10.1.1.2");
}

TEST_F(PropertyDialog, portMapDeleteMovesRemotePortsWithTheirEntries) {
    const int index = load({75, 0x80, true, 11});
    answerPortMap(50, 1, 1, "10.1.1.1");
    // Replaces the last queued answer with one that also types port 502 into the entry's port
    // field.
    scripts.back() = [inner = scripts.back()](QDialog& d) {
        static_cast<TfmPortMap&>(d).ed_port()->setText("502");
        auto& p = static_cast<TfmPortMap&>(d);
        p.ed_ost()->setText("50");
        p.ed_mst()->setText("1");
        p.ed_size()->setText("1");
        p.ed_mip()->setText("10.1.1.1");
        p.setResult(QDialog::Rejected);
        p.BitBtn1Click();
        return p.result();
    };
    dialog->pm_addClick();
    ASSERT_EQ(dialog->state().portMapCount, 3);
    ui().grid3->SetRow(1);
    // Deleting row 1 moves each remote port with its entry: 701 moves up to row 1, and the new
    // entry's 502 to row 2.
    dialog->pm_delClick();
    EXPECT_EQ(dialog->state().portMapCount, 2);
    EXPECT_EQ(ui().grid3->Cells(3, 1), "701");
    EXPECT_EQ(ui().grid3->Cells(3, 2), "502");
    ASSERT_TRUE(dialog->StoreDialogIntoModule(*table, index));
    const auto& e = table->extendedRecords[index].bytes;
    EXPECT_EQ((std::array<int, 4>{e[310], e[311], e[312], e[313]}),
              (std::array<int, 4>{0x02, 0xBD, 0x01, 0xF6}));
    EXPECT_EQ(table->moduleRecords[index].bytes[123], 2);
    EXPECT_EQ(table->moduleRecords[index].bytes[124], 40);
}

TEST_F(PropertyDialog, clearEmptiesTheTable) {
    load({75, 0x80});
    dialog->pm_clearClick();
    EXPECT_EQ(dialog->state().portMapCount, 0);
    // Clear empties the count but keeps the eight-row minimum, with empty cells.
    EXPECT_EQ(ui().grid3->RowCount(), 8);
    EXPECT_EQ(ui().grid3->Cells(0, 1), "");
}

TEST_F(PropertyDialog, userClientModeHoldsOneEntryWithoutStations) {
    velna::ExtendedModuleRecord x = extendedRecord({75, 0x82});
    x.bytes[68] = 0;
    const int index = table->Append(velna::CanonicalFromExtended(x), x, true, 60);
    ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, index));
    // Port-2 mode "User Client" puts the entry dialog in mode 1 and hides the group mode. The
    // single entry shows "-" for both station columns, and Add is disabled once it exists.
    EXPECT_EQ(dialog->portMapDialog().mode(), 1);
    EXPECT_FALSE(shown(ui().cbGroupMode));
    answerPortMap(1, 1, 1, "10.1.1.9");
    dialog->pm_addClick();
    EXPECT_EQ(ui().grid3->Cells(0, 1), "-");
    EXPECT_EQ(ui().grid3->Cells(2, 1), "-");
    dialog->PopupMenu1Popup();
    EXPECT_FALSE(dialog->pm_add->isEnabled());
}

TEST_F(PropertyDialog, userClientsModeForcesConsecutiveAddresses) {
    dialog->setUserClientsEnabled(true);
    load({75, 0x8A});
    // With "User clients" offered, the entry dialog uses mode 2. The group mode stays visible but
    // fixed to consecutive addresses.
    EXPECT_EQ(dialog->portMapDialog().mode(), 2);
    EXPECT_EQ(ui().grid3->Cells(2, 1), "-");
    EXPECT_EQ(ui().cbGroupMode->currentText(), "Consecutive IP No.");
    EXPECT_FALSE(ui().cbGroupMode->isEnabled());
    EXPECT_TRUE(shown(ui().cbGroupMode));
}

TEST_F(PropertyDialog, portFieldIsFixedBeforeExtensionVersion11) {
    load({75, 0x88, true, 10});
    QString preset;
    bool enabled = true;
    scripts.push_back([&](QDialog& d) {
        auto& p = static_cast<TfmPortMap&>(d);
        preset = p.ed_port()->text();
        enabled = p.ed_port()->isEnabled();
        return int(QDialog::Rejected);
    });
    dialog->pm_addClick();
    // For this setup the entry dialog presets the port to 502 and disables the field.
    EXPECT_EQ(preset, "502");
    EXPECT_FALSE(enabled);
}

TEST_F(PropertyDialog, cancelLeavesTheTableAsTheLoadLeftIt) {
    const int index = load({75, 0x80});
    const velna::ModuleRecord basic = table->moduleRecords[index];
    ui().ed_host->setText("changed");
    // Edits and a clear are made, then the modal run is cancelled. Only a store writes to the
    // table, so the basic record keeps its bytes.
    dialog->pm_clearClick();
    scripts.push_back([](QDialog&) { return int(QDialog::Rejected); });
    // The modal run goes through the platform's dialogs, which the fixture hooked, so the queued
    // script answers it.
    EXPECT_EQ(velna::platform::dialogs().runModal(*dialog), QDialog::Rejected);
    EXPECT_EQ(table->moduleRecords[index].bytes, basic.bytes);
}

TEST_F(PropertyDialog, everyPageOfATrnqModuleRendersToAnImage) {
    load({75, 0x80});
    // Images are written under a "screens" folder next to the test binary, created if missing.
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("screens");
    QDir().mkpath(folder);
    dialog->show();
    for (int i = 0; i < ui().pc1->count(); ++i) {
        ui().pc1->setCurrentIndex(i);
        QApplication::processEvents();
        const QImage image = dialog->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Every page must render at the dialog's width of 547 pixels.
        EXPECT_EQ(image.width(), 547);
        const QString name = QStringLiteral("%1/u_Property_%2.png").arg(folder).arg(i);
        EXPECT_TRUE(image.save(name)) << name.toStdString();
    }
    // The General page of the models whose operation rows differ.
    for (const ModuleSetup& s : {ModuleSetup{25, 0x08, true, 10}, ModuleSetup{95, 0x08}}) {
        load(s);
        QApplication::processEvents();
        const QString name = QStringLiteral("%1/u_Property_general_%2.png").arg(folder).arg(s.code);
        EXPECT_TRUE(dialog->grab().toImage().save(name)) << name.toStdString();
    }
    dialog->hide();
    // The grant and port-map entry dialogs are shown on their own and saved under their object
    // names.
    for (QDialog* entry : {static_cast<QDialog*>(&dialog->grantDialog()),
                           static_cast<QDialog*>(&dialog->portMapDialog())}) {
        entry->show();
        QApplication::processEvents();
        const QString name = QStringLiteral("%1/%2.png").arg(folder, entry->objectName());
        EXPECT_TRUE(entry->grab().toImage().save(name)) << name.toStdString();
        entry->hide();
    }
}

TEST_F(PropertyDialog, cancelledGrantAddChangesNothing) {
    load({75, 0x08});
    answerGrant("9.9.9.9", "5", false);
    dialog->Add1Click();
    // A cancelled add leaves the fixture's two grants and an empty third row.
    EXPECT_EQ(dialog->state().grantCount, 2);
    EXPECT_EQ(ui().grid2->Cells(0, 3), "");
}

} // namespace

namespace {

// A screen reader reads the group's title out as it stands, blanks included.
TEST_F(PropertyDialog, theModbusGroupIsTitledModbusProtocolAfterEveryModelsLoad) {
    const ModuleSetup modules[] = {{16, 0x08, false}, {30, 0x08, false}, {57, 0x00, true, 20},
                                   {45, 0x00},        {75, 0x88},        {83, 0x08},
                                   {95, 0x08},        {105, 0x08}};
    for (const ModuleSetup& module : modules) {
        SCOPED_TRACE(module.code);
        // Each model load follows a User Server load, so the title and the accessible name must
        // both be reset to "Modbus Protocol" by the new load.
        load({83, 0x02}); // "User Server" retitles the group
        ASSERT_EQ(ui().gb_modbus->title(), "User Protocol");
        load(module);
        EXPECT_EQ(ui().gb_modbus->title(), "Modbus Protocol");
        QAccessibleInterface* group = QAccessible::queryAccessibleInterface(ui().gb_modbus);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->text(QAccessible::Name), "Modbus Protocol");
    }
}

// An earlier use of the entry dialog may leave a field empty that a later port-2 mode hides:
// "Add" takes what the user sees and never refuses what the user cannot see.
TEST_F(PropertyDialog, hiddenEntryFieldsLeftEmptyNeverRefuseAnAdd) {
    dialog->setUserClientsEnabled(true);
    load({75, 0x88});
    // The first run clears the remote station and size and then cancels. The entry dialog is
    // reused, so those fields stay empty for the later runs.
    scripts.push_back([](QDialog& d) {
        auto& p = static_cast<TfmPortMap&>(d);
        p.ed_mst()->clear();
        p.ed_size()->clear();
        return int(QDialog::Rejected);
    });
    dialog->pm_addClick();

    struct Case {
        int port2Mode;
        const char* address;
        int row;
        const char* local;
        const char* shownAddress;
    };
    const Case cases[] = {
        {velna::UserClients, "10.9.9.9", 3, "50~51", "10.9.9.9~10"},
        {velna::UserClient, "10.8.8.8", 1, "-", "10.8.8.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ui().cbPort2Mode->itemText(c.port2Mode).toStdString());
        ui().cbPort2Mode->setCurrentIndex(c.port2Mode);
        dialog->cbPort2ModeChange();
        // User Client holds a single entry, so the table is emptied first or Add would have no
        // room.
        if (c.port2Mode == velna::UserClient)
            dialog->pm_clearClick(); // it holds a single entry
        boxes.clear();
        // c is captured by reference. That holds because the script runs inside the pm_addClick of
        // the same loop pass.
        scripts.push_back([&](QDialog& d) {
            auto& p = static_cast<TfmPortMap&>(d);
            EXPECT_TRUE(p.ed_mst()->isHidden());
            // Size and local are filled only where this mode shows them. The hidden remote station
            // keeps the empty value from the first run.
            if (!p.ed_size()->isHidden()) {
                p.ed_ost()->setText("50");
                p.ed_size()->setText("2");
            }
            p.ed_mip()->setText(c.address);
            p.setResult(QDialog::Rejected);
            p.BitBtn1Click();
            return p.result();
        });
        dialog->pm_addClick();
        // Neither mode raises a box, even though a hidden field is empty.
        EXPECT_TRUE(boxes.entries().isEmpty()) << boxes.texts().join("|").toStdString();
        EXPECT_EQ(ui().grid3->Cells(0, c.row), c.local);
        EXPECT_EQ(ui().grid3->Cells(1, c.row), c.shownAddress);
        EXPECT_EQ(ui().grid3->Cells(2, c.row), "-");
    }
}

} // namespace
