/*
 * Tests the dialog layer in two ways. With a RecordingDialogs installed through setDialogs, each
 * call is logged as kind, title and text, and questions and file dialogs are answered from a
 * script. With QtDialogs, real message boxes open, and a timer finds each one as the active modal
 * widget, reads it and presses a button. guarded and the application's event handling are checked
 * to turn escaping exceptions into error entries. The title given to setApplicationTitle is the
 * one plain and error boxes show, so each test that sets it clears it again.
 */
#include "platform/application_title.h"
#include "platform/dialogs.h"
#include "platform/guarded.h"
#include "platform/platform_error.h"
#include "platform/qt_dialogs.h"
#include "recording_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace velna::platform;
using Kind = RecordingDialogs::Kind;

namespace {

class Recorded : public testing::Test {
protected:
    // The title is set before the recorder is installed, so entries that use it see "Velnatool".
    void SetUp() override {
        setApplicationTitle(QStringLiteral("Velnatool"));
        setDialogs(&recorder_);
    }
    void TearDown() override {
        // Uninstalling before the fixture's recorder is destroyed leaves no pointer to it behind.
        setDialogs(nullptr);
        setApplicationTitle(QString());
    }
    RecordingDialogs recorder_;
};

TEST_F(Recorded, eachKindIsRecordedInOrderWithTheTitleItsBoxWouldShow) {
    Dialogs& boxes = dialogs();
    boxes.warning(QStringLiteral("Connect Failed !!"));
    boxes.information(QStringLiteral("Password Set OK !"));
    boxes.plain(QStringLiteral("Valid Range: 1~254"));
    boxes.box(QStringLiteral("Invalid port number !!"));
    boxes.titled(QStringLiteral("Tkv Set MAC"), QStringLiteral("Set MAC OK"));
    boxes.question(QStringLiteral("Warn"),
                   QStringLiteral("Configuration has been modified, quit anyway ?"));
    boxes.error(QStringLiteral("Error opening serial port"));
    boxes.beep();
    boxes.openFileName(QStringLiteral("Configuration (*.nfg)"), QStringLiteral("/home/tech"),
                       QStringLiteral("Import Configuration"), QStringLiteral("nfg"));
    boxes.saveFileName(QStringLiteral("Configuration (*.nfg)"), QString(), QString(), QString());
    // Plain and Error take the application title and Box has none. The file dialogs record the
    // start folder as title and the filter as text; their captions and default suffixes are not
    // recorded.
    const QList<RecordingDialogs::Entry> expected = {
        {Kind::Warning, "Warning", "Connect Failed !!"},
        {Kind::Information, "Information", "Password Set OK !"},
        {Kind::Plain, "Velnatool", "Valid Range: 1~254"},
        {Kind::Box, "", "Invalid port number !!"},
        {Kind::Titled, "Tkv Set MAC", "Set MAC OK"},
        {Kind::Question, "Warn", "Configuration has been modified, quit anyway ?"},
        {Kind::Error, "Velnatool", "Error opening serial port"},
        {Kind::Beep, "", ""},
        {Kind::OpenFile, "/home/tech", "Configuration (*.nfg)"},
        {Kind::SaveFile, "", "Configuration (*.nfg)"},
    };
    EXPECT_EQ(recorder_.entries(), expected);
}

TEST_F(Recorded, questionsAndFileDialogsAreAnsweredFromTheScript) {
    // Scripted answers are used once each, in order; after them the default answer applies.
    recorder_.answerQuestions({false, true});
    recorder_.setDefaultAnswer(false);
    recorder_.answerFileNames({QStringLiteral("/tmp/a.nfg")});
    EXPECT_FALSE(dialogs().question("Warn", "quit anyway ?"));
    EXPECT_TRUE(dialogs().question("Warn", "quit anyway ?"));
    EXPECT_FALSE(dialogs().question("Warn", "quit anyway ?"));
    EXPECT_EQ(dialogs().openFileName("*.nfg", "", "", "nfg"), QStringLiteral("/tmp/a.nfg"));
    // The only scripted file name went to the open dialog, so the save dialog gets an empty name.
    EXPECT_EQ(dialogs().saveFileName("*.nfg", "", "", "nfg"), QString());
}

TEST_F(Recorded, guardedShowsThePlatformErrorAndEndsTheBodyThere) {
    bool after = false;
    // guarded returns false when the body throws and shows the message as an error with the
    // application title.
    EXPECT_FALSE(guarded([&] {
        throw PlatformError("'12x' is not a valid integer value");
        after = true;
    }));
    EXPECT_FALSE(after);
    // A standard runtime_error is shown the same way as a PlatformError.
    EXPECT_FALSE(guarded([] { throw std::runtime_error("Cannot open file /x.nfg"); }));
    // A body that does not throw returns true and adds no entry.
    EXPECT_TRUE(guarded([] {}));
    EXPECT_EQ(recorder_.entries(),
              (QList<RecordingDialogs::Entry>{
                  {Kind::Error, "Velnatool", "'12x' is not a valid integer value"},
                  {Kind::Error, "Velnatool", "Cannot open file /x.nfg"}}));
}

// An object whose handler lets an exception out, as a careless slot would.
class Throwing : public QObject {
public:
    // Only the user event type throws; every other event goes on to the base class.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw PlatformError("Host not found: nowhere");
        }
        return QObject::event(event);
    }
};

TEST_F(Recorded, anExceptionThatLeavesAHandlerStopsAtTheApplicationAndTheLoopGoesOn) {
    Throwing object;
    // Posted rather than sent, so the throw happens inside the event loop's delivery.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    bool later = false;
    // A timer queued after the throw must still fire, which shows that the loop went on.
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later && !recorder_.entries().isEmpty(); }, 1000));
    EXPECT_EQ(recorder_.entries(), (QList<RecordingDialogs::Entry>{
                                       {Kind::Error, "Velnatool", "Host not found: nowhere"}}));
}

// The real boxes: each is modal, carries its title and text, and returns the button pressed.
TEST(QtBoxes, showTheirTitleAndTextAndReturnTheButtonPressed) {
    setApplicationTitle(QStringLiteral("Velnatool"));
    QtDialogs boxes;
    struct Case {
        std::function<bool()> show;
        QString title;
        QString text;
        QMessageBox::StandardButton press;
        bool result;
    };
    // Each case shows one box, reads it back and presses a button; question gives true for Ok and
    // false for Cancel, and the other kinds return true here.
    const Case cases[] = {
        {[&] {
             boxes.warning("Write fail !!");
             return true;
         },
         "Warning", "Write fail !!", QMessageBox::Ok, true},
        {[&] {
             boxes.plain("Image file too big!!");
             return true;
         },
         "Velnatool", "Image file too big!!", QMessageBox::Ok, true},
        {[&] {
             boxes.titled("HWID", "Set HWID OK");
             return true;
         },
         "HWID", "Set HWID OK", QMessageBox::Ok, true},
        {[&] {
             boxes.error("Error opening serial port");
             return true;
         },
         "Velnatool", "Error opening serial port", QMessageBox::Ok, true},
        {[&] { return boxes.question("Warn", "quit anyway ?"); }, "Warn", "quit anyway ?",
         QMessageBox::Ok, true},
        {[&] { return boxes.question("Warn", "quit anyway ?"); }, "Warn", "quit anyway ?",
         QMessageBox::Cancel, false},
    };
    for (const Case& c : cases) {
        QString title;
        QString text;
        // The timer fires while the box's modal loop runs, so the box is then the active modal
        // widget.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            box->button(c.press)->click();
        });
        // show blocks until the timer's click closes the box.
        EXPECT_EQ(c.show(), c.result) << c.text.toStdString();
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(text, c.text);
    }
    setApplicationTitle(QString());
}

// Enter on a question whose OK drops work keeps the work.
TEST(QtBoxes, aQuestionThatDropsWorkDefaultsToCancel) {
    QtDialogs boxes;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool cancelIsDefault = false;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        // Cancel as the default button means that Return lands on it.
        cancelIsDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
        QTest::keyClick(box, Qt::Key_Return);
    });
    // Return presses Cancel, so the call returns false.
    EXPECT_FALSE(boxes.questionCancelDefault("Warn", "quit anyway ?"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_TRUE(cancelIsDefault);
}

} // namespace

namespace {

TEST(QtBoxes, aBoxWhoseWindowIsDestroyedWhileItIsUpReturnsCancel) {
    auto* window = new QWidget;
    window->show();
    // The window is made active so that the box opened next belongs to it.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Deleting the window while the question is up must end the box without any button being
    // pressed.
    QTimer::singleShot(50, [&] { delete window; });
    QtDialogs boxes;
    // A box ended that way answers as Cancel.
    EXPECT_FALSE(boxes.question(QStringLiteral("Warn"), QStringLiteral("quit anyway ?")));
}

} // namespace
