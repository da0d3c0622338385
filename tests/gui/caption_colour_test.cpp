/*
 * Checks that controls whose captions carry a fixed colour show that colour while enabled, and the
 * palette's disabled text colour once disabled. Each case builds a window and names one control in
 * it. The test grabs that control as an image and reads its ink with inkOf, comparing colours by
 * their largest channel difference. Any box raised meanwhile goes to a recorder.
 */
#include "app/program/U_about.h"
#include "app/properties/u_Password.h"
#include "app/scan/u_UpdateMsg.h"
#include "app/scan/u_main.h"
#include "core/protocol/protocol_settings.h"
#include "gui_app.h"
#include "recording_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>

namespace {

// Takes the largest difference over the three channels. For example, teal (0,128,128) against
// (0,100,140) gives max(0, 28, 12) = 28, which the tolerance of 40 used below accepts.
int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// The ink of a rendered caption: the pixel farthest from the control's background, which is
// the colour seen most often in the picture.
QColor inkOf(QWidget& control) {
    const QImage picture = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    // Key 0 starts with a count of 0 unless black occurs, so the first colour counted replaces it.
    // An empty picture leaves black as both the background and the ink.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    QColor ink = QColor(background);
    // Only a strictly farther colour replaces the ink, so among equally distant colours the one
    // met first in hash order is kept.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (distance(QColor(it.key()), QColor(background)) > distance(ink, QColor(background)))
            ink = QColor(it.key());
    return ink;
}

// One case: a name for the test, a factory for its window, the object name of the control, and the
// colour its enabled caption must show.
struct ColouredCaption {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> window;
    const char* control;
    QColor colour;
};

// Lets gtest print a case by its name, because the factory it holds has no printable form.
void PrintTo(const ColouredCaption& c, std::ostream* out) {
    *out << c.name;
}

class ColouredCaptions : public ::testing::TestWithParam<ColouredCaption> {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
    }
    void TearDown() override { velna::platform::setDialogs(nullptr); }
    velna::platform::RecordingDialogs boxes;
};

// A coloured caption looks clickable; disabled, it must be drawn like any other disabled
// control, in the disabled text colour of the palette.
TEST_P(ColouredCaptions, areDrawnInTheirColourWhileEnabledAndInTheDisabledColourWhenNot) {
    const ColouredCaption& c = GetParam();
    const std::unique_ptr<QWidget> window = c.window();
    auto* control = child<QWidget>(*window, c.control);
    ASSERT_NE(control, nullptr);
    window->show();
    // Picks the role whose disabled colour is expected: buttons paint their caption in ButtonText,
    // other controls in WindowText.
    const QPalette::ColorRole role =
        qobject_cast<QAbstractButton*>(control) ? QPalette::ButtonText : QPalette::WindowText;

    control->setEnabled(true); // "Link Test" starts disabled: it has no window in this version
    EXPECT_LE(distance(inkOf(*control), c.colour), 40)
        << "enabled ink " << inkOf(*control).name().toStdString();

    control->setEnabled(false);
    const QColor disabled = QApplication::palette(control).color(QPalette::Disabled, role);
    // Without a gap of more than 60 between the two colours, the checks below could not tell a
    // disabled caption from an enabled one.
    ASSERT_GT(distance(disabled, c.colour), 60) << "the style's disabled colour is the caption's";
    const QColor ink = inkOf(*control);
    EXPECT_LE(distance(ink, disabled), 40)
        << "disabled ink " << ink.name().toStdString() << ", palette's disabled colour "
        << disabled.name().toStdString();
    EXPECT_GT(distance(ink, c.colour), 40) << "still drawn in " << c.colour.name().toStdString();
}

const QColor kTeal(0x00, 0x80, 0x80);
const QColor kMaroon(0x80, 0x00, 0x00);

INSTANTIATE_TEST_SUITE_P(
    Windows, ColouredCaptions,
    ::testing::Values(
        ColouredCaption{"MainLinkTest",
                        [] {
                            // Declared static so the folder outlives every main window this
                            // factory makes.
                            static QTemporaryDir folder;
                            return std::make_unique<TfmMain>(folder.path() + QLatin1Char('/'),
                                                             velna::ProtocolSettings{});
                        },
                        "btLinkTest", kTeal},
        ColouredCaption{"AboutLabel", [] { return std::make_unique<TfmAbout>(); }, "Label1",
                        QColor(Qt::blue)},
        ColouredCaption{"PasswordLabel", [] { return std::make_unique<TfmPassword>(); }, "Label2",
                        kMaroon},
        ColouredCaption{"UpdateMessage", [] { return std::make_unique<TfmUpdateMsg>(); }, "Label1",
                        kMaroon}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
