#include "app_windows.h"
#include "gui_app.h"
#include "platform/recording_dialogs.h"
#include "platform/settings.h"
#include "u_Property.h"

#include <QTemporaryDir>
#include <optional>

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
    EXPECT_EQ(windows.fmProperty->userClientsEnabled, c.offered);
}

INSTANTIATE_TEST_SUITE_P(Settings, CreatedWindows,
                         ::testing::Values(UserClientsCase{"Absent", std::nullopt, false},
                                           UserClientsCase{"Empty", QString(), false},
                                           UserClientsCase{"One", QStringLiteral("1"), true},
                                           UserClientsCase{"Zero", QStringLiteral("0"), true},
                                           UserClientsCase{"Blank", QStringLiteral(" "), true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
