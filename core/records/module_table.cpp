#include "core/records/module_table.h"

#include <algorithm>
#include <cstring>

namespace velna {

namespace {

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// A scan of a full table runs on every reply, so it filters on the last four MAC bytes (the
// first ones are mostly the same maker prefix), four entries at a time, and confirms the
// first two bytes only for a candidate.
int ModuleTable::FindModuleByMac(std::span<const uint8_t, 6> mac) const {
    const int count = std::clamp(moduleCount, 0, Capacity);
    const uint32_t tail = Load32(mac.data() + 2);
    const uint16_t head = Load16(mac.data());
    auto at = [this](int i) {
        return moduleRecords[static_cast<std::size_t>(i)].bytes.data() + ModuleRecord::OffMac;
    };
    auto matches = [&](int i) { return Load32(at(i) + 2) == tail && Load16(at(i)) == head; };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // Added up rather than short-circuited, so that the four loads go out together.
        const int candidates = int{Load32(at(i) + 2) == tail} + int{Load32(at(i + 1) + 2) == tail} +
                               int{Load32(at(i + 2) + 2) == tail} +
                               int{Load32(at(i + 3) + 2) == tail};
        if (candidates > 0)
            for (int j = i; j < i + 4; ++j)
                if (matches(j))
                    return j + 1;
    }
    for (; i < count; ++i)
        if (matches(i))
            return i + 1;
    return -1;
}

int ModuleTable::Append(const ModuleRecord& basic, const ExtendedModuleRecord& extended,
                        bool isExtendedReply, int extensionVersion) {
    if (moduleCount < 0 || IsFull())
        return -1;
    const auto n = static_cast<std::size_t>(moduleCount);
    moduleRecords[n] = basic;
    if (isExtendedReply)
        extendedRecords[n] = extended;
    isExtended[n] = isExtendedReply ? 1 : 0;
    extensionVersions[n] = isExtendedReply ? extensionVersion : 0;
    ++moduleCount;
    return static_cast<int>(n);
}

void ModuleTable::CanonicalToExtended(int index, ExtendedModuleRecord& out) const {
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, Capacity - 1));
    velna::CanonicalToExtended(moduleRecords[i], extendedRecords[i], out);
}

} // namespace velna
