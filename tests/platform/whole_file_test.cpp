// Replacing a small file as an operator who may write the file but not its folder (an
// installed program's folder): the tests run as root, so each case reaches the files as the
// user "nobody".
#include "file_size_limit.h"
#include "platform/whole_file.h"
#include "unprivileged_user.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using velna::platform::ReplaceFileContent;

namespace {

constexpr char kOld[] = "02:00:00:00:01:FF\n";

struct Case {
    const char* name;
    bool folderWritable;
    bool fileWritable; // by the operator
    bool present;
    long sizeLimit; // bytes a write may reach, or -1
    const char* bytes;
    bool written;
    bool inPlace; // the file keeps its inode
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ReplaceContent : public testing::TestWithParam<Case> {};

ino_t Inode(const QString& path) {
    struct stat status {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

TEST_P(ReplaceContent, theFileHoldsTheNewBytesOrItsOldOnesWhole) {
    const Case& c = GetParam();
    uid_t uid = 0;
    gid_t gid = 0;
    {
        const UnprivilegedUser probe; // taken on and given back at once
        if (!probe.active() || !UnprivilegedUser::Lookup(uid, gid)) {
            GTEST_SKIP() << "no unprivileged user can be had: " << probe.reason();
        }
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/mac.ini");
    const QByteArray dirName = QFile::encodeName(dir.path());
    const QByteArray folderName = QFile::encodeName(folder);
    const QByteArray fileName = QFile::encodeName(path);
    ASSERT_EQ(chmod(dirName.constData(), 0755), 0);
    if (c.present) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kOld);
        file.close();
        ASSERT_EQ(chmod(fileName.constData(), 0644), 0);
        if (c.fileWritable) {
            ASSERT_EQ(chown(fileName.constData(), uid, gid), 0);
        }
    }
    if (c.folderWritable) {
        ASSERT_EQ(chown(folderName.constData(), uid, gid), 0);
    }
    ASSERT_EQ(chmod(folderName.constData(), 0755), 0);
    const ino_t before = Inode(path);

    bool written = false;
    {
        const UnprivilegedUser operatorUser;
        ASSERT_TRUE(operatorUser.active()) << operatorUser.reason();
        if (c.sizeLimit >= 0) {
            const FileSizeLimit limit(static_cast<rlim_t>(c.sizeLimit));
            ASSERT_TRUE(limit.active());
            written = ReplaceFileContent(path, c.bytes);
        } else {
            written = ReplaceFileContent(path, c.bytes);
        }
    }
    EXPECT_EQ(written, c.written);
    const QByteArray expected = c.written ? c.bytes : c.present ? kOld : "<none>";
    EXPECT_EQ(Read(path), expected);
    if (c.written) {
        EXPECT_EQ(Inode(path) == before, c.inPlace);
    }
    // Nothing is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              c.present || c.written ? QStringList{"mac.ini"} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    AsAnOperator, ReplaceContent,
    testing::Values(
        // The operator's folder: a temporary file beside it, renamed over it.
        Case{"ownFolder", true, true, true, -1, "2:0:0:0:2:0\n", true, false},
        // An installed program's folder with the file the operator's: in place, shorter or
        // longer than before.
        Case{"fileOnlyShorter", false, true, true, -1, "2:0:0:0:2:0\n", true, true},
        Case{"fileOnlyLonger", false, true, true, -1, "02:00:00:00:01:FF:\n\n", true, true},
        // Neither is the operator's, or there is no file to write.
        Case{"neither", false, false, true, -1, "2:0:0:0:2:0\n", false, false},
        Case{"noFile", false, false, false, -1, "2:0:0:0:2:0\n", false, false},
        // A write that stops part-way (a full medium, a quota) puts the old bytes back.
        Case{"cutShort", false, true, true, 4, "2:0:0:0:2:0\n", false, false},
        Case{"cutShortLonger", false, true, true, 20, "2:0:0:0:2:0:0:0:0:0:1\n", false, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
