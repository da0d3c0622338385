/*
 * Answers model questions for a model code byte using the first range in ModelCodeRanges that
 * contains it; the ranges together cover 0..255. FormatModelVersion joins the model name with the
 * code read as tenths.
 */
#include "core/records/model_code.h"

#include <cstdio>

namespace velna {

namespace {

const ModelCodeRange& RangeOf(ModelCode code) {
    for (const ModelCodeRange& r : ModelCodeRanges)
        if (code >= r.first && code <= r.last)
            return r;
    return ModelCodeRanges.back(); // unreachable: the ranges cover every byte
}

} // namespace

int GetModelIndex(ModelCode code) {
    return RangeOf(code).modelIndex;
}
bool IsNewGenerationModel(ModelCode code) {
    return RangeOf(code).newGeneration;
}
bool SupportsGroupMode(ModelCode code) {
    return RangeOf(code).groupMode;
}

std::string FormatModelVersion(ModelCode code) {
    const int index = GetModelIndex(code);
    if (index < 0)
        return {};
    constexpr std::size_t MaxChars = 29;
    char text[MaxChars + 1];
    const std::string_view name = ModelNames[static_cast<std::size_t>(index)];
    // "%.*s" limits the name to its length, since a string_view need not end in a zero byte. Code
    // 57 falls in 57..69 and gives "TRN 5.7".
    std::snprintf(text, sizeof text, "%.*s %d.%d", static_cast<int>(name.size()), name.data(),
                  code / 10, code % 10);
    return text;
}

} // namespace velna
