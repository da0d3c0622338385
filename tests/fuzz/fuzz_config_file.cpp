// Any bytes as a configuration file, read for every model. A file that fails changes nothing;
// one that loads writes lines that load again to the same lines, and every table entry the
// counts name lies inside the record's tables.

#include "core/config_file/config_file.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace velna;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const ConfigLines lines =
        SplitConfigText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int preset = 0; preset < ModelPresetCount; ++preset) {
        for (const bool userClients : {false, true}) {
            PropertyState state;
            ApplyModelPreset(state, preset);
            state.userClientsEnabled = userClients;
            PropertyForm form;
            const PropertyState before = state;
            const ConfigApplyResult result = ApplyConfigurationFile(lines, state, form);
            if (!result.ok()) {
                VELNA_FUZZ_CHECK(state == before && form == PropertyForm{});
                continue;
            }
            VELNA_FUZZ_CHECK(state.grantCount >= 0 && state.grantCount <= GrantTableSize);
            VELNA_FUZZ_CHECK(state.portMapCount >= 0 && state.portMapCount <= PortMapTableSize);
            const ConfigLines written = BuildConfigurationFile(state, form);
            PropertyState again = before;
            PropertyForm againForm;
            VELNA_FUZZ_CHECK(ApplyConfigurationFile(written, again, againForm).ok());
            VELNA_FUZZ_CHECK(BuildConfigurationFile(again, againForm) == written);
            VELNA_FUZZ_CHECK(CompareConfigTexts(written, written) == 0);
        }
    }
    return 0;
}
