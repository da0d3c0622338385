/*
 * Checks that the module-type window fills its combo box with four types in a fixed order, selects
 * the first and stays hidden.
 */
#include "app/scan/u_type.h"
#include "gui_app.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <gtest/gtest.h>

TEST(ModuleTypeSelection, offersTheFourTypesWithTheFirstChosen) {
    guiApp();
    TfmSelectType window;
    EXPECT_EQ(window.windowTitle(), "Module Type Selection");
    EXPECT_EQ(textOf(window, "Label1"), "Module Type:");
    const QStringList expected{"TRNQ", "TRN", "TVy7N", "TVy7NQ"};
    QStringList items;
    for (int i = 0; i < child<QComboBox>(window, "cbType")->count(); ++i)
        items << child<QComboBox>(window, "cbType")->itemText(i);
    EXPECT_EQ(items, expected);
    EXPECT_EQ(child<QComboBox>(window, "cbType")->currentIndex(), 0);
    // Construction alone must not show the window.
    EXPECT_FALSE(window.isVisible());
}
