#pragma once
// Classification of the model code byte: its range tells the model, the whole code read as
// tenths is the firmware version.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velna {

using ModelCode = uint8_t;

// What GetModelIndex gives for each model: the position of its name in ModelNames.
enum ModelIndex : int {
    LKRGN = 0,
    TVN = 1,
    TRN = 2,
    TRNQ = 3,
    TVNQ = 4,
    TV7NQ = 5,
    TRNQW = 6,
    TRNW = 7,
    InvalidModel = -1,
};

struct ModelCodeRange {
    ModelCode first;
    ModelCode last;
    int modelIndex; // into ModelNames; -1 for an invalid module
    bool newGeneration;
    bool groupMode;
};

inline constexpr std::array<ModelCodeRange, 10> ModelCodeRanges{{
    {0, 19, LKRGN, false, false},
    {20, 39, TVN, false, false},
    {40, 49, TRNQW, true, true},
    {50, 56, TRN, false, false},
    {57, 69, TRN, false, true},
    {70, 79, TRNQ, true, true},
    {80, 89, TVNQ, true, true},
    {90, 99, TV7NQ, true, true},
    {100, 109, TRNW, true, true},
    {110, 255, InvalidModel, false,
     true}, // group mode holds from 57 up; such a module is refused anyway
}};

inline constexpr std::array<std::string_view, 8> ModelNames{"LKRGN", "TVN",   "TRN",   "TRNQ",
                                                            "TVNQ",  "TV7NQ", "TRNQW", "TRNW"};

// Codes of the serial configuration module (model index 0).
inline constexpr ModelCode SerialModuleLastCode = 19;

// Firmware thresholds of the properties dialog, by model code.
// Modbus from firmware version 1.5 on.
inline constexpr ModelCode ModbusFirstCode = 15;
// The "Service Ports" page from the first TVN code on.
inline constexpr ModelCode ServicePortsFirstCode = 20;
// LKRGN and TVN (codes below 40): the serial parity texts and "Advance Setup..".
inline constexpr ModelCode SerialParityLastCode = 39;
// TRN and the new generation: the protocol list's combined third item.
inline constexpr ModelCode CombinedProtocolFirstCode = 40;
inline constexpr ModelCode CombinedProtocolLastCode = 109;

int GetModelIndex(ModelCode code);
bool IsNewGenerationModel(ModelCode code);
bool SupportsGroupMode(ModelCode code);

// "%s %d.%d" with the model name, code / 10 and code % 10, at most 29 characters ("TRN 5.7").
// Empty for an invalid code, which the properties dialog refuses before showing anything.
std::string FormatModelVersion(ModelCode code);

} // namespace velna
