#include "app/factory/factory_commands.h"

#include "app/factory/u_SetHWID.h"
#include "app/factory/u_SetMac.h"
#include "app/host/qt_host.h"
#include "app/properties/module_edit.h"
#include "app/scan/u_main.h"
#include "core/protocol/protocol.h"
#include "core/records/model_code.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"
#include "platform/dialogs.h"
#include "platform/whole_file.h"

#include <QFileInfo>
#include <span>
#include <string>
#include <string_view>

namespace {

// "mac.ini" is one short line; anything past this is never looked at.
constexpr qint64 kMacFileReadLimit = 1024;

const QString kHwidTitle = QStringLiteral("HWID");
const QString kSetMacTitle = QStringLiteral("Tkv Set MAC");

// The modules of the list that take a set-HWID broadcast.
int ListedTrnwModules(const velna::ModuleTable& table) {
    int count = 0;
    for (int i = 0; i < table.moduleCount; ++i)
        if (velna::GetModelIndex(table.moduleRecords[static_cast<std::size_t>(i)].modelCode()) ==
            velna::TRNW)
            ++count;
    return count;
}

} // namespace

FactoryCommands::FactoryCommands(TfmMain& main, ModuleEditor& editor, TfmSetMac& setMac,
                                 TfmSetHWID& setHwid, const velna::ProtocolSettings& protocol)
    : main_(main), editor_(editor), fmSetMac_(setMac), fmSetHWID_(setHwid), protocol_(protocol) {}

void FactoryCommands::bt_macClick() {
    velna::ExchangeEngine& engine = main_.engine();
    if (engine.SetMacWaiting()) {
        velna::platform::dialogs().titled(kSetMacTitle,
                                          velna::app::FromCore(velna::MsgSetMacStillWaiting));
        return;
    }
    const int index = main_.selectedModuleIndex();
    if (index < 0 || !editor_.CheckModulePassword(index))
        return;
    if (!fileBehind_ && !readMacFile())
        return;
    const std::optional<velna::MacAddress> mac = fmSetMac_.askMac(runningNumber_);
    if (!mac)
        return;
    // A late answer to the last Set MAC may have come while the window was up: what it
    // offered is then a module's already.
    if (lastGiven_ && *mac == *lastGiven_) {
        velna::platform::dialogs().plain(
            QString::fromStdString(velna::MacJustGivenMessage(*lastGiven_)));
        return;
    }
    macToSet_ = *mac;
    // Read now: the answer may come while the window is up again for the next module.
    advanceOnSuccess_ = fmSetMac_.autoIncrement();

    velna::SendBuffers& buffers = engine.sendBuffers();
    if (main_.attachedMedia() == velna::AttachedMedia::Rs232) {
        const std::size_t n = velna::BuildSerialSetMac(buffers, macToSet_);
        engine.StartSerialSetMac(std::span(buffers.requestBuffer.data(), n),
                                 main_.comName().toStdString());
        return;
    }
    // Broadcast also in "Internet" mode: the module is named by its current MAC.
    const velna::MacAddress current = main_.moduleTable().moduleRecords[index].macAddress();
    const std::size_t n = velna::BuildSetMac(buffers, protocol_, current, macToSet_);
    engine.StartSetMac(std::span(buffers.shortCommandBuffer.data(), n));
}

void FactoryCommands::SetHWID1Click() {
    const int index = main_.selectedModuleIndex();
    if (index < 0 ||
        velna::GetModelIndex(main_.moduleTable().moduleRecords[index].modelCode()) != velna::TRNW) {
        velna::platform::dialogs().titled(kHwidTitle, QStringLiteral("Not support!"));
        return;
    }
    // The command names no module: on the LAN every TRNW module takes it.
    const velna::AttachedMedia media = main_.attachedMedia();
    if (media == velna::AttachedMedia::Lan) {
        const int trnwModules = ListedTrnwModules(main_.moduleTable());
        if (trnwModules > 1) {
            velna::platform::dialogs().titled(
                kHwidTitle, QString::fromStdString(velna::HwidBroadcastRefusal(trnwModules)));
            return;
        }
    }
    if (!editor_.CheckModulePassword(index))
        return;
    // An identifier confirmed for an earlier module is never sent again.
    hwidToSet_.fill(0);
    const std::optional<velna::HardwareId> id = fmSetHWID_.askHwid();
    if (!id)
        return;
    hwidToSet_ = *id;
    // The serial link carries no identifier.
    if (media == velna::AttachedMedia::Rs232)
        return;
    if (hwidToSet_[0] == 0) {
        velna::platform::dialogs().titled(kHwidTitle, QStringLiteral("Invalid ID!"));
        return;
    }
    velna::ExchangeEngine& engine = main_.engine();
    velna::SendBuffers& buffers = engine.sendBuffers();
    const std::string_view digits(reinterpret_cast<const char*>(hwidToSet_.data()),
                                  hwidToSet_.size());
    const std::size_t n = velna::BuildSetHwid(buffers, digits);
    // Over the Internet to where the module was read, not to the LAN.
    const std::string target =
        media == velna::AttachedMedia::Internet ? main_.readAddress().toStdString() : std::string();
    engine.StartSetHwid(std::span(buffers.shortCommandBuffer.data(), n), target);
}

void FactoryCommands::onMacAccepted() {
    lastGiven_ = macToSet_;
    if (!advanceOnSuccess_)
        return;
    const std::optional<velna::MacAddress> next = velna::NextMac(macToSet_);
    if (!next) {
        velna::platform::dialogs().plain(velna::app::FromCore(velna::kMacExhausted));
        return;
    }
    runningNumber_ = *next;
    fileBehind_ = !SaveNextMac();
}

bool FactoryCommands::SaveNextMac() {
    const bool saved =
        velna::platform::ReplaceFileWhole(main_.macFileName(), velna::MacFileText(runningNumber_));
    if (!saved)
        velna::platform::dialogs().titled(QStringLiteral("status"),
                                          QStringLiteral("mac.ini write protect!"));
    return saved;
}

bool FactoryCommands::readMacFile() {
    const QString name = main_.macFileName();
    const std::optional<QByteArray> read =
        velna::platform::ReadRegularFile(name, kMacFileReadLimit);
    if (!read) {
        // Gone since the start: the running number goes on. Anything else that is not a
        // readable regular file (a pipe would hold the program) offers no number.
        if (!QFileInfo::exists(name))
            return true;
        velna::platform::dialogs().error(QStringLiteral("Cannot open file %1").arg(name));
        return false;
    }
    const QByteArray content = read->left(kMacFileReadLimit);
    // A file that holds no line is refused as a damaged line is: it would offer all zeros.
    const std::string line =
        velna::MacFileLine(std::string_view(content.constData(), content.size())).value_or("");
    std::string refusal;
    const std::optional<velna::MacAddress> mac = velna::ParseMacForModule(line, &refusal);
    if (!mac) {
        // Offering another number would restart the running number from it.
        velna::platform::dialogs().plain(QStringLiteral("mac.ini: ") +
                                         QString::fromStdString(refusal));
        return false;
    }
    runningNumber_ = *mac;
    return true;
}
