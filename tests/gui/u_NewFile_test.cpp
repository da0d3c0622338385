/*
 * Tests the new/open configuration file dialog, which reads and writes an INI settings file in a
 * temporary folder. create() builds the window from that file. write() puts values in the file
 * beforehand, and stored() reads it back with QSettings, so a test sees what the window wrote when
 * it was destroyed. The recording dialogs installed in SetUp answer the modal runs and the file
 * browser and record each message and browser request.
 */
#include "app/config_file/u_NewFile.h"
#include "gui_app.h"
#include "platform/settings.h"
#include "recording_dialogs.h"
#include "velna_app_autogen/include/ui_u_NewFile.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace {

using velna::platform::RecordingDialogs;
using Kind = RecordingDialogs::Kind;

class NewFileWindow : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
        // Every settings file lives in this folder, so a test cannot go on without it.
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        // The window is destroyed first, while the folder and the recording dialogs still exist,
        // because its destruction writes the settings file.
        window.reset();
        velna::platform::setDialogs(nullptr);
    }
    QString settingsFile() const { return folder.filePath(QStringLiteral("Velnatool.conf")); }
    void write(const char* name, const QString& value) {
        velna::platform::Settings(settingsFile()).writeString(QLatin1String(name), value);
    }
    void create() {
        const velna::platform::Settings settings(settingsFile());
        window = std::make_unique<TfmNew>(settings);
    }
    std::optional<QString> stored(const char* name) {
        QSettings ini(settingsFile(), QSettings::IniFormat);
        const QVariant value = ini.value(QLatin1String(name));
        // nullopt tells a key that was never written apart from one written with an empty value.
        return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    }
    Ui::TfmNew& ui() { return *window->ui(); }

    QTemporaryDir folder;
    RecordingDialogs boxes;
    std::unique_ptr<TfmNew> window;
};

TEST_F(NewFileWindow, offersTheSevenPresetsUnderItsCaption) {
    create();
    EXPECT_EQ(window->windowTitle(), "New/Open  Configuration File");
    EXPECT_EQ(textOf(*window, "lbModel"), "Module Model :");
    EXPECT_EQ(textOf(*window, "lbFile"), "File Name:");
    EXPECT_EQ(textOf(*window, "btFile"), "..");
    EXPECT_EQ(textOf(*window, "rgOperation"), " Operation ");
    QStringList items;
    for (int i = 0; i < ui().cbModel->count(); ++i)
        items << ui().cbModel->itemText(i);
    EXPECT_EQ(items, (QStringList{"TRNQ", "TRN", "TVN", "TVNQ", "TV7NQ", "TRNQW", "TRNW"}));
    EXPECT_FALSE(ui().cbModel->isEditable());
    EXPECT_EQ(ui().cbModel->currentIndex(), 0);
    EXPECT_EQ(ui().lbModel->buddy(), ui().cbModel);
    EXPECT_EQ(ui().lbFile->buddy(), ui().edFileName);
}

TEST_F(NewFileWindow, newHidesTheOperationAndTheFileAndReturnsTheModel) {
    create();
    boxes.onModal("TfmNew", [this](QDialog&) {
        EXPECT_TRUE(ui().rgOperation->isHidden());
        EXPECT_TRUE(ui().edFileName->isHidden());
        EXPECT_TRUE(ui().btFile->isHidden());
        EXPECT_TRUE(ui().lbFile->isHidden());
        // The handler never shows the window. It checks what the New mode hides and picks index 4,
        // and RunNewFileDialog returns that index through `model`.
        ui().cbModel->setCurrentIndex(4);
        return int(QDialog::Accepted);
    });
    int model = -2;
    EXPECT_TRUE(window->RunNewFileDialog(model));
    EXPECT_EQ(model, 4);

    // A rejected run returns false and leaves `model` at the -2 it held before.
    boxes.onModal("TfmNew", [](QDialog&) { return int(QDialog::Rejected); });
    model = -2;
    EXPECT_FALSE(window->RunNewFileDialog(model));
    EXPECT_EQ(model, -2);
}

TEST_F(NewFileWindow, openShowsTheFileAndItsBrowserAndHandsTheWholeName) {
    create();
    const QString longName = QDir::tempPath() + QLatin1Char('/') + QString(150, QLatin1Char('n')) +
                             QStringLiteral(".nfg");
    // The queued name is what the browser returns when btFile is clicked inside the modal run. A
    // folder plus 150 characters checks that the name arrives whole.
    boxes.answerFileNames({longName});
    boxes.onModal("TfmNew", [this](QDialog&) {
        EXPECT_TRUE(ui().rgOperation->isHidden());
        EXPECT_FALSE(ui().edFileName->isHidden());
        EXPECT_FALSE(ui().btFile->isHidden());
        ui().btFile->click();
        return int(QDialog::Accepted);
    });
    int model = -2;
    QString name;
    EXPECT_TRUE(window->RunOpenFileDialog(model, name));
    EXPECT_EQ(model, 0);
    EXPECT_EQ(name, longName); // never cut
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0].kind, Kind::OpenFile);
    EXPECT_EQ(boxes.entries()[0].text, "network configuration(*.nfg)");
    EXPECT_EQ(boxes.entries()[0].title, QDir::homePath()); // no file yet: the home folder
}

TEST_F(NewFileWindow, aCancelledBrowserKeepsTheName) {
    write("CfgFile", QStringLiteral("/plant/a.nfg"));
    create();
    // An empty answer cancels the browser, and the field keeps the stored name. The browser was
    // opened at that stored file, as its recorded title shows.
    boxes.answerFileNames({QString()});
    window->btFileClick();
    EXPECT_EQ(ui().edFileName->text(), "/plant/a.nfg");
    EXPECT_EQ(boxes.entries().at(0).title, "/plant/a.nfg");
}

TEST_F(NewFileWindow, theLastFileAndModelComeBackAfterARestart) {
    create();
    ui().edFileName->setText(QStringLiteral("/plant/line 2.nfg"));
    ui().cbModel->setCurrentIndex(6);
    // Destroying the window writes CfgFile and module_index; UserClients stays unwritten.
    window.reset();
    EXPECT_EQ(stored("CfgFile"), "/plant/line 2.nfg");
    EXPECT_EQ(stored("module_index"), "6");
    EXPECT_EQ(stored("UserClients"), std::nullopt); // never written
    create();
    EXPECT_EQ(ui().edFileName->text(), "/plant/line 2.nfg");
    EXPECT_EQ(ui().cbModel->currentIndex(), 6);
}

TEST_F(NewFileWindow, settingsAreReadAsTheyStand) {
    struct Case {
        const char* name;
        std::optional<QString> moduleIndex;
        std::optional<QString> userClients;
        int model;
        bool userClientsOn;
        QStringList errors;
    };
    // Read from the table: an index outside 0 to 6, such as 7 or -1, leaves the box at -1.
    // UserClients is on for "0", "x" or "1", and off when missing or empty.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, 0, false, {}},
        {"empty", QString(), QString(), 0, false, {}},
        {"three", QStringLiteral("3"), QStringLiteral("0"), 3, true, {}},
        {"seven", QStringLiteral("7"), QStringLiteral("x"), -1, true, {}},
        {"negative", QStringLiteral("-1"), QStringLiteral("1"), -1, true, {}},
        // A module_index that is no number is reported and leaves UserClients unread.
        {"notANumber",
         QStringLiteral("two"),
         QStringLiteral("1"),
         0,
         false,
         {"'two' is not a valid integer value"}},
    };
    for (const Case& c : cases) {
        // Each case starts from no file, since the previous case's window wrote module_index when
        // it was destroyed.
        QFile::remove(settingsFile());
        if (c.moduleIndex)
            write("module_index", *c.moduleIndex);
        if (c.userClients)
            write("UserClients", *c.userClients);
        boxes.clear();
        create();
        EXPECT_EQ(ui().cbModel->currentIndex(), c.model) << c.name;
        EXPECT_EQ(window->userClientsEnabled(), c.userClientsOn) << c.name;
        EXPECT_EQ(boxes.texts(), c.errors) << c.name;
        window.reset();
        // Whatever index the box held is written back, for example -1 for "seven" and 0 for
        // "notANumber".
        EXPECT_EQ(stored("module_index"), QString::number(c.model)) << c.name;
    }
}

} // namespace
