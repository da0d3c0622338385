// Precompiled once per tree for the test binaries without Qt: GoogleTest and the standard
// headers it brings along.
#pragma once

#include <gtest/gtest.h>
