// The 59M driver: ids 1 to 18 as 5AM, its own raw block (wider reads at 0x3B, 0x3E, 0x6B, 0x6C,
// 0x71 and 0x73), no idle stepper, and a CO trim frame with the length-only header.

#include "drivers/kwp/5am.h"

namespace korvex {

namespace {

using family_rows::U16;
using family_rows::U8;
// Defined here because family_rows has no four-byte alias. LIDs 0x71 and 0x73 use it where 5AM
// reads three bytes, so their marker 0x00FFFFFF matches only 00 FF FF FF; an answer of FF FF FF FF
// decodes to -1 and is turned down by kRowRejectNegative instead.
constexpr Width S32 = Width::S32;

// Ids 19 to 70.
constexpr RawLid k59mRaw[] = {
    {0x31, U16, 0xFFFF}, {0x36, U16, 0xFFFF},
    {0x38, U16, 0xFFFF}, {0x39, U16, 0xFFFF},
    {0x3B, U16},         {0x3E, U16},
    {0x3F, U16, 0xFFFF}, {0x40, U16, 0xFFFF},
    {0x41, U16, 0xFFFF}, {0x42, U16, 0xFFFF},
    {0x43, U16, 0xFFFF}, {0x44, U16, 0xFFFF},
    {0x4B, U8},          {0x4C, U8},
    {0x4D, U8},          {0x4E, U8},
    {0x50, U8},          {0x51, U8},
    {0x52, U16, 0xFFFF}, {0x54, U16, 0xFFFF},
    {0x55, U16, 0xFFFF}, {0x56, U16, 0xFFFF},
    {0x57, U8},          {0x58, U16, 0xFFFF},
    {0x59, U8},          {0x5A, U8},
    {0x5B, U8},          {0x5C, U8},
    {0x5D, U16, 0xFFFF}, {0x5E, U16, 0xFFFF},
    {0x5F, U8},          {0x61, U16, 0xFFFF},
    {0x62, U8},          {0x63, U8},
    {0x64, U16, 0xFFFF}, {0x65, U8},
    {0x66, U8},          {0x67, U16, 0xFFFF},
    {0x68, U16, 0xFFFF}, {0x69, U16, 0xFFFF},
    {0x6A, U16, 0xFFFF}, {0x6B, U16},
    {0x6C, U16},         {0x6D, U8},
    {0x6E, U8},          {0x6F, U8},
    {0x70, U8},          {0x71, S32, 0x00FFFFFF, kRowRejectNegative},
    {0x72, U16, 0xFFFF}, {0x73, S32, 0x00FFFFFF, kRowRejectNegative},
    {0x74, U8},          {0x75, U8},
};

// Raw entry i becomes id 19 + i, so 0x31 is id 19 and 0x75 is id 70. Inserting or moving an entry
// renumbers those behind it, and the assertion below checks the count, not the order.
constexpr auto k59mRows = FamilyRows<19>(k59mRaw);
static_assert(k59mRows.size() == 71, "59M ids 0 to 70");

// Outputs 0x08 and 0x09 appear here as the two injection entries, where 5AM lists them as the
// first two of four numbered outputs.
constexpr KwpActuatorRow k59mActuators[] = {
    family_entries::kFuelPump,        family_entries::kIgnitionL,    family_entries::kIgnitionR,
    family_entries::kInjectionL,      family_entries::kInjectionR,   family_entries::kTpsReset,
    family_entries::kAdaptationReset, family_entries::kServiceReset,
};

}  // namespace

const KwpDriverRow k59mDriver =
    FamilyDriverRow("59M", link_rows::Family5am("59M", KeepAliveRule::IdleThenMailboxUnderLock),
                    k59mRows, k59mActuators, TipOverByte::SetMeansUpright, CoTrimLengthOnly);

}  // namespace korvex
