// The 5SM driver: ids 1 to 21 as 5AM, its own raw block, the idle stepper test, and the
// tip-over byte read the other way round.

#include "drivers/kwp/5am.h"

namespace korvex {

namespace {

using family_rows::U16;
using family_rows::U8;
constexpr Width U24 = Width::U24;

// Ids 22 to 78. Ids 69 to 78 are named after the LIDs 0x76 to 0x7F but read 0x75 (u8) and, for
// 7C and 7D, 0x71 (u24): what those LIDs hold, and in which width, is not known.
constexpr RawLid k5smRaw[] = {
    {0x31, U16, 0xFFFF},
    {0x36, U16, 0xFFFF},
    {0x38, U16, 0xFFFF},
    {0x39, U16, 0xFFFF},
    {0x3B, U8},
    {0x3E, U8},
    {0x3F, U16, 0xFFFF},
    {0x40, U16, 0xFFFF},
    {0x41, U16, 0xFFFF},
    {0x42, U16, 0xFFFF},
    {0x43, U16, 0xFFFF},
    {0x44, U16, 0xFFFF},
    {0x4B, U8},
    {0x4C, U8},
    {0x4D, U8},
    {0x4E, U8},
    {0x50, U8},
    {0x51, U8},
    {0x52, U16, 0xFFFF},
    {0x54, U16, 0xFFFF},
    {0x55, U16, 0xFFFF},
    {0x56, U16, 0xFFFF},
    {0x57, U8},
    {0x58, U16, 0xFFFF},
    {0x59, U8},
    {0x5A, U8},
    {0x5B, U8},
    {0x5C, U8},
    {0x5D, U16, 0xFFFF},
    {0x5E, U16, 0xFFFF},
    {0x5F, U16},
    {0x61, U16, 0xFFFF},
    {0x62, U8},
    {0x63, U8},
    {0x64, U8, 0xFF},
    {0x65, U8},
    {0x66, U8},
    {0x67, U8, 0xFF},
    {0x69, U8, 0xFF},
    {0x6A, U16, 0xFFFF},
    {0x6E, U8},
    {0x6F, U8},
    {0x70, U8},
    {0x71, U24, 0xFFFFFF},
    {0x72, U16, 0xFFFF},
    {0x74, U8},
    {0x75, U8},
    {0x75, U8, kNoMarker, 0, " 76"},
    {0x75, U8, kNoMarker, 0, " 77"},
    {0x75, U8, kNoMarker, 0, " 78"},
    {0x75, U8, kNoMarker, 0, " 79"},
    {0x75, U8, kNoMarker, 0, " 7A"},
    {0x75, U8, kNoMarker, 0, " 7B"},
    {0x71, U24, 0xFFFFFF, 0, " 7C"},
    {0x71, U24, 0xFFFFFF, 0, " 7D"},
    {0x75, U8, kNoMarker, 0, " 7E"},
    {0x75, U8, kNoMarker, 0, " 7F"},
};

constexpr auto k5smRows = FamilyRows<22>(k5smRaw);
static_assert(k5smRows.size() == 79, "5SM ids 0 to 78");

constexpr KwpActuatorRow k5smActuators[] = {
    family_entries::kFuelPump,        family_entries::kIgnitionL,    family_entries::kIgnitionR,
    family_entries::kInjectionL,      family_entries::kInjectionR,   family_entries::kTpsReset,
    family_entries::kAdaptationReset, family_entries::kServiceReset, family_entries::kStepper,
};

}  // namespace

const KwpDriverRow k5smDriver =
    FamilyDriverRow("5SM", link_rows::Family5am("5SM", KeepAliveRule::IdleOnly), k5smRows,
                    k5smActuators, TipOverByte::SetMeansTippedOver, CoTrimAddressed);

}  // namespace korvex
