/*
 * Gives the fuzz targets one property check and two readers of module records. The check prints
 * the failed condition's text, file and line, then aborts, so the fuzzer keeps the input as a
 * crash. Each ReadEveryField overload first checks text lengths and table counts against their
 * limits. It then reads every table entry those counts name, through the record's own accessors.
 */
#pragma once
// Helpers shared by the fuzz targets: a failed property stops the run with a crash report.

#include "core/records/module_record.h"

#include <cstdio>
#include <cstdlib>

// The do-while(0) wrapper turns the macro into one statement, so it can follow an unbraced if. The
// stringised condition shows in the report exactly as written at the call site.
#define VELNA_FUZZ_CHECK(condition)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace velna::fuzz {

// Reads every field through its accessor; each text must stay inside its field.
inline void ReadEveryField(const ModuleRecord& b) {
    VELNA_FUZZ_CHECK(b.hostName().size() <= 12);
    VELNA_FUZZ_CHECK(b.comment().size() <= 22);
    VELNA_FUZZ_CHECK(b.smtpLoginName().size() <= 50);
    VELNA_FUZZ_CHECK(b.smtpPassword().size() <= 20);
    VELNA_FUZZ_CHECK(b.grantEntriesInUse() <= GrantTableSize);
    VELNA_FUZZ_CHECK(b.portMapCount() <= PortMapTableSize);
    // Each read adds into a volatile value, and writes to a volatile cannot be dropped, so the
    // compiler keeps the accessor calls that feed it.
    volatile unsigned sink = 0;
    for (int k = 0; k < b.grantEntriesInUse(); ++k)
        sink = sink + b.grant(k).groupSize;
    for (int k = 0; k < b.portMapCount(); ++k)
        sink = sink + b.portMap(k).groupSize;
    sink = sink + b.grant(b.grantCount()).groupSize; // a stored count past the table
}

inline void ReadEveryField(const ExtendedModuleRecord& x) {
    VELNA_FUZZ_CHECK(x.hostName().size() <= 12);
    VELNA_FUZZ_CHECK(x.comment().size() <= 22);
    VELNA_FUZZ_CHECK(x.hardwareId().size() <= 33);
    VELNA_FUZZ_CHECK(x.ntpServer().size() <= 39);
    VELNA_FUZZ_CHECK(x.callbackServer().size() <= 40);
    VELNA_FUZZ_CHECK(x.smtpServer().size() <= 40);
    VELNA_FUZZ_CHECK(x.smtpLoginName().size() <= 50);
    VELNA_FUZZ_CHECK(x.smtpPassword().size() <= 20);
    VELNA_FUZZ_CHECK(x.ipAssignMode() <= 2);
    VELNA_FUZZ_CHECK(x.httpPort() != 0 && x.smtpPort() != 0 && x.callbackPort() != 0);
    VELNA_FUZZ_CHECK(x.portMapCount() <= PortMapTableSize);
    volatile unsigned sink = 0;
    for (int k = 0; k < x.portMapCount(); ++k)
        sink = sink + x.portMap(k).groupSize + x.portMapRemotePort(k);
    sink = sink + x.grant(x.grantCount()).groupSize + x.remotePort(x.bytes[68]);
}

} // namespace velna::fuzz
