// One module's side of the firmware download, without a socket or a clock: firmware-sim
// serves it on UDP 9998, the in-process simulation hands it the packets the tool sent. Its
// byte handling is its own, written from the wire tables; nothing of core/ is included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct FirmwareSettings {
    uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    uint8_t password[8] = {};
    int mode = 0x10;
    std::string id = "TRNQ 2A H V1.0";
    // Faults.
    bool silent = false;
    std::map<int, bool> silentTo; // commands not answered
    int lateMs = 0;
    int dropAck = -1;         // this acknowledgement (block count) is not sent the first time
    std::set<int> repeatAcks; // these acknowledgements are sent twice, back to back
    int wrongAck = -1;        // this acknowledgement carries count + 1 once
    int refuseImage = -1;
    int illegalAt = -1;
    bool refusePassword = false;
    bool refuseReturn = false;
};

// Applies a comma-separated fault list (README.md); false for an unknown fault.
bool parseFirmwareFaults(const std::string& faults, FirmwareSettings& o);

class FirmwareModule {
public:
    // `note` takes the module's remarks; `imageGrew` is called after every new block.
    FirmwareModule(const FirmwareSettings& o, std::function<void(const std::string&)> note,
                   std::function<void(const std::vector<uint8_t>&)> imageGrew = {});

    // What to answer to one datagram (possibly nothing, possibly several).
    std::vector<std::vector<uint8_t>> handle(const uint8_t* d, std::size_t n);

    // The image received so far, and whether the application runs (0x10) or the loader.
    const std::vector<uint8_t>& image() const { return image_; }
    int mode() const { return mode_; }
    // How many refusals it answered (34 FF, 9A, 56 00), against the acknowledgements that
    // merely look like one (34 FF for block 255).
    int refusals() const { return refusals_; }

private:
    std::vector<std::vector<uint8_t>> refuse(std::vector<uint8_t> answer);
    std::vector<std::vector<uint8_t>> block(const uint8_t* d, std::size_t n);

    FirmwareSettings o_;
    std::function<void(const std::string&)> note_;
    std::function<void(const std::vector<uint8_t>&)> imageGrew_;
    int mode_;
    int blocks_ = 0;
    int refusals_ = 0;
    bool dropped_ = false;
    bool wronged_ = false;
    std::vector<uint8_t> image_;
};

} // namespace sim
