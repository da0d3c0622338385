// A datagram of any length as a module might send it: accepted or dropped, and a configuration
// reply converted, descrambled, stored, acknowledged and written back without reading or
// writing past any buffer.

#include "core/protocol/protocol.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace velna;

namespace {

class FixedTags final : public TagGenerator {
public:
    void Seed() override {}
    uint32_t Next() override { return 0x1234; }
};

void CheckRoundTrip(const ExtendedModuleRecord& x) {
    const ModuleRecord b = CanonicalFromExtended(x);
    ExtendedModuleRecord back;
    CanonicalToExtended(b, x, back);
    ExtendedModuleRecord expected = x;
    if (!x.isClientMode())
        expected.bytes[ExtendedModuleRecord::OffPortMapCount] = 0;
    VELNA_FUZZ_CHECK(back == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const auto table = std::make_unique<ModuleTable>();
    static SendBuffers buffers;
    static FixedTags tags;
    const ProtocolSettings settings;

    DatagramBuffer datagram;
    const bool accepted = AcceptDatagram(std::span(data, size), datagram);
    VELNA_FUZZ_CHECK(accepted == (size <= DatagramBufferSize));
    // A reply cut short is no module.
    if (!accepted || !DatagramIsWhole(std::span(data, size)) || datagram[0] != CmdConfigReply)
        return 0;
    VELNA_FUZZ_CHECK(size == DatagramBufferSize);

    ConfigReply reply;
    DecodeConfigReply(datagram, reply);
    if (reply.isExtended)
        CheckRoundTrip(reply.received);

    int position = table->FindModuleByMac(reply.basic.macAddress());
    PrepareNewModule(reply, settings);
    // Two replies of one module give one digest, whatever key scrambled its password.
    const uint64_t digest = RecordDigest(reply);
    if (position < 0) {
        // A full table takes no more (the scan ends); the fuzzer keeps going with a fresh one.
        if (table->IsFull())
            table->Clear();
        position =
            table->Append(reply.basic, reply.received, reply.isExtended, reply.extensionVersion) +
            1;
        VELNA_FUZZ_CHECK(position >= 1);
        ConfigReply again;
        DecodeConfigReply(datagram, again);
        PrepareNewModule(again, settings);
        VELNA_FUZZ_CHECK(RecordDigest(again) == digest);
    }
    BuildStationAck(buffers, reply.basic.macAddress(), position);

    const int index = position - 1;
    fuzz::ReadEveryField(table->moduleRecords[static_cast<std::size_t>(index)]);
    fuzz::ReadEveryField(table->extendedRecords[static_cast<std::size_t>(index)]);
    const std::size_t sent =
        BuildWriteConfig(buffers, *table, index, table->moduleRecords[0].password(), tags,
                         size % 2 ? Carrier::Serial : Carrier::Udp);
    VELNA_FUZZ_CHECK(sent > 0 && sent <= buffers.requestBuffer.size());
    BuildRelease(buffers);
    return 0;
}
