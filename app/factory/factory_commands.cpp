#include "app/factory/factory_commands.h"

#include "app/factory/u_SetHWID.h"
#include "app/factory/u_SetMac.h"
#include "app/properties/module_edit.h"
#include "app/scan/u_main.h"
#include "core/protocol/protocol.h"
#include "core/records/model_code.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"
#include "platform/dialogs.h"
#include "platform/whole_file.h"

#include <QFile>
#include <span>
#include <string>
#include <string_view>

namespace {

// "mac.ini" is one short line; anything past this is never looked at.
constexpr qint64 kMacFileReadLimit = 1024;

const QString kHwidTitle = QStringLiteral("HWID");

} // namespace

FactoryCommands::FactoryCommands(TfmMain& main, ModuleEditor& editor, TfmSetMac& setMac,
                                 TfmSetHWID& setHwid, const velna::ProtocolSettings& protocol)
    : main_(main), editor_(editor), fmSetMac_(setMac), fmSetHWID_(setHwid), protocol_(protocol) {}

void FactoryCommands::bt_macClick() {
    const int index = main_.selectedModuleIndex();
    if (index < 0 || !editor_.CheckModulePassword(index))
        return;
    if (!fileBehind_ && !readMacFile())
        return;
    const std::optional<velna::MacAddress> mac = fmSetMac_.askMac(macToSet_);
    if (!mac)
        return;
    macToSet_ = *mac;

    velna::ExchangeEngine& engine = main_.engine();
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
    if (!editor_.CheckModulePassword(index))
        return;
    // An identifier confirmed for an earlier module is never sent again.
    hwidToSet_.fill(0);
    const std::optional<velna::HardwareId> id = fmSetHWID_.askHwid();
    if (!id)
        return;
    hwidToSet_ = *id;
    // The serial link carries no identifier.
    if (main_.attachedMedia() == velna::AttachedMedia::Rs232)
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
    engine.StartSetHwid(std::span(buffers.shortCommandBuffer.data(), n));
}

void FactoryCommands::onMacAccepted() {
    if (!fmSetMac_.autoIncrement())
        return;
    const std::optional<velna::MacAddress> next = velna::NextMac(macToSet_);
    if (!next) {
        velna::platform::dialogs().plain(
            QString::fromUtf8(velna::kMacExhausted.data(), velna::kMacExhausted.size()));
        return;
    }
    macToSet_ = *next;
    fileBehind_ = !SaveNextMac();
}

bool FactoryCommands::SaveNextMac() {
    const bool saved =
        velna::platform::ReplaceFileWhole(main_.macFileName(), velna::MacFileText(macToSet_));
    if (!saved)
        velna::platform::dialogs().titled(QStringLiteral("status"),
                                          QStringLiteral("mac.ini write protect!"));
    return saved;
}

bool FactoryCommands::readMacFile() {
    QFile file(main_.macFileName());
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray content = file.read(kMacFileReadLimit);
    const std::optional<std::string> line =
        velna::MacFileLine(std::string_view(content.constData(), content.size()));
    if (!line || line->empty())
        return true;
    std::string refusal;
    const std::optional<velna::MacAddress> mac = velna::ParseMacForModule(*line, &refusal);
    if (!mac) {
        // Offering another number would restart the running number from it.
        velna::platform::dialogs().plain(QStringLiteral("mac.ini: ") +
                                         QString::fromStdString(refusal));
        return false;
    }
    macToSet_ = *mac;
    return true;
}
