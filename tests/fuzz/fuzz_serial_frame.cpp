// A serial delivery of any length, taken while one of the three serial exchanges waits.
// The first input byte chooses what the exchange expects; the rest is the delivery.

#include "core/protocol/protocol.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace velna;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const auto table = std::make_unique<ModuleTable>();
    static SerialReceiveBuffer buffer{};
    static SendBuffers buffers;

    constexpr uint8_t expected[] = {CmdConfigReply, CmdWriteAck, CmdSerialSetMacAck};
    const uint8_t command = expected[data[0] % 3];
    const std::span<const uint8_t> delivery(data + 1, size - 1);

    if (!AcceptSerialFrame(delivery, command, buffer))
        return 0;
    // A configuration reply is the first 544 bytes of its delivery, an acknowledgement the
    // whole delivery.
    const std::span<const uint8_t> frame =
        command == CmdConfigReply
            ? delivery.first(std::min(delivery.size(), SerialConfigReplyLength))
            : delivery;
    VELNA_FUZZ_CHECK(command == CmdConfigReply
                         ? frame.size() == SerialConfigReplyLength
                         : !frame.empty() && frame.size() <= SerialAckFrameLimit);
    VELNA_FUZZ_CHECK(ComputeFrameSum(frame) == 0 && frame[0] == command);

    if (command == CmdConfigReply) {
        table->moduleRecords[0] = DecodeSerialConfigReply(buffer);
        table->isExtended[0] = 0;
        table->moduleCount = 1;
        fuzz::ReadEveryField(table->moduleRecords[0]);
        SeededTagGenerator tags([] { return uint64_t{1}; });
        const std::size_t sent = BuildWriteConfig(
            buffers, *table, 0, table->moduleRecords[0].password(), tags, Carrier::Serial);
        VELNA_FUZZ_CHECK(sent == 262);
        VELNA_FUZZ_CHECK(ComputeFrameSum(std::span(buffers.requestBuffer).first(sent)) == 0);
    }
    return 0;
}
