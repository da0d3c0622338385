/*
 * Tests QtModalWindows, which keeps dialogs under window numbers and runs, closes and shows them
 * through the platform dialogs layer. SetUp installs a RecordingDialogs, so each modal run goes to
 * the handler given to onModal instead of blocking, and registers the dialog as kWindow. TearDown
 * removes the recorder and deletes the dialog. The dialog is held in a QPointer, so a test that
 * deletes it leaves the pointer null and the second delete in TearDown acts on nullptr.
 */
#include "app/host/qt_host.h"
#include "gui_app.h"
#include "platform/dialogs.h"
#include "recording_dialogs.h"

#include <QDialog>
#include <gtest/gtest.h>

using velna::ModalResult;
using velna::app::QtModalWindows;
using velna::platform::RecordingDialogs;

namespace {

// The one number a dialog is registered under; kWindow + 1 is never registered.
constexpr int kWindow = 7;

class ModalWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        velna::platform::setDialogs(&boxes);
        dialog->setObjectName("fmTest");
        windows.setWindow(kWindow, dialog);
    }
    void TearDown() override {
        velna::platform::setDialogs(nullptr);
        // Deleting through data() is harmless after a test has already destroyed the dialog, since
        // the QPointer is then null.
        delete dialog.data();
    }

    RecordingDialogs boxes;
    QPointer<QDialog> dialog = new QDialog;
    QtModalWindows windows;
};

// A machine closes its window with a result while the window is up; its modal run returns
// that result, whatever code the window carries it in.
TEST_F(ModalWindowsTest, aResultGivenToCloseModalComesBackFromTheRun) {
    // Each round registers a fresh handler before its run, so all five results go through the same
    // dialog one after another.
    for (const ModalResult result : {ModalResult::None, ModalResult::Ok, ModalResult::Cancel,
                                     ModalResult::Yes, ModalResult::No}) {
        SCOPED_TRACE(static_cast<int>(result));
        boxes.onModal("fmTest", [&](QDialog& up) {
            up.show();
            // closeModal on a shown window must both hide it and leave the result in it, since the
            // handler returns up.result() to the run.
            windows.closeModal(kWindow, result);
            EXPECT_FALSE(up.isVisible());
            return up.result();
        });
        EXPECT_EQ(windows.runModal(kWindow), result);
    }
    // One recorded run for each of the five results.
    EXPECT_EQ(boxes.modalRuns().size(), 5);
}

TEST_F(ModalWindowsTest, theWindowsOwnButtonsAndCloseBoxReadAsOkAndNone) {
    // Accepting the dialog reads as Ok; a run that ends without any button reads as None.
    boxes.onModal("fmTest", [](QDialog& up) { return WhileUp(up, [&] { up.accept(); }); });
    EXPECT_EQ(windows.runModal(kWindow), ModalResult::Ok);
    boxes.onModal("fmTest", [](QDialog& up) { return WhileUp(up, [] {}); });
    EXPECT_EQ(windows.runModal(kWindow), ModalResult::None);
}

TEST_F(ModalWindowsTest, closingAWindowThatIsNotUpDoesNothing) {
    windows.closeModal(kWindow, ModalResult::Ok);
    windows.closeModeless(kWindow);
    EXPECT_FALSE(dialog->isVisible());
    windows.showModeless(kWindow);
    EXPECT_TRUE(dialog->isVisible());
    windows.closeModeless(kWindow);
    EXPECT_FALSE(dialog->isVisible());
}

// A window the machine never got, or one destroyed since, runs as closed at once.
TEST_F(ModalWindowsTest, aMissingOrDestroyedWindowRunsAsNone) {
    // kWindow + 1 was never set, so the run returns None without reaching the recorder.
    EXPECT_EQ(windows.runModal(kWindow + 1), ModalResult::None);
    delete dialog.data();
    EXPECT_EQ(windows.runModal(kWindow), ModalResult::None);
    windows.showModeless(kWindow);
    windows.closeModal(kWindow);
    // Neither run, nor showModeless or closeModal on the deleted window, reached a modal handler.
    EXPECT_TRUE(boxes.modalRuns().isEmpty());
}

} // namespace
