/*
 * Checks Settings against INI files in a temporary folder. The cases cover defaults written into a
 * missing file, protocol values read as fixed-width hexadecimal that fall back to defaults when
 * malformed, and COM names mapped to device paths. They also cover text values round-tripping, the
 * file's place under XDG_CONFIG_HOME, and refusal of paths that are not regular files. The fixture
 * hands out a fresh numbered subfolder per written file, so each Settings instance reads a path of
 * its own.
 */
#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using velna::platform::Settings;
namespace key = velna::platform::key;

namespace {

// QSettings keeps a parsed file per path for the whole process, so each case of a table gets
// a folder of its own.
class SettingsFile : public testing::Test {
protected:
    // The path follows folder_, so it moves on after each writeFile or increment; later reads by
    // the same test see the latest file.
    QString path() const { return dir_.filePath(QStringLiteral("%1/Velnatool.conf").arg(folder_)); }
    void writeFile(const QByteArray& text) {
        // Moving to the next number before writing gives a path that no earlier Settings has read.
        ++folder_;
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray fileText() const {
        QFile file(path());
        // A missing or unreadable file yields empty text.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir_;
    int folder_ = 0;
};

TEST_F(SettingsFile, missingFileIsCreatedWithTheDefaults) {
    // folder_ is still 0 and nothing was written, so the file does not exist yet.
    Settings settings(path());
    EXPECT_EQ(settings.protocol().requestSignature, 0x4F56);
    EXPECT_EQ(settings.protocol().setMacGuard, (std::array<uint8_t, 4>{0x5A, 0xA5, 0xC3, 0x3C}));
    EXPECT_EQ(settings.protocol().passwordMask, (std::array<uint8_t, 4>{0x13, 0x57, 0x9B, 0xDF}));
    const QByteArray text = fileText();
    // The expected text lists the keys alphabetically, each value in upper-case hexadecimal with
    // no prefix.
    EXPECT_TRUE(text.contains("[protocol]\nImageAddend=1E87\nImageSumStart=5A3C\n"
                              "PasswordMask=13579BDF\nRequestSignature=4F56\n"
                              "SetMacGuard=5AA5C33C\n"))
        << text.constData();
    // The defaults map COMn to /dev/ttyS(n-1), from COM1 through COM6.
    EXPECT_TRUE(text.contains("[serial]\nCOM1=/dev/ttyS0\n")) << text.constData();
    EXPECT_TRUE(text.contains("COM6=/dev/ttyS5\n")) << text.constData();
}

TEST_F(SettingsFile, protocolValuesAreReadAsHexadecimalAndMalformedOnesFallBack) {
    struct Case {
        const char* signature;
        uint16_t expected;
    };
    // Exactly four hexadecimal digits are accepted, in either case, with an optional 0x and
    // surrounding spaces. So "4F5", "4F567", "4G56", an empty value, a leading plus or an inner
    // space all fall back to 0x4F56.
    const Case cases[] = {
        {"1234", 0x1234},  {"abcd", 0xABCD},  {"0x00FF", 0x00FF}, {" 4F57 ", 0x4F57},
        {"4F5", 0x4F56},   {"4F567", 0x4F56}, {"4G56", 0x4F56},   {"", 0x4F56},
        {"+1234", 0x4F56}, {"12 4", 0x4F56},
    };
    for (const Case& c : cases) {
        writeFile(QByteArray("[protocol]\nRequestSignature=") + c.signature + "\n");
        Settings settings(path());
        EXPECT_EQ(settings.protocol().requestSignature, c.expected) << c.signature;
    }
}

TEST_F(SettingsFile, fourByteValuesKeepTheirOrderAndFallBackWhole) {
    // SetMacGuard keeps the written byte order. PasswordMask has only seven digits, so the whole
    // default comes back, not a partial value; the absent RequestSignature keeps its default.
    writeFile("[protocol]\nSetMacGuard=0102030a\nPasswordMask=13579BD\n");
    Settings settings(path());
    EXPECT_EQ(settings.protocol().setMacGuard, (std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0x0A}));
    EXPECT_EQ(settings.protocol().passwordMask, (std::array<uint8_t, 4>{0x13, 0x57, 0x9B, 0xDF}));
    EXPECT_EQ(settings.protocol().requestSignature, 0x4F56);
}

TEST_F(SettingsFile, imageWordsAreFourHexDigitsEach) {
    // The 0x prefix and mixed case are accepted; "1E8" has three digits and falls back to 0x1E87.
    writeFile("[protocol]\nImageSumStart=0x12aB\nImageAddend=1E8\n");
    Settings settings(path());
    EXPECT_EQ(settings.protocol().imageSumStart, 0x12AB);
    EXPECT_EQ(settings.protocol().imageAddend, 0x1E87);
}

TEST_F(SettingsFile, comNamesMapToTheirDevicesAndPathsPassThrough) {
    // COM3's relative value and COM4's empty one are ignored in favour of their defaults. The
    // lookup ignores case, and a path or unknown name such as COM7 comes back unchanged.
    writeFile("[serial]\nCOM2=/dev/ttyUSB0\nCOM3=ttyUSB1\nCOM4=\n");
    Settings settings(path());
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},       {"COM2", "/dev/ttyUSB0"}, {"com2", "/dev/ttyUSB0"},
        {"COM3", "/dev/ttyS2"},       {"COM4", "/dev/ttyS3"},   {"COM6", "/dev/ttyS5"},
        {"/dev/pts/7", "/dev/pts/7"}, {"COM7", "COM7"},
    };
    for (const auto& [name, device] : cases) {
        EXPECT_EQ(settings.devicePathFor(QString::fromLatin1(name)), QString::fromLatin1(device))
            << name;
    }
}

TEST_F(SettingsFile, rememberedValuesRoundTripAsTextAcrossInstances) {
    {
        Settings settings(path());
        EXPECT_EQ(settings.readString(key::CfgFile, QStringLiteral("none")),
                  QStringLiteral("none"));
        // The comma and space must come back as one string, not a list.
        settings.writeString(key::CfgFile, QStringLiteral("/home/tech/a, b.nfg"));
        settings.writeString(key::link_port_orvek, QStringLiteral("500"));
    }
    Settings again(path());
    EXPECT_EQ(again.readString(key::CfgFile), QStringLiteral("/home/tech/a, b.nfg"));
    EXPECT_EQ(again.readString(key::link_port_orvek), QStringLiteral("500"));
    // The file stores the key under its own name with the value as plain text.
    EXPECT_TRUE(fileText().contains("link_port_orvek=500")) << fileText().constData();
}

TEST_F(SettingsFile, handWrittenValueWithACommaReadsAsOneText) {
    writeFile("[General]\nImageFile=/srv/img,v2.os\n");
    Settings settings(path());
    EXPECT_EQ(settings.readString(key::ImageFile), QStringLiteral("/srv/img,v2.os"));
}

TEST(SettingsLocation, fileFollowsXdgConfigHome) {
    QTemporaryDir dir;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1), 0);
    // The default constructor creates the file at that path.
    EXPECT_EQ(Settings::defaultFilePath(), dir.path() + QStringLiteral("/Orvek/Velnatool.conf"));
    Settings settings;
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/Orvek/Velnatool.conf")));
}

// A FIFO would block the first read until some writer came; a device or a folder is no INI
// file. None is opened, nothing is written to it, and the defaults hold.
TEST_F(SettingsFile, aPathThatIsNotARegularFileIsLeftAloneAndTheDefaultsHold) {
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        bool (*stillThere)(const struct stat&);
    };
    const Case cases[] = {
        {"FIFO", [](const QString& p) { return mkfifo(QFile::encodeName(p), 0600) == 0; },
         [](const struct stat& s) { return S_ISFIFO(s.st_mode); }},
        {"folder", [](const QString& p) { return QDir().mkpath(p); },
         [](const struct stat& s) { return S_ISDIR(s.st_mode); }},
        {"link to a device",
         [](const QString& p) { return QFile::link(QStringLiteral("/dev/null"), p); },
         [](const struct stat& s) { return S_ISCHR(s.st_mode); }},
    };
    for (const Case& c : cases) {
        ++folder_;
        QDir().mkpath(QFileInfo(path()).absolutePath());
        // Each case puts a FIFO, a folder or a link to /dev/null where the settings file would be.
        ASSERT_TRUE(c.make(path())) << c.name;
        Settings settings(path());
        EXPECT_EQ(settings.problem(),
                  QStringLiteral("The settings file %1 is not a regular file; it was not read and "
                                 "the default settings are used.")
                      .arg(path()))
            << c.name;
        EXPECT_EQ(settings.protocol().requestSignature, 0x4F56) << c.name;
        // The defaults hold: COM2 maps to /dev/ttyS1.
        EXPECT_EQ(settings.devicePathFor(QStringLiteral("COM2")), QStringLiteral("/dev/ttyS1"))
            << c.name;
        // The write is not kept; reading the key back gives the supplied fallback.
        settings.writeString(key::CfgFile, QStringLiteral("/tmp/a.cfg"));
        EXPECT_EQ(settings.readString(key::CfgFile, QStringLiteral("none")), QStringLiteral("none"))
            << c.name;
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &status), 0) << c.name;
        // The node keeps its kind, so nothing replaced it with a regular file.
        EXPECT_TRUE(c.stillThere(status)) << c.name;
    }
}

TEST_F(SettingsFile, aLinkToARegularFileIsReadAsTheFile) {
    writeFile("[protocol]\nRequestSignature=1234\n");
    const QString target = path();
    // A new folder gets a link to the file written in the previous one; it reads with no problem
    // and gives the linked file's value.
    ++folder_;
    QDir().mkpath(QFileInfo(path()).absolutePath());
    ASSERT_TRUE(QFile::link(target, path()));
    Settings settings(path());
    EXPECT_TRUE(settings.problem().isEmpty());
    EXPECT_EQ(settings.protocol().requestSignature, 0x1234);
}

} // namespace
