/*
 * Checks LoadConfigFile and SaveConfigFile against real files in a fresh temporary folder for each
 * test. Saving writes each line followed by CR LF with its bytes untouched, and loading splits a
 * file back into lines. Every failure comes out as a PlatformError whose text names the file. The
 * fixture's helpers write raw bytes with put, read them back with bytesOf, and turn a thrown
 * PlatformError into its message with errorOf, so each test compares plain values. Several tests
 * also list the folder afterwards to show that a save, whether it failed or not, leaves no extra
 * file behind.
 */
#include "app/config_file/config_file_io.h"
#include "pipe_watchdog.h"
#include "platform/platform_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class ConfigFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Joins a Latin-1 file name to the temporary folder; the file need not exist.
    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    static QByteArray bytesOf(const QString& name) {
        QFile file(name);
        // A file that cannot be opened reads as the marker "<missing>". No expected content equals
        // it, so the comparison fails instead of matching an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void put(const QString& name, const QByteArray& bytes) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Returns the message of a PlatformError thrown by action, or "no error" when action returns
    // normally; any other exception passes on to the test.
    static std::string errorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const velna::platform::PlatformError& error) {
            return error.what();
        }
        return "no error";
    }
    // Each fixture instance gets its own folder, which is removed with its contents when the
    // fixture is destroyed, so tests never see each other's files.
    QTemporaryDir folder;
};

TEST_F(ConfigFileOnDisk, savedLinesEndWithCrLfAndKeepTheirBytes) {
    const QString name = path("plant.nfg");
    // The second line holds the byte E9 on its own, which is not valid UTF-8, to show that saving
    // does not re-encode text.
    SaveConfigFile(name, {"GIP_CNT=0", "COMMENT=caf\xE9"});
    EXPECT_EQ(bytesOf(name), QByteArray("GIP_CNT=0\r\nCOMMENT=caf\xE9\r\n"));
    EXPECT_EQ(LoadConfigFile(name), (velna::ConfigLines{"GIP_CNT=0", "COMMENT=caf\xE9"}));
    // Only the target remains: the save leaves no temporary or backup file in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"plant.nfg"});
}

TEST_F(ConfigFileOnDisk, oddFilesReadAsLines) {
    const QString name = path("odd.nfg");
    // Fifteen bytes: a lone CR, a lone LF, then a NUL followed by D=4. The explicit length keeps
    // the NUL and what follows it in the file.
    put(name, QByteArray("A=1\rB=2\nC=3\0D=4", 15));
    // A lone CR and a lone LF each end a line, and reading stops at the NUL, so D=4 is not
    // returned.
    EXPECT_EQ(LoadConfigFile(name), (velna::ConfigLines{"A=1", "B=2", "C=3"}));
}

TEST_F(ConfigFileOnDisk, aFileThatCannotBeReadFailsWithItsName) {
    EXPECT_EQ(errorOf([&] { LoadConfigFile(path("missing.nfg")); }),
              "Cannot open file " + path("missing.nfg").toStdString());
    // A directory exists but cannot be read as a file, and it fails with the same message as a
    // missing file.
    EXPECT_EQ(errorOf([&] { LoadConfigFile(folder.path()); }),
              "Cannot open file " + folder.path().toStdString());
}

// Configuration files hold a few kilobytes: a file beyond the limit is refused with its name,
// and so is a device that never ends, of which only what the limit allows is read.
TEST_F(ConfigFileOnDisk, aFileBeyondTheSizeLimitIsRefusedWithItsName) {
    const QByteArray head = "GIP_CNT=0\r\nCOMMENT=";
    const QString atLimit = path("limit.nfg");
    // Exactly ConfigFileSizeLimit bytes: the 19-byte head plus limit - 19 filler characters.
    put(atLimit, head + QByteArray(ConfigFileSizeLimit - head.size(), 'c'));
    const velna::ConfigLines lines = LoadConfigFile(atLimit);
    ASSERT_EQ(lines.size(), 2);
    // The second line is COMMENT= (8 bytes) plus limit - 19 fillers, which makes limit - 11 bytes;
    // the first line and its CR LF took the other 11.
    EXPECT_EQ(lines[1].size(), std::size_t(ConfigFileSizeLimit - 11));

    const QString beyond = path("beyond.nfg");
    // One more filler makes the file limit + 1 bytes, the smallest size that is refused.
    put(beyond, head + QByteArray(ConfigFileSizeLimit - head.size() + 1, 'c'));
    EXPECT_EQ(errorOf([&] { LoadConfigFile(beyond); }),
              "Cannot open file " + beyond.toStdString() + ": too large for a configuration file");
}

// Only a regular file is read: a pipe, a device or a socket is refused at once with its name,
// never waited on nor read from.
TEST_F(ConfigFileOnDisk, anythingButARegularFileIsRefusedAtOnce) {
    const QString socketName = path("socket.nfg");
    // A listening UNIX socket bound inside the folder gives a path that exists but is not a
    // regular file.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketName);
    // sun_path must also hold the terminating NUL that the zeroed address supplies, hence the
    // strict comparison.
    ASSERT_LT(static_cast<std::size_t>(encoded.size()), sizeof(address.sun_path));
    std::copy(encoded.begin(), encoded.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const QString pipe = path("pipe.nfg");
    // The watchdog creates a pipe at this path; finish() returning true is reported as the read
    // having waited on the pipe.
    PipeWatchdog watchdog(pipe);
    // Covers a FIFO, two character devices (one of which never reaches end of file) and the
    // socket; each must fail with the plain open message alone.
    for (const QString& name :
         {pipe, QStringLiteral("/dev/null"), QStringLiteral("/dev/zero"), socketName})
        EXPECT_EQ(errorOf([&] { LoadConfigFile(name); }), "Cannot open file " + name.toStdString());
    EXPECT_FALSE(watchdog.finish()) << "the read waited on the pipe";
    ::close(listener);
}

// What is saved opens again: lines beyond the read limit are refused before anything is
// written.
TEST_F(ConfigFileOnDisk, linesBeyondTheReadLimitAreNotSaved) {
    const QString name = path("big.nfg");
    const velna::ConfigLines lines{"GIP_CNT=0",
                                   "COMMENT=" + std::string(ConfigFileSizeLimit - 20, 'c')};
    EXPECT_EQ(errorOf([&] { SaveConfigFile(name, lines); }),
              "Cannot create file " + name.toStdString() + ": too large for a configuration file");
    EXPECT_FALSE(QFile::exists(name));
    // Hidden entries are listed too, so a dot-named temporary file would also be caught.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // One byte less fits, CR LF included, and opens again.
    const velna::ConfigLines fits{"GIP_CNT=0",
                                  "COMMENT=" + std::string(ConfigFileSizeLimit - 21, 'c')};
    SaveConfigFile(name, fits);
    // 11 + 8 + (limit - 21) + 2 adds up to exactly the limit.
    EXPECT_EQ(bytesOf(name).size(), ConfigFileSizeLimit);
    EXPECT_EQ(LoadConfigFile(name), fits);
}

// A failed save leaves the old file whole and no temporary file behind.
TEST_F(ConfigFileOnDisk, aFailedSaveLeavesNothingHalfWritten) {
    const QString target = path("sub");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    // A directory already sits at the target path, so the save cannot replace it, and the
    // directory must survive.
    EXPECT_EQ(errorOf([&] { SaveConfigFile(target, {"GIP_CNT=0"}); }),
              "Cannot create file " + target.toStdString());
    EXPECT_TRUE(QFileInfo(target).isDir());

    const QString locked = path("locked");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("locked")));
    const QString old = locked + QStringLiteral("/old.nfg");
    put(old, "GIP_CNT=1\r\n");
    // Read and search only: the folder's files can be read, but no file can be created in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) { // root writes into any folder
        EXPECT_EQ(errorOf([&] { SaveConfigFile(old, {"GIP_CNT=2"}); }),
                  "Cannot create file " + old.toStdString());
        EXPECT_EQ(bytesOf(old), "GIP_CNT=1\r\n");
        // Besides keeping the old content, the locked folder holds no leftover temporary file.
        EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{"old.nfg"});
    }
    // Write permission is given back so the temporary folder and its contents can be removed at
    // the end.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(errorOf([&] { SaveConfigFile(path("none/x.nfg"), {"GIP_CNT=0"}); }),
              "Cannot create file " + path("none/x.nfg").toStdString());
    // An empty name yields the message with nothing after it.
    EXPECT_EQ(errorOf([&] { SaveConfigFile(QString(), {"GIP_CNT=0"}); }), "Cannot create file ");
}

TEST_F(ConfigFileOnDisk, aFileWithSmtpCredentialsIsReadableByItsOwnerOnly) {
    const QString plain = path("plain.nfg");
    const QString secret = path("secret.nfg");
    put(secret, "old\r\n");
    // The old file starts out readable by group and others, so the test shows those bits are
    // removed rather than simply never set.
    QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadOther | QFileDevice::ReadGroup);
    SaveConfigFile(plain, {"GIP_CNT=0"});
    // Only this save has an SMTP_LOGIN_PASSWORD line; the plain file is checked only for owner
    // read.
    SaveConfigFile(secret, {"GIP_CNT=0", "SMTP_LOGIN_PASSWORD=pw"});
    const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                        QFileDevice::WriteOther;
    // No read or write bit for group or others is left after the save.
    EXPECT_EQ(QFileInfo(secret).permissions() & others, QFileDevice::Permissions{});
    EXPECT_TRUE(QFileInfo(secret).permissions() & QFileDevice::ReadOwner);
    EXPECT_EQ(bytesOf(secret), "GIP_CNT=0\r\nSMTP_LOGIN_PASSWORD=pw\r\n");
    EXPECT_TRUE(QFileInfo(plain).permissions() & QFileDevice::ReadOwner);
}

} // namespace
