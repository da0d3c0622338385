/*
 * Checks the model-code helpers over every code range: the table index, the new-generation flag
 * and the group-mode flag, and the version text that joins a model name to the code read in
 * tenths, so 57 gives 5.7 and 100 gives 10.0.
 */
#include "core/records/model_code.h"

#include <gtest/gtest.h>

namespace velna {
namespace {

TEST(ModelCode, rangesClassifyEveryBoundary) {
    struct Case {
        int code;
        int index;
        bool newGeneration;
        bool groupMode;
    };
    // Each range is tested at its first and last code. 50 to 56 and 57 to 69 share index 2 but
    // differ in group mode. 110 and 255 give index -1 while still reporting group mode.
    const Case cases[] = {
        {0, 0, false, false}, {19, 0, false, false}, {20, 1, false, false},  {39, 1, false, false},
        {40, 6, true, true},  {49, 6, true, true},   {50, 2, false, false},  {56, 2, false, false},
        {57, 2, false, true}, {69, 2, false, true},  {70, 3, true, true},    {79, 3, true, true},
        {80, 4, true, true},  {89, 4, true, true},   {90, 5, true, true},    {99, 5, true, true},
        {100, 7, true, true}, {109, 7, true, true},  {110, -1, false, true}, {255, -1, false, true},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<ModelCode>(c.code);
        // One loop covers every row, so each failure is tagged with its code.
        EXPECT_EQ(c.index, GetModelIndex(code)) << c.code;
        EXPECT_EQ(c.newGeneration, IsNewGenerationModel(code)) << c.code;
        EXPECT_EQ(c.groupMode, SupportsGroupMode(code)) << c.code;
    }
}

TEST(ModelCode, versionTextNamesModelAndTenths) {
    EXPECT_EQ("TRN 5.7", FormatModelVersion(57));
    EXPECT_EQ("TRNW 10.0", FormatModelVersion(100));
    EXPECT_EQ("LKRGN 0.0", FormatModelVersion(0));
    EXPECT_EQ("TV7NQ 9.9", FormatModelVersion(99));
    EXPECT_EQ("TRNQW 4.5", FormatModelVersion(45));
    // A code past the last range yields an empty string instead of a name.
    EXPECT_EQ("", FormatModelVersion(110));
}

} // namespace
} // namespace velna
