#pragma once
// Firmware image files on the tool's side: which kind of file fits the open module, the model
// text the module reports and the name rule it gives "*.osx" files, and the checks of an image
// loaded whole into memory. Everything works on copies: the blocks sent are the file's bytes as
// stored.

#include "core/records/model_code.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velna {

// An image file must be shorter than this (0x38000 bytes).
inline constexpr std::size_t ImageSizeLimit = 229376;
inline constexpr std::size_t ImageHeaderSize = 64;
// The version text lies this far behind the image length the header gives.
inline constexpr std::size_t ImageVersionOffset = 10;
inline constexpr std::size_t ImageVersionSize = 32;

inline constexpr std::string_view MsgWrongImage = "Please Chose a TRNQ Image file !!";
inline constexpr std::string_view MsgImageTooBig = "Image file too big!!";
inline constexpr std::string_view MsgOsxMismatch = "OSX Image does not match the model in use.";
inline constexpr std::string_view OsImageFilter = "OS Image File (*.os)";
inline constexpr std::string_view OsxImageFilter = "OS Image File (*.osx)";

// The two words the images are scrambled with; the program reads them from its settings.
struct ImageScrambleKeys {
    uint16_t sumStart = 0x5A3C; // starting value of the running sum
    uint16_t addend = 0x1E87;

    bool operator==(const ImageScrambleKeys&) const = default;
};

// The tool's word descrambler. Its state lives across calls until reset(): the first 64 words
// of a pass build a table of running sums, every later word is taken off against that table.
class ImageDescrambler {
public:
    explicit ImageDescrambler(ImageScrambleKeys keys) : keys_(keys) {}

    // Clears the started flag: the next call begins a fresh pass.
    void reset() { started_ = false; }
    // Descrambles `count` 16-bit little-endian words at the start of `bytes` in place (at most
    // as many as `bytes` holds), continuing from the kept state.
    void DescrambleImageWords(std::span<uint8_t> bytes, std::size_t count);

private:
    ImageScrambleKeys keys_;
    bool started_ = false;
    bool tableFull_ = false;
    uint8_t position_ = 0;
    uint16_t sum_ = 0;
    std::array<uint16_t, 64> table_{};
};

// True for the models whose images are "*.os" files (codes 70..74); the others take "*.osx".
bool IsOsImageModel(ModelCode code);

// What the module's answer to the first query tells about its model.
struct ModuleModel {
    std::string displayName;  // `ModelDisplayName`, e.g. "TRNQW-2A-H"
    uint8_t variantFlags = 0; // `VariantFlags`: bits 0-1 hardware variant, bits 2-3 suffix
};
// No model: empty name, no flags.
void ClearModelName(ModuleModel& model);
// The model part of the name and the hardware variant (bits 0-1), from the first of "TVNQ",
// "TV7NQ", "TRNQW", "TRNW" (else "TRNQ") and, but for TVNQ and TV7NQ, "0A" or "2A" in the text.
void ParseModelName(ModuleModel& model, std::string_view moduleIdText);
// The suffix " H", " L" or " P" in the text appended to the name, its bits ORed into bits 2-3.
void ParseModelSuffix(ModuleModel& model, std::string_view moduleIdText);
// ClearModelName, ParseModelName and ParseModelSuffix on the query reply's text.
ModuleModel UpdateModelFromReply(std::string_view moduleIdText);
// What the module's record tells before the module has answered: the model name of its code,
// with the flags that name alone gives; no model for a code outside the models.
ModuleModel ModelFromRecord(ModelCode code);

// The text that the path of a chosen "*.osx" file must contain ("2A_H", "_L", "" ...).
std::string ImageNameFragment(uint8_t variantFlags);
// The "*.osx" name rule: the whole path, case-sensitive, contains the fragment.
bool ImagePathFitsModel(std::string_view path, uint8_t variantFlags);

// The four-letter model name an image header must carry for a module of this code; empty for
// a code no image fits.
std::string_view ImageModelFor(ModelCode code);

// Reads the header of a whole image and returns its version text (at most 31 characters), or
// nothing when the header is not one for this module: a file shorter than the header, a length
// that reaches beyond the file, or a model name other than the module's.
std::optional<std::string> CheckImageHeader(std::span<const uint8_t> image, ModelCode module,
                                            ImageScrambleKeys keys);

// The header check and then the size limit: the message to show, or empty when the image may
// be sent (`versionText` is then filled).
std::string_view CheckImage(std::span<const uint8_t> image, ModelCode module,
                            ImageScrambleKeys keys, std::string& versionText);

} // namespace velna
