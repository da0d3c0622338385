#include "app/program/app_windows.h"
#include "app/properties/u_Property.h"
#include "app/scan/u_main.h"
#include "app/scan/u_type.h"
#include "gui_app.h"
#include "platform/settings.h"
#include "recording_dialogs.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QToolButton>
#include <optional>
#include <sys/stat.h>

namespace {

struct UserClientsCase {
    const char* name;
    std::optional<QString> value; // nothing: the key is absent
    bool offered;
};

class CreatedWindows : public ::testing::TestWithParam<UserClientsCase> {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }

    QTemporaryDir folder;
    velna::platform::RecordingDialogs boxes;
};

TEST_P(CreatedWindows, userClientsSettingDecidesWhetherThePropertiesDialogOffersUserClients) {
    const UserClientsCase& c = GetParam();
    ASSERT_TRUE(folder.isValid());
    velna::platform::Settings settings(folder.filePath(QStringLiteral("Velnatool.conf")));
    if (c.value)
        settings.writeString(velna::platform::key::UserClients, *c.value);
    AppWindows windows = CreateWindows(folder.path() + QLatin1Char('/'), settings);
    EXPECT_EQ(windows.fmProperty->userClientsEnabled(), c.offered);
}

// The windows in the order they were made: every one hangs below the main window, and a
// parent keeps its children in the order they were created.
void collectWindows(const QObject& parent, QStringList& names) {
    for (const QObject* child : parent.children()) {
        if (qobject_cast<const QDialog*>(child) || qobject_cast<const QMainWindow*>(child))
            names << QString::fromLatin1(child->metaObject()->className());
        collectWindows(*child, names);
    }
}

TEST_F(CreatedWindows, windowsAreCreatedOnceInTheStartUpOrderWithTheMainWindowFirst) {
    velna::platform::Settings settings(folder.filePath(QStringLiteral("Velnatool.conf")));
    AppWindows windows = CreateWindows(folder.path() + QLatin1Char('/'), settings);
    QStringList names{QString::fromLatin1(windows.fmMain->metaObject()->className())};
    collectWindows(*windows.fmMain, names);
    const QStringList expected{"TfmMain",         "TfmProperty",    "TfmPortMap",
                               "TfmGrantIp",      "TfmPassword",    "TfmScan",
                               "TfmUpdateMsg",    "Tfm232Msg",      "TfmNetInfo",
                               "TfmSetMac",       "TfmAbout",       "Tport_test",
                               "TfmAdvanceSetup", "TfmLinkTest",    "TfmNew",
                               "TfmSelectType",   "TfmSelectTest",  "TfmUpdateConfirm",
                               "TfmProdInfo",     "Tfm_SmtpAuthen", "Tfm_FirmwareUpdate",
                               "TfmSetHWID"};
    EXPECT_EQ(names.join(' ').toStdString(), expected.join(' ').toStdString());
    EXPECT_FALSE(windows.fmSelectType->isVisible());
}

// Every field a user types into or chooses from is named to a screen reader: by the label
// that captions it (a buddy, which accessibility reports as the field's label) or by a name
// of its own. The two port-4 lists of the properties dialog share their captions with the
// controls they cover; the properties test checks them for each model.
TEST_F(CreatedWindows, everyFieldOfEveryWindowIsNamedByItsCaptionOrAName) {
    velna::platform::Settings settings(folder.filePath(QStringLiteral("Velnatool.conf")));
    AppWindows windows = CreateWindows(folder.path() + QLatin1Char('/'), settings);
    QStringList unnamed;
    const auto fields = windows.fmMain->findChildren<QWidget*>();
    for (QWidget* field : fields) {
        const bool typedOrChosen = qobject_cast<QLineEdit*>(field) ||
                                   qobject_cast<QComboBox*>(field) ||
                                   qobject_cast<QPlainTextEdit*>(field);
        // An editable combo box's own line edit is named through its combo box.
        if (!typedOrChosen || qobject_cast<QComboBox*>(field->parentWidget()) ||
            field->objectName().startsWith(QLatin1String("cbPort4")))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(a, nullptr);
        if (a->relations(QAccessible::Label).isEmpty() && field->accessibleName().isEmpty())
            unnamed << field->window()->metaObject()->className() + QStringLiteral(".") +
                           field->objectName();
    }
    EXPECT_EQ(unnamed.join(' ').toStdString(), "");
}

// A picture button shows no caption, so it carries a name of its own for a screen reader.
TEST_F(CreatedWindows, everyPictureButtonHasAName) {
    velna::platform::Settings settings(folder.filePath(QStringLiteral("Velnatool.conf")));
    AppWindows windows = CreateWindows(folder.path() + QLatin1Char('/'), settings);
    QStringList unnamed;
    for (QAbstractButton* button : windows.fmMain->findChildren<QAbstractButton*>()) {
        const auto* tool = qobject_cast<QToolButton*>(button);
        const bool picture =
            button->text().isEmpty() || (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
        // Qt's own buttons (the menu bar's extension) are named by Qt.
        if (picture && button->accessibleName().isEmpty() &&
            !button->objectName().startsWith(QLatin1String("qt_")))
            unnamed << button->window()->metaObject()->className() + QStringLiteral(".") +
                           button->objectName();
    }
    EXPECT_EQ(unnamed.join(' ').toStdString(), "");
}

// "Link Test" runs the test chosen, and the main window keeps that choice: closing the chooser
// without choosing runs the kept one again.
TEST_F(CreatedWindows, linkTestRunsTheChosenTestAndTheMainWindowKeepsTheChoice) {
    velna::platform::Settings settings(folder.filePath(QStringLiteral("Velnatool.conf")));
    AppWindows windows = CreateWindows(folder.path() + QLatin1Char('/'), settings);
    EXPECT_EQ(windows.fmMain->linkTestChoice(), velna::TestKind::tkOrvekProtocol);
    QStringList titles;
    boxes.onModal(QStringLiteral("TfmLinkTest"), [&](QDialog& test) {
        titles << test.windowTitle();
        return 0;
    });
    boxes.onModal(QStringLiteral("TfmSelectTest"), [](QDialog& chooser) {
        chooser.findChild<QAbstractButton*>(QStringLiteral("btModbusTcpTest"))->click();
        return chooser.result();
    });
    windows.fmMain->findChild<QAbstractButton*>(QStringLiteral("btLinkTest"))->click();
    EXPECT_EQ(windows.fmMain->linkTestChoice(), velna::TestKind::tkModbusTcp);
    boxes.onModal(QStringLiteral("TfmSelectTest"), [](QDialog&) { return 0; });
    windows.fmMain->findChild<QAbstractButton*>(QStringLiteral("btLinkTest"))->click();
    EXPECT_EQ(windows.fmMain->linkTestChoice(), velna::TestKind::tkModbusTcp);
    EXPECT_EQ(titles.join('|').toStdString(), "Modbus/TCP Protocol Test|Modbus/TCP Protocol Test");
}

// A FIFO in place of the settings file: the windows come up on the defaults without waiting
// for a writer, and the user is told once.
TEST_F(CreatedWindows, aSettingsFileThatIsAFifoIsToldOnceAndTheWindowsComeUpOnTheDefaults) {
    const QString config = folder.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/Orvek")));
    const QString file = config + QStringLiteral("/Orvek/Velnatool.conf");
    ASSERT_EQ(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    {
        const velna::platform::Settings settings;
        AppWindows windows = CreateWindows(folder.path() + QLatin1Char('/'), settings);
        EXPECT_FALSE(windows.fmProperty->userClientsEnabled());
    }
    qputenv("XDG_CONFIG_HOME", saved);
    using Kind = velna::platform::RecordingDialogs::Kind;
    ASSERT_EQ(boxes.entries().size(), 1);
    EXPECT_EQ(boxes.entries()[0].kind, Kind::Error);
    EXPECT_EQ(boxes.entries()[0].text,
              QStringLiteral("The settings file %1 is not a regular file; it was not read and the "
                             "default settings are used.")
                  .arg(file));
}

INSTANTIATE_TEST_SUITE_P(Settings, CreatedWindows,
                         ::testing::Values(UserClientsCase{"Absent", std::nullopt, false},
                                           UserClientsCase{"Empty", QString(), false},
                                           UserClientsCase{"One", QStringLiteral("1"), true},
                                           UserClientsCase{"Zero", QStringLiteral("0"), true},
                                           UserClientsCase{"Blank", QStringLiteral(" "), true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
