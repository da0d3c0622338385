/*
 * Checks a firmware image against the module it is meant for, and derives a module's model name
 * and variant flags from its text. ImageDescrambler undoes the image's word scrambling as a
 * running stream. CheckImageHeader first descrambles a copied header to read the length and the
 * four-character model name, then descrambles a copy of the covered bytes to read the version
 * text. ParseModelName and ParseModelSuffix fill a ModuleModel, whose variantFlags
 * ImageNameFragment turns back into the part a file name must hold.
 */
#include "core/firmware/firmware_image.h"

#include <algorithm>
#include <vector>

namespace velna {

void ImageDescrambler::DescrambleImageWords(std::span<uint8_t> bytes, std::size_t count) {
    // Only whole 16-bit little-endian words are processed; an odd last byte is left as it is.
    count = std::min(count, bytes.size() / 2);
    // The sum, table and position persist across calls, so calls split at word boundaries continue
    // one stream from where the last one ended.
    if (!started_) {
        sum_ = keys_.sumStart;
        tableFull_ = false;
        position_ = 0;
        started_ = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* at = bytes.data() + 2 * i;
        auto word = static_cast<uint16_t>(at[0] | at[1] << 8);
        if (!tableFull_) {
            // Each of the first 64 words loses a power of two that cycles every 16 words (the word
            // at position 17 loses 2), and the running sums fill the table.
            word = static_cast<uint16_t>(word + keys_.addend - (1u << (position_ % 16)));
            sum_ = static_cast<uint16_t>(sum_ + word);
            table_[position_] = sum_;
            if (position_ == 63) {
                tableFull_ = true;
                position_ = 0;
            } else {
                ++position_;
            }
        } else {
            // Once the table is full, each word loses the table entry at its position, cycling
            // through all 64 entries.
            word = static_cast<uint16_t>(word - table_[position_]);
            position_ = static_cast<uint8_t>((position_ + 1) % 64);
        }
        at[0] = static_cast<uint8_t>(word & 0xFF);
        at[1] = static_cast<uint8_t>(word >> 8);
    }
}

// Codes 70 to 74 inclusive.
bool IsOsImageModel(ModelCode code) {
    return code >= 70 && code <= 74;
}

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A mark the module's text may hold, with the flags it sets and what it adds to the name.
struct ModelMark {
    std::string_view inText;
    uint8_t flags;
    std::string_view appended;
};

// The first of `marks` that the text holds, if any: its flags ORed in, its text appended.
void TakeFirstMark(ModuleModel& model, std::string_view text, std::span<const ModelMark> marks) {
    // Only the first matching mark applies, so the order of each table decides which mark wins
    // when several match.
    for (const ModelMark& mark : marks) {
        if (Contains(text, mark.inText)) {
            model.variantFlags |= mark.flags;
            model.displayName += mark.appended;
            return;
        }
    }
}

constexpr std::array<ModelMark, 2> VariantMarks{{{"0A", 1, "-0A"}, {"2A", 2, "-2A"}}};
// Suffix flags sit in bits 2 and 3 (4, 8, 12) and variant flags in bits 0 and 1; ImageNameFragment
// reads both pairs back.
constexpr std::array<ModelMark, 3> SuffixMarks{
    {{" H", 4, "-H"}, {" L", 8, "-L"}, {" P", 12, "-P"}}};

} // namespace

void ClearModelName(ModuleModel& model) {
    model.variantFlags = 0;
    model.displayName.clear();
}

// The TVNQ and TV7NQ names return before the variant marks; the three other names fall back to
// TRNQ when the text holds none of them.
void ParseModelName(ModuleModel& model, std::string_view text) {
    if (Contains(text, "TVNQ")) {
        model.displayName = "TVNQ";
        model.variantFlags |= 3;
        return;
    }
    if (Contains(text, "TV7NQ")) {
        model.displayName = "TV7NQ";
        model.variantFlags |= 4;
        return;
    }
    model.displayName = Contains(text, "TRNQW")  ? "TRNQW"
                        : Contains(text, "TRNW") ? "TRNW"
                                                 : "TRNQ";
    TakeFirstMark(model, text, VariantMarks);
}

void ParseModelSuffix(ModuleModel& model, std::string_view text) {
    TakeFirstMark(model, text, SuffixMarks);
}

// Example: a text holding "TRNQW", "2A" and " H" gives the name "TRNQW-2A-H" and flags 6, whose
// fragment is "2A_H".
ModuleModel UpdateModelFromReply(std::string_view text) {
    ModuleModel model;
    ClearModelName(model);
    ParseModelName(model, text);
    ParseModelSuffix(model, text);
    return model;
}

ModuleModel ModelFromRecord(ModelCode code) {
    const int index = GetModelIndex(code);
    // A code GetModelIndex does not know gives a value-initialized ModuleModel.
    if (index < 0)
        return {};
    return UpdateModelFromReply(ModelNames[static_cast<std::size_t>(index)]);
}

std::string ImageNameFragment(uint8_t variantFlags) {
    std::string fragment;
    // Flags 3, set by the TVNQ name, fall to the default and add nothing; in the suffix pair, 12
    // gives 3 and "_P".
    switch (variantFlags & 3) {
    case 1:
        fragment = "0A";
        break;
    case 2:
        fragment = "2A";
        break;
    default:
        break;
    }
    switch (variantFlags >> 2 & 3) {
    case 1:
        fragment += "_H";
        break;
    case 2:
        fragment += "_L";
        break;
    case 3:
        fragment += "_P";
        break;
    default:
        break;
    }
    return fragment;
}

bool ImagePathFitsModel(std::string_view path, uint8_t variantFlags) {
    return path.find(ImageNameFragment(variantFlags)) != std::string_view::npos;
}

// The four characters returned must equal bytes 32 to 35 of the descrambled header; an unknown
// model returns empty, which CheckImageHeader refuses.
std::string_view ImageModelFor(ModelCode code) {
    switch (GetModelIndex(code)) {
    case TRNQW:
        return "TRQW";
    case TRNQ:
        return "TRNQ";
    case TVNQ:
        return "TVNQ";
    case TV7NQ:
        return "V7NQ";
    case TRNW:
        return "TRNW";
    default:
        return {};
    }
}

std::optional<std::string> CheckImageHeader(std::span<const uint8_t> image, ModelCode module,
                                            ImageScrambleKeys keys) {
    if (image.size() < ImageHeaderSize) {
        return std::nullopt;
    }
    ImageDescrambler descrambler(keys);
    // The header is descrambled in a copy, so the caller's image stays scrambled.
    std::array<uint8_t, ImageHeaderSize> header{};
    std::copy_n(image.begin(), header.size(), header.begin());
    descrambler.DescrambleImageWords(header, header.size() / 2);

    // Read in 64 bits: a length with the top bit set is negative as the images define it.
    const auto length = static_cast<int64_t>(static_cast<int32_t>(
        static_cast<uint32_t>(header[28]) | static_cast<uint32_t>(header[29]) << 8 |
        static_cast<uint32_t>(header[30]) << 16 | static_cast<uint32_t>(header[31]) << 24));
    const std::string_view name(reinterpret_cast<const char*>(header.data() + 32), 4);
    const std::string_view wanted = ImageModelFor(module);
    if (wanted.empty() || name != wanted) {
        return std::nullopt;
    }
    // The length counts the bytes after the header; with a length of 1000 the image must hold at
    // least 1000 plus ImageHeaderSize bytes.
    const int64_t covered = length + static_cast<int64_t>(ImageHeaderSize);
    if (length < 0 || covered > static_cast<int64_t>(image.size())) {
        return std::nullopt;
    }

    // Only the covered bytes are copied; reset() precedes this second pass, which runs from byte 0
    // of the copy.
    std::vector<uint8_t> copy(image.begin(), image.begin() + covered);
    descrambler.reset();
    descrambler.DescrambleImageWords(copy, copy.size() / 2);
    const auto* version = copy.data() + length + ImageVersionOffset;
    // At most ImageVersionSize - 1 bytes are taken, and the text is cut at the first zero byte.
    std::string text(reinterpret_cast<const char*>(version), ImageVersionSize - 1);
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

std::string_view CheckImage(std::span<const uint8_t> image, ModelCode module,
                            ImageScrambleKeys keys, std::string& versionText) {
    const auto version = CheckImageHeader(image, module, keys);
    if (!version) {
        return MsgWrongImage;
    }
    // The header check comes first, so an image that is both wrong and too big reports the
    // wrong-image message; the size must be strictly below ImageSizeLimit.
    if (image.size() >= ImageSizeLimit) {
        return MsgImageTooBig;
    }
    // An empty return means the image passed, and versionText changes only then.
    versionText = *version;
    return {};
}

} // namespace velna
