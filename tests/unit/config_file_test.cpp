/*
 * Tests configuration files in both directions. ApplyConfigurationFile reads key=value lines into
 * a PropertyState and a PropertyForm; it either changes both or neither, and reports the first
 * failure in reading order. BuildConfigurationFile writes them back, with the set of keys chosen
 * by the model. Every state starts from presetState, so the preset number picks the model whose
 * reading and writing rules apply. The parameterised round trip ties both directions together: a
 * module loaded from a ModuleTable, written to lines, read into a wiped copy and stored again must
 * give the same record bytes as storing the loaded state directly.
 */
#include "core/config_file/config_file.h"
#include "core/records/model_code.h"
#include "core/records/module_table.h"
#include "fixtures/property_module.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using velna::ConfigLines;
using velna::PropertyForm;
using velna::PropertyState;
using velna::testing::AddPropertyModule;
using velna::testing::ModuleSetup;

// A state with only the model preset applied, the baseline each case changes.
PropertyState presetState(int preset) {
    PropertyState state;
    velna::ApplyModelPreset(state, preset);
    return state;
}

// A TRNQ file as a user's PC writes it, with its keys in the writer's order.
const ConfigLines TrnqFile{
    "GIP_CNT=2",
    "PORT_MAP_CNT=1",
    "MY_IP=192.168.1.20",
    "MY_NET_MASK=255.255.255.0",
    "MY_ROUTER=192.168.1.1",
    "HOST_NAME=node7",
    "COMMENT=line three",
    "REMOTE_CFG=1",
    "GIP_IP_N0=16885952",
    "GIP_SIZE_N0=4",
    "GIP_IP_N1=3355443210",
    "GIP_SIZE_N1=255",
    "PM_ORG_ST_N0=10",
    "PM_MAP_ST_N0=20",
    "PM_SIZE_N0=3",
    "PM_MAP_IP_N0=3355551936",
    "PM_PORT_PORT_N0=700",
    "GROUP_MODE=1",
    "PORT24_MODE=Orvek Client",
    "NTP_NAME=time.example",
    "TIME_ZONE=20",
    "HALF_ZONE=0",
    "SMTP_NAME=mail.example",
    "SMTP_PORT=587",
    "NTP_ENABLE=1",
    "REMOTE_WEB_ACCESS=0",
    "SVC_NAME=cb.example",
    "SVC_PORT=5701",
    "IP_MODE=1",
    "DNS_0=8.8.8.8",
    "DNS_1=1.1.1.1",
    "DELAY_TIME=0",
    "MSG_TMO_TIME=30",
    "BAUD=115200",
    "ORVEK_PORT=600",
    "MODBUS_PORT=503",
    "HTTP_PORT=8080",
    "SMTP_LOGIN_NAME=user",
    "SMTP_LOGIN_PASSWORD=pw",
};

TEST(ConfigFile, aTrnqFileReachesEveryValue) {
    PropertyState state = presetState(0);
    PropertyForm form;
    const velna::ConfigApplyResult result = velna::ApplyConfigurationFile(TrnqFile, state, form);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result.externalServersShown);
    EXPECT_EQ(result.portMapDialogMode, 0);
    EXPECT_EQ(state.grantCount, 2);
    EXPECT_EQ(state.portMapCount, 1);
    // Grant and port-map entries land in the record itself, while the remote port of each map sits
    // in state.remotePorts.
    EXPECT_EQ(state.record.grant(0).baseIp, (velna::Ipv4Address{192, 168, 1, 1}));
    EXPECT_EQ(state.record.grant(0).groupSize, 4);
    EXPECT_EQ(state.record.grant(1).baseIp, (velna::Ipv4Address{10, 0, 0, 200}));
    EXPECT_EQ(state.record.grant(1).groupSize, 255);
    const velna::PortMapEntry entry = state.record.portMap(0);
    EXPECT_EQ(entry.localStation, 10);
    EXPECT_EQ(entry.remoteStation, 20);
    EXPECT_EQ(entry.groupSize, 3);
    EXPECT_EQ(entry.remoteIp, (velna::Ipv4Address{192, 168, 1, 200}));
    EXPECT_EQ(state.remotePorts[0], 700);
    EXPECT_EQ(form.ip, "192.168.1.20");
    EXPECT_EQ(form.mask, "255.255.255.0");
    EXPECT_EQ(form.gateway, "192.168.1.1");
    EXPECT_EQ(form.hostName, "node7");
    EXPECT_EQ(form.comment, "line three");
    EXPECT_TRUE(form.remoteConfig);
    EXPECT_EQ(form.groupMode, 1);
    EXPECT_EQ(form.port2Mode, velna::OrvekClient);
    EXPECT_EQ(form.ntpServer, "time.example");
    EXPECT_EQ(form.zoneRow, 28); // "+08:00"
    EXPECT_EQ(form.smtpServer, "mail.example");
    EXPECT_EQ(form.smtpPort, "587");
    EXPECT_TRUE(form.ntpEnabled);
    EXPECT_FALSE(form.remoteWebAccess);
    EXPECT_EQ(form.callbackServer, "cb.example");
    EXPECT_EQ(form.callbackPort, "5701");
    EXPECT_EQ(form.ipAssignMode, 1);
    EXPECT_EQ(form.primaryDns, "8.8.8.8");
    EXPECT_EQ(form.secondaryDns, "1.1.1.1");
    EXPECT_EQ(form.aliasPort, "600");
    EXPECT_EQ(form.aliasModbusPort, "503");
    EXPECT_EQ(form.httpPort, "8080");
    // Login and password are fixed byte arrays, read here as C strings up to the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.smtpLoginName.data())), "user");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.smtpPassword.data())), "pw");
}

// Key lookup ignores letter case. "0080" loses its leading zeros and gives "80". The unreadable
// "x" for MODBUS_PORT gives 502. Absent keys give the defaults checked below, including an empty
// host name that replaces "old". An unknown time zone leaves no row selected.
TEST(ConfigFile, keysInAnotherCaseAndMissingKeysTakeTheirDefaults) {
    const ConfigLines file{"gip_cnt=0",       "port_map_cnt=0",  "remote_cfg=0",  "delay_time=0",
                           "msg_tmo_time=30", "Orvek_Port=0080", "MODBUS_PORT=x", "time_zone=99"};
    PropertyState state = presetState(0);
    PropertyForm form;
    form.hostName = "old";
    ASSERT_TRUE(velna::ApplyConfigurationFile(file, state, form).ok());
    EXPECT_EQ(form.hostName, "");
    EXPECT_EQ(form.aliasPort, "80");
    EXPECT_EQ(form.aliasModbusPort, "502");
    EXPECT_EQ(form.httpPort, "80");
    EXPECT_EQ(form.ntpServer, velna::DefaultTimeServer);
    EXPECT_EQ(form.zoneRow, -1); // no zone 99
    EXPECT_EQ(form.smtpPort, "25");
    EXPECT_TRUE(form.remoteWebAccess);
    EXPECT_EQ(form.callbackPort, "5700");
    EXPECT_EQ(form.ipAssignMode, 0);
    EXPECT_EQ(form.groupMode, 0);
    EXPECT_EQ(form.port2Mode, -1);
}

TEST(ConfigFile, aFailingFileChangesNothingAndNamesItsFirstFailureInReadingOrder) {
    struct Case {
        const char* name;
        ConfigLines file;
        std::string error;
    };
    // Three keys every loadable file needs after the two counts. The lambda appends them to a
    // head, so each case fails only at the key it is about.
    const ConfigLines tail{"REMOTE_CFG=0", "DELAY_TIME=0", "MSG_TMO_TIME=30"};
    const auto with = [&tail](ConfigLines head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // An empty file and binary junk both fail at the first integer read, since a missing key reads
    // as empty text. "1 " with a trailing blank is refused, so values are not trimmed before
    // parsing.
    const Case cases[] = {
        {"empty", {}, "'' is not a valid integer value"},
        {"binary", {"\x7f\x45LF\x01\x01", "\xff\xfe"}, "'' is not a valid integer value"},
        {"blankAfterDigits", with({"GIP_CNT=1 ", "PORT_MAP_CNT=0"}),
         "'1 ' is not a valid integer value"},
        // The size of entry 1 is read (step 5) before DELAY_TIME (step 9), though written after.
        {"entrySizeBeforeDelay",
         {"GIP_CNT=2", "PORT_MAP_CNT=0", "REMOTE_CFG=0", "GIP_SIZE_N0=1", "DELAY_TIME=x",
          "MSG_TMO_TIME=30"},
         "'' is not a valid integer value"},
        {"delay",
         {"GIP_CNT=0", "PORT_MAP_CNT=0", "REMOTE_CFG=0", "DELAY_TIME=x"},
         "'x' is not a valid integer value"},
        {"grantCountAboveTable", with({"GIP_CNT=11", "PORT_MAP_CNT=0"}),
         "GIP_CNT 11 is outside 0..10: the file was not loaded"},
        {"grantCountNegative", with({"GIP_CNT=-1", "PORT_MAP_CNT=0"}),
         "GIP_CNT -1 is outside 0..10: the file was not loaded"},
        {"portMapCountNegative", with({"GIP_CNT=0", "PORT_MAP_CNT=-3"}),
         "PORT_MAP_CNT -3 is outside 0..18: the file was not loaded"},
        {"remotePortAbove16Bits",
         with({"GIP_CNT=0", "PORT_MAP_CNT=1", "PM_ORG_ST_N0=1", "PM_MAP_ST_N0=2", "PM_SIZE_N0=1",
               "PM_MAP_IP_N0=16885952", "PM_PORT_PORT_N0=65536"}),
         "PM_PORT_PORT_N0 65536 is outside 0..65535: the file was not loaded"},
        {"remotePortNegative",
         with({"GIP_CNT=0", "PORT_MAP_CNT=1", "PM_ORG_ST_N0=1", "PM_MAP_ST_N0=2", "PM_SIZE_N0=1",
               "PM_MAP_IP_N0=16885952", "PM_PORT_PORT_N0=-1"}),
         "PM_PORT_PORT_N0 -1 is outside 0..65535: the file was not loaded"},
    };
    for (const Case& c : cases) {
        PropertyState state = presetState(0);
        // A grant count of 1 beforehand makes a failed read that reset the count show as a change.
        state.grantCount = 1;
        PropertyForm form;
        form.ip = "10.1.1.1";
        // Copies taken before the call; equality afterwards proves that a failed read leaves both
        // objects untouched, even the fields read before the failure.
        const PropertyState stateBefore = state;
        const PropertyForm formBefore = form;
        const velna::ConfigApplyResult result = velna::ApplyConfigurationFile(c.file, state, form);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(state, stateBefore) << c.name;
        EXPECT_EQ(form, formBefore) << c.name;
    }
}

// A port-map count above 18 is not an error: the file loads, and the table ends with no entries in
// place of the 3 held before.
TEST(ConfigFile, aPortMapCountAbove18ReadsNoEntry) {
    const ConfigLines file{"GIP_CNT=0", "PORT_MAP_CNT=19", "REMOTE_CFG=0", "DELAY_TIME=0",
                           "MSG_TMO_TIME=30"};
    PropertyState state = presetState(0);
    state.portMapCount = 3;
    PropertyForm form;
    ASSERT_TRUE(velna::ApplyConfigurationFile(file, state, form).ok());
    EXPECT_EQ(state.portMapCount, 0);
}

// A missing address is 0.0.0.0; the dotted form, which would read as its first number alone,
// is refused as the entry dialog refuses an address it cannot read.
TEST(ConfigFile, aMissingAddressIsZeroAndTheDottedFormIsRefused) {
    ConfigLines file{"GIP_CNT=2",     "PORT_MAP_CNT=0", "REMOTE_CFG=0", "GIP_IP_N0=16885952",
                     "GIP_SIZE_N0=1", "GIP_SIZE_N1=2",  "DELAY_TIME=0", "MSG_TMO_TIME=30"};
    PropertyState state = presetState(0);
    state.record.setGrant(1, {{9, 9, 9, 9}, 7, 9});
    PropertyForm form;
    ASSERT_TRUE(velna::ApplyConfigurationFile(file, state, form).ok());
    EXPECT_EQ(state.record.grant(0).baseIp, (velna::Ipv4Address{192, 168, 1, 1}));
    EXPECT_EQ(state.record.grant(1), (velna::GrantEntry{{0, 0, 0, 0}, 0, 2}));

    // With the dotted form in entry 0, the whole load fails with a Plain box error and the state
    // stays as it was.
    file[3] = "GIP_IP_N0=192.168.1.1";
    const PropertyState before = state;
    const velna::ConfigApplyResult result = velna::ApplyConfigurationFile(file, state, form);
    EXPECT_EQ(result.error, "IP error: Usage: X.X.X.X , X=0~255");
    EXPECT_EQ(result.errorKind, velna::BoxKind::Plain);
    EXPECT_EQ(state, before);
}

// The mode rules run at their step, after the entries are read.
TEST(ConfigFile, serverModesEmptyThePortMapTableReadBefore) {
    struct Case {
        int preset;
        const char* mode;
        int portMaps, operation, protocol, port2, port4;
    };
    // Presets 0 and 4 keep the mode in port2Mode or port4Mode and leave operation and protocol at
    // -1. Presets 1 and 2 turn the mode text into an operation and protocol pair. A server mode
    // empties the port-map entry read earlier, while a client mode keeps it. Preset 0 matches mode
    // names without letter case ("user server"). Preset 1 does not, so "modbus server" gets the
    // same values as "Orvek Client".
    const Case cases[] = {
        {0, "Modbus Server", 0, -1, -1, velna::ModbusServer, -1},
        {0, "user server", 0, -1, -1, velna::UserServer, -1},
        {0, "Modbus Client", 1, -1, -1, velna::ModbusClient, -1},
        {4, "Orvek Server", 0, -1, -1, -1, 0},
        {1, "Modbus Server", 0, 0, 2, -1, -1},
        {1, "Orvek Client", 1, 1, 0, -1, -1},
        {1, "Modbus Client", 1, 1, 0, -1, -1},
        {1, "modbus server", 1, 1, 0, -1, -1}, // letter case counts for the old models
        {2, "Modbus Server", 0, 0, 1, -1, -1},
        {2, "Orvek Server", 0, 0, 0, -1, -1},
        {2, "Orvek Client", 1, 1, 0, -1, -1},
    };
    for (const Case& c : cases) {
        // The entry has no PM_MAP_IP_N0, so its address reads as 0.0.0.0. Only whether the entry
        // survives matters here.
        ConfigLines file{"GIP_CNT=0",           "PORT_MAP_CNT=1", "REMOTE_CFG=0",
                         "PM_ORG_ST_N0=1",      "PM_MAP_ST_N0=1", "PM_SIZE_N0=1",
                         "PM_PORT_PORT_N0=500", "DELAY_TIME=0",   "MSG_TMO_TIME=30"};
        file.push_back(std::string("PORT24_MODE=") + c.mode);
        PropertyState state = presetState(c.preset);
        PropertyForm form;
        ASSERT_TRUE(velna::ApplyConfigurationFile(file, state, form).ok()) << c.mode;
        EXPECT_EQ(state.portMapCount, c.portMaps) << c.preset << " " << c.mode;
        EXPECT_EQ(form.operation, c.operation) << c.preset << " " << c.mode;
        EXPECT_EQ(form.protocol, c.protocol) << c.preset << " " << c.mode;
        EXPECT_EQ(form.port2Mode, c.port2) << c.preset << " " << c.mode;
        EXPECT_EQ(form.port4Mode, c.port4) << c.preset << " " << c.mode;
    }
}

TEST(ConfigFile, userClientsIsOnlyReadWhenOffered) {
    const ConfigLines file{"GIP_CNT=0",    "PORT_MAP_CNT=0",  "REMOTE_CFG=0",
                           "DELAY_TIME=0", "MSG_TMO_TIME=30", "PORT24_MODE=User clients"};
    // The same "User clients" text is a known mode only when the state offers user clients.
    // Otherwise port2Mode stays -1 and the port-map dialog mode stays 0.
    for (const bool offered : {false, true}) {
        PropertyState state = presetState(0);
        state.userClientsEnabled = offered;
        PropertyForm form;
        const velna::ConfigApplyResult result = velna::ApplyConfigurationFile(file, state, form);
        EXPECT_EQ(form.port2Mode, offered ? velna::UserClients : -1);
        EXPECT_EQ(result.portMapDialogMode, offered ? 2 : 0);
    }
}

// Which keys each model writes, from a dialog with every value set.
TEST(ConfigFile, eachModelWritesTheKeysOfItsGates) {
    struct Case {
        int preset;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Preset 5 writes the callback, DNS and IP-mode keys but no time, mail or web ones. Preset 6
    // writes the mode and alias port without servers or logins. Preset 4 writes every key listed
    // for it. Preset 2 writes the mode and HTTP port but no time server, callback, port 4 baud or
    // login.
    const Case cases[] = {
        {5,
         {"SVC_NAME", "DNS_1", "IP_MODE"},
         {"NTP_NAME", "TIME_ZONE", "SMTP_NAME", "HTTP_PORT", "SMTP_LOGIN_NAME", "PORT4_BAUD"}},
        {6,
         {"PORT24_MODE", "ORVEK_PORT"},
         {"NTP_NAME", "SVC_NAME", "DNS_0", "DNS_1", "HTTP_PORT", "SMTP_LOGIN_PASSWORD"}},
        {4, {"PORT24_MODE", "PORT4_BAUD", "NTP_NAME", "SMTP_LOGIN_NAME", "HTTP_PORT"}, {}},
        {2,
         {"PORT24_MODE", "HTTP_PORT"},
         {"NTP_NAME", "SVC_NAME", "PORT4_BAUD", "SMTP_LOGIN_NAME"}},
    };
    for (const Case& c : cases) {
        PropertyState state = presetState(c.preset);
        // Only the four letters are copied into each array, not the terminating zero.
        const char login[] = "user";
        std::copy(login, login + 4, state.smtpLoginName.begin());
        std::copy(login, login + 4, state.smtpPassword.begin());
        // Every field holds a non-empty value because ConfigValue gives an empty string both for a
        // missing key and for an empty value, so only a filled field can prove its key is written.
        PropertyForm form{"1.2.3.4", "255.0.0.0", "1.2.3.1", "h",       "c",   "",    true,
                          true,      0,           1,         0,         0,     0,     0,
                          0,         "500",       "502",     "81",      "ntp", "svc", "5700",
                          "smtp",    "25",        "8.8.8.8", "8.8.4.4", true,  28,    0};
        const ConfigLines lines = velna::BuildConfigurationFile(state, form);
        for (const std::string& key : c.present)
            EXPECT_NE(velna::ConfigValue(lines, key), "") << c.preset << " " << key;
        for (const std::string& key : c.absent)
            EXPECT_EQ(velna::ConfigValue(lines, key), "") << c.preset << " " << key;
    }
}

TEST(ConfigFile, oldModelsWriteTheirFixedValues) {
    PropertyForm form;
    form.operation = 1;
    form.protocol = 0;
    form.baud = 2;
    form.httpPort = "8080";
    PropertyState trn = presetState(1);
    trn.transactionDelay = 7;
    // Preset 1 writes DELAY_TIME 0 and MSG_TMO_TIME 30 whatever delay the state holds. It writes
    // BAUD 115200 whatever baud row the form picks, and HTTP_PORT 80 in place of the form's 8080.
    // Operation 1 with protocol 0 gives "Orvek Client", and operation 0 gives "Modbus Server".
    ConfigLines lines = velna::BuildConfigurationFile(trn, form);
    EXPECT_EQ(velna::ConfigValue(lines, "PORT24_MODE"), "Orvek Client");
    EXPECT_EQ(velna::ConfigValue(lines, "DELAY_TIME"), "0");
    EXPECT_EQ(velna::ConfigValue(lines, "MSG_TMO_TIME"), "30");
    EXPECT_EQ(velna::ConfigValue(lines, "BAUD"), "115200");
    EXPECT_EQ(velna::ConfigValue(lines, "HTTP_PORT"), "80");
    form.operation = 0;
    EXPECT_EQ(velna::ConfigValue(velna::BuildConfigurationFile(trn, form), "PORT24_MODE"),
              "Modbus Server");

    // Preset 2 writes the state's own delay and timeout and 38400 for baud row 2, and takes the
    // mode from the protocol: 1 gives "Modbus Server", 0 gives "Orvek Server".
    PropertyState tvn = presetState(2);
    tvn.transactionDelay = 7;
    tvn.messageTimeout = 40;
    form.protocol = 1;
    lines = velna::BuildConfigurationFile(tvn, form);
    EXPECT_EQ(velna::ConfigValue(lines, "PORT24_MODE"), "Modbus Server");
    EXPECT_EQ(velna::ConfigValue(lines, "DELAY_TIME"), "7");
    EXPECT_EQ(velna::ConfigValue(lines, "MSG_TMO_TIME"), "40");
    EXPECT_EQ(velna::ConfigValue(lines, "BAUD"), "38400");
    form.protocol = 0;
    EXPECT_EQ(velna::ConfigValue(velna::BuildConfigurationFile(tvn, form), "PORT24_MODE"),
              "Orvek Server");
}

// Row -1 writes TIME_ZONE -1 and HALF_ZONE 0. Reading those lines back sets the row to -1 in place
// of the 5 placed before.
TEST(ConfigFile, aTimeZoneListWithoutSelectionReadsBackWithoutSelection) {
    PropertyState state = presetState(3);
    PropertyForm form;
    form.zoneRow = -1;
    const ConfigLines lines = velna::BuildConfigurationFile(state, form);
    EXPECT_EQ(velna::ConfigValue(lines, "TIME_ZONE"), "-1");
    EXPECT_EQ(velna::ConfigValue(lines, "HALF_ZONE"), "0");
    form.zoneRow = 5;
    ASSERT_TRUE(velna::ApplyConfigurationFile(lines, state, form).ok());
    EXPECT_EQ(form.zoneRow, -1);
    form.zoneRow = 24; // "+05:30": a half-hour zone writes the hour before it
    const ConfigLines half = velna::BuildConfigurationFile(state, form);
    EXPECT_EQ(velna::ConfigValue(half, "TIME_ZONE"), "17");
    EXPECT_EQ(velna::ConfigValue(half, "HALF_ZONE"), "1");
}

TEST(ConfigFile, textsPassByteForByte) {
    PropertyState state = presetState(0);
    PropertyForm form;
    form.comment = "caf\xE9 \x80"; // Windows-1252 "café €"
    const ConfigLines lines = velna::BuildConfigurationFile(state, form);
    // The high bytes 0xE9 and 0x80 pass unchanged in both directions, with no character-set
    // conversion.
    EXPECT_EQ(velna::ConfigValue(lines, "COMMENT"), "caf\xE9 \x80");
    PropertyState back = presetState(0);
    PropertyForm backForm;
    ASSERT_TRUE(velna::ApplyConfigurationFile(lines, back, backForm).ok());
    EXPECT_EQ(backForm.comment, form.comment);
}

// Every text the writer takes, from a field or from the record, stays on its own line however
// it came by a line break; the file then reads back as what was written.
TEST(ConfigFile, everyTextWithALineBreakReadsBackAsWrittenWithBlanks) {
    PropertyState state = presetState(0);
    PropertyForm form;
    // All fifteen text fields get the same CR LF break, including the port fields, though only the
    // keys in the list below are checked as text.
    for (std::string* text :
         {&form.ip, &form.mask, &form.gateway, &form.hostName, &form.comment, &form.aliasPort,
          &form.aliasModbusPort, &form.httpPort, &form.ntpServer, &form.callbackServer,
          &form.callbackPort, &form.smtpServer, &form.smtpPort, &form.primaryDns,
          &form.secondaryDns})
        *text = "a\r\nb";
    // StoreFixedFieldText puts the text into the fixed array. A bare LF is tested beside the CR LF
    // pair.
    velna::StoreFixedFieldText("user\r\none", state.smtpLoginName);
    velna::StoreFixedFieldText("pw\nx", state.smtpPassword);
    const ConfigLines lines = velna::BuildConfigurationFile(state, form);
    // Joining and splitting again must give the very same lines, which holds only if no written
    // value still carries a break.
    const ConfigLines read = velna::SplitConfigText(velna::JoinConfigLines(lines));
    EXPECT_EQ(read, lines);
    // Each break, CR LF or a lone LF, becomes a single blank, so "a\r\nb" reads as "a b".
    for (const char* key : {"MY_IP", "MY_NET_MASK", "MY_ROUTER", "HOST_NAME", "COMMENT", "NTP_NAME",
                            "SMTP_NAME", "SVC_NAME", "DNS_0", "DNS_1"})
        EXPECT_EQ(velna::ConfigValue(read, key), "a b") << key;
    EXPECT_EQ(velna::ConfigValue(read, "SMTP_LOGIN_NAME"), "user one");
    EXPECT_EQ(velna::ConfigValue(read, "SMTP_LOGIN_PASSWORD"), "pw x");

    PropertyState back = presetState(0);
    PropertyForm backForm;
    ASSERT_TRUE(velna::ApplyConfigurationFile(read, back, backForm).ok());
    EXPECT_EQ(backForm.hostName, "a b");
    EXPECT_EQ(backForm.comment, "a b");
    EXPECT_EQ(backForm.smtpServer, "a b");
    EXPECT_EQ(velna::FixedFieldText(back.smtpLoginName), "user one");
    EXPECT_EQ(velna::FixedFieldText(back.smtpPassword), "pw x");
}

// A module loaded, written to a file and read back into a working copy whose file-carried
// values were all wiped stores the same record bytes as the module stored directly.
struct RoundTripCase {
    const char* name;
    ModuleSetup module;
    // Passed to LoadPropertyState so that the module is loaded with user clients offered.
    bool userClients = false;
};
// One case per model and mode, whose name becomes the instance's suffix through the lambda below.
const RoundTripCase roundTrips[] = {
    {"TrnqClient", {70, 0xC0, true, 70}},       {"TrnqUserClients", {70, 0x8A, true, 70}, true},
    {"TrnServer", {57, 0x2C, true, 50}},        {"TrnClient", {57, 0xA1, true, 50}},
    {"TvnServer", {25, 0x4B, true, 11}},        {"TvnClient", {25, 0x81, true, 11}},
    {"TvnqModbusClient", {80, 0x88, true, 80}}, {"Tv7nqModbusServer", {90, 0x08, true, 90}},
    {"TrnqwServer", {40, 0x48, true, 40}},      {"TrnwClient", {100, 0x80, true, 100}},
};

// "offset: got/expected" for every byte that differs, so a failure names the field.
std::string differingOffsets(const velna::RecordBytes& got, const velna::RecordBytes& expected) {
    // An empty result means the two records are equal; the test compares it with "" so that a
    // failure prints the offsets.
    std::string out;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            out += std::to_string(i) + ": " + std::to_string(got[i]) + "/" +
                   std::to_string(expected[i]) + " ";
    return out;
}

class ConfigRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ConfigRoundTrip, aModuleThroughAFileStoresTheSameRecord) {
    const RoundTripCase& c = GetParam();
    // A table holding one module at index 0, the index that LoadPropertyState and storeInto use
    // below.
    auto table = std::make_unique<velna::ModuleTable>();
    AddPropertyModule(*table, c.module);
    auto loaded = velna::LoadPropertyState(*table, 0, c.userClients);
    ASSERT_TRUE(loaded.has_value());
    // What the file documents it does not carry back: the grants' reserved bytes read as 0.
    PropertyState& expected = loaded->state;
    for (int i = 0; i < velna::GrantTableSize; ++i) {
        velna::GrantEntry entry = expected.record.grant(i);
        entry.reserved = 0;
        expected.record.setGrant(i, entry);
    }
    const ConfigLines lines = velna::BuildConfigurationFile(expected, loaded->form);

    // wiped starts as a copy of expected and then loses every value the file carries, so the read
    // must restore each one; a value the read missed would show as a differing byte.
    PropertyState wiped = expected;
    wiped.grantCount = 0;
    wiped.portMapCount = 0;
    wiped.remotePorts.fill(0);
    // Only TVN's file carries its timing; the others write placeholders (0 and 30), which
    // leave what the dialog held.
    if (expected.modelIndex() == velna::TVN) {
        wiped.transactionDelay = 0;
        wiped.messageTimeout = 0;
    }
    wiped.smtpLoginName.fill(0);
    wiped.smtpPassword.fill(0);
    for (int i = 0; i < velna::GrantTableSize; ++i)
        wiped.record.setGrant(i, {});
    // In server mode these bytes are a stretch of the module's own that no file touches.
    if (wiped.record.isClientMode())
        for (int j = 0; j < velna::PortMapTableSize; ++j)
            wiped.record.setPortMap(j, {});
    // A field the model's file does not carry keeps what the dialog held.
    const PropertyForm& before = loaded->form;
    // A fresh form, so that every field the file carries must come from the file. hardwareId is
    // copied across for every model.
    PropertyForm form;
    form.hardwareId = before.hardwareId;
    const int m = expected.modelIndex();
    if (m == velna::TRNW || m == velna::TRNQW) {
        form.httpPort = before.httpPort;
        form.ntpServer = before.ntpServer;
        form.smtpServer = before.smtpServer;
        form.smtpPort = before.smtpPort;
        form.zoneRow = before.zoneRow;
        form.ntpEnabled = before.ntpEnabled;
        form.remoteWebAccess = before.remoteWebAccess;
    }
    if (m == velna::TRNW) {
        form.callbackServer = before.callbackServer;
        form.callbackPort = before.callbackPort;
        form.primaryDns = before.primaryDns;
        form.secondaryDns = before.secondaryDns;
        form.ipAssignMode = before.ipAssignMode;
    }
    const velna::ConfigApplyResult result = velna::ApplyConfigurationFile(lines, wiped, form);
    ASSERT_TRUE(result.ok()) << result.error;
    // Writing the read-back state must reproduce the same lines, so the read loses nothing the
    // writer put in.
    EXPECT_EQ(velna::BuildConfigurationFile(wiped, form), lines);

    // Two copies of the loaded table: one stored from the loaded state, one from the state that
    // went through the file. Both the module and the extended records must match byte for byte.
    auto direct = std::make_unique<velna::ModuleTable>(*table);
    auto throughFile = std::make_unique<velna::ModuleTable>(*table);
    // The test requires that storeInto returns no value for either store.
    ASSERT_FALSE(loaded->state.storeInto(*direct, 0, loaded->form).has_value());
    ASSERT_FALSE(wiped.storeInto(*throughFile, 0, form).has_value());
    EXPECT_EQ(differingOffsets(throughFile->moduleRecords[0].bytes, direct->moduleRecords[0].bytes),
              "");
    EXPECT_EQ(
        differingOffsets(throughFile->extendedRecords[0].bytes, direct->extendedRecords[0].bytes),
        "");
}

// Each instance takes the name field as its suffix, for example
// EveryModel/ConfigRoundTrip.aModuleThroughAFileStoresTheSameRecord/TrnqClient.
INSTANTIATE_TEST_SUITE_P(EveryModel, ConfigRoundTrip, ::testing::ValuesIn(roundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
