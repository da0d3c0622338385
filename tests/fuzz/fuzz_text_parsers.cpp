// Any text typed into an address or MAC field. The parsers must stay within their text and
// their output, agree with each other, and read back what the formatters write.

#include "core/records/text_helpers.h"
#include "fuzz_support.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace velna;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::array<uint8_t, 4> lenient{};
    const int lenientResult = ParseIpLenient(text, lenient);
    VELNA_FUZZ_CHECK(lenientResult == 0 || lenientResult == -1);
    VELNA_FUZZ_CHECK(lenientResult == ParseIpLenient(text));

    std::array<uint8_t, 4> strict{};
    const int strictResult = ParseIpStrict(text, strict);
    VELNA_FUZZ_CHECK(strictResult == 0 || strictResult == -1 || strictResult == -2);
    if (strictResult != -1) {
        // Digits-only fields read the same either way.
        VELNA_FUZZ_CHECK(lenientResult == 0 && lenient == strict);
        VELNA_FUZZ_CHECK((strictResult == -2) == (strict[3] == 255));
    }
    if (lenientResult == 0) {
        std::array<uint8_t, 4> again{};
        VELNA_FUZZ_CHECK(ParseIpLenient(FormatIp(lenient), again) == 0 && again == lenient);
    }

    std::array<uint8_t, 6> mac{};
    ParseMac(text, mac);
    for (const auto& formatted : {FormatMac(mac), FormatMacShort(mac)}) {
        std::array<uint8_t, 6> again{};
        ParseMac(formatted, again);
        VELNA_FUZZ_CHECK(again == mac);
    }

    VELNA_FUZZ_CHECK(ParseHexByte(text) >= 0 && ParseHexByte(text) <= 0xFF + 0xFF);
    (void)IsAllDigits(text);
    return 0;
}
