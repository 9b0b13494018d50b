/*
 * Builds the MIUG3 measurement table at compile time, one row per id, by chaining modifiers onto a
 * key, a LID and a width. A modifier yields a changed copy, which lets the shared rows and the
 * MIU1 catalogue derive variants without touching the source row. The text decoders named in
 * Special are declared in miug3.h and select their form by the mode set here. Position is the only
 * link between a row and its id, so order matters as much as content.
 */
#pragma once
// The MIUG3 measurement catalogue, ids 0 to 85. Every request is 21 LID with the length-only
// header. The MIU1 catalogue is built from these rows.

#include "drivers/catalogue.h"
#include "drivers/kwp/miug3.h"

namespace korvex {

namespace miug3_rows {

// Adds no reject marker, so 0xFF is shown as a reading like any other byte.
constexpr CatalogueRow Raw8(uint8_t lid) {
  return UnknownLid(lid, Width::U8);
}
// Treats 0xFFFF as no reading. The 16-bit rows for LIDs 0x5F and 0x6D call UnknownLid directly and
// so do not get this marker.
constexpr CatalogueRow Raw16(uint8_t lid) {
  return UnknownLid(lid, Width::U16).Reject(0xFFFF);
}
// Raw 130 becomes 90 °C. MIU1 undoes the offset and the unit for these three LIDs but keeps the
// marker, so a change to Reject here reaches both drivers.
constexpr CatalogueRow Temperature(const CatalogueRow& row) {
  return row.Reject(0xFFFF).Offset(-40).Unit("°C");
}

// The rows that two ids share, one showing the number, one a text form.
constexpr CatalogueRow kLoopLeft = Row("Value_62", 0x49, Width::U8).Special(LambdaLoopText);
// Used for id 28 as a number and for id 43 as text; a change of LID or width here moves both.
constexpr CatalogueRow kLoopRight = Row("Value_63", 0x4A, Width::U8).Special(LambdaLoopText);
// Used three times: id 29 without a mode, id 44 with mode 2 and id 46 with mode 4.
constexpr CatalogueRow kLambdaLeft = Row("Value_64", 0x4B, Width::U8).Special(LambdaLeftText);
// Used for ids 30, 45 and 47. It has its own decoder because mode 2 also depends on bit 2 here.
constexpr CatalogueRow kLambdaRight = Row("Value_65", 0x4C, Width::U8).Special(LambdaRightText);

}  // namespace miug3_rows

// The empty row 0 keeps ids counting from 1 and lets id 0 mean "no slot" in the driver row. Scaled
// takes the divisor, then the decimals: raw 138 at LID 0x3C reads 13.8 V, raw 1250 at LID 0x38
// reads 2.50 ms. The signed rows 16 to 21 have no 0xFFFF marker, since as a signed word that is
// the valid reading -1.
inline constexpr CatalogueRow kMiug3Rows[] = {
    {},
    // 1 to 13: engine
    Row("Value_1", 0x30, Width::U16).Flag(kRowFfffIsZero).SpeedBar().Graph(10000),
    Row("Value_1", 0x30, Width::U16, " #")
        .Flag(kRowFfffIsZero)
        .Special(FilteredEngineSpeed)
        .SpeedBar()
        .Graph(10000),
    Row("Value_28", 0x31, Width::U16).Reject(0xFFFF).Graph(1100),
    Row("Value_5", 0x32, Width::U16).Reject(255).Offset(-40).Unit("°C").Graph(150),
    Row("Value_6", 0x33, Width::U16).Reject(255).Offset(-40).Unit("°C").Graph(150),
    Row("Value_7", 0x34, Width::U16)
        .Reject(0xFFFF)
        .Scaled(10, 1)
        .Unit("°")
        .BarFirst(10000, 10)
        .Graph(1000),
    Row("Value_46", 0x35, Width::U16)
        .Reject(0xFFFF)
        .Scaled(10, 2)
        .Unit("°")
        .BarFirst(500, 1)
        .Graph(900),
    Row("Value_47", 0x36, Width::U16).Reject(0xFFFF).Scaled(10, 2).Unit("°").Graph(10),
    Row("Value_48", 0x37, Width::U16).Reject(0xFFFF).Scaled(10, 2).Unit("°").Graph(10),
    Row("Value_49", 0x38, Width::U16).Reject(0xFFFF).Scaled(500, 2).Unit("ms").Graph(1000),
    Row("Value_50", 0x39, Width::U16).Reject(0xFFFF).Scaled(500, 2).Unit("ms").Graph(1000),
    Row("Value_51", 0x3A, Width::U16),
    Row("Value_9", 0x3C, Width::U16).Scaled(10, 1).Unit("V").Graph(160),
    // 14 to 26: speeds, lambda, adaptation, idle stepper
    Row("Value_78", 0x63, Width::U16),
    Row("Value_79", 0x53, Width::U16).Reject(0xFFFF),
    Row("Value_52", 0x45, Width::S16).Unit("mV"),
    Row("Value_53", 0x46, Width::S16).Unit("mV"),
    Row("Value_54", 0x47, Width::S16).Scaled(10, 2).Unit("%"),
    Row("Value_55", 0x48, Width::S16).Scaled(10, 2).Unit("%"),
    Row("Value_56", 0x5A, Width::S16).Scaled(10, 2).Unit("%"),
    Row("Value_57", 0x5B, Width::S16).Scaled(10, 2).Unit("%"),
    Row("Value_4", 0x60, Width::U16).Reject(0xFFFF).Graph(1100).Flag(kRowAlwaysOk),
    Row("Value_58", 0x6A, Width::U16).Reject(0xFFFF).Scaled(10, 2).Unit("°"),
    Row("Value_59", 0x6B, Width::U16),
    Row("Value_60", 0x6C, Width::U16),
    Row("Value_61", 0x72, Width::U16).Reject(0xFFFF),
    // 27 to 41: status values
    miug3_rows::kLoopLeft,
    miug3_rows::kLoopRight,
    miug3_rows::kLambdaLeft,
    miug3_rows::kLambdaRight,
    Row("Value_33", 0x57, Width::U8).Bits(),
    Row("Value_66", 0x58, Width::U16).Special(EngineModeText),
    Row("Value_31", 0x5C, Width::U8).Bits(),
    Row("Value_34", 0x61, Width::U16).Reject(0xFFFF),
    Row("Value_67", 0x62, Width::U8).Bits(),
    Row("Value_68", 0x75, Width::U8),
    Row("Value_37", 0x76, Width::U8),
    Row("Value_39", 0x78, Width::U8),
    Row("Value_38", 0x79, Width::U8),
    Row("Value_69", 0x7A, Width::U8),
    Row("Value_70", 0x7E, Width::U8),
    // 42 to 47: text forms of 27 to 30
    miug3_rows::kLoopLeft.Named("Value_71").Mode(2),
    miug3_rows::kLoopRight.Named("Value_72").Mode(2),
    miug3_rows::kLambdaLeft.Named("Value_73").Mode(2),
    miug3_rows::kLambdaRight.Named("Value_74").Mode(2),
    miug3_rows::kLambdaLeft.Named("Value_75").Mode(4),
    miug3_rows::kLambdaRight.Named("Value_76").Mode(4),
    // 48 to 85: LIDs without a known meaning, shown raw
    miug3_rows::Raw8(0x3B),
    UnknownLid(0x3D, Width::S8),
    miug3_rows::Raw8(0x3E),
    miug3_rows::Raw16(0x3F),
    miug3_rows::Raw16(0x40),
    miug3_rows::Raw16(0x41),
    miug3_rows::Raw16(0x42),
    miug3_rows::Raw16(0x43),
    miug3_rows::Raw16(0x44),
    miug3_rows::Raw8(0x4D),
    miug3_rows::Raw8(0x4E),
    miug3_rows::Raw8(0x50),
    miug3_rows::Raw8(0x51),
    miug3_rows::Raw16(0x52),
    miug3_rows::Raw16(0x54),
    miug3_rows::Raw16(0x55),
    miug3_rows::Raw8(0x56),
    miug3_rows::Raw8(0x59),
    miug3_rows::Raw16(0x5D),
    miug3_rows::Raw16(0x5E),
    UnknownLid(0x5F, Width::U16),
    miug3_rows::Raw16(0x64),
    miug3_rows::Raw8(0x65),
    miug3_rows::Raw8(0x66),
    miug3_rows::Temperature(UnknownLid(0x67, Width::U16)),
    miug3_rows::Temperature(UnknownLid(0x68, Width::U16)),
    miug3_rows::Temperature(UnknownLid(0x69, Width::U16)),
    UnknownLid(0x6D, Width::U16),
    miug3_rows::Raw8(0x6E),
    miug3_rows::Raw8(0x6F),
    miug3_rows::Raw8(0x70),
    miug3_rows::Raw8(0x71),
    UnknownLid(0x73, Width::U32).Reject(0xFFFFFF),
    miug3_rows::Raw8(0x74),
    miug3_rows::Raw8(0x77),
    miug3_rows::Raw8(0x7B),
    miug3_rows::Raw8(0x7C),
    miug3_rows::Raw8(0x7D),
};
// This checks the count, not the order. A row inserted in the middle shifts all later ids, which
// breaks the numbers MIU1 passes to G3 and, below id 5, the engineTempId; new rows belong at the
// end.
static_assert(std::size(kMiug3Rows) == 86, "MIUG3 ids 0 to 85");

}  // namespace korvex
