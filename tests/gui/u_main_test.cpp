/*
 * Tests the main scan window, TfmMain, built over a temporary directory that serves as its program
 * folder. The window looks there for mac.ini and hwid_cal when it is constructed, which decides
 * its factory menu items. addModule stores records straight into the window's module table and
 * lists them through AddModuleRow, as a scan would. The tests then check layout, media switching,
 * field checks on leaving a field, row text, sorting, which commands the current row enables, and
 * what an accessibility client hears. Message boxes go to the recorder installed in SetUp;
 * TearDown destroys the window before uninstalling it.
 */
#include "app/scan/u_main.h"
#include "core/protocol/protocol_settings.h"
#include "core/records/module_record.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"
#include "datagrid/tndatagrid.h"
#include "gui_app.h"
#include "recording_dialogs.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtTest>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using velna::platform::RecordingDialogs;
using Kind = RecordingDialogs::Kind;

// The fields a test gives for one module. recordOf turns them into a ModuleRecord through its
// setters.
struct ModuleRow {
    std::array<uint8_t, 4> ip;
    std::string host;
    std::array<uint8_t, 6> mac;
    uint8_t modeFlags;
    std::string comment;
};

velna::ModuleRecord recordOf(const ModuleRow& row) {
    velna::ModuleRecord record;
    record.setIpAddress(row.ip);
    record.setHostName(row.host);
    record.setMacAddress(row.mac);
    record.setModeFlags(row.modeFlags);
    record.setComment(row.comment);
    return record;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
    }
    // The window is destroyed first, so anything it shows while closing still reaches the
    // recorder.
    void TearDown() override {
        window.reset();
        velna::platform::setDialogs(nullptr);
    }

    // Passes the folder path with a trailing slash; macFileName shows the window appends file
    // names to it directly. Calling create again replaces the previous window, so files touched in
    // between are seen by the new one.
    void create() {
        window =
            std::make_unique<TfmMain>(folder.path() + QLatin1Char('/'), velna::ProtocolSettings{});
    }
    // Creates an empty file: only its presence matters to the window. ASSERT_TRUE inside this
    // helper returns from the helper, not from the test.
    void touch(const char* name) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Stores a module as a scan would and lists it.
    void addModule(const ModuleRow& row) {
        velna::ModuleTable& table = window->moduleTable();
        const int index = table.moduleCount;
        table.moduleRecords[static_cast<std::size_t>(index)] = recordOf(row);
        table.moduleCount = index + 1;
        window->AddModuleRow(table.moduleRecords[static_cast<std::size_t>(index)], index);
    }
    // Module i gets address 10.0.0.(i+1), host "Mi" and a MAC ending in i. Each call restarts at i
    // = 0, so addModules(7) followed by addModules(1) lists "M0" twice.
    void addModules(int count) {
        for (int i = 0; i < count; ++i)
            addModule({{10, 0, 0, static_cast<uint8_t>(i + 1)},
                       QStringLiteral("M%1").arg(i).toStdString(),
                       {0, 0x1a, 0, 0, 0, static_cast<uint8_t>(i)},
                       0,
                       ""});
    }
    void chooseMedia(const char* item) {
        QTest::mouseClick(child<QRadioButton>(*window, item), Qt::LeftButton);
    }
    TNDataGrid* grid() { return child<TNDataGrid>(*window, "grid1"); }
    QAction* action(const char* name) { return child<QAction>(*window, name); }
    // Uses isHidden, not isVisible, so it reports the window's own choice even before the window
    // is shown.
    bool shown(const char* name) { return !child(*window, name)->isHidden(); }

    QTemporaryDir folder;
    RecordingDialogs boxes;
    std::unique_ptr<TfmMain> window;
};

// With both factory files present the three items are visible, but their windows are not part of
// this build. They must be disabled and say why in their tooltip, while the file commands stay
// usable.
TEST_F(MainWindowTest, commandsWithoutTheirWindowsAreGreyedNotSilent) {
    touch("mac.ini");
    touch("hwid_cal");
    create();
    addModules(2);
    grid()->SetRow(1);
    // The popup handler is what sets the items' enabled state, so it is called before they are
    // inspected.
    window->PopupMenu1Popup();
    for (const char* name : {"Info1", "mi_SetMac", "SetHWID1"}) {
        EXPECT_FALSE(action(name)->isEnabled()) << name;
        EXPECT_EQ(action(name)->toolTip(), "Not available in this version") << name;
    }
    for (const char* name : {"New1", "Open1"}) {
        EXPECT_TRUE(action(name)->isEnabled()) << name;
        EXPECT_NE(action(name)->toolTip(), "Not available in this version") << name;
    }
    EXPECT_TRUE(action("mi_edit")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*window, "btLinkTest")->isEnabled());
    EXPECT_TRUE(action("About1")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*window, "bt_scan")->isEnabled());
}

TEST_F(MainWindowTest, newAndOpenRunWhatTheFileEditorInstalled) {
    create();
    QStringList ran;
    // The window runs whatever the hooks install for New and Open, in the order triggered.
    window->setFileCommandHooks([&ran] { ran << "new"; }, [&ran] { ran << "open"; });
    action("New1")->trigger();
    action("Open1")->trigger();
    EXPECT_EQ(ran, (QStringList{"new", "open"}));
}

TEST_F(MainWindowTest, layoutCarriesItsCaptionsItemsAndColumns) {
    create();
    EXPECT_EQ(window->windowTitle(), "Ethernet adaptor Configuration");
    EXPECT_EQ(textOf(*window, "rg_ch"), "  Attached Media ");
    EXPECT_EQ(textOf(*window, "rg_ch_lan"), "LAN");
    EXPECT_EQ(textOf(*window, "rg_ch_internet"), "Internet");
    EXPECT_EQ(textOf(*window, "rg_ch_rs232"), "RS232");
    EXPECT_TRUE(child<QRadioButton>(*window, "rg_ch_lan")->isChecked());
    EXPECT_EQ(textOf(*window, "lb_ip"), "Remote  IP :");
    EXPECT_EQ(textOf(*window, "ed_ip"), "please set ip here");
    EXPECT_EQ(textOf(*window, "edPortNo"), "111");
    EXPECT_EQ(textOf(*window, "lb_com"), "Com. Port :");
    EXPECT_EQ(textOf(*window, "bt_property"), "Properties...");
    EXPECT_EQ(textOf(*window, "bt_scan"), "Scan");
    EXPECT_EQ(textOf(*window, "bt_exit"), "Exit");
    EXPECT_EQ(textOf(*window, "btLinkTest"), "Link Test");
    auto* com = child<QComboBox>(*window, "cb_com");
    ASSERT_EQ(com->count(), 6);
    EXPECT_EQ(com->itemText(0), "COM1");
    EXPECT_EQ(com->itemText(5), "COM6");

    const std::vector<std::pair<const char*, const char*>> actions{
        {"New1", "New.."},        {"Open1", "Open.."},         {"Exit1", "Exit"},
        {"Info1", "Info."},       {"About1", "About"},         {"mi_edit", "Edit"},
        {"mi_SetMac", "Set MAC"}, {"mi_Sort", "Sorted by IP"}, {"SetHWID1", "Set HWID"}};
    for (const auto& [name, text] : actions)
        EXPECT_EQ(action(name)->text(), text) << name;
    EXPECT_EQ(child<QMenu>(*window, "File1")->title(), "File");

    // Caption and pixel width of each of the five columns, in display order.
    const std::array<std::pair<const char*, int>, 5> columns{{{"IP Address/Name", 172},
                                                              {"Ethernet Address", 97},
                                                              {"OP Mode", 56},
                                                              {"Comment", 217},
                                                              {"Seq.", 32}}};
    ASSERT_EQ(grid()->ColCount(), 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(grid()->Columns()[c].Title().Caption(), columns[c].first);
        EXPECT_EQ(grid()->ColWidths(c), columns[c].second);
        EXPECT_EQ(grid()->Columns()[c].Title().Alignment(), velna::datagrid::taCenter);
    }
    const QColor maroon(0x80, 0, 0);
    EXPECT_EQ(grid()->Font().Color(), maroon);
    EXPECT_EQ(grid()->Columns()[1].Alignment(), velna::datagrid::taCenter);
    EXPECT_EQ(grid()->Columns()[3].Alignment(), velna::datagrid::taLeftJustify);
    EXPECT_EQ(grid()->Columns()[0].Color(), QColor(Qt::white));
    EXPECT_EQ(grid()->Columns()[0].Font().Color(), QColor(Qt::black));
    EXPECT_EQ(grid()->Columns()[4].Font().Color(), maroon);
    EXPECT_EQ(grid()->Columns()[4].Color(), grid()->Color());
    EXPECT_EQ(grid()->Columns()[0].Title().Font().Color(), maroon);
    // Column titles use a smaller font than the grid's cells.
    EXPECT_LT(grid()->Columns()[0].Title().Font().Size(), grid()->Font().Size());
    // The four data columns share PopupMenu1. The "Seq." column is not checked.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(grid()->Columns()[c].PopupMenu(), child<QMenu>(*window, "PopupMenu1"));
}

// In LAN mode every address, port and COM control is hidden, and the list is disabled until a scan
// fills it.
TEST_F(MainWindowTest, startsLaidOutForLanWithAnEmptyDisabledList) {
    create();
    for (const char* hidden : {"lb_ip", "ed_ip", "lbPortNo", "edPortNo", "lb_com", "cb_com"})
        EXPECT_FALSE(shown(hidden)) << hidden;
    EXPECT_FALSE(grid()->isEnabled());
    EXPECT_FALSE(child(*window, "bt_property")->isEnabled());
    // Eight rows: title row 0 and seven empty module rows, with row 0 current.
    EXPECT_EQ(grid()->RowCount(), 8);
    EXPECT_EQ(grid()->Row(), 0);
    EXPECT_EQ(window->moduleCount(), 0);
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(MainWindowTest, factoryItemsFollowTheFilesInTheProgramFolder) {
    struct Case {
        bool macIni;
        bool hwidCal;
    };
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        // Both files are removed first so each case starts from an empty folder. create() then
        // builds a new window that reads the folder again.
        QFile::remove(folder.filePath("mac.ini"));
        QFile::remove(folder.filePath("hwid_cal"));
        if (c.macIni)
            touch("mac.ini");
        if (c.hwidCal)
            touch("hwid_cal");
        create();
        EXPECT_EQ(action("mi_SetMac")->isVisible(), c.macIni) << c.macIni << c.hwidCal;
        EXPECT_EQ(action("SetHWID1")->isVisible(), c.hwidCal) << c.macIni << c.hwidCal;
        EXPECT_TRUE(action("mi_edit")->isVisible());
        EXPECT_TRUE(action("mi_Sort")->isVisible());
        // The MAC file name is built from the folder whether or not the file exists.
        EXPECT_EQ(window->macFileName(), folder.path() + "/mac.ini");
    }
}

TEST_F(MainWindowTest, rs232WarnsBeforeTheComListShowsAndLanHidesItAgain) {
    create();
    bool comShownAtWarning = true;
    // Runs when a message box is recorded, capturing whether the COM list was already visible at
    // that moment.
    boxes.setOnRecord([&](const RecordingDialogs::Entry&) { comShownAtWarning = shown("cb_com"); });
    addModules(2);
    window->show();
    chooseMedia("rg_ch_rs232");
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0],
              (RecordingDialogs::Entry{Kind::Titled, "Warning",
                                       "\nRS232 configuration only \n\nvalid for LKRG-N Module!"}));
    // The warning comes before the RS232 controls appear.
    EXPECT_FALSE(comShownAtWarning);
    EXPECT_TRUE(shown("cb_com"));
    EXPECT_TRUE(shown("lb_com"));
    EXPECT_FALSE(shown("ed_ip"));
    EXPECT_EQ(textOf(*window, "bt_scan"), "Load..");
    // Any media change clears the module list, so the two modules added before are gone.
    EXPECT_EQ(window->moduleCount(), 0);
    EXPECT_EQ(grid()->Cells(0, 1), "");

    // Internet shows the address and port fields and hides the COM list; the scan button still
    // reads "Load..".
    chooseMedia("rg_ch_internet");
    EXPECT_TRUE(shown("ed_ip"));
    EXPECT_TRUE(shown("edPortNo"));
    EXPECT_FALSE(shown("cb_com"));
    EXPECT_EQ(textOf(*window, "bt_scan"), "Load..");

    chooseMedia("rg_ch_lan");
    for (const char* hidden : {"lb_ip", "ed_ip", "lbPortNo", "edPortNo", "lb_com", "cb_com"})
        EXPECT_FALSE(shown(hidden)) << hidden;
    EXPECT_EQ(textOf(*window, "bt_scan"), "Scan");
    // Going back to LAN raises no second warning.
    EXPECT_EQ(boxes.entries().size(), 1);
}

TEST_F(MainWindowTest, choosingInternetPutsTheFocusIntoTheAddressByMouseAndByKeyboard) {
    create();
    window->show();
    QApplication::setActiveWindow(window.get());
    auto* lan = child<QRadioButton>(*window, "rg_ch_lan");
    auto* address = child<QLineEdit>(*window, "ed_ip");
    chooseMedia("rg_ch_internet");
    // Lets queued events run before checking the focus.
    QCoreApplication::processEvents();
    EXPECT_TRUE(address->hasFocus());
    chooseMedia("rg_ch_lan");
    lan->setFocus(Qt::TabFocusReason);
    // Right arrow on the LAN button checks Internet, as a radio group does, and that choice must
    // move the focus to the address as the mouse click does.
    QTest::keyClick(lan, Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_TRUE(child<QRadioButton>(*window, "rg_ch_internet")->isChecked());
    EXPECT_TRUE(address->hasFocus());
    // The list stays disabled while the focus is in the address field.
    EXPECT_FALSE(grid()->isEnabled());
}

TEST_F(MainWindowTest, portFieldDropsEveryCharacterAboveNine) {
    create();
    window->show();
    auto* port = child<QLineEdit>(*window, "edPortNo");
    port->clear();
    port->setFocus();
    // Typed characters as the keyboard delivers them, one outside ASCII among them.
    for (const QChar key : QString::fromUtf8("a7Z:-9\u00e9")) {
        // Key code 0 with only text, as a keyboard delivers typed characters. Characters above '9'
        // are dropped and the rest are kept: 'a', 'Z', ':' and the non-ASCII one go, while '7',
        // '-' and '9' stay.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
        QApplication::sendEvent(port, &press);
    }
    EXPECT_EQ(port->text(), "7-9");
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), "7-");
    // Delete carries the text "\x7f" on this desktop: an editing key, not a typed character.
    port->setCursorPosition(0);
    // Although its text "\x7f" lies above '9', this Delete is not dropped. With the cursor at 0 it
    // removes '7', leaving "-".
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    QApplication::sendEvent(port, &del);
    EXPECT_EQ(port->text(), "-");
}

TEST_F(MainWindowTest, leavingThePortFieldChecksItsValue) {
    create();
    chooseMedia("rg_ch_internet");
    window->show();
    QApplication::setActiveWindow(window.get());
    auto* port = child<QLineEdit>(*window, "edPortNo");
    auto* address = child<QLineEdit>(*window, "ed_ip");

    // `boxes` lists the messages expected when the port field loses the focus, and `after` is the
    // text it must then hold.
    struct Case {
        const char* text;
        std::vector<RecordingDialogs::Entry> boxes;
        const char* after;
    };
    const std::vector<Case> cases{
        {"65535", {}, "65535"},
        {"70000", {{Kind::Plain, {}, "Port Number should < 65536"}}, "111"},
        {"1.5", {{Kind::Error, {}, "'1.5' is not a valid integer value"}}, "1.5"},
        {"", {{Kind::Error, {}, "'' is not a valid integer value"}}, ""},
    };
    for (const Case& c : cases) {
        boxes.clear();
        port->setText(QString::fromLatin1(c.text));
        // Focusing the port and then the address makes the port lose the focus, which is what runs
        // the check.
        port->setFocus(Qt::TabFocusReason);
        address->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(boxes.entries().size(), c.boxes.size()) << c.text;
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(boxes.entries()[static_cast<qsizetype>(i)].kind, c.boxes[i].kind) << c.text;
            EXPECT_EQ(boxes.entries()[static_cast<qsizetype>(i)].text, c.boxes[i].text) << c.text;
        }
        EXPECT_EQ(port->text(), c.after) << c.text;
        // Only the out-of-range case takes the focus back to the port and resets its text to 111.
        // The non-integer cases leave the text as it was.
        if (QString::fromLatin1(c.text) == "70000") {
            EXPECT_TRUE(port->hasFocus());
        }
    }
}

TEST_F(MainWindowTest, typingTheAddressDisablesTheListAndLeavingItChecksTheAddress) {
    create();
    chooseMedia("rg_ch_internet");
    window->show();
    QApplication::setActiveWindow(window.get());
    auto* address = child<QLineEdit>(*window, "ed_ip");
    auto* port = child<QLineEdit>(*window, "edPortNo");
    // The focus starts in the port so that focusing the address is a real move into it.
    port->setFocus(Qt::TabFocusReason);
    grid()->setEnabled(true);
    address->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(grid()->isEnabled());
    EXPECT_EQ(window->engine().ipParseResult(), -1);
    address->setText("10.0.0.7");
    port->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(window->engine().ipParseResult(), 0);
    EXPECT_EQ(window->engine().typedAddress(), (std::array<uint8_t, 4>{10, 0, 0, 7}));
    EXPECT_TRUE(boxes.entries().isEmpty());
}

TEST_F(MainWindowTest, moduleRowsShowAddressHostMacModeAndCommentAsAScanListsThem) {
    create();
    struct Case {
        ModuleRow module;
        const char* column0;
        const char* mac;
        const char* mode;
    };
    // The mode column reads "Client" for flags 0x80 and "Server" for 0x00 and 0x7f.
    const std::vector<Case> cases{
        {{{192, 168, 1, 10}, "PLC1", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x0e}, 0x80, "press 3"},
         "192.168.1.10 <PLC1> ",
         "00:1a:2b:3c:4d:0e",
         "Client"},
        {{{192, 168, 1, 10}, "", {0, 0, 0, 0, 0, 1}, 0x00, ""},
         "192.168.1.10 <> ",
         "00:00:00:00:00:01",
         "Server"},
        {{{255, 255, 255, 255}, "ABCDEFGHIJK", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0x7f, "x"},
         "255.255.255.255 <ABCDEFGHIJK>",
         "ff:ff:ff:ff:ff:ff",
         "Server"},
    };
    for (const Case& c : cases)
        addModule(c.module);
    for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
        const Case& c = cases[static_cast<std::size_t>(i)];
        // Column 0 is "address <host> " with a trailing blank, and column 4 is the 1-based Seq
        // number in order of adding.
        EXPECT_EQ(grid()->Cells(0, i + 1), c.column0);
        EXPECT_EQ(grid()->Cells(1, i + 1), c.mac);
        EXPECT_EQ(grid()->Cells(2, i + 1), c.mode);
        EXPECT_EQ(grid()->Cells(3, i + 1), QString::fromStdString(c.module.comment));
        EXPECT_EQ(grid()->Cells(4, i + 1), QString::number(i + 1));
    }
    // The third row's text is cut to 29 characters: 15 for the address, 1 blank and 13 for
    // "<ABCDEFGHIJK>", so its trailing blank is dropped.
    EXPECT_EQ(grid()->Cells(0, 3).size(), 29);

    // After an edit the row loses its trailing blank and keeps its "Seq.".
    velna::ModuleRecord edited = recordOf(cases[0].module);
    edited.setComment("edited");
    edited.setModeFlags(0);
    // Row 1 is the first module's grid row. An updated row's column 0 has no trailing blank, and
    // its Seq stays "1".
    window->UpdateModuleRow(edited, 1);
    EXPECT_EQ(grid()->Cells(0, 1), "192.168.1.10 <PLC1>");
    EXPECT_EQ(grid()->Cells(2, 1), "Server");
    EXPECT_EQ(grid()->Cells(3, 1), "edited");
    EXPECT_EQ(grid()->Cells(4, 1), "1");
}

TEST_F(MainWindowTest, aWholeMacAddressFitsItsColumn) {
    create();
    addModule({{10, 0, 0, 1}, "M", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, 0, ""});
    const QString mac = grid()->Cells(1, 1);
    ASSERT_EQ(mac, "00:1a:2b:3c:4d:5e");
    const QFontMetrics metrics(grid()->Columns()[1].Font().ToQFont());
    // The MAC text measured in its column's font must be narrower than the column's 97 pixels.
    EXPECT_LT(metrics.horizontalAdvance(mac), grid()->ColWidths(1));
}

TEST_F(MainWindowTest, listGrowsBeyondSevenModulesAndShrinksBackOnAMediaChange) {
    create();
    addModules(7);
    // Seven modules fit the eight default rows. Each further module adds a row: 8 give 9 rows and
    // 20 give 21.
    EXPECT_EQ(grid()->RowCount(), 8);
    addModules(1);
    EXPECT_EQ(grid()->RowCount(), 9);
    addModules(12);
    EXPECT_EQ(grid()->RowCount(), 21);
    chooseMedia("rg_ch_internet");
    // A media change empties the list and shrinks it back to eight blank rows.
    EXPECT_EQ(grid()->RowCount(), 8);
    EXPECT_EQ(window->moduleCount(), 0);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(grid()->Cells(c, 7), "");
}

TEST_F(MainWindowTest, sortingByIpOrdersRowsNumericallyAndKeepsTheirSeqForEditing) {
    create();
    std::vector<int> opened;
    window->setEditModuleHook([&](int index, int row) {
        opened.push_back(index);
        opened.push_back(row);
    });
    addModule({{10, 0, 0, 2}, "A", {0, 0, 0, 0, 0, 1}, 0, ""});
    addModule({{9, 255, 255, 255}, "B", {0, 0, 0, 0, 0, 2}, 0, ""});
    addModule({{10, 0, 0, 10}, "C", {0, 0, 0, 0, 0, 3}, 0, ""});
    addModule({{200, 0, 0, 1}, "D", {0, 0, 0, 0, 0, 4}, 0, ""});
    addModule({{192, 168, 10, 1}, "E", {0, 0, 0, 0, 0, 5}, 0, ""});
    addModule({{192, 168, 1, 1}, "F", {0, 0, 0, 0, 0, 6}, 0, ""});
    window->mi_SortClick();
    const std::vector<std::pair<const char*, const char*>> expected{
        {"9.255.255.255 <B> ", "2"}, {"10.0.0.2 <A> ", "1"},     {"10.0.0.10 <C> ", "3"},
        {"192.168.1.1 <F> ", "6"},   {"192.168.10.1 <E> ", "5"}, {"200.0.0.1 <D> ", "4"}};
    for (int p = 0; p < static_cast<int>(expected.size()); ++p) {
        EXPECT_EQ(grid()->Cells(0, p + 1), expected[static_cast<std::size_t>(p)].first);
        EXPECT_EQ(grid()->Cells(4, p + 1), expected[static_cast<std::size_t>(p)].second);
    }
    EXPECT_EQ(grid()->RowCount(), 8);
    // Only the grid is reordered; the table still holds module A at index 0.
    EXPECT_EQ(window->moduleTable().moduleRecords[0].hostName(), "A");

    grid()->SetRow(1);
    window->grid1DblClick();
    // Row 1 now shows B with Seq 2, so opening it passes B's table index 1 (Seq minus one) along
    // with row 1.
    EXPECT_EQ(opened, (std::vector<int>{1, 1}));
}

TEST_F(MainWindowTest, selectionRulesEnableWhatTheCurrentRowAllows) {
    struct Case {
        int modules;
        int row;
        bool property; // grid1Click
        bool edit;     // PopupMenu1Popup: "Edit" and "Set MAC"
        bool sort;
    };
    // With n modules, Properties is enabled only for rows 1..n. Edit and Set MAC are enabled for
    // rows 0..n once there is a module. Sort needs at least two modules, whatever the row.
    const std::vector<Case> cases{
        {0, 0, false, false, false}, {0, 1, false, false, false}, {1, 0, false, true, false},
        {1, 1, true, true, false},   {1, 2, false, false, false}, {2, 2, true, true, true},
        {2, 5, false, false, true},
    };
    touch("mac.ini"); // "Set MAC" is shown only then
    // mac.ini stays in the folder for every case, and each case builds a fresh window that sees
    // it.
    for (const Case& c : cases) {
        create();
        window->setMacAcceptedHook([] {}); // as the Set MAC window does
        addModules(c.modules);
        grid()->SetRow(c.row);
        window->grid1Click();
        window->PopupMenu1Popup();
        const auto tag = ::testing::Message() << c.modules << " modules, row " << c.row;
        EXPECT_EQ(child(*window, "bt_property")->isEnabled(), c.property) << tag;
        EXPECT_EQ(action("mi_edit")->isEnabled(), c.edit) << tag;
        EXPECT_EQ(action("mi_SetMac")->isEnabled(), c.edit) << tag;
        EXPECT_EQ(action("mi_Sort")->isEnabled(), c.sort) << tag;
    }
}

TEST_F(MainWindowTest, openingARowWithoutAModuleDoesNothing) {
    create();
    int opened = 0;
    window->setEditModuleHook([&](int, int) { ++opened; });
    addModules(2);
    // Row 0 is the title, and rows 3 and 7 hold no module when only two are listed, so
    // double-clicking them opens nothing.
    for (int row : {0, 3, 7}) {
        grid()->SetRow(row);
        window->grid1DblClick();
    }
    EXPECT_EQ(opened, 0);
    grid()->SetRow(2);
    // Enabled directly because no grid click has set the button's state. Clicking it opens the
    // module on row 2.
    child<QPushButton>(*window, "bt_property")->setEnabled(true);
    QTest::mouseClick(child<QPushButton>(*window, "bt_property"), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(boxes.entries().isEmpty());
}

// What a screen reader hears of the cell that takes the focus, read back through the table
// as an AT-SPI client reads it: GetIndexInParent, then the table's GetRowAtIndex,
// GetColumnAtIndex and GetColumnHeader (the header of the column's cell in row 0).
struct FocusHeard {
    // row stays -1 and header stays empty when the table gives no cell or no header.
    QString name;
    int row = -1;
    QString header;
};
// The update handler is a plain function with no context, so it writes through this pointer. The
// pointer is null except during the key presses, so other accessibility events are ignored.
std::vector<FocusHeard>* focusHeard = nullptr;

// Ignores everything but focus events. It finds the focused cell's table and fetches the child
// again by its index, as a client addressing by index would. It takes the header from the same
// column's cell in row 0.
void HearFocus(QAccessibleEvent* event) {
    if (!focusHeard || event->type() != QAccessible::Focus)
        return;
    QAccessibleInterface* cell = event->accessibleInterface();
    QAccessibleInterface* table = cell ? cell->parent() : nullptr;
    if (!table || !table->tableInterface())
        return;
    QAccessibleInterface* child = table->child(table->indexOfChild(cell));
    if (!child || !child->tableCellInterface())
        return;
    FocusHeard heard{cell->text(QAccessible::Name), child->tableCellInterface()->rowIndex(), {}};
    QAccessibleInterface* top =
        table->tableInterface()->cellAt(0, child->tableCellInterface()->columnIndex());
    const QList<QAccessibleInterface*> headers =
        top && top->tableCellInterface() ? top->tableCellInterface()->columnHeaderCells()
                                         : QList<QAccessibleInterface*>{};
    if (!headers.isEmpty())
        heard.header = headers.first()->text(QAccessible::Name);
    focusHeard->push_back(heard);
}

TEST_F(MainWindowTest, aScreenReaderMovingDownTheListHearsTheTitleAndEachModulesRow) {
    create();
    addModules(3);
    // The list starts disabled, so it is enabled here before it can take the focus.
    window->enableModuleList();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    grid()->SetRow(1);
    grid()->setFocus();
    QCoreApplication::processEvents();

    std::vector<FocusHeard> heard;
    // Activates platform accessibility so focus events are delivered at all. The handler is then
    // installed only around the two key presses and removed again afterwards.
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    QAccessible::installUpdateHandler(HearFocus);
    focusHeard = &heard;
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(grid(), Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    focusHeard = nullptr;
    QAccessible::installUpdateHandler(nullptr);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);

    ASSERT_EQ(heard.size(), 2U);
    for (int module = 1; module <= 2; ++module) {
        const FocusHeard& h = heard[static_cast<std::size_t>(module - 1)];
        // Grid row r is accessible row r - 1: the first Down moves the grid to row 2, which is
        // heard as row 1 with column 0's text of grid row 2.
        EXPECT_EQ(h.row, module) << "the list's first module is its row 0";
        EXPECT_EQ(h.header, "IP Address/Name");
        EXPECT_EQ(h.name, grid()->Cells(0, module + 1));
    }
}

} // namespace
