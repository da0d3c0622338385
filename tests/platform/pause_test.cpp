/*
 * Checks two platform helpers. Pause blocks the calling thread for the given milliseconds without
 * running queued calls or due timers; those run afterwards, in the order they were posted, once
 * the event loop turns. ProgramFolder gives the executable's folder as an absolute path with a
 * trailing separator, whatever the current folder is.
 */
#include "platform/pause.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using velna::platform::Pause;
using velna::platform::ProgramFolder;

namespace {

TEST(Pause, dispatchesNothingAndWhatWasPostedRunsAfterIt) {
    QObject context;
    std::vector<const char*> ran;
    QMetaObject::invokeMethod(
        &context, [&] { ran.push_back("queued"); }, Qt::QueuedConnection);
    QTimer::singleShot(10, &context, [&] { ran.push_back("timer"); });
    QElapsedTimer clock;
    clock.start();
    Pause(150);
    EXPECT_GE(clock.elapsed(), 150);
    // The timer was due after 10 ms, yet nothing ran during the pause; qWaitFor then spins the
    // event loop so both callbacks get their turn within a second.
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 1000));
    EXPECT_EQ(ran, (std::vector<const char*>{"queued", "timer"}));
}

// The executable's own folder, whatever the current folder: the test binary is found in it.
TEST(ProgramFolder, isTheExecutablesFolderWithItsSeparatorWhateverTheCurrentFolder) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QString folder = ProgramFolder();
    // The old current folder is restored before any check, so a failed expectation does not leave
    // later tests running from the temporary folder.
    QDir::setCurrent(before);
    EXPECT_TRUE(folder.startsWith(QLatin1Char('/'))) << folder.toStdString();
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/'))) << folder.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("platform_pause")))
        << folder.toStdString();
}

} // namespace
