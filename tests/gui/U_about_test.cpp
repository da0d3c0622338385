#include "app/program/U_about.h"
#include "gui_app.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QRawFont>
#include <gtest/gtest.h>

TEST(AboutBox, showsTheVersionLineWithTwoBlanksBeforeBuild) {
    guiApp();
    TfmAbout window;
    EXPECT_EQ(window.windowTitle(), "About");
    EXPECT_EQ(window.versionLine(), "Version 4.2  build 20201130");
    EXPECT_EQ(textOf(window, "Label1"), "Orvek PLC ");
    EXPECT_EQ(textOf(window, "Label2"), "Ethernet Module ");
    EXPECT_EQ(textOf(window, "Label3"), " Configuration Utility");
    EXPECT_EQ(textOf(window, "BitBtn1"), QString::fromUtf8("确定"));
}

// The button's caption is Chinese; without a font that has its glyphs the user sees empty
// boxes. Some installed family must have every character of it, and the button's own font
// (with the fallbacks it draws with) must reach them.
TEST(AboutBox, someInstalledFontHasEveryGlyphOfTheButtonsCaption) {
    guiApp();
    TfmAbout window;
    const auto* button = child<QAbstractButton>(window, "BitBtn1");
    ASSERT_NE(button, nullptr);
    const QString caption = button->text();
    ASSERT_FALSE(caption.isEmpty());
    const QFontMetrics drawn(button->font());
    for (const char32_t character : caption.toUcs4()) {
        QString having;
        for (const QString& family : QFontDatabase::families()) {
            if (QRawFont::fromFont(QFont(family)).supportsCharacter(character)) {
                having = family;
                break;
            }
        }
        EXPECT_FALSE(having.isEmpty())
            << "no installed font has U+" << std::hex << static_cast<unsigned>(character);
        EXPECT_TRUE(drawn.inFontUcs4(character))
            << "the button's font cannot draw U+" << std::hex << static_cast<unsigned>(character);
    }
}
