// One configuration reply handled the way a scan handles it (accept, convert, find, descramble,
// store, acknowledge) with the table already holding the other modules, and the MAC lookup
// over a full table.

#include "core/protocol/protocol.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace velna {
namespace {

// The last two bytes hold i's low 16 bits high byte first, e.g. i = 5000 gives 0x13, 0x88, so
// every i up to 65535 gives a distinct MAC.
MacAddress MacOf(int i) {
    return {0x00, 0x1A, 0x2B, 0x3C, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
}

// The records differ only in their MAC, so a lookup must compare MACs to tell them apart; each is
// appended as non-extended with extension version 0.
std::unique_ptr<ModuleTable> TableWith(int count) {
    auto table = std::make_unique<ModuleTable>();
    for (int i = 0; i < count; ++i) {
        ModuleRecord r;
        r.setMacAddress(MacOf(i));
        table->Append(r, ExtendedModuleRecord{}, false, 0);
    }
    return table;
}

// An extended reply from a client-mode module: 543 bytes.
std::array<uint8_t, DatagramBufferSize> ExtendedReply(const MacAddress& mac) {
    // Each byte starts as its index times 13 modulo 256, so the body after the header is patterned
    // data rather than zeros.
    std::array<uint8_t, DatagramBufferSize> d{};
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(i * 13);
    const uint8_t head[] = {0x0A, 0x01, 0x02, 0x03, 0x04, 0x58, 0x76, 0x33, 0x96, 75, 12};
    std::copy(std::begin(head), std::end(head), d.begin());
    // The MAC follows the eleven header bytes at offsets 11..16.
    std::copy(mac.begin(), mac.end(), d.begin() + 11);
    d[71] = 0x80;
    return d;
}

// Returns the station number that would be acknowledged.
int HandleReply(std::span<const uint8_t> datagram, ModuleTable& table, SendBuffers& buffers,
                const ProtocolSettings& settings, DatagramBuffer& received, ConfigReply& reply) {
    // A refused datagram, or one whose first byte is not the configuration-reply command, returns
    // -1 before anything is decoded.
    if (!AcceptDatagram(datagram, received) || received[0] != CmdConfigReply)
        return -1;
    DecodeConfigReply(received, reply);
    int position = table.FindModuleByMac(reply.basic.macAddress());
    // A negative position means the MAC is not in the table; the module is then prepared and
    // appended, and the number acknowledged is Append's result plus one.
    if (position < 0) {
        PrepareNewModule(reply, settings);
        position =
            table.Append(reply.basic, reply.received, reply.isExtended, reply.extensionVersion) + 1;
    }
    BuildStationAck(buffers, reply.basic.macAddress(), position);
    return position;
}

void BM_ConfigReplyFromNewModule(benchmark::State& state) {
    auto table = TableWith(ModuleTable::Capacity - 1);
    SendBuffers buffers;
    const ProtocolSettings settings;
    const auto datagram = ExtendedReply(MacOf(5000));
    DatagramBuffer received;
    ConfigReply reply;
    for (auto _ : state) {
        // Without this reset the second pass would find the module stored by the first and skip
        // the append; with it, every pass misses on all Capacity - 1 MACs and appends again.
        table->moduleCount = ModuleTable::Capacity - 1; // store as the 1000th every time
        benchmark::DoNotOptimize(HandleReply(datagram, *table, buffers, settings, received, reply));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConfigReplyFromNewModule);

void BM_ConfigReplyFromLastKnownModule(benchmark::State& state) {
    // The reply's MAC belongs to the last record, so the lookup walks the whole table before
    // matching and nothing is appended.
    auto table = TableWith(ModuleTable::Capacity);
    SendBuffers buffers;
    const ProtocolSettings settings;
    const auto datagram = ExtendedReply(MacOf(ModuleTable::Capacity - 1));
    DatagramBuffer received;
    ConfigReply reply;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HandleReply(datagram, *table, buffers, settings, received, reply));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConfigReplyFromLastKnownModule);

void BM_FindModuleByMacFullTable(benchmark::State& state) {
    auto table = TableWith(ModuleTable::Capacity);
    // No stored record has this MAC, so each call measures a miss across the full table.
    const MacAddress absent = MacOf(5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(table->FindModuleByMac(absent));
}
BENCHMARK(BM_FindModuleByMacFullTable);

} // namespace
} // namespace velna
