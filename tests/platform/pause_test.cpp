#include "platform/pause.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 1000));
    EXPECT_EQ(ran, (std::vector<const char*>{"queued", "timer"}));
}

TEST(ProgramFolder, isTheFolderOfArgvZeroWithItsSeparatorOrEmptyForABareName) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/velnatool", "/usr/bin/"},
        {"./velnatool", "./"},
        {"build/release/app/velnatool", "build/release/app/"},
        {"/velnatool", "/"},
        {"velnatool", ""},
        {"", ""},
    };
    for (const auto& [argv0, folder] : cases) {
        EXPECT_EQ(ProgramFolder(QString::fromLatin1(argv0)), QString::fromLatin1(folder)) << argv0;
    }
}

} // namespace
