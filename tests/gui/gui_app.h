#pragma once

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

// The one QApplication of a window test binary (offscreen, as the test registration sets it),
// made before the first test and gone before the statics are torn down.
class GuiAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[9] = "gui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const guiAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiAppEnvironment);

inline QApplication& guiApp() {
    return *static_cast<QApplication*>(QApplication::instance());
}

#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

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
