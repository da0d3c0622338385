#pragma once

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QtTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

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

// What the user does while a modal window is up, as a RecordingDialogs::onModal handler: the
// window is shown and active while `act` runs; if `act` left it open, its close box ends it.
// Returns the window's result, as its modal run would.
inline int WhileUp(QDialog& window, const std::function<void()>& act) {
    window.setResult(QDialog::Rejected);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    act();
    if (window.isVisible())
        window.close();
    return window.result();
}

// Another top-level window, shown and active, with the focus in a field of its own: where the
// user goes when leaving the window under test for another one.
inline std::unique_ptr<QWidget> AnotherWindowWithTheFocus() {
    auto other = std::make_unique<QWidget>();
    auto* elsewhere = new QLineEdit(other.get());
    other->show();
    other->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(other.get()));
    elsewhere->setFocus(Qt::OtherFocusReason);
    return other;
}

// What a real modal box does to the focus while it is up, for a RecordingDialogs::setOnRecord
// hook: it takes the focus into a window of its own and, once closed, gives the activation
// back to `window`, at once or, as a window system may, only after the box's caller has gone on.
inline void BoxTakesTheFocusFrom(QWidget& window, bool activationComesBackAtOnce = true) {
    QDialog box;
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    box.show();
    box.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    ok->setFocus(Qt::OtherFocusReason);
    box.hide();
    window.activateWindow();
    if (activationComesBackAtOnce) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
}
