#include "app/config_file/config_file_io.h"

#include "platform/platform_error.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool holdsCredentials(const velna::ConfigLines& lines) {
    return !velna::ConfigValue(lines, "SMTP_LOGIN_NAME").empty() ||
           !velna::ConfigValue(lines, "SMTP_LOGIN_PASSWORD").empty();
}

} // namespace

velna::ConfigLines LoadConfigFile(const QString& fileName) {
    QFile file(fileName);
    // QFile opens a folder for reading without complaint; only its read fails.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw velna::platform::PlatformError(
            QStringLiteral("Cannot open file %1").arg(fileName).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw velna::platform::PlatformError(
            QStringLiteral("Cannot open file %1").arg(fileName).toStdString());
    return velna::SplitConfigText(std::string_view(bytes.constData(), bytes.size()));
}

void SaveConfigFile(const QString& fileName, const velna::ConfigLines& lines) {
    const auto fail = [&fileName] {
        throw velna::platform::PlatformError(
            QStringLiteral("Cannot create file %1").arg(fileName).toStdString());
    };
    if (fileName.isEmpty())
        fail();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        fail();
    // Set on the temporary file before any byte of the password is in it.
    if (holdsCredentials(lines) &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        fail();
    }
    const std::string text = velna::JoinConfigLines(lines);
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit())
        fail();
}
