// Precompiled once per tree for the test binaries that link Qt: GoogleTest and the Qt Widgets
// headers. QtTest stays out: what it declares depends on which Qt modules a binary links.
#pragma once

#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtWidgets/QtWidgets>
#include <gtest/gtest.h>
