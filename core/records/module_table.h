#pragma once
// The modules found since the list was last cleared, in the order they first answered.
// About 1.1 MB: the owner keeps one for the whole run (allocate it once, e.g. make_unique).

#include "core/records/module_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velna {

struct ModuleTable {
    static constexpr int Capacity = 1000;

    std::array<ModuleRecord, Capacity> moduleRecords{};
    std::array<ExtendedModuleRecord, Capacity> extendedRecords{};
    std::array<int, Capacity> isExtended{};
    std::array<int, Capacity> extensionVersions{};
    // The address each module's configuration reply came from over UDP: where its answers come
    // from, whatever address its record lists. None for the serial module.
    std::array<std::optional<Ipv4Address>, Capacity> answeredFrom{};
    int moduleCount = 0;

    // 1-based position of the first entry whose MAC equals `mac`, -1 when none does.
    int FindModuleByMac(std::span<const uint8_t, 6> mac) const;

    bool IsFull() const { return moduleCount >= Capacity; }

    // Clearing the list forgets the entries without wiping them.
    void Clear() { moduleCount = 0; }

    // Stores a module at index moduleCount and returns that index; -1 when the table is full.
    // `extended` is the record as received (only kept when isExtendedReply).
    int Append(const ModuleRecord& basic, const ExtendedModuleRecord& extended,
               bool isExtendedReply, int extensionVersion);

    // The extended record to write for entry `index`, from its kept extended record and its
    // (edited) basic record.
    void CanonicalToExtended(int index, ExtendedModuleRecord& out) const;
};

// A module's station number: its 1-based table position, low 8 bits (the 300th is 44).
constexpr uint8_t StationNumber(int position) {
    return static_cast<uint8_t>(position & 0xFF);
}

} // namespace velna
