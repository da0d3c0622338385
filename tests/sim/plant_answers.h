// What the simulated modules answer, without sockets or a clock: module-sim serves it over UDP
// and a pseudo-terminal, the in-process simulation hands it the bytes the tool sent. The byte
// handling is the plant's own (sim_plant.h); nothing of core/ is included.
#pragma once

#include "sim_plant.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

enum : std::uint8_t {
    kDiscover = 0x09,
    kConfigReply = 0x0A,
    kWrite = 0x0B,
    kWriteAck = 0x0C,
    kSerialSetMac = 0x0D,
    kSerialSetMacAck = 0x0E,
    kStationAck = 0x11,
    kRelease = 0x13,
    kSetMac = 0x1D,
    kSetMacAck = 0x1E,
    kSetHwid = 0x1F,
    kSetHwidAck = 0x20,
};

// The words the plant checks and scrambles with, as on the wire.
struct PlantKeys {
    std::array<std::uint8_t, 2> signature{0x56, 0x4F}; // low byte first
    std::array<std::uint8_t, 4> guard{0x5A, 0xA5, 0xC3, 0x3C};
    std::array<std::uint8_t, 4> mask{0x13, 0x57, 0x9B, 0xDF};
    // Which extended modules take a set-HWID: every one, or those of the TRNW model (codes
    // 100..109) alone.
    bool hwidTrnwOnly = false;
};

// One answer of one module, shaped by its faults (cut short, padded, first byte replaced, the
// serial checksum closed over what it became); a module with `twice` gives two.
struct Answer {
    std::size_t module = 0; // index into the plant's modules
    int lateMs = 0;         // the module's `late` fault
    Bytes bytes;
};

class PlantAnswers {
public:
    // `keys` draws the 4-byte key of each UDP configuration reply; `note` takes the plant's
    // remarks (what it ignored and why, what it applied).
    PlantAnswers(PlantKeys keys, std::vector<Module> modules, std::function<std::uint32_t()> keys32,
                 std::function<void(const std::string&)> note);

    // Which modules a datagram reaches (index into modules()); every module on UDP when not
    // given, as a broadcast does.
    using Reach = std::function<bool(std::size_t)>;
    // One datagram on the UDP side: what the modules it reaches answer.
    std::vector<Answer> onDatagram(const Bytes& d, const Reach& reaches = {});
    // One serial frame (what came until the line fell silent): what the serial module answers.
    std::vector<Answer> onSerialFrame(const Bytes& f);

    std::vector<Module>& modules() { return modules_; }
    const std::vector<Module>& modules() const { return modules_; }
    // A record changed since the last call (for a dump).
    bool takeChanged() {
        const bool c = changed_;
        changed_ = false;
        return c;
    }
    // The first module on the serial line, or nullptr.
    Module* serialModule();
    static bool onUdp(const Module& m) { return m.carrier != Carrier::Serial; }

private:
    bool answers(const Module& m, std::uint8_t command) const {
        return !m.faults.silent && m.faults.silentTo.count(command) == 0;
    }
    void answer(std::vector<Answer>& out, std::size_t m, bool serial, Bytes bytes) const;
    Bytes configReply(const Module& m);
    Bytes serialConfigReply(const Module& m) const;
    // Applies a written record to a module; returns the acknowledgement's result byte.
    std::uint8_t applyWrite(Module& m, const std::uint8_t* oldPassword, const std::uint8_t* record,
                            std::size_t length);
    // Every module on UDP whose MAC is `mac`: a broadcast reaches all of them.
    std::vector<std::size_t> withMac(const std::uint8_t* mac, const Reach& reaches) const;

    PlantKeys keys_;
    std::vector<Module> modules_;
    std::function<std::uint32_t()> keys32_;
    std::function<void(const std::string&)> note_;
    bool changed_ = false;
};

} // namespace sim
