// The entry of every test binary that needs widgets: one application object for the whole
// binary (offscreen, as the test registration sets it), made before the first test and gone
// before the statics are torn down. The program's own tests get the guarded application the
// program runs, so that an exception in a handler reaches the error box; the grid control's
// tests, which know nothing of the platform layer, get a plain one.
#ifdef VELNA_GUARDED_TEST_APP
#include "platform/guarded.h"
using TestApplication = velna::platform::GuardedApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    TestApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
