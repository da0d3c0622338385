#include "app/config_file/config_file_io.h"

#include "platform/platform_error.h"
#include "platform/whole_file.h"

#include <QFile>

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
    // Plain text on the medium, so that other PCs read it: kept from everyone but the owner.
    if (!velna::platform::ReplaceFileWhole(fileName, velna::JoinConfigLines(lines),
                                           holdsCredentials(lines)))
        throw velna::platform::PlatformError(
            QStringLiteral("Cannot create file %1").arg(fileName).toStdString());
}
