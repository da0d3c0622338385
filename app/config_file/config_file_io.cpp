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
    const auto failure = [&fileName](const char* why) {
        return velna::platform::PlatformError(QStringLiteral("Cannot open file %1%2")
                                                  .arg(fileName, QLatin1String(why))
                                                  .toStdString());
    };
    QFile file(fileName);
    // QFile opens a folder for reading without complaint; only its read fails.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw failure("");
    // Some other file picked by mistake would otherwise be read whole and its text shown in the
    // fields. A device or a pipe tells no size: of those, one byte beyond the limit is read.
    const char* const tooLarge = ": too large for a configuration file";
    if (!file.isSequential() && file.size() > ConfigFileSizeLimit)
        throw failure(tooLarge);
    const QByteArray bytes = file.read(ConfigFileSizeLimit + 1);
    if (file.error() != QFileDevice::NoError)
        throw failure("");
    if (bytes.size() > ConfigFileSizeLimit)
        throw failure(tooLarge);
    return velna::SplitConfigText(std::string_view(bytes.constData(), bytes.size()));
}

void SaveConfigFile(const QString& fileName, const velna::ConfigLines& lines) {
    // Plain text on the medium, so that other PCs read it: kept from everyone but the owner.
    if (!velna::platform::ReplaceFileWhole(fileName, velna::JoinConfigLines(lines),
                                           holdsCredentials(lines)))
        throw velna::platform::PlatformError(
            QStringLiteral("Cannot create file %1").arg(fileName).toStdString());
}
