/*
 * Drives the configuration-file editor over a properties dialog, with every box and file name
 * supplied by a recorder. Each modal run of TfmProperty is handled by the fixture: it runs the
 * current test's whileUp inside the run, then reports Rejected if the dialog finished, or -1
 * otherwise. Tests check the layout each preset and port mode gives, and the Save, New and Exit
 * logic. They also cover refusals of oversized files, pipes, unstorable characters and
 * out-of-range entries, and pasted line breaks. OnlineFiles loads a module instead, for Import and
 * Export. WhenUp and RealFileDialogs drive Qt's own file dialogs.
 */
#include "app/config_file/config_editor.h"
#include "app/config_file/config_file_io.h"
#include "app/properties/port_map.h"
#include "app/properties/u_Property.h"
#include "core/config_file/config_file.h"
#include "core/records/module_table.h"
#include "file_size_limit.h"
#include "fixtures/edited_config.h"
#include "fixtures/property_module.h"
#include "gui_app.h"
#include "pipe_watchdog.h"
#include "platform/qt_dialogs.h"
#include "recording_dialogs.h"
#include "velna_app_autogen/include/ui_u_Property.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using velna::platform::RecordingDialogs;
using Kind = RecordingDialogs::Kind;

// The default files as they ship, from the source tree.
const QString ProgramFolder = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../app/config_file/");

// A complete, well-formed file with CR LF line ends, one grant entry and no port-mapping entry.
// Several tests compare it byte for byte against the file on disk after a refused save.
const QByteArray TrnqFile =
    "GIP_CNT=1\r\nPORT_MAP_CNT=0\r\nMY_IP=10.1.2.3\r\n"
    "MY_NET_MASK=255.0.0.0\r\nMY_ROUTER=10.0.0.1\r\nHOST_NAME=press4\r\n"
    "REMOTE_CFG=1\r\nGIP_IP_N0=16885952\r\nGIP_SIZE_N0=2\r\n"
    "GROUP_MODE=0\r\nPORT24_MODE=Modbus Server\r\nNTP_NAME=ntp.plant\r\n"
    "TIME_ZONE=20\r\nHALF_ZONE=0\r\nSMTP_PORT=25\r\nNTP_ENABLE=1\r\n"
    "REMOTE_WEB_ACCESS=1\r\nSVC_PORT=5700\r\nIP_MODE=0\r\n"
    "DNS_0=10.0.0.2\r\nDNS_1=10.0.0.3\r\nDELAY_TIME=0\r\nMSG_TMO_TIME=30\r\n"
    "BAUD=115200\r\nORVEK_PORT=500\r\nMODBUS_PORT=502\r\nHTTP_PORT=80\r\n";

// Each test gets a fresh dialog and an editor bound to it, which reads its default files from the
// shipped program folder.
class ConfigEditor : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
        ASSERT_TRUE(folder.isValid());
        dialog = std::make_unique<TfmProperty>();
        editor = new ConfigFileEditor(*dialog, ProgramFolder);
        // The handler clears closed first, so the value it reads afterwards reflects only what
        // happened during this run.
        boxes.onModal("TfmProperty", [this](QDialog&) {
            closed = false;
            if (whileUp)
                whileUp();
            return closed ? int(QDialog::Rejected) : -1;
        });
        // The finished signal is how the handler learns that Exit or reject actually closed the
        // dialog.
        QObject::connect(dialog.get(), &QDialog::finished, [this] { closed = true; });
    }
    void TearDown() override {
        // The dialog is destroyed while the recorder is still installed.
        dialog.reset();
        velna::platform::setDialogs(nullptr);
    }
    // Writes the bytes into the temporary folder and returns the full path. The QFile closes as it
    // goes out of scope, so the bytes are on disk by the time the path is used. A failed open is
    // only an EXPECT, so the test goes on.
    QString file(const char* name, const QByteArray& bytes) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    // The sentinel text makes a missing file fail comparisons visibly, instead of matching an
    // empty expectation.
    static QByteArray bytesOf(const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    Ui::TfmProperty& ui() { return dialog->form(); }
    // A tab counts as present only while it is one of pc1's pages, since the dialog adds and
    // removes pages rather than hiding them.
    bool page(QWidget* w) { return ui().pc1->indexOf(w) >= 0; }
    // Uses isHidden rather than isVisible, so the answer does not depend on whether the dialog
    // itself is on screen.
    static bool shown(const QWidget* w) { return !w->isHidden(); }
    // The boxes' texts, without the file dialogs.
    QStringList messages() const {
        QStringList out;
        for (const auto& e : boxes.entries())
            if (e.kind != Kind::OpenFile && e.kind != Kind::SaveFile)
                out << e.text;
        return out;
    }
    // Gives each question as "title|text", for example "Warn|Configuration has been modified, quit
    // anyway ?".
    QStringList questions() const {
        QStringList out;
        for (const auto& e : boxes.entries())
            if (e.kind == Kind::Question)
                out << e.title + QLatin1Char('|') + e.text;
        return out;
    }

    QTemporaryDir folder;
    RecordingDialogs boxes;
    std::unique_ptr<TfmProperty> dialog;
    ConfigFileEditor* editor = nullptr;
    // Run inside each TfmProperty modal run. An empty function means the run just returns -1
    // without touching the dialog.
    std::function<void()> whileUp;
    bool closed = false;
};

// A file's port mode lays the dialog out as choosing that mode does, in file mode and after
// an Import into a module of the same model that was loaded in the other kind of mode; a
// client mode's port-mapping entries stay and show. Every file says DHCP: the addresses of a
// file stay editable whatever it says.
struct ModeCase {
    // Index into ModelPresets, the same value passed to EditConfigurationFile.
    int preset;
    const char* mode; // PORT24_MODE
    bool client;      // the file carries a port-mapping entry, which stays
    // Expected visibility of the Advance button, the Modbus and Orvek groups, and their
    // explanatory texts.
    bool advance, modbusGroup, orvekGroup, modbusText, orvekText;
};
// For example, {4, "Orvek Server", ...} expects the Orvek group and text shown and the Modbus ones
// hidden. Only preset 2 with a server mode expects the Advance button.
const ModeCase modeCases[] = {
    {0, "Modbus Server", false, false, true, true, false, false},
    {0, "Orvek Client", true, false, false, true, false, false},
    {0, "Modbus Client", true, false, false, true, false, false},
    {0, "User Server", false, false, true, true, false, false},
    {5, "User client", true, false, false, true, false, false},
    {6, "Orvek Client", true, false, false, true, false, false},
    {6, "Modbus Server", false, false, true, true, false, false},
    {3, "Modbus Server", false, false, true, true, false, false},
    {3, "Orvek Client", true, false, false, true, false, false},
    {4, "Modbus Server", false, false, true, false, true, false},
    {4, "Orvek Server", false, false, false, true, false, true},
    {1, "Modbus Server", false, false, true, true, false, false},
    {1, "Orvek Client", true, false, false, true, false, false},
    {2, "Orvek Server", false, true, false, true, false, true},
    {2, "Modbus Server", false, true, true, false, true, false},
    {2, "Orvek Client", true, false, false, true, false, true},
};

// Builds the smallest file a mode case needs. A client case sets PORT_MAP_CNT=1 and adds one entry
// with remote port 700, which later tests rewrite to probe the 16-bit limit.
QByteArray modeFile(const ModeCase& c) {
    QByteArray f = "GIP_CNT=0\r\nPORT_MAP_CNT=";
    f += c.client ? "1" : "0";
    f += "\r\nMY_IP=10.1.2.3\r\nMY_NET_MASK=255.0.0.0\r\nMY_ROUTER=10.0.0.1\r\nREMOTE_CFG=1\r\n";
    if (c.client)
        f += "PM_ORG_ST_N0=5\r\nPM_MAP_ST_N0=6\r\nPM_SIZE_N0=1\r\nPM_MAP_IP_N0=16885952\r\n"
             "PM_PORT_PORT_N0=700\r\n";
    f += "PORT24_MODE=";
    f += c.mode;
    f += "\r\nIP_MODE=1\r\nDELAY_TIME=0\r\nMSG_TMO_TIME=30\r\n";
    return f;
}

// What each preset shows in file mode, whatever was edited before it.
struct PresetLayout {
    // Per preset: expected type text, the visibility of each group or row, and the captions of the
    // two port rows. Null captions mean they are not checked.
    int preset;
    const char* type;
    bool externalServers, operationGroup, http, ntpSmtp, oldRows, port4, baud;
    const char* port1;
    const char* port2;
};
const PresetLayout presetLayouts[] = {
    {0, "TRNQ", true, true, true, true, false, false, false, "Port1:", "Port2:"},
    {1, "TRN", false, false, false, true, true, false, false, nullptr, nullptr},
    {2, "TVN", false, false, false, true, true, false, true, nullptr, nullptr},
    {3, "TVNQ", true, true, true, true, false, false, false, "Port3:", "Port4:"},
    {4, "TV7NQ", true, true, true, true, false, true, false, "Baud:", "Port4:"},
    {5, "TRNQW", true, true, false, false, false, false, false, "Port1:", "Port2:"},
    {6, "TRNW", false, true, false, false, false, false, false, "Port1:", "Port2:"},
};

TEST_F(ConfigEditor, eachPresetStartsFromItsDefaultFileInItsOwnLayout) {
    // Before every preset the dialog has shown the TV7NQ layout, the one with the most.
    for (const int before : {6, 4}) {
        for (const PresetLayout& c : presetLayouts) {
            // Opening the `before` preset first leaves its layout in the dialog. Any part the next
            // preset fails to reset would then show. That run returns -1 at once, and its boxes
            // are cleared.
            editor->EditConfigurationFile(before, QString());
            boxes.clear();
            bool checked = false;
            whileUp = [&] {
                checked = true;
                EXPECT_EQ(dialog->windowTitle(), "New") << c.type;
                EXPECT_EQ(ui().cbType->currentText(), c.type);
                EXPECT_TRUE(shown(ui().cbType));
                EXPECT_FALSE(ui().cbType->isEnabled());
                EXPECT_FALSE(shown(ui().st_ver));
                EXPECT_EQ(ui().lbFirmware->text(), "Module Type:");
                for (QWidget* w :
                     {static_cast<QWidget*>(ui().btNew), static_cast<QWidget*>(ui().btSave),
                      static_cast<QWidget*>(ui().btExit)})
                    EXPECT_TRUE(shown(w)) << c.type << " " << w->objectName().toStdString();
                for (QWidget* w :
                     {static_cast<QWidget*>(ui().btOk), static_cast<QWidget*>(ui().btCancel),
                      static_cast<QWidget*>(ui().btImport), static_cast<QWidget*>(ui().btExport),
                      static_cast<QWidget*>(ui().sbFirmwareUpdate),
                      static_cast<QWidget*>(ui().ed_hwid)})
                    EXPECT_FALSE(shown(w)) << c.type << " " << w->objectName().toStdString();
                EXPECT_FALSE(page(ui().tab_password)) << c.type;
                EXPECT_TRUE(page(ui().tb_misc)) << c.type;
                EXPECT_EQ(page(ui().tsCallOutServer), c.externalServers) << c.type;
                EXPECT_EQ(shown(ui().gbOperationMode), c.operationGroup) << c.type;
                EXPECT_EQ(shown(ui().cbIpAssignMode), c.operationGroup) << c.type;
                EXPECT_EQ(shown(ui().gbHttp), c.http) << c.type;
                EXPECT_EQ(shown(ui().cbRemoteWebAccess), c.http) << c.type;
                if (c.externalServers) {
                    EXPECT_EQ(shown(ui().gbNTP), c.ntpSmtp) << c.type;
                }
                EXPECT_EQ(shown(ui().cb_op), c.oldRows) << c.type;
                EXPECT_EQ(shown(ui().cb_protocol), c.oldRows) << c.type;
                EXPECT_EQ(shown(ui().cbPort4Mode), c.port4) << c.type;
                EXPECT_EQ(shown(ui().cbPort4Baud), c.port4) << c.type;
                EXPECT_EQ(shown(ui().cb_baud), c.baud) << c.type;
                if (c.baud) {
                    EXPECT_TRUE(ui().cb_baud->isEnabled());
                }
                if (c.port1 != nullptr) {
                    EXPECT_EQ(ui().lbPort1Mode->text(), c.port1) << c.type;
                    EXPECT_EQ(ui().lbPort2Mode->text(), c.port2) << c.type;
                }
                if (c.preset == 1) {
                    EXPECT_EQ(ui().lbPort->text(), "(Port2)");
                }
                if (c.preset == 2) {
                    EXPECT_EQ(ui().lbPort->text(), "(Port4)");
                }
                // The default files serve ("Modbus Server", TVN's "Orvek Server"): no port
                // mapping, and the server timing only where the serial port has it.
                EXPECT_FALSE(page(ui().tc_map)) << c.type;
                // Of all the default files, only TVN's shows the Advance button.
                EXPECT_EQ(shown(ui().bt_advance), c.preset == 2) << c.type;
                for (QWidget* w : {ui().ed_ip, ui().ed_mask, ui().ed_gate})
                    EXPECT_TRUE(w->isEnabled()) << c.type << " " << w->objectName().toStdString();
                // Leaving a new configuration unchanged asks nothing.
                ui().btExit->click();
                // True here only because Exit finished the dialog without asking anything.
                EXPECT_TRUE(closed) << c.type;
            };
            editor->EditConfigurationFile(c.preset, QString());
            EXPECT_TRUE(checked) << c.type;
            // No box of any kind, not even a question, may appear while a fresh preset is opened
            // and left.
            EXPECT_EQ(boxes.entries().size(), 0)
                << c.type << " " << boxes.texts().join('|').toStdString();
            whileUp = nullptr;
        }
    }
    // After file mode, the dialog is back in its online form: the properties title, OK shown and
    // Save hidden.
    EXPECT_EQ(dialog->windowTitle(), "Adaptor's Properties");
    EXPECT_TRUE(shown(ui().btOk));
    EXPECT_FALSE(shown(ui().btSave));
}

TEST_F(ConfigEditor, anOpenedFileIsShownUnderItsNameAndExitAsksOnlyAfterAChange) {
    const QString name = file("press4.nfg", TrnqFile);
    whileUp = [&] {
        EXPECT_EQ(dialog->windowTitle(), name);
        EXPECT_EQ(ui().ed_host->text(), "press4");
        EXPECT_EQ(ui().cbPort2Mode->currentText(), "Modbus Server");
        EXPECT_EQ(ui().edNTPUrl->text(), "ntp.plant");
        ui().ed_host->setText(QStringLiteral("press5"));
        // Queues a No for the next question, so Exit must leave the dialog open.
        boxes.answerQuestions({false});
        ui().btExit->click();
        EXPECT_FALSE(closed);
        EXPECT_EQ(questions(), QStringList{"Warn|Configuration has been modified, quit anyway ?"});
        // The close box asks the same.
        boxes.answerQuestions({false});
        // A synthetic close event. The dialog ignores it when the user answers No, which is what
        // isAccepted reports.
        QCloseEvent close;
        QApplication::sendEvent(dialog.get(), &close);
        EXPECT_FALSE(close.isAccepted());
        EXPECT_EQ(questions().size(), 2);
        boxes.answerQuestions({true});
        ui().btExit->click();
        EXPECT_TRUE(closed);
    };
    editor->EditConfigurationFile(0, name);
    // Exactly one modal run: the questions and the refused close started no further run of the
    // dialog.
    EXPECT_EQ(boxes.modalRuns(), QStringList{"TfmProperty"});
}

TEST_F(ConfigEditor, saveWritesTheDialogAndNewGoesBackToTheSavedValues) {
    const QString name = file("press4.nfg", TrnqFile);
    const QString saved = folder.filePath(QStringLiteral("press4b"));
    whileUp = [&] {
        ui().ed_host->setText(QStringLiteral("press9"));
        // The name is given without an extension. The file appears as press4b.nfg, so the editor
        // adds ".nfg".
        boxes.answerFileNames({saved});
        ui().btSave->click();
        EXPECT_EQ(dialog->windowTitle(), name); // the caption stays
        ui().ed_host->setText(QStringLiteral("other"));
        // New goes back to the values last saved, not to the file first opened or the defaults.
        ui().btNew->click();
        EXPECT_EQ(ui().ed_host->text(), "press9");
        ui().btExit->click(); // compares with the saved file: nothing to ask
        EXPECT_TRUE(closed);
    };
    editor->EditConfigurationFile(0, name);
    EXPECT_TRUE(questions().isEmpty());
    const QByteArray written = bytesOf(saved + QStringLiteral(".nfg"));
    EXPECT_TRUE(written.startsWith("GIP_CNT=1\r\nPORT_MAP_CNT=0\r\nMY_IP=10.1.2.3\r\n"));
    EXPECT_TRUE(written.contains("\r\nHOST_NAME=press9\r\n"));
    EXPECT_TRUE(written.endsWith("\r\nHTTP_PORT=80\r\n"));
    // The file as written opens and closes without a question.
    whileUp = [&] { ui().btExit->click(); };
    editor->EditConfigurationFile(0, saved + QStringLiteral(".nfg"));
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_TRUE(closed);
}

// The writer's own lines, with texts longer than their fields take by typing.
const QByteArray LongTexts =
    "GIP_CNT=0\r\nPORT_MAP_CNT=0\r\nMY_IP=010.001.002.0003\r\n"
    "MY_NET_MASK=255.255.255.0000\r\nMY_ROUTER=010.000.000.0001\r\n"
    "HOST_NAME=press4-line-0815\r\nCOMMENT=second hall, north wall, cabinet 7\r\n"
    "REMOTE_CFG=1\r\nGROUP_MODE=0\r\nPORT24_MODE=Modbus Server\r\nNTP_NAME=ntp.plant\r\n"
    "TIME_ZONE=20\r\nHALF_ZONE=0\r\nSMTP_PORT=2500025\r\nNTP_ENABLE=1\r\n"
    "REMOTE_WEB_ACCESS=1\r\nSVC_PORT=5700\r\nIP_MODE=0\r\n"
    "DNS_0=010.000.000.0002\r\nDNS_1=10.0.0.3\r\nDELAY_TIME=0\r\nMSG_TMO_TIME=30\r\n"
    "BAUD=115200\r\nORVEK_PORT=1000500\r\nMODBUS_PORT=502\r\nHTTP_PORT=80\r\n";

// Every field must show the file's long text whole on load, and an unchanged dialog must write it
// back byte for byte.
TEST_F(ConfigEditor, aFilesTextsStandWholeAndSaveWritesThemBack) {
    const QString name = file("long.nfg", LongTexts);
    const QString saved = folder.filePath(QStringLiteral("long2.nfg"));
    whileUp = [&] {
        EXPECT_EQ(ui().ed_ip->text(), "010.001.002.0003");
        EXPECT_EQ(ui().ed_mask->text(), "255.255.255.0000");
        EXPECT_EQ(ui().ed_gate->text(), "010.000.000.0001");
        EXPECT_EQ(ui().ed_host->text(), "press4-line-0815");
        EXPECT_EQ(ui().ed_comment->text(), "second hall, north wall, cabinet 7");
        EXPECT_EQ(ui().edSmtpPort->text(), "2500025");
        EXPECT_EQ(ui().edDNSIp0->text(), "010.000.000.0002");
        EXPECT_EQ(ui().ed_alias_port->text(), "1000500");
        ui().btExit->click(); // nothing changed: no question
        EXPECT_TRUE(closed);
    };
    editor->EditConfigurationFile(0, name);
    EXPECT_TRUE(questions().isEmpty());

    whileUp = [&] {
        boxes.answerFileNames({saved});
        ui().btSave->click();
        // Typing still stops at the field's limit: the long text takes no more, and once
        // shortened to the limit it takes no more than the limit either.
        QLineEdit* host = ui().ed_host;
        host->setFocus();
        host->end(false);
        QTest::keyClick(host, Qt::Key_X);
        EXPECT_EQ(host->text(), "press4-line-0815");
        // Selects all 16 characters. The 16 letters typed over them are cut to 11, which the
        // expected text shows is the field's limit.
        host->setSelection(0, 16);
        QTest::keyClicks(host, "abcdefghijklmnop");
        EXPECT_EQ(host->text(), "abcdefghijk");
        boxes.answerQuestions({true});
        ui().btExit->click();
    };
    editor->EditConfigurationFile(0, name);
    // Compared with the original bytes because Save ran before any typing. The later edits are
    // dropped at Exit.
    EXPECT_EQ(bytesOf(saved), LongTexts);
}

// Mending a long text read from a file in its middle: each key acts where the cursor is, as in
// any field, and the text keeps its edits to the end.
TEST_F(ConfigEditor, aLongTextFromAFileIsEditedWhereTheCursorIs) {
    const QString name = file("long.nfg", LongTexts);
    whileUp = [&] {
        QLineEdit* host = ui().ed_host;
        host->setFocus();
        // Position 6 lies between "press4" and "-line-0815".
        host->setCursorPosition(6); // behind "press4"
        QTest::keyClick(host, Qt::Key_Backspace);
        QTest::keyClick(host, Qt::Key_Backspace);
        // Two backspaces remove "4" and "s": "press4-line-0815" becomes "pres-line-0815", with the
        // cursor at 4.
        EXPECT_EQ(host->text(), "pres-line-0815");
        EXPECT_EQ(host->cursorPosition(), 4);
        QTest::keyClick(host, Qt::Key_Delete);
        EXPECT_EQ(host->text(), "presline-0815");
        EXPECT_EQ(host->cursorPosition(), 4);
        // Typing in the middle, once the text is within the field's limit.
        host->setSelection(4, 4); // "line"
        QTest::keyClicks(host, "X");
        EXPECT_EQ(host->text(), "presX-0815");
        EXPECT_EQ(host->cursorPosition(), 5);
        QTest::keyClicks(host, "Y");
        EXPECT_EQ(host->text(), "presXY-0815");
        EXPECT_EQ(host->cursorPosition(), 6);
        boxes.answerQuestions({true});
        ui().btExit->click();
    };
    editor->EditConfigurationFile(0, name);
}

// A remote port is kept in 16 bits: the widest one a file may give reaches the entry dialog
// whole, and one past it refuses the file, which would otherwise reach the module as another
// port.
TEST_F(ConfigEditor, aFilesRemotePortReachesTheEntryDialogWholeOrRefusesTheFile) {
    const ModeCase client{0, "Orvek Client", true, false, false, true, false, false};
    QByteArray widest = modeFile(client);
    // 65535 is the largest value that fits in 16 bits.
    widest.replace("PM_PORT_PORT_N0=700", "PM_PORT_PORT_N0=65535");
    QString shownPort;
    boxes.onModal("TfmPortMap", [&](QDialog&) {
        // pm_editClick opens the TfmPortMap modal. This handler reads the port field it was given
        // and rejects it, so nothing changes.
        shownPort = dialog->portMapDialog().ed_port()->text();
        return int(QDialog::Rejected);
    });
    whileUp = [&] {
        EXPECT_EQ(ui().grid3->Cells(3, 1), "65535");
        ui().grid3->SetRow(1);
        dialog->pm_editClick();
        dialog->reject();
    };
    editor->EditConfigurationFile(0, file("port.nfg", widest));
    EXPECT_EQ(shownPort, "65535");

    QByteArray beyond = modeFile(client);
    beyond.replace("PM_PORT_PORT_N0=700", "PM_PORT_PORT_N0=1000700");
    boxes.clear();
    // Any modal run of the dialog fails the test, because a refused file must never be shown.
    whileUp = [] { ADD_FAILURE() << "a file that does not load was shown"; };
    editor->EditConfigurationFile(0, file("beyond.nfg", beyond));
    EXPECT_EQ(boxes.texts(),
              QStringList{"PM_PORT_PORT_N0 1000700 is outside 0..65535: the file was not loaded"});
}

// A save cut short (a full disk, a quota; here a file-size limit) is reported and replaces
// nothing: the old file stays whole, and "Exit" still compares with what was loaded.
TEST_F(ConfigEditor, aSaveCutShortIsReportedAndLeavesTheOldFileWhole) {
    const QString name = file("press4.nfg", TrnqFile);
    whileUp = [&] {
        ui().ed_host->setText(QStringLiteral("press9"));
        boxes.answerFileNames({name});
        bool limited = false;
        {
            // The limit applies only inside this block. The ASSERT on active() comes after the
            // block, so the limit is lifted even when it fails.
            const FileSizeLimit limit(4);
            limited = limit.active();
            ui().btSave->click();
        }
        ASSERT_TRUE(limited);
        // Two entries: the answered save-file dialog, then the error.
        ASSERT_EQ(boxes.entries().size(), 2);
        EXPECT_EQ(boxes.entries()[1].kind, Kind::Error);
        EXPECT_EQ(boxes.entries()[1].text, QStringLiteral("Cannot create file ") + name);
        EXPECT_EQ(ui().ed_host->text(), "press9");
        boxes.answerQuestions({true});
        ui().btExit->click();
        EXPECT_TRUE(closed);
    };
    editor->EditConfigurationFile(0, name);
    EXPECT_EQ(bytesOf(name), TrnqFile);
    // Hidden files are listed too, so a leftover temporary file from the cut-short save would show
    // here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"press4.nfg"});
    // Exit asks once, because the field still differs from the file that was loaded.
    EXPECT_EQ(questions().size(), 1);
}

TEST_F(ConfigEditor, aFileWithALineTheWriterDoesNotWriteAsksAtExit) {
    QByteArray extra = TrnqFile;
    // A repeated key is not something the writer produces. The text built from the dialog
    // therefore differs from the loaded text, and Exit asks even though nothing was edited.
    extra.append("BAUD=9600\r\n"); // a repeated key
    whileUp = [&] {
        boxes.answerQuestions({true});
        ui().btExit->click();
    };
    editor->EditConfigurationFile(0, file("extra.nfg", extra));
    EXPECT_EQ(questions().size(), 1);
}

TEST_F(ConfigEditor, aFileThatDoesNotLoadIsReportedAndTheDialogIsNotShown) {
    struct Case {
        const char* name;
        // Empty bytes mean no file is created at all, so the missing path is used.
        QByteArray bytes; // empty: no file at all
        QString error;
    };
    const QString missing = folder.filePath(QStringLiteral("missing.nfg"));
    const Case cases[] = {
        {"missing", {}, QStringLiteral("Cannot open file ") + missing},
        {"empty", QByteArray("\r\n"), QStringLiteral("'' is not a valid integer value")},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         QStringLiteral("'' is not a valid integer value")},
        {"counts", QByteArray("GIP_CNT=12\r\n"),
         QStringLiteral("GIP_CNT 12 is outside 0..10: the file was not loaded")},
    };
    for (const Case& c : cases) {
        boxes.clear();
        // The missing case passes a path with no file behind it.
        const QString name = c.bytes.isEmpty() ? missing : file(c.name, c.bytes);
        editor->EditConfigurationFile(0, name);
        EXPECT_EQ(boxes.texts(), QStringList{c.error}) << c.name;
        EXPECT_EQ(dialog->windowTitle(), "Adaptor's Properties") << c.name;
        EXPECT_TRUE(shown(ui().btOk)) << c.name;
    }
    // No case may start a modal run of the dialog.
    EXPECT_TRUE(boxes.modalRuns().isEmpty());
}

// What the user pastes with Ctrl+V into `field`, over its whole text or at the cursor.
void paste(QLineEdit* field, const QString& text, bool overAll = true) {
    // Pastes through the real clipboard and the Ctrl+V key binding, so the field's own paste
    // handling runs.
    QGuiApplication::clipboard()->setText(text);
    field->setFocus();
    if (overAll)
        field->selectAll();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// A pasted line break becomes one blank in every field whose text goes into a file line, so
// that the file saved reads back as what the dialog showed.
TEST_F(ConfigEditor, aPastedLineBreakIsABlankInEveryFieldAFileLineTakes) {
    const QString name = file("press4.nfg", TrnqFile);
    whileUp = [&] {
        for (QLineEdit* field :
             {ui().ed_ip, ui().ed_mask, ui().ed_gate, ui().ed_host, ui().ed_comment,
              ui().ed_alias_port, ui().ed_alias_mbus_port, ui().ed_alias_http_port, ui().edNTPUrl,
              ui().edSVCUrl, ui().edSVCPort, ui().edSMTPUrl, ui().edSmtpPort, ui().edDNSIp0,
              ui().edDNSIp1}) {
            // Covers all three line-break forms, CR LF, LF and CR alone. Each must become exactly
            // one blank.
            for (const char* pasted : {"1\r\n2", "1\n2", "1\r2"}) {
                paste(field, QString::fromLatin1(pasted));
                EXPECT_EQ(field->text().toStdString(), "1 2") << field->objectName().toStdString();
            }
            // Typing goes on where the paste ended.
            QTest::keyClicks(field, "3");
            EXPECT_EQ(field->text().toStdString(), "1 23") << field->objectName().toStdString();
        }
        QLineEdit* comment = ui().ed_comment;
        comment->setText(QStringLiteral("ab"));
        comment->setCursorPosition(1);
        // Inserts at cursor 1 of "ab" without selecting. "x\r\ny" goes in as "x y", and the
        // following "z" lands after it, giving "ax yzb".
        paste(comment, QStringLiteral("x\r\ny"), false);
        QTest::keyClicks(comment, "z");
        EXPECT_EQ(comment->text().toStdString(), "ax yzb");
        boxes.answerQuestions({true});
        ui().btExit->click();
    };
    editor->EditConfigurationFile(0, name);
}

TEST_F(ConfigEditor, aPastedTwoLineCommentIsSavedAndOpenedAgainAsShown) {
    const QString name = file("press4.nfg", TrnqFile);
    const QString saved = folder.filePath(QStringLiteral("press4b.nfg"));
    whileUp = [&] {
        paste(ui().ed_comment, QStringLiteral("hall 2\r\ncabinet 7"));
        EXPECT_EQ(ui().ed_comment->text().toStdString(), "hall 2 cabinet 7");
        boxes.answerFileNames({saved});
        ui().btSave->click();
        // The dialog shows the file as saved, and leaving it asks nothing.
        EXPECT_EQ(ui().ed_comment->text().toStdString(), "hall 2 cabinet 7");
        // The host name is the one from the file. Save wrote this dialog's values and did not
        // reload anything else.
        EXPECT_EQ(ui().ed_host->text().toStdString(), "press4");
        ui().btExit->click();
        EXPECT_TRUE(closed);
    };
    editor->EditConfigurationFile(0, name);
    EXPECT_TRUE(questions().isEmpty());
    const QByteArray written = bytesOf(saved);
    // The comment is written as one line between its neighbours. A second line would not read back
    // as the dialog showed it.
    EXPECT_TRUE(
        written.contains("\r\nHOST_NAME=press4\r\nCOMMENT=hall 2 cabinet 7\r\nREMOTE_CFG=1\r\n"))
        << written.toStdString();

    whileUp = [&] {
        EXPECT_EQ(ui().ed_comment->text().toStdString(), "hall 2 cabinet 7");
        ui().btExit->click();
    };
    editor->EditConfigurationFile(0, saved);
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_TRUE(closed);
}

// Far more than any configuration file holds: a file of 2 MB is refused before it is read,
// whether opened or imported, and the dialog stays as it was.
const QByteArray HugeFile = TrnqFile + "COMMENT=" + QByteArray(2 * 1024 * 1024, 'x') + "\r\n";

TEST_F(ConfigEditor, aFileTooLargeToBeAConfigurationFileIsNotOpened) {
    const QString name = file("huge.nfg", HugeFile);
    whileUp = [] { ADD_FAILURE() << "a file that does not load was shown"; };
    editor->EditConfigurationFile(0, name);
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0].kind, Kind::Error);
    EXPECT_EQ(boxes.entries()[0].text,
              QStringLiteral("Cannot open file %1: too large for a configuration file").arg(name));
    EXPECT_TRUE(boxes.modalRuns().isEmpty());
    EXPECT_EQ(dialog->windowTitle(), "Adaptor's Properties");
}

// A name that is no regular file (here a pipe) is refused at once as a file that cannot be
// opened, in "Open.." and as the default file of "New.."; nothing waits on it.
TEST_F(ConfigEditor, aPipeIsRefusedAtOnceAndNothingWaitsOnIt) {
    // The watchdog's finish() reports whether the program blocked on the path, as used in the
    // check below.
    const QString pipe = folder.filePath(QStringLiteral("pipe.nfg"));
    whileUp = [] { ADD_FAILURE() << "a file that does not load was shown"; };
    PipeWatchdog watchdog(pipe);
    editor->EditConfigurationFile(0, pipe);
    const bool hung = watchdog.finish();
    EXPECT_FALSE(hung) << "the program waited on the pipe";
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Cannot open file ") + pipe});
    EXPECT_EQ(boxes.entries().at(0).kind, Kind::Error);
    EXPECT_TRUE(boxes.modalRuns().isEmpty());

    // The default file of a new configuration, in a program folder where it is a pipe.
    QTemporaryDir programFolder;
    const QString defaultFile = programFolder.filePath(QStringLiteral("Default.nfg"));
    // A second editor over the same dialog, whose program folder holds the pipe under the default
    // file's name.
    auto* inPipeFolder = new ConfigFileEditor(*dialog, programFolder.path() + QLatin1Char('/'));
    boxes.clear();
    PipeWatchdog defaultWatchdog(defaultFile);
    // An empty name starts a new configuration, which reads the default file from the program
    // folder.
    inPipeFolder->EditConfigurationFile(0, QString());
    EXPECT_FALSE(defaultWatchdog.finish()) << "the program waited on the pipe";
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Cannot open file ") + defaultFile});
}

// What is saved opens again: a text without a byte in the file's code page is refused as OK
// refuses it, naming the character, before a name is asked for; nothing is written.
TEST_F(ConfigEditor, saveRefusesATextTheFileCannotHoldAndWritesNothing) {
    const QString name = file("press4.nfg", TrnqFile);
    whileUp = [&] {
        // The first character outside Windows-1252 is the one named, so the warning cites the
        // first character of the text.
        ui().ed_comment->setText(QString::fromUtf8("\u0141\u00f3d\u017a hala 2"));
        boxes.answerFileNames({folder.filePath(QStringLiteral("saved.nfg"))});
        ui().btSave->click();
        // After the refusal, focus returns to the field holding the character.
        EXPECT_EQ(dialog->focusWidget(), ui().ed_comment);
        EXPECT_EQ(ui().ed_comment->text(), QString::fromUtf8("\u0141\u00f3d\u017a hala 2"));
        boxes.answerQuestions({true});
        ui().btExit->click();
    };
    // Shown so that focus can move to a field, which the check on focusWidget needs.
    dialog->show();
    editor->EditConfigurationFile(0, name);
    ASSERT_GE(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0].kind, Kind::Warning);
    EXPECT_EQ(boxes.entries()[0].text,
              QString::fromUtf8("'\u0141' has no place in the module's character set "
                                "(Windows-1252) and cannot be stored"));
    // No file dialog was opened, which shows the refusal comes before a name is asked for.
    EXPECT_TRUE(boxes.fileDialogTitles().isEmpty());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"press4.nfg"});
    EXPECT_EQ(bytesOf(name), TrnqFile);
}

// A file just under the read limit with LF line ends grows past it when saved with CR LF: the
// save is refused before anything is written, so every file saved opens again.
TEST_F(ConfigEditor, aSaveBeyondTheReadLimitIsRefusedAndTheFileStillOpens) {
    QByteArray lf = TrnqFile;
    lf.replace("\r\n", "\n");
    lf += "COMMENT=";
    // One byte is left for the final LF, so the whole file ends up exactly ConfigFileSizeLimit
    // bytes long, as the ASSERT below checks.
    const qsizetype commentSize = ConfigFileSizeLimit - lf.size() - 1;
    lf += QByteArray(commentSize, 'c');
    lf += "\n";
    ASSERT_EQ(lf.size(), ConfigFileSizeLimit);
    const QString name = file("near.nfg", lf);
    const QString other = folder.filePath(QStringLiteral("other.nfg"));
    whileUp = [&] {
        // Covers both a new name and overwriting the opened file itself. The refusal must not
        // depend on the target.
        for (const QString& target : {other, name}) {
            boxes.clear();
            boxes.answerFileNames({target});
            ui().btSave->click();
            EXPECT_EQ(boxes.texts().last(),
                      QStringLiteral("Cannot create file %1: too large for a configuration file")
                          .arg(target));
            EXPECT_EQ(boxes.entries().last().kind, Kind::Error);
        }
        ui().btExit->click();
    };
    editor->EditConfigurationFile(0, name);
    // The refused save to a new name left no file behind.
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(bytesOf(name), lf);
    // The file is as it was, and opens again.
    whileUp = [&] {
        // The comment was read whole on reopening, so the file at the limit is still accepted.
        EXPECT_EQ(ui().ed_comment->text().size(), commentSize);
        ui().btExit->click();
    };
    boxes.clear();
    editor->EditConfigurationFile(0, name);
    // Two runs, one per open: the refused saves started no further dialog.
    EXPECT_EQ(boxes.modalRuns(), (QStringList{"TfmProperty", "TfmProperty"}));
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

class OnlineFiles : public ConfigEditor {
protected:
    // Appends a module built from the setup and loads the last module of the table into the
    // dialog.
    void loadModule(const velna::testing::ModuleSetup& s) {
        velna::testing::AddPropertyModule(*table, s);
        ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, table->moduleCount - 1));
    }
    // A fresh table for each test. The mode test replaces it for each case.
    std::unique_ptr<velna::ModuleTable> table = std::make_unique<velna::ModuleTable>();
};

TEST_F(OnlineFiles, exportWritesTheModulesConfiguration) {
    loadModule({70, 0xC0, true, 70});
    EXPECT_TRUE(ui().btExport->isEnabled());
    EXPECT_TRUE(ui().btImport->isEnabled());
    const QString name = folder.filePath(QStringLiteral("module.nfg"));
    boxes.answerFileNames({name});
    ui().btExport->click();
    // Checks the exact bytes, so the writer's key order and CR LF line ends are part of the
    // expectation.
    EXPECT_EQ(
        bytesOf(name),
        "GIP_CNT=2\r\nPORT_MAP_CNT=2\r\nMY_IP=192.168.1.20\r\nMY_NET_MASK=255.255.255.0\r\n"
        "MY_ROUTER=192.168.1.1\r\nHOST_NAME=node7\r\nCOMMENT=line three\r\nREMOTE_CFG=1\r\n"
        "GIP_IP_N0=16777226\r\nGIP_SIZE_N0=4\r\nGIP_IP_N1=150999212\r\nGIP_SIZE_N1=1\r\n"
        "PM_ORG_ST_N0=10\r\nPM_MAP_ST_N0=20\r\nPM_SIZE_N0=3\r\nPM_MAP_IP_N0=117549248\r\n"
        "PM_PORT_PORT_N0=700\r\nPM_ORG_ST_N1=40\r\nPM_MAP_ST_N1=1\r\nPM_SIZE_N1=1\r\n"
        "PM_MAP_IP_N1=134326464\r\nPM_PORT_PORT_N1=701\r\nGROUP_MODE=0\r\n"
        "PORT24_MODE=Orvek Client\r\nNTP_NAME=pool.ntp.org\r\nTIME_ZONE=20\r\nHALF_ZONE=0\r\n"
        "SMTP_NAME=mail.example\r\nSMTP_PORT=587\r\nNTP_ENABLE=1\r\nREMOTE_WEB_ACCESS=0\r\n"
        "SVC_NAME=cb.example\r\nSVC_PORT=5701\r\nIP_MODE=1\r\nDNS_0=8.8.8.8\r\nDNS_1=1.1.1.1\r\n"
        "DELAY_TIME=0\r\nMSG_TMO_TIME=30\r\nBAUD=115200\r\nORVEK_PORT=600\r\nMODBUS_PORT=503\r\n"
        "HTTP_PORT=8080\r\nSMTP_LOGIN_NAME=user\r\nSMTP_LOGIN_PASSWORD=pw\r\n");
    // The first recorded entry is the save dialog itself, with the filter it was given.
    EXPECT_EQ(boxes.entries().at(0).kind, Kind::SaveFile);
    EXPECT_EQ(boxes.entries().at(0).text, "network configuration(*.nfg)");
    EXPECT_EQ(boxes.fileDialogTitles(), QStringList{"Save Configuration"});
}

TEST_F(OnlineFiles, aFilesPortModeLaysTheDialogOutAsChoosingItDoes) {
    for (const ModeCase& c : modeCases) {
        const std::string what =
            velna::ModelPresets[std::size_t(c.preset)].text.data() + std::string(" ") + c.mode;
        const QString name = file("mode.nfg", modeFile(c));
        const auto check = [&](const char* where) {
            EXPECT_EQ(page(ui().tc_map), c.client) << what << where;
            EXPECT_TRUE(page(ui().tc_ac)) << what << where;
            EXPECT_EQ(shown(ui().bt_advance), c.advance) << what << where;
            EXPECT_EQ(shown(ui().gb_modbus), c.modbusGroup) << what << where;
            EXPECT_EQ(shown(ui().gb_orvek), c.orvekGroup) << what << where;
            EXPECT_EQ(shown(ui().modbus_text), c.modbusText) << what << where;
            EXPECT_EQ(shown(ui().tovan_text), c.orvekText) << what << where;
            // The entry count held in the dialog's state must match what the file or import
            // brought.
            EXPECT_EQ(dialog->state().portMapCount, c.client ? 1 : 0) << what << where;
            EXPECT_EQ(ui().grid3->Cells(1, 1).isEmpty(), !c.client) << what << where;
        };
        bool checked = false;
        whileUp = [&] {
            checked = true;
            check(" (file)");
            for (QWidget* w : {ui().ed_ip, ui().ed_mask, ui().ed_gate})
                EXPECT_TRUE(w->isEnabled()) << what << " " << w->objectName().toStdString();
            // Ends the modal run, so the finished signal sets closed and the handler reports
            // Rejected.
            dialog->reject();
        };
        editor->EditConfigurationFile(c.preset, name);
        EXPECT_TRUE(checked) << what;
        whileUp = nullptr;

        const velna::ModelPreset& preset = velna::ModelPresets[std::size_t(c.preset)];
        // A new table for each case keeps the module just added as the only one in it.
        table = std::make_unique<velna::ModuleTable>();
        loadModule({preset.modelCode, std::uint8_t(c.client ? 0x40 : 0xC0), true,
                    preset.extensionVersion});
        boxes.answerFileNames({name});
        ui().btImport->click();
        check(" (import)");
    }
    // No case may raise an integer-parse error, in file mode or on import.
    EXPECT_EQ(boxes.texts().filter(QStringLiteral("valid")), QStringList{});
}

// Acts once on the first modal window of type T that comes up while this lives, from inside
// that window's modal run (so what `act` does may bring up further modal windows).
template <typename T> class WhenUp {
public:
    // Checks every 20 ms for the active modal widget of type T, and acts on it once it is visible.
    // Create one before the call that opens the window; it acts from inside that window's event
    // loop.
    explicit WhenUp(std::function<void(T&)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
            // A modal widget can be active before it is visible, so the timer keeps waiting until
            // it is shown.
            if (window == nullptr || !window->isVisible())
                return;
            // Stopped before acting, because act may run a nested event loop in which the timer
            // would fire again.
            timer_.stop();
            act_(*window);
        });
        timer_.start(20);
    }

private:
    std::function<void(T&)> act_;
    QTimer timer_;
};

// The boxes recorded, the file dialogs the program's own: the user types into them.
class RealFileDialogs : public RecordingDialogs {
public:
    // Only the two file-name questions go to Qt's own dialogs. Every other box is still recorded
    // through the base class.
    QString openFileName(const QString& filter, const QString& initialPath, const QString& title,
                         const QString& defaultSuffix) override {
        return real.openFileName(filter, initialPath, title, defaultSuffix);
    }
    QString saveFileName(const QString& filter, const QString& initialPath, const QString& title,
                         const QString& defaultSuffix) override {
        return real.saveFileName(filter, initialPath, title, defaultSuffix);
    }
    velna::platform::QtDialogs real;
};

// A name typed without its extension is the file with it: the overwrite question sees the
// real name before anything is replaced, and Import finds the file.
TEST_F(OnlineFiles, aNameTypedWithoutItsExtensionIsAskedAboutAndFound) {
    // Installed in place of the fixture's recorder for this test. TearDown clears the installation
    // afterwards.
    RealFileDialogs real;
    velna::platform::setDialogs(&real);
    loadModule({70, 0xC0, true, 70});
    const QString kept = file("press4.nfg", "kept\r\n");
    // In the file dialog: the user goes to the folder, types the name and presses Enter, and
    // answers the question that comes up with `replace`.
    const auto saveAs = [&](const char* typed, QMessageBox::StandardButton replace) {
        QString question;
        WhenUp<QFileDialog> fileDialog([&](QFileDialog& d) {
            d.setDirectory(folder.path());
            // Created inside the file dialog's run, so it catches the overwrite question that
            // dialog raises.
            WhenUp<QMessageBox> box([&](QMessageBox& b) {
                question = b.text();
                b.button(replace)->click();
            });
            auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromLatin1(typed));
            QTest::keyClick(name, Qt::Key_Return);
            // After a No, the file dialog stays open. Rejecting it makes Export give up without
            // writing.
            if (d.isVisible())
                d.reject(); // said No: the user gives up
        });
        ui().btExport->click();
        return question;
    };
    // The user typed "press4", yet the question names "press4.nfg": the suffix is added before the
    // overwrite check.
    EXPECT_EQ(saveAs("press4", QMessageBox::No),
              "press4.nfg already exists.\nDo you want to replace it?");
    EXPECT_EQ(bytesOf(kept), "kept\r\n");
    EXPECT_EQ(saveAs("press4", QMessageBox::Yes),
              "press4.nfg already exists.\nDo you want to replace it?");
    EXPECT_TRUE(bytesOf(kept).startsWith("GIP_CNT=2\r\n"));
    // No file named "press4" without the extension was created.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"press4.nfg"});

    file("plant7.nfg", TrnqFile);
    QString refused;
    {
        WhenUp<QFileDialog> fileDialog([&](QFileDialog& d) {
            d.setDirectory(folder.path());
            // Should "File not found." appear, its text would be captured here. The check below
            // expects none.
            WhenUp<QMessageBox> box([&](QMessageBox& b) { // "File not found."
                refused = b.text();
                b.close();
            });
            auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("plant7"));
            QTest::keyClick(name, Qt::Key_Return);
            if (d.isVisible())
                d.reject();
        });
        ui().btImport->click();
    }
    EXPECT_EQ(refused, QString());
    EXPECT_EQ(ui().ed_ip->text(), "10.1.2.3");
    // The program itself raised no box during either run.
    EXPECT_TRUE(real.entries().isEmpty()) << real.texts().join('|').toStdString();
}

TEST_F(OnlineFiles, aFileTooLargeToBeAConfigurationFileIsNotImported) {
    loadModule({70, 0xC0, true, 70});
    const velna::PropertyForm before = dialog->formValues();
    const velna::PropertyState stateBefore = dialog->state();
    const QString name = file("huge.nfg", HugeFile);
    boxes.answerFileNames({name});
    ui().btImport->click();
    EXPECT_EQ(boxes.texts().last(),
              QStringLiteral("Cannot open file %1: too large for a configuration file").arg(name));
    EXPECT_EQ(boxes.entries().last().kind, Kind::Error);
    EXPECT_EQ(dialog->formValues(), before);
    EXPECT_EQ(dialog->state(), stateBefore);
    // A refused import leaves no loaded configuration behind.
    EXPECT_TRUE(editor->loadedConfiguration().empty());
}

// A module's texts holding line breaks show with a blank for each, and Export writes what the
// dialog shows, each on its own line, so that an Import gives back the same.
TEST_F(OnlineFiles, anExportOfTextsWithLineBreaksImportsBackAsShown) {
    // Overwrites three of the record's texts with strings holding CR LF, LF and a lone CR.
    velna::ExtendedModuleRecord x = velna::testing::PropertyModuleRecord({70, 0xC0, true, 70});
    velna::testing::putText(x.bytes, 24, "n7\r\nb");
    velna::testing::putText(x.bytes, 36, "hall 2\r\ncab 7\n");
    velna::testing::putText(x.bytes, 426, "mail\rexample"); // over "mail.example"
    table->Append(velna::CanonicalFromExtended(x), x, true, 70);
    ASSERT_TRUE(dialog->LoadModuleIntoDialog(*table, 0));
    EXPECT_EQ(ui().ed_host->text().toStdString(), "n7 b");
    // The CR LF becomes one blank and the trailing LF a trailing blank, so "hall 2\r\ncab 7\n"
    // shows as "hall 2 cab 7 ".
    EXPECT_EQ(ui().ed_comment->text().toStdString(), "hall 2 cab 7 ");
    EXPECT_EQ(ui().edSMTPUrl->text().toStdString(), "mail example");

    const QString name = folder.filePath(QStringLiteral("module.nfg"));
    boxes.answerFileNames({name});
    ui().btExport->click();
    const QByteArray written = bytesOf(name);
    EXPECT_TRUE(written.contains("\r\nHOST_NAME=n7 b\r\nCOMMENT=hall 2 cab 7 \r\nREMOTE_CFG=1\r\n"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("\r\nSMTP_NAME=mail example\r\nSMTP_PORT=587\r\n"))
        << written.toStdString();

    ui().ed_comment->setText(QStringLiteral("other"));
    boxes.answerFileNames({name});
    ui().btImport->click();
    EXPECT_EQ(ui().ed_host->text().toStdString(), "n7 b");
    EXPECT_EQ(ui().ed_comment->text().toStdString(), "hall 2 cab 7 ");
    EXPECT_EQ(ui().edSMTPUrl->text().toStdString(), "mail example");
    // A result of 0 means the imported file matches, line for line, what the dialog would write
    // now.
    EXPECT_EQ(velna::CompareConfigTexts(
                  editor->loadedConfiguration(),
                  velna::BuildConfigurationFile(dialog->state(), dialog->formValues())),
              0);
}

TEST_F(OnlineFiles, importTakesAWholeFileOrNothing) {
    loadModule({70, 0xC0, true, 70});
    const velna::PropertyForm before = dialog->formValues();
    const velna::PropertyState stateBefore = dialog->state();
    // The file fails only at DELAY_TIME, after MY_IP has already been read. The checks below show
    // that even those earlier lines were not taken.
    boxes.answerFileNames({file("bad.nfg", "GIP_CNT=0\r\nPORT_MAP_CNT=0\r\nMY_IP=1.2.3.4\r\n"
                                           "REMOTE_CFG=0\r\nDELAY_TIME=x\r\n")});
    ui().btImport->click();
    EXPECT_EQ(boxes.texts().last(), "'x' is not a valid integer value");
    EXPECT_EQ(dialog->formValues(), before);
    EXPECT_EQ(dialog->state(), stateBefore);

    boxes.answerFileNames({file("good.nfg", TrnqFile)});
    ui().btImport->click();
    EXPECT_EQ(ui().ed_ip->text(), "10.1.2.3");
    EXPECT_EQ(ui().cbPort2Mode->currentText(), "Modbus Server");
    EXPECT_EQ(dialog->state().portMapCount, 0);
    // What no file carries stays the module's.
    EXPECT_EQ(dialog->state().mac, stateBefore.mac);
    EXPECT_EQ(dialog->state().password, stateBefore.password);
    EXPECT_TRUE(shown(ui().btOk));
    EXPECT_EQ(boxes.fileDialogTitles().last(), "Import Configuration");
}

// Import of a pipe is refused at once as a file that cannot be opened.
TEST_F(OnlineFiles, importOfAPipeIsRefusedAtOnce) {
    loadModule({70, 0xC0, true, 70});
    const velna::PropertyForm before = dialog->formValues();
    const QString pipe = folder.filePath(QStringLiteral("pipe.nfg"));
    PipeWatchdog watchdog(pipe);
    boxes.answerFileNames({pipe});
    ui().btImport->click();
    EXPECT_FALSE(watchdog.finish()) << "the program waited on the pipe";
    // Only the error is expected, because messages() leaves out the answered file dialog.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Cannot open file ") + pipe});
    EXPECT_EQ(dialog->formValues(), before);
}

// Export refuses what Save refuses: a text the file cannot hold, before a name is asked for.
TEST_F(OnlineFiles, exportRefusesATextTheFileCannotHold) {
    loadModule({70, 0xC0, true, 70});
    dialog->show();
    ui().edSVCUrl->setText(QString::fromUtf8("\u0142odz.example"));
    ui().btExport->click();
    EXPECT_EQ(boxes.texts(),
              QStringList{QString::fromUtf8("'\u0142' has no place in the module's character set "
                                            "(Windows-1252) and cannot be stored")});
    EXPECT_TRUE(boxes.fileDialogTitles().isEmpty());
    // The refusal also brings up the page holding the offending field.
    EXPECT_EQ(ui().pc1->currentWidget(), ui().tsCallOutServer);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// A model without "Advance Setup.." has no timing in its file, only placeholders: an exported
// file imported again leaves the module's own, and OK refuses no timing the user cannot see.
TEST_F(OnlineFiles, aFilesTimingPlaceholdersLeaveTheModulesOwn) {
    // Both setups load with a transaction delay of 7 and a message timeout of 40, as the ASSERTs
    // below require.
    for (const velna::testing::ModuleSetup module :
         {velna::testing::ModuleSetup{70, 0x08, true, 70}, {57, 0x2C, true, 20}}) {
        SCOPED_TRACE(module.code);
        loadModule(module);
        ASSERT_EQ(dialog->state().transactionDelay, 7);
        ASSERT_EQ(dialog->state().messageTimeout, 40);
        const QString name = folder.filePath(QStringLiteral("module%1.nfg").arg(module.code));
        boxes.answerFileNames({name});
        ui().btExport->click();
        boxes.answerFileNames({name});
        ui().btImport->click();
        EXPECT_EQ(dialog->state().transactionDelay, 7);
        EXPECT_EQ(dialog->state().messageTimeout, 40);
        QByteArray edited = bytesOf(name);
        // Real timing values written over the placeholders are still ignored on import, as the
        // checks below expect.
        edited.replace("DELAY_TIME=0", "DELAY_TIME=300");
        edited.replace("MSG_TMO_TIME=30", "MSG_TMO_TIME=2");
        boxes.answerFileNames({file("edited.nfg", edited)});
        ui().btImport->click();
        EXPECT_EQ(dialog->state().transactionDelay, 7);
        EXPECT_EQ(dialog->state().messageTimeout, 40);
        // OK accepts the timing the dialog keeps, even though the user cannot see it.
        EXPECT_TRUE(dialog->CheckStorableFields());
        EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    }
}

// A table entry from a file goes through the checks of its entry dialog, in the modes the file
// sets: refused with that dialog's message, and nothing of the file is taken. So are the SMTP
// credentials beyond what the record keeps.
TEST_F(OnlineFiles, anEntryItsDialogWouldRefuseIsRefusedWithTheFile) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        const char* message;
        // Plain unless a case says otherwise. It is compared only when a box was recorded.
        Kind kind = Kind::Plain;
    };
    const std::string longLogin(50, 'l');
    const std::string longPassword(20, 'p');
    // For example, "groupBeyond254" starts a local group at 250 with 9 stations, which runs past
    // 254 and is refused with the group message.
    const Case cases[] = {
        {"grantSize256", {{"GIP_SIZE_N0", "256"}}, "Valid size: 1~255"},
        {"grantSize300", {{"GIP_SIZE_N1", "300"}}, "Valid size: 1~255"},
        {"grantSize0", {{"GIP_SIZE_N0", "0"}}, "Valid size: 1~255"},
        {"grantDotted", {{"GIP_IP_N0", "192.168.1.1"}}, "IP error: Usage: X.X.X.X , X=0~255"},
        {"grantBeyond32Bits", {{"GIP_IP_N1", "4294967296"}}, "IP error: Usage: X.X.X.X , X=0~255"},
        {"local257", {{"PM_ORG_ST_N0", "257"}}, "Valid Range: 1~254"},
        {"local300", {{"PM_ORG_ST_N1", "300"}}, "Valid Range: 1~254"},
        {"local0", {{"PM_ORG_ST_N0", "0"}}, "Valid Range: 1~254"},
        {"remote300", {{"PM_MAP_ST_N0", "300"}}, "Valid Range: 0~254"},
        {"size258", {{"PM_SIZE_N1", "258"}}, "Valid size: 1~254"},
        {"size0", {{"PM_SIZE_N1", "0"}}, "Valid size: 1~254"},
        {"remoteAddress", {{"PM_MAP_IP_N0", "x"}}, "IP error: Usage: X.X.X.X , X=0~255"},
        {"remotePort", {{"PM_PORT_PORT_N1", "111"}}, "Invalid port number !!", Kind::Box},
        {"groupBeyond254",
         {{"PM_ORG_ST_N1", "250"}, {"PM_SIZE_N1", "9"}},
         "Group over-rang ! Local & Remote <= 254"},
        {"remoteGroupInStationMode",
         {{"PM_MAP_ST_N0", "254"}, {"GROUP_MODE", "0"}},
         "Group over-rang ! Local & Remote <= 254"},
        {"overlap", {{"PM_ORG_ST_N1", "11"}}, "Local station duplicate"},
        {"smtpLogin",
         {{"SMTP_LOGIN_NAME", longLogin.c_str()}},
         "The SMTP login name holds at most 49 characters",
         Kind::Warning},
        {"smtpPassword",
         {{"SMTP_LOGIN_PASSWORD", longPassword.c_str()}},
         "The SMTP password holds at most 19 characters",
         Kind::Warning},
    };
    loadModule({75, 0x80});
    const velna::PropertyState stateBefore = dialog->state();
    const velna::PropertyForm before = dialog->formValues();
    // The file the loaded module would export. Each case changes only the keys it lists and
    // imports the result.
    const velna::ConfigLines exported = velna::BuildConfigurationFile(stateBefore, before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velna::ConfigLines lines = exported;
        for (const auto& [key, value] : c.keys)
            velna::testing::SetKeyByHand(lines, key, value);
        const QString name = folder.filePath(QStringLiteral("edited.nfg"));
        SaveConfigFile(name, lines);
        boxes.clear();
        boxes.answerFileNames({name});
        ui().btImport->click();
        EXPECT_EQ(messages(), QStringList{QString::fromLatin1(c.message)});
        if (!boxes.entries().isEmpty()) {
            EXPECT_EQ(boxes.entries().last().kind, c.kind);
        }
        // A refused file changes neither the state nor the form.
        EXPECT_EQ(dialog->state(), stateBefore);
        EXPECT_EQ(dialog->formValues(), before);
    }
    // The same entries within their dialogs' ranges are taken.
    velna::ConfigLines lines = exported;
    // Boundary values: a grant size of 255, local station 254 and a 49-character login are all
    // accepted.
    velna::testing::SetKeyByHand(lines, "GIP_SIZE_N1", "255");
    velna::testing::SetKeyByHand(lines, "PM_ORG_ST_N1", "254");
    velna::testing::SetKeyByHand(lines, "SMTP_LOGIN_NAME", std::string(49, 'l').c_str());
    const QString name = folder.filePath(QStringLiteral("edited.nfg"));
    SaveConfigFile(name, lines);
    boxes.clear();
    boxes.answerFileNames({name});
    ui().btImport->click();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(dialog->state().record.grant(1).groupSize, 255);
    // The accepted values reached the record kept in the dialog's state.
    EXPECT_EQ(dialog->state().record.portMap(1).localStation, 254);
}

} // namespace
