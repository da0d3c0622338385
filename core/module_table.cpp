/*
 * Looks up, appends and converts over ModuleTable's parallel arrays. Slot n of moduleRecords,
 * extendedRecords, isExtended and extensionVersions all describe the same module, and moduleCount
 * counts the filled slots.
 */
#include "core/module_table.h"

#include <algorithm>

namespace velna {

int ModuleTable::FindModuleByMac(std::span<const uint8_t, 6> mac) const {
    // The clamp keeps a corrupt count from reading past Capacity.
    const int count = std::clamp(moduleCount, 0, Capacity);
    for (int i = 0; i < count; ++i) {
        const auto& b = moduleRecords[static_cast<std::size_t>(i)].bytes;
        // The result is one-based, so a match in slot 0 returns 1; no match returns -1.
        if (std::equal(mac.begin(), mac.end(), b.begin() + ModuleRecord::OffMac))
            return i + 1;
    }
    return -1;
}

int ModuleTable::Append(const ModuleRecord& basic, const ExtendedModuleRecord& extended,
                        bool isExtendedReply, int extensionVersion) {
    if (moduleCount < 0 || IsFull())
        return -1;
    const auto n = static_cast<std::size_t>(moduleCount);
    moduleRecords[n] = basic;
    // A basic reply leaves the slot's old extended record in place; the zero flag and zero version
    // mark it unused.
    if (isExtendedReply)
        extendedRecords[n] = extended;
    isExtended[n] = isExtendedReply ? 1 : 0;
    extensionVersions[n] = isExtendedReply ? extensionVersion : 0;
    ++moduleCount;
    return static_cast<int>(n);
}

void ModuleTable::CanonicalToExtended(int index, ExtendedModuleRecord& out) const {
    // The index is clamped, so an out-of-range index reads the first or last slot instead of
    // failing.
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, Capacity - 1));
    velna::CanonicalToExtended(moduleRecords[i], extendedRecords[i], out);
}

} // namespace velna
