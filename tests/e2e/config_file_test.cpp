// Configuration files against a module: scan the simulated plant, open the module, Export,
// and the file holds its configuration line for line; Import a prepared file, OK, and the
// module holds the file's values with its own MAC, password and hardware identifier.
#include "app/properties/u_Password.h"
#include "app/properties/u_Property.h"
#include "app/scan/u_main.h"
#include "core/scan/exchange_engine.h"
#include "e2e_windows.h"
#include "sim_process.h"
#include "velna_app_autogen/include/ui_u_Property.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using velna::sim::SimProcess;

const char* const kTrnq = R"(
module
  layout extended
  model 70
  ext-version 70
  mac 00:1a:2b:3c:4d:70
  ip 192.168.1.30
  gateway 192.168.1.1
  mask 255.255.255.0
  host PRESS1
  comment "line one"
  password pw1
  mode 0xc0
  grant-count 1
  grant 0 10.0.0.1 4
  portmap-count 1
  portmap 0 10 20 3 192.168.1.7
  remote-port 0 700
  alias-port 600
  modbus-port 502
  http-port 80
  dns1 8.8.8.8
  dns2 1.1.1.1
  timezone 20
  ip-assign 0
  smtp-port 25
  byte 346 30
  ntp-server pool.ntp.org
  callback-server cb.plant
  smtp-server mail.plant
  callback-port 5700
  smtp-login user1
  smtp-password pw2
  hwid HW-77
  fault check-password
)";

// Written by hand from the module above, in the file's key order.
const QByteArray kExported =
    "GIP_CNT=1\r\nPORT_MAP_CNT=1\r\nMY_IP=192.168.1.30\r\nMY_NET_MASK=255.255.255.0\r\n"
    "MY_ROUTER=192.168.1.1\r\nHOST_NAME=PRESS1\r\nCOMMENT=line one\r\nREMOTE_CFG=1\r\n"
    "GIP_IP_N0=16777226\r\nGIP_SIZE_N0=4\r\nPM_ORG_ST_N0=10\r\nPM_MAP_ST_N0=20\r\n"
    "PM_SIZE_N0=3\r\nPM_MAP_IP_N0=117549248\r\nPM_PORT_PORT_N0=700\r\nGROUP_MODE=0\r\n"
    "PORT24_MODE=Orvek Client\r\nNTP_NAME=pool.ntp.org\r\nTIME_ZONE=20\r\nHALF_ZONE=0\r\n"
    "SMTP_NAME=mail.plant\r\nSMTP_PORT=25\r\nNTP_ENABLE=0\r\nREMOTE_WEB_ACCESS=0\r\n"
    "SVC_NAME=cb.plant\r\nSVC_PORT=5700\r\nIP_MODE=0\r\nDNS_0=8.8.8.8\r\nDNS_1=1.1.1.1\r\n"
    "DELAY_TIME=0\r\nMSG_TMO_TIME=30\r\nBAUD=115200\r\nORVEK_PORT=600\r\nMODBUS_PORT=502\r\n"
    "HTTP_PORT=80\r\nSMTP_LOGIN_NAME=user1\r\nSMTP_LOGIN_PASSWORD=pw2\r\n";

const QByteArray kPrepared =
    "GIP_CNT=2\r\nPORT_MAP_CNT=0\r\nMY_IP=192.168.1.31\r\nMY_NET_MASK=255.255.0.0\r\n"
    "MY_ROUTER=192.168.1.254\r\nHOST_NAME=IMPORTED\r\nCOMMENT=from file\r\nREMOTE_CFG=1\r\n"
    "GIP_IP_N0=16885952\r\nGIP_SIZE_N0=2\r\nGIP_IP_N1=3355443210\r\nGIP_SIZE_N1=1\r\n"
    "GROUP_MODE=0\r\nPORT24_MODE=Modbus Server\r\nSMTP_NAME=mail.other\r\nSMTP_PORT=587\r\n"
    "SVC_NAME=cb.other\r\nSVC_PORT=5800\r\nIP_MODE=0\r\nDNS_0=9.9.9.9\r\nDNS_1=8.8.4.4\r\n"
    "DELAY_TIME=0\r\nMSG_TMO_TIME=30\r\nORVEK_PORT=610\r\nMODBUS_PORT=512\r\nHTTP_PORT=8080\r\n";

// The same module serving "Modbus Server", with no port-mapping entries.
const char* const kTrnqServer = R"(
module
  layout extended
  model 70
  ext-version 70
  mac 00:1a:2b:3c:4d:71
  ip 192.168.1.32
  gateway 192.168.1.1
  mask 255.255.255.0
  host PRESS2
  password pw1
  mode 0x40
  grant-count 0
  portmap-count 0
  alias-port 500
  modbus-port 502
  ip-assign 0
)";

// That module with line breaks in its comment and its SMTP login.
const std::string kTrnqLineBreaks = std::string(kTrnqServer) +
                                    "  bytes 36 68616c6c20320d0a63616220370a\n"
                                    "  bytes 468 75730d0a6572\n"
                                    "  smtp-password pw2\n";

// A client's file: two port-mapping entries, and a host name wider than the module's record.
const QByteArray kClientFile =
    "GIP_CNT=0\r\nPORT_MAP_CNT=2\r\nMY_IP=192.168.1.32\r\nMY_NET_MASK=255.255.255.0\r\n"
    "MY_ROUTER=192.168.1.1\r\nHOST_NAME=press2-line-0815\r\nREMOTE_CFG=1\r\n"
    "PM_ORG_ST_N0=10\r\nPM_MAP_ST_N0=20\r\nPM_SIZE_N0=3\r\nPM_MAP_IP_N0=117549248\r\n"
    "PM_PORT_PORT_N0=700\r\nPM_ORG_ST_N1=40\r\nPM_MAP_ST_N1=1\r\nPM_SIZE_N1=1\r\n"
    "PM_MAP_IP_N1=3355443210\r\nPM_PORT_PORT_N1=1502\r\nGROUP_MODE=0\r\n"
    "PORT24_MODE=Orvek Client\r\nIP_MODE=0\r\nDNS_0=8.8.8.8\r\nDNS_1=1.1.1.1\r\n"
    "DELAY_TIME=0\r\nMSG_TMO_TIME=30\r\n"
    "ORVEK_PORT=500\r\nMODBUS_PORT=502\r\n";

std::string textAt(const std::array<std::uint8_t, 538>& record, std::size_t at, std::size_t max) {
    std::string text;
    for (std::size_t i = at; i < at + max && record[i] != 0; ++i)
        text.push_back(static_cast<char>(record[i]));
    return text;
}

class ConfigFileEndToEnd : public EndToEndWindows {
protected:
    void scan(const char* fixture = kTrnq) {
        sim.setFixture(fixture);
        ASSERT_TRUE(sim.start()) << sim.error();
        createWindows();
        main().bt_scanClick();
        ASSERT_EQ(main().moduleCount(), 1);
        boxes.clear();
    }
    // Opens the module with its password; `act` runs while the dialog is up and returns its
    // result.
    void open(std::function<int(QDialog&)> act) {
        boxes.onModal("TfmProperty", std::move(act));
        QTimer::singleShot(0, windows->fmPassword.get(), [this] {
            QTest::keyClicks(child<QLineEdit>(*windows->fmPassword, "ed_pass"), "pw1");
            QTest::mouseClick(child<QPushButton>(*windows->fmPassword, "BitBtn1"), Qt::LeftButton);
        });
        grid()->SetRow(1);
        main().grid1DblClick();
    }
    // Writes the file `name`, opens the module, imports the file, looks at the dialog with
    // `imported` and presses OK; returns once the write has ended.
    void importThenOk(const char* name, const QByteArray& bytes,
                      const std::function<void()>& imported = {}) {
        {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        open([&](QDialog& dialog) {
            boxes.answerFileNames({path(name)});
            QTest::mouseClick(child<QPushButton>(property(), "btImport"), Qt::LeftButton);
            if (imported)
                imported();
            dialog.setResult(QDialog::Rejected);
            QTest::mouseClick(child<QPushButton>(property(), "btOk"), Qt::LeftButton);
            return dialog.result();
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return main().engine().udpState() == velna::UdpState::usIdle; }, 3000))
            << boxes.texts().join('|').toStdString();
    }
    TfmProperty& property() { return *windows->fmProperty; }
    QString path(const char* name) { return folder.filePath(QString::fromLatin1(name)); }

    SimProcess sim{MODULE_SIM_PATH};
};

TEST_F(ConfigFileEndToEnd, exportWritesWhatTheModuleHolds) {
    scan();
    open([&](QDialog&) {
        boxes.answerFileNames({path("press1.nfg")});
        QTest::mouseClick(child<QPushButton>(property(), "btExport"), Qt::LeftButton);
        return int(QDialog::Rejected);
    });
    QFile file(path("press1.nfg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kExported);
}

TEST_F(ConfigFileEndToEnd, anImportedFileReachesTheModuleWithItsOwnIdentity) {
    scan();
    importThenOk("prepared.nfg", kPrepared);
    ASSERT_EQ(boxes.entries().size(), 1) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(boxes.entries()[0].kind, velna::platform::RecordingDialogs::Kind::OpenFile);
    ASSERT_TRUE(sim.waitForLog(
        [&](const velna::sim::LogEntry&) { return sim.dump().at(0).record[24] == 'I'; }, 2s));
    const auto record = sim.dump().at(0).record;
    EXPECT_EQ(textAt(record, 24, 12), "IMPORTED");
    EXPECT_EQ(textAt(record, 36, 22), "from file");
    EXPECT_EQ(record[12], 192);
    EXPECT_EQ(record[15], 31);
    EXPECT_EQ(record[22], 0); // mask 255.255.0.0
    EXPECT_EQ(record[67], 2); // grants
    EXPECT_EQ(record[124], 192);
    EXPECT_EQ(record[127], 1); // 192.168.1.1
    EXPECT_EQ(record[130], 10);
    EXPECT_EQ(record[133], 200);        // 10.0.0.200
    EXPECT_EQ(record[66] & 0x8A, 0x08); // "Modbus Server"
    EXPECT_EQ(textAt(record, 426, 40), "mail.other");
    EXPECT_EQ(textAt(record, 386, 40), "cb.other");
    // What no file carries stays the module's own.
    EXPECT_EQ(record[6], 0x00);
    EXPECT_EQ(record[11], 0x70);
    EXPECT_EQ(textAt(record, 58, 8), "pw1");
    EXPECT_EQ(textAt(record, 91, 33), "HW-77");
}

TEST_F(ConfigFileEndToEnd, aClientsFileImportedIntoAServingModuleKeepsItsPortMapping) {
    scan(kTrnqServer);
    importThenOk("client.nfg", kClientFile, [&] {
        Ui::TfmProperty& ui = property().form();
        EXPECT_GE(ui.pc1->indexOf(ui.tc_map), 0);
        EXPECT_EQ(ui.grid3->Cells(0, 1), "10~12");
        EXPECT_EQ(ui.grid3->Cells(0, 2), "40");
        EXPECT_EQ(ui.ed_host->text(), "press2-line-0815");
    });
    ASSERT_TRUE(sim.waitForLog(
        [&](const velna::sim::LogEntry&) { return sim.dump().at(0).record[68] != 0; }, 2s));
    const auto record = sim.dump().at(0).record;
    EXPECT_EQ(record[66] & 0x8A, 0x80); // "Orvek Client"
    EXPECT_EQ(record[68], 2);
    const std::array<std::uint8_t, 14> entries{10, 20, 3, 192, 168, 1, 7, 40, 1, 1, 10, 0, 0, 200};
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), record.begin() + 184));
    const std::array<std::uint8_t, 4> ports{0x02, 0xBC, 0x05, 0xDE}; // 700, 1502
    EXPECT_TRUE(std::equal(ports.begin(), ports.end(), record.begin() + 310));
    // The record holds 11 characters of a host name.
    EXPECT_EQ(textAt(record, 24, 12), "press2-line");
}

// The module's texts show with a blank for each line break, in the dialog and in the SMTP
// window; Export writes them so, one key a line, and Import of that file shows them again.
TEST_F(ConfigFileEndToEnd, textsWithLineBreaksExportOnTheirLinesAndImportBackAsShown) {
    scan(kTrnqLineBreaks.c_str());
    QStringList shown;
    boxes.onModal("Tfm_SmtpAuthen", [&](QDialog& smtp) {
        shown << child<QLineEdit>(smtp, "edLoginName")->text();
        return int(QDialog::Rejected);
    });
    const auto look = [&] {
        shown << property().form().ed_comment->text();
        QTest::mouseClick(child<QPushButton>(property(), "btSmtpAdvance"), Qt::LeftButton);
    };
    open([&](QDialog&) {
        look();
        boxes.answerFileNames({path("press2.nfg")});
        QTest::mouseClick(child<QPushButton>(property(), "btExport"), Qt::LeftButton);
        property().form().ed_comment->setText(QStringLiteral("other"));
        boxes.answerFileNames({path("press2.nfg")});
        QTest::mouseClick(child<QPushButton>(property(), "btImport"), Qt::LeftButton);
        look();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(shown.join('|').toStdString(), "hall 2 cab 7 |us er|hall 2 cab 7 |us er");
    QFile file(path("press2.nfg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(
        written.contains("\r\nHOST_NAME=PRESS2\r\nCOMMENT=hall 2 cab 7 \r\nREMOTE_CFG=1\r\n"))
        << written.toStdString();
    EXPECT_TRUE(written.endsWith("\r\nSMTP_LOGIN_NAME=us er\r\nSMTP_LOGIN_PASSWORD=pw2\r\n"))
        << written.toStdString();
    EXPECT_EQ(boxes.texts().filter(QStringLiteral("valid")), QStringList{});
}

// The serving module with its own server timings (bytes 69, 70: 7 and 40), which its model's
// dialog does not show.
const std::string kTrnqTimed = std::string(kTrnqServer) + "  byte 69 07\n  byte 70 28\n";

// A model without "Advance Setup.." keeps its own timings through its exported file imported
// again (the file holds placeholders there), and a hand-made file with an entry its dialog
// refuses reaches the module not at all.
TEST_F(ConfigFileEndToEnd, placeholdersAndRefusedEntriesLeaveTheModulesOwnValues) {
    scan(kTrnqTimed.c_str());
    QByteArray refused = kPrepared;
    refused.replace("GIP_SIZE_N1=1", "GIP_SIZE_N1=300");
    {
        QFile file(path("refused.nfg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(refused);
    }
    QStringList shown;
    open([&](QDialog& dialog) {
        boxes.answerFileNames({path("own.nfg")});
        QTest::mouseClick(child<QPushButton>(property(), "btExport"), Qt::LeftButton);
        boxes.answerFileNames({path("refused.nfg")});
        QTest::mouseClick(child<QPushButton>(property(), "btImport"), Qt::LeftButton);
        shown << property().form().ed_host->text();
        boxes.answerFileNames({path("own.nfg")});
        QTest::mouseClick(child<QPushButton>(property(), "btImport"), Qt::LeftButton);
        dialog.setResult(QDialog::Rejected);
        QTest::mouseClick(child<QPushButton>(property(), "btOk"), Qt::LeftButton);
        return dialog.result();
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main().engine().udpState() == velna::UdpState::usIdle; }, 3000));
    EXPECT_EQ(shown, QStringList{"PRESS2"});
    EXPECT_TRUE(boxes.texts().contains(QStringLiteral("Valid size: 1~255")))
        << boxes.texts().join('|').toStdString();
    ASSERT_TRUE(sim.waitForLog(
        [&](const velna::sim::LogEntry& e) {
            return e.kind == "TX" && !e.data.empty() && e.data[0] == 0x0C;
        },
        2s));
    const auto record = sim.dump().at(0).record;
    EXPECT_EQ(record[69], 7);
    EXPECT_EQ(record[70], 40);
    EXPECT_EQ(record[67], 0); // no grants
    EXPECT_EQ(textAt(record, 24, 12), "PRESS2");
}

// File "Open..", the file picked in its file dialog: one of 2 MB is no configuration file.
TEST_F(ConfigFileEndToEnd, aFileTooLargeToBeAConfigurationFileIsNotOpened) {
    createWindows();
    const QString name = path("huge.nfg");
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("GIP_CNT=0\r\nPORT_MAP_CNT=0\r\nHOST_NAME=");
        file.write(QByteArray(2 * 1024 * 1024, 'h'));
        file.write("\r\nREMOTE_CFG=1\r\nDELAY_TIME=0\r\nMSG_TMO_TIME=30\r\n");
    }
    boxes.onModal("TfmNew", [&](QDialog& chooser) {
        boxes.answerFileNames({name});
        QTest::mouseClick(child<QPushButton>(chooser, "btFile"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(chooser, "BitBtn1"), Qt::LeftButton);
        return chooser.result();
    });
    boxes.onModal("TfmProperty", [](QDialog&) {
        ADD_FAILURE() << "a file that does not load was shown";
        return int(QDialog::Rejected);
    });
    child<QAction>(main(), "Open1")->trigger();
    EXPECT_EQ(boxes.modalRuns().join('|').toStdString(), "TfmNew");
    ASSERT_EQ(boxes.entries().size(), 2) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(boxes.entries()[1].kind, velna::platform::RecordingDialogs::Kind::Error);
    EXPECT_EQ(boxes.entries()[1].text.toStdString(),
              "Cannot open file " + name.toStdString() + ": too large for a configuration file");
    EXPECT_EQ(property().windowTitle().toStdString(), "Adaptor's Properties");
}

} // namespace
