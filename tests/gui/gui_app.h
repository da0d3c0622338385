#pragma once

#include <QApplication>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

// The binary's one application object (tests/support/qt_test_main.cpp).
inline QApplication& guiApp() {
    return *static_cast<QApplication*>(QApplication::instance());
}

// A widget of a window by its component name; the test fails when the window has none.
template <typename W = QWidget> W* child(const QObject& window, const char* name) {
    W* found = window.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no component " << name;
    return found;
}

// The text (or title) a component shows.
inline QString textOf(const QObject& window, const char* name) {
    const QObject* found = child<QObject>(window, name);
    if (found == nullptr)
        return {};
    const QVariant text = found->property("text");
    return text.isValid() ? text.toString() : found->property("title").toString();
}
