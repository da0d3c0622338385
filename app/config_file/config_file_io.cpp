#include "app/config_file/config_file_io.h"

#include "platform/platform_error.h"
#include "platform/whole_file.h"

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
    // Only a regular file is read: a pipe or a device picked by mistake is refused at once
    // instead of holding the program until something writes to it.
    const std::optional<QByteArray> bytes =
        velna::platform::ReadRegularFile(fileName, ConfigFileSizeLimit);
    if (!bytes)
        throw failure("");
    // Some other file picked by mistake would otherwise be read whole and its text shown in the
    // fields.
    if (bytes->size() > ConfigFileSizeLimit)
        throw failure(": too large for a configuration file");
    return velna::SplitConfigText(std::string_view(bytes->constData(), bytes->size()));
}

void SaveConfigFile(const QString& fileName, const velna::ConfigLines& lines) {
    // The file must open again: one beyond the read limit (its lines now end with CR LF, which
    // the file read may have ended with LF alone) is refused before anything is written.
    const std::string text = velna::JoinConfigLines(lines);
    if (static_cast<qint64>(text.size()) > ConfigFileSizeLimit)
        throw velna::platform::PlatformError(
            QStringLiteral("Cannot create file %1: too large for a configuration file")
                .arg(fileName)
                .toStdString());
    // Plain text on the medium, so that other PCs read it: kept from everyone but the owner.
    if (!velna::platform::ReplaceFileWhole(fileName, text, holdsCredentials(lines)))
        throw velna::platform::PlatformError(
            QStringLiteral("Cannot create file %1").arg(fileName).toStdString());
}
