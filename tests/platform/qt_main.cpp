// The entry of the platform's Qt tests: one application object for the whole binary, the
// guarded kind the program uses, so that an exception in a handler reaches the error box.
#include "platform/guarded.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    velna::platform::GuardedApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
