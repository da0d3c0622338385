/*
 * Implements the FactoryWindows interface that FactoryActions calls back into. Each override
 * forwards to the main window, the module editor or one of the two factory windows, and converts
 * between QString and core's std::string where needed. readMacFile and replaceMacFile work on the
 * MAC file named by the main window. The two box methods show core's texts through the platform
 * dialogs.
 */
#include "app/factory/factory_commands.h"

#include "app/factory/u_SetHWID.h"
#include "app/factory/u_SetMac.h"
#include "app/host/qt_host.h"
#include "app/properties/module_edit.h"
#include "app/scan/u_main.h"
#include "platform/dialogs.h"
#include "platform/whole_file.h"

#include <QFileInfo>

// actions_ is declared last, so the references it reaches through *this are already bound when it
// is built.
FactoryCommands::FactoryCommands(TfmMain& main, ModuleEditor& editor, TfmSetMac& setMac,
                                 TfmSetHWID& setHwid, const velna::ProtocolSettings& protocol)
    : main_(main), editor_(editor), fmSetMac_(setMac), fmSetHWID_(setHwid),
      actions_(*this, protocol) {}

velna::ExchangeEngine& FactoryCommands::engine() {
    return main_.engine();
}

velna::ModuleTable& FactoryCommands::moduleTable() {
    return main_.moduleTable();
}

int FactoryCommands::selectedModuleIndex() {
    return main_.selectedModuleIndex();
}

velna::AttachedMedia FactoryCommands::attachedMedia() {
    return main_.attachedMedia();
}

std::string FactoryCommands::comName() {
    // toStdString yields UTF-8, the encoding core receives for the port name.
    return main_.comName().toStdString();
}

std::string FactoryCommands::readAddress() {
    return main_.readAddress().toStdString();
}

bool FactoryCommands::CheckModulePassword(int index) {
    return editor_.CheckModulePassword(index);
}

std::optional<velna::MacAddress> FactoryCommands::askMac(const velna::MacAddress& offered) {
    return fmSetMac_.askMac(offered);
}

bool FactoryCommands::autoIncrement() {
    return fmSetMac_.autoIncrement();
}

std::optional<velna::HardwareId> FactoryCommands::askHwid() {
    return fmSetHWID_.askHwid();
}

std::optional<std::string> FactoryCommands::readMacFile(bool& refused) {
    const QString name = main_.macFileName();
    const std::optional<QByteArray> read =
        velna::platform::ReadRegularFile(name, static_cast<qint64>(velna::MacFileReadLimit));
    if (!read) {
        // Gone since the start: the running number goes on. Anything else that is not a
        // readable regular file (a pipe would hold the program) offers no number.
        refused = QFileInfo::exists(name);
        // refused is set only when the name exists but could not be read, and the error box is
        // shown only then; a missing file returns nothing with refused false.
        if (refused)
            velna::platform::dialogs().error(QStringLiteral("Cannot open file %1").arg(name));
        return std::nullopt;
    }
    return read->left(static_cast<qsizetype>(velna::MacFileReadLimit)).toStdString();
}

bool FactoryCommands::replaceMacFile(std::string_view text) {
    // Replacing the file goes through ReplaceFileContent on the same name that readMacFile reads.
    return velna::platform::ReplaceFileContent(main_.macFileName(), text);
}

void FactoryCommands::plainBox(std::string_view text) {
    velna::platform::dialogs().plain(velna::app::FromCore(text));
}

void FactoryCommands::titledBox(std::string_view title, std::string_view text) {
    velna::platform::dialogs().titled(velna::app::FromCore(title), velna::app::FromCore(text));
}
