#include "core/factory/factory_actions.h"

#include "core/protocol/protocol.h"
#include "core/records/model_code.h"
#include "core/records/module_table.h"
#include "core/scan/exchange_engine.h"

#include <span>

namespace velna {

namespace {

constexpr std::string_view kHwidTitle = "HWID";
constexpr std::string_view kSetMacTitle = "Tkv Set MAC";

} // namespace

void FactoryActions::bt_macClick() {
    ExchangeEngine& engine = windows_.engine();
    if (engine.SetMacWaiting()) {
        windows_.titledBox(kSetMacTitle, MsgSetMacStillWaiting);
        return;
    }
    const int index = windows_.selectedModuleIndex();
    // The command names the module by its MAC, which may be another module's too.
    if (index < 0 ||
        engine.RefuseSharedMac(windows_.moduleTable().moduleRecords[index].macAddress()) ||
        !windows_.CheckModulePassword(index))
        return;
    if (!fileBehind_ && !readMacFile())
        return;
    const std::optional<MacAddress> mac = windows_.askMac(runningNumber_);
    if (!mac)
        return;
    // A late answer to the last Set MAC may have come while the window was up: what it
    // offered is then a module's already.
    if (lastGiven_ && *mac == *lastGiven_) {
        windows_.plainBox(MacJustGivenMessage(*lastGiven_));
        return;
    }
    macToSet_ = *mac;
    // Read now: the answer may come while the window is up again for the next module.
    advanceOnSuccess_ = windows_.autoIncrement();

    SendBuffers& buffers = engine.sendBuffers();
    const MacAddress current = windows_.moduleTable().moduleRecords[index].macAddress();
    if (windows_.attachedMedia() == AttachedMedia::Rs232) {
        const std::size_t n = BuildSerialSetMac(buffers, macToSet_);
        engine.StartSerialSetMac(std::span(buffers.requestBuffer.data(), n), windows_.comName(),
                                 current);
        return;
    }
    // Broadcast also in "Internet" mode: the module is named by its current MAC.
    const std::size_t n = BuildSetMac(buffers, protocol_, current, macToSet_);
    engine.StartSetMac(std::span(buffers.shortCommandBuffer.data(), n));
}

void FactoryActions::SetHWID1Click() {
    const int index = windows_.selectedModuleIndex();
    if (index < 0 ||
        GetModelIndex(windows_.moduleTable().moduleRecords[index].modelCode()) != TRNW) {
        windows_.titledBox(kHwidTitle, "Not support!");
        return;
    }
    const AttachedMedia media = windows_.attachedMedia();
    ExchangeEngine& engine = windows_.engine();
    // Over the Internet to where the module was read; without an address it is broadcast, as
    // on the LAN.
    const std::string target =
        media == AttachedMedia::Internet ? windows_.readAddress() : std::string();
    // The command names no module: broadcast, or read at a broadcast address, every module
    // that holds an identifier takes it.
    const bool reachesEveryModule =
        media != AttachedMedia::Rs232 && (target.empty() || engine.readAtBroadcastAddress());
    if (const std::optional<std::string> refusal =
            SetHwidRefusal(windows_.moduleTable(), reachesEveryModule)) {
        windows_.titledBox(kHwidTitle, *refusal);
        return;
    }
    if (engine.RefuseSharedMac(windows_.moduleTable().moduleRecords[index].macAddress()) ||
        !windows_.CheckModulePassword(index))
        return;
    // An identifier confirmed for an earlier module is never sent again.
    hwidToSet_.fill(0);
    const std::optional<HardwareId> id = windows_.askHwid();
    if (!id)
        return;
    hwidToSet_ = *id;
    // The serial link carries no identifier.
    if (media == AttachedMedia::Rs232)
        return;
    if (hwidToSet_[0] == 0) {
        windows_.titledBox(kHwidTitle, "Invalid ID!");
        return;
    }
    SendBuffers& buffers = engine.sendBuffers();
    const std::string_view digits(reinterpret_cast<const char*>(hwidToSet_.data()),
                                  hwidToSet_.size());
    const std::size_t n = BuildSetHwid(buffers, digits);
    engine.StartSetHwid(std::span(buffers.shortCommandBuffer.data(), n), target,
                        windows_.moduleTable().moduleRecords[index].macAddress());
}

void FactoryActions::onMacAccepted() {
    lastGiven_ = macToSet_;
    if (!advanceOnSuccess_)
        return;
    const std::optional<MacAddress> next = NextMac(macToSet_);
    if (!next) {
        windows_.plainBox(kMacExhausted);
        return;
    }
    runningNumber_ = *next;
    fileBehind_ = !SaveNextMac();
}

bool FactoryActions::SaveNextMac() {
    const bool saved = windows_.replaceMacFile(MacFileText(runningNumber_));
    if (!saved)
        windows_.titledBox("status", "mac.ini write protect!");
    return saved;
}

bool FactoryActions::readMacFile() {
    bool refused = false;
    const std::optional<std::string> content = windows_.readMacFile(refused);
    if (!content)
        return !refused;
    // A file that holds no line is refused as a damaged line is: it would offer all zeros.
    const std::string line = MacFileLine(*content).value_or("");
    std::string refusal;
    const std::optional<MacAddress> mac = ParseMacForModule(line, &refusal);
    if (!mac) {
        // Offering another number would restart the running number from it.
        windows_.plainBox("mac.ini: " + refusal);
        return false;
    }
    runningNumber_ = *mac;
    return true;
}

} // namespace velna
