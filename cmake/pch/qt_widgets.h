// Precompiled once per tree for the Qt layers (platform, datagrid, app): the Qt Widgets
// headers nearly every one of their units parses through its form or dialog headers. A unit
// still includes what it uses; the tree built without precompiled headers checks that.
#pragma once

#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtWidgets/QtWidgets>
