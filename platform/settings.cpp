/*
 * Reads and writes the program's INI settings through QSettings, and keeps checked copies of the
 * protocol words and the six serial device paths. The constructor refuses any existing path that
 * is not a regular file and leaves store_ null, so reads give their fallbacks and writes are
 * dropped. Otherwise it seeds a missing file with the default texts and syncs it. load() then
 * parses each protocol value from hex text, falling back to the ProtocolValues default on any
 * malformed entry, and maps COM1 to COM6 to device paths. devicePathFor and the plain string
 * accessors serve the windows afterwards.
 */
#include "platform/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <optional>
#include <sys/stat.h>

namespace velna::platform {

namespace {

constexpr char SerialGroup[] = "serial";
// These are the default texts written into a new file; each is the hex form that parseHexBytes
// reads back to the matching ProtocolValues default.
constexpr char DefaultRequestSignature[] = "4F56";
constexpr char DefaultSetMacGuard[] = "5AA5C33C";
constexpr char DefaultPasswordMask[] = "13579BDF";
constexpr char DefaultImageSumStart[] = "5A3C";
constexpr char DefaultImageAddend[] = "1E87";

// Gives the key within the serial group; for example, number 3 gives "serial/COM3".
QString serialKey(int number) {
    return QStringLiteral("%1/COM%2").arg(SerialGroup).arg(number);
}

// COM numbers start at 1 and ttyS devices at 0, so COM1 maps to /dev/ttyS0 and COM6 to /dev/ttyS5.
QString defaultDevice(int number) {
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

// Exactly 2 * N hexadecimal digits (an optional 0x before them), read as N bytes in order.
template <std::size_t N> std::optional<std::array<uint8_t, N>> parseHexBytes(QString text) {
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text.remove(0, 2);
    }
    // The length is checked after trimming and removing the prefix. For N = 2, "0x1E87" passes,
    // while "1E8" and "01E87" fail.
    if (text.size() != static_cast<qsizetype>(2 * N)) {
        return std::nullopt;
    }
    const auto digit = [](QChar c) -> int {
        // toLatin1 gives 0 for a character outside Latin-1, which matches no range and so yields
        // -1.
        const char latin = c.toLatin1();
        if (latin >= '0' && latin <= '9') {
            return latin - '0';
        }
        if (latin >= 'a' && latin <= 'f') {
            return latin - 'a' + 10;
        }
        if (latin >= 'A' && latin <= 'F') {
            return latin - 'A' + 10;
        }
        return -1;
    };
    std::array<uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = digit(text[static_cast<qsizetype>(2 * i)]);
        const int low = digit(text[static_cast<qsizetype>(2 * i + 1)]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For example, "1E" gives high 1 and low 14, so the byte is 0x1E.
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return bytes;
}

// INI values with an unquoted comma come back as a list; the settings are single texts.
QString asText(const QVariant& value) {
    if (value.userType() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

} // namespace

Settings::Settings() : Settings(defaultFilePath()) {}

Settings::Settings(const QString& filePath) : filePath_(filePath) {
    // Reading a FIFO blocks until a writer comes, a device may never end, a folder is no INI
    // file: anything but a regular file (or a link to one) is left alone and the defaults hold.
    struct stat status {};
    // stat follows links, so a link to a regular file counts as regular. A missing file is not an
    // error here; it only marks the file for seeding.
    const bool existed = ::stat(QFile::encodeName(filePath).constData(), &status) == 0;
    if (existed && !S_ISREG(status.st_mode)) {
        problem_ = QStringLiteral("The settings file %1 is not a regular file; it was not read "
                                  "and the default settings are used.")
                       .arg(filePath);
        // load still runs so that protocol_ and serialDevices_ take their defaults, because
        // readString returns empty fallbacks while store_ is null.
        load();
        return;
    }
    store_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    if (!existed) {
        // The parent folders are created first so QSettings can write the new file; the seeded
        // values reach disk through the sync below.
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        store_->setValue(QLatin1String(key::RequestSignature), DefaultRequestSignature);
        store_->setValue(QLatin1String(key::SetMacGuard), DefaultSetMacGuard);
        store_->setValue(QLatin1String(key::PasswordMask), DefaultPasswordMask);
        store_->setValue(QLatin1String(key::ImageSumStart), DefaultImageSumStart);
        store_->setValue(QLatin1String(key::ImageAddend), DefaultImageAddend);
        for (int number = 1; number <= SerialPortCount; ++number) {
            store_->setValue(serialKey(number), defaultDevice(number));
        }
        store_->sync();
    }
    load();
}

Settings::~Settings() = default;

QString Settings::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvek/Velnatool.conf");
}

QString Settings::filePath() const {
    return filePath_;
}

void Settings::load() {
    // A default-constructed ProtocolValues supplies the fallback for each value that is missing or
    // malformed.
    const ProtocolValues defaults;
    const auto text = [this](const char* name) { return readString(QLatin1String(name)); };
    const auto word = [&text](const char* name, uint16_t fallback) {
        const auto bytes = parseHexBytes<2>(text(name));
        // The first byte is the high one, so "5A3C" yields 0x5A3C.
        return bytes ? static_cast<uint16_t>((*bytes)[0] << 8 | (*bytes)[1]) : fallback;
    };
    protocol_.requestSignature = word(key::RequestSignature, defaults.requestSignature);
    protocol_.imageSumStart = word(key::ImageSumStart, defaults.imageSumStart);
    protocol_.imageAddend = word(key::ImageAddend, defaults.imageAddend);
    protocol_.setMacGuard = parseHexBytes<4>(text(key::SetMacGuard)).value_or(defaults.setMacGuard);
    protocol_.passwordMask =
        parseHexBytes<4>(text(key::PasswordMask)).value_or(defaults.passwordMask);

    for (int number = 1; number <= SerialPortCount; ++number) {
        const QString device = readString(serialKey(number)).trimmed();
        // Any value not starting with '/' (empty, relative or a bare name) is replaced by the
        // default ttyS path for that number.
        serialDevices_[number - 1] =
            device.startsWith(QLatin1Char('/')) ? device : defaultDevice(number);
    }
}

QString Settings::devicePathFor(const QString& commName) const {
    for (int number = 1; number <= SerialPortCount; ++number) {
        // The comparison ignores case, so "com2" matches COM2, while "COM7" or a path falls
        // through unchanged.
        if (commName.compare(QStringLiteral("COM%1").arg(number), Qt::CaseInsensitive) == 0) {
            return serialDevices_[number - 1];
        }
    }
    return commName;
}

QString Settings::readString(QAnyStringView name, const QString& fallback) const {
    if (!store_) {
        return fallback;
    }
    // A missing key gives an invalid QVariant and so the fallback, while a key present with an
    // empty value stays empty.
    const QVariant value = store_->value(name);
    return value.isValid() ? asText(value) : fallback;
}

void Settings::writeString(QAnyStringView name, const QString& value) {
    if (!store_) {
        return;
    }
    store_->setValue(name, value);
    // Each write is synced at once, so the value is on disk before the call returns.
    store_->sync();
}

} // namespace velna::platform
