/*
 * Holds data that is built and checked at compile time. The small builders in m5dm_rows set what a
 * group of similar sensors has in common, and the table entries chain on only what differs. The
 * position of a row is its measurement id, and the static_asserts stop the build when the row
 * count or the link between id and LID no longer holds. The 7SM driver copies both the rows and
 * the actuator entries and then replaces single rows by id, so an edit here also reaches that
 * model unless it overrides the row.
 */
#pragma once
// The 5DM measurement catalogue (ids 0 to 97, id n >= 2 reads LID 0x2E + n) and actuator
// list. The 7SM tables are built from these.

#include <cstddef>

#include "drivers/catalogue.h"
#include "drivers/kwp/kwp_common.h"
#include "drivers/kwp/kwp_driver.h"
#include "drivers/kwp/5dm.h"

namespace korvex {

namespace m5dm_rows {

constexpr CatalogueRow Temperature(const char* key, uint8_t lid, const char* suffix) {
  return Row(key, lid, Width::U16, suffix).Reject(0xFFFF).Offset(-40).Unit("°C").Graph(150);
}
// The row carries no marker for a missing value; a caller whose sensor sends one adds Reject
// itself, as the grip sensor rows 8 to 11 do and the throttle rows 14 to 17 do not.
constexpr CatalogueRow Millivolts(const char* key, uint8_t lid, const char* suffix) {
  return Row(key, lid, Width::U16, suffix).Special(MillivoltText).Unit("mV");
}
// A sensor voltage in the diagram: 0..5000 mV on its 0..200 band.
constexpr CatalogueRow GraphedMillivolts(const char* key, uint8_t lid, const char* suffix) {
  return Millivolts(key, lid, suffix).Special(MillivoltTextAndGraph);
}
// The name key is fixed here, so the suffix comes first and the LID second, unlike in Temperature
// and Millivolts.
constexpr CatalogueRow Advance(const char* suffix, uint8_t lid) {
  return Row("Value_3", lid, Width::U16, suffix).Scaled(10, 1).Unit("°").Graph(1000);
}
constexpr CatalogueRow Injection(const char* suffix, uint8_t lid) {
  return Row("Value_2", lid, Width::U16, suffix).Scaled(200, 2).Unit("ms");
}
// For a LID whose meaning is not known: only its number and width are stated. The width belongs to
// the model, not to the LID alone: 0x5F is read as Raw16 here but as Raw8 by the 7SM.
constexpr CatalogueRow Raw8(uint8_t lid) {
  return UnknownLid(lid, Width::U8);
}
constexpr CatalogueRow Raw16(uint8_t lid) {
  return UnknownLid(lid, Width::U16);
}
// Use this only where 0xFFFF cannot be a genuine reading. The signed rows 0x45 to 0x48 have no
// such marker, since 0xFFFF read as a signed 16-bit number is simply -1.
constexpr CatalogueRow Raw16Marked(uint8_t lid) {
  return UnknownLid(lid, Width::U16).Reject(0xFFFF);
}

}  // namespace m5dm_rows

// The index is the id, so the empty first entry must stay: it keeps id 0 occupied and puts engine
// speed at id 1. Ids 1 and 2 read the same LID, 0x30, the second through FilteredEngineSpeed. From
// there on each row moves one LID up, for example id 10 reads 0x2E + 10 = 0x38. Inserting or
// removing a row in the middle shifts the ids of all rows after it, including those the 7SM
// replaces by number.
inline constexpr CatalogueRow k5dmRows[] = {
    {},
    // 1 to 7: engine speed, temperatures
    Row("Value_1", 0x30, Width::U16).Flag(kRowFfffIsZero).SpeedBar().Graph(10000),
    Row("Value_1", 0x30, Width::U16, " #")
        .Flag(kRowFfffIsZero)
        .Special(FilteredEngineSpeed)
        .SpeedBar()
        .Graph(10000),
    m5dm_rows::Temperature("Value_5", 0x31, " 1"),
    m5dm_rows::Temperature("Value_5", 0x32, " 2"),
    m5dm_rows::Temperature("Value_6", 0x33, " 1"),
    m5dm_rows::Temperature("Value_6", 0x34, " 2"),
    UnknownLid(0x35, Width::U16).Reject(0xFFFF).Unit("°").BarFirst(500, 1),
    // 8 to 17: grip and throttle sensors
    m5dm_rows::GraphedMillivolts("Value_32", 0x36, " A").Reject(0xFFFF),
    m5dm_rows::GraphedMillivolts("Value_32", 0x37, " B").Reject(0xFFFF),
    m5dm_rows::GraphedMillivolts("Value_32", 0x38, " C").Reject(0xFFFF),
    m5dm_rows::GraphedMillivolts("Value_32", 0x39, " D").Reject(0xFFFF),
    m5dm_rows::Raw16(0x3A),
    Row("Value_31", 0x3B, Width::U16).Scaled(10, 1).Unit("%").BarFirst(1000, 1).Graph(1000),
    m5dm_rows::GraphedMillivolts("Value_7", 0x3C, " 1CF1"),
    m5dm_rows::GraphedMillivolts("Value_7", 0x3D, " 1CF2"),
    m5dm_rows::GraphedMillivolts("Value_7", 0x3E, " 2CF1"),
    m5dm_rows::GraphedMillivolts("Value_7", 0x3F, " 2CF2"),
    // 18 to 32: advance corrections, pressures, advance per cylinder
    Row("Value_3", 0x40, Width::U16, " corr. 1").Reject(0xFFFF).Scaled(10, 1).Graph(1000),
    Row("Value_3", 0x41, Width::U16, " corr. 2").Reject(0xFFFF).Scaled(10, 1).Graph(1000),
    Row("Value_3", 0x42, Width::U16, " corr. 3").Reject(0xFFFF).Scaled(10, 1).Graph(1000),
    Row("Value_3", 0x43, Width::U16, " corr. 4").Reject(0xFFFF).Scaled(10, 1).Graph(1000),
    Row("Value_4", 0x44, Width::U16, " R").Reject(0xFFFF).Unit("mbar").Graph(1100),
    Row("Value_4", 0x45, Width::S16, " F").Unit("mbar").Graph(1100),
    UnknownLid(0x46, Width::S16),
    UnknownLid(0x47, Width::S16),
    UnknownLid(0x48, Width::S16),
    m5dm_rows::Raw16(0x49),
    m5dm_rows::Advance("", 0x4A),
    m5dm_rows::Advance(" 1", 0x4B),
    m5dm_rows::Advance(" 2", 0x4C),
    m5dm_rows::Advance(" 3", 0x4D),
    m5dm_rows::Advance(" 4", 0x4E),
    // 33 to 46: injection, idle, voltages, lambda
    m5dm_rows::Injection(" 1", 0x4F),
    m5dm_rows::Injection(" 2", 0x50),
    m5dm_rows::Injection(" 3", 0x51),
    m5dm_rows::Injection(" 4", 0x52).Reject(0xFFFF),
    Row("Value_24", 0x53, Width::U16, " 1").Reject(0xFFFF),
    Row("Value_24", 0x54, Width::U16, " 2").Reject(0xFFFF),
    Row("Value_9", 0x55, Width::U8, " 1").Scaled(10, 1).Unit("V"),
    Row("Value_9", 0x56, Width::U8, " 2").Scaled(10, 1).Unit("V"),
    Row("Value_25", 0x57, Width::U16, " 1").Reject(0xFFFF).Unit("mV"),
    Row("Value_25", 0x58, Width::U16, " 2").Reject(0xFFFF).Unit("mV"),
    m5dm_rows::Raw16Marked(0x59),
    m5dm_rows::Raw16(0x5A),
    Row("Value_17", 0x5B, Width::U16, " 1").Scaled(10, 1).Unit("%"),
    Row("Value_17", 0x5C, Width::U16, " 2").Reject(0xFFFF).Scaled(10, 1).Unit("%"),
    // 47 to 63: LIDs without a known meaning
    m5dm_rows::Raw8(0x5D),
    m5dm_rows::Raw8(0x5E),
    m5dm_rows::Raw16(0x5F),
    m5dm_rows::Raw16(0x60).Flag(kRowAlwaysOk),
    m5dm_rows::Raw16(0x61),
    m5dm_rows::Raw8(0x62),
    m5dm_rows::Raw16(0x63),
    m5dm_rows::Raw16Marked(0x64),
    m5dm_rows::Raw8(0x65),
    m5dm_rows::Raw8(0x66),
    m5dm_rows::Raw16Marked(0x67),
    m5dm_rows::Raw16Marked(0x68),
    m5dm_rows::Raw16Marked(0x69),
    m5dm_rows::Raw16Marked(0x6A),
    m5dm_rows::Raw16(0x6B),
    m5dm_rows::Raw16(0x6C),
    m5dm_rows::Raw16(0x6D),
    // 64 to 79: pressures per cylinder, limp home sensor, speed
    Row("Value_4", 0x6E, Width::U16, " C1").Unit("mbar"),
    Row("Value_4", 0x6F, Width::U16, " C2").Unit("mbar"),
    m5dm_rows::Raw16(0x70),
    m5dm_rows::Raw16(0x71),
    m5dm_rows::Raw8(0x72),
    m5dm_rows::Millivolts("Value_40", 0x73, " 1"),
    m5dm_rows::Millivolts("Value_40", 0x74, " 2"),
    m5dm_rows::Raw16(0x75),
    m5dm_rows::Raw16(0x76),
    m5dm_rows::Raw8(0x77),
    m5dm_rows::Raw8(0x78),
    Row("Value_26", 0x79, Width::U16),
    m5dm_rows::Raw16(0x7A),
    m5dm_rows::Raw16(0x7B),
    m5dm_rows::Raw16(0x7C),
    m5dm_rows::Raw16(0x7D),
    // 80 to 97: switches and states
    Row("Value_33", 0x7E, Width::U8).Bits(),
    m5dm_rows::Raw8(0x7F),
    Row("Value_7", 0x80, Width::U8).Special(ThrottleStateText),
    Row("Value_34", 0x81, Width::U8),
    Row("Value_35", 0x82, Width::U16),
    Row("Value_36", 0x83, Width::U8).Bits(),
    m5dm_rows::Raw8(0x84),
    m5dm_rows::Raw8(0x85),
    Row("Value_37", 0x86, Width::U8),
    m5dm_rows::Raw8(0x87),
    Row("Value_38", 0x88, Width::U8),
    Row("Value_39", 0x89, Width::U8),
    m5dm_rows::Raw8(0x8A),
    m5dm_rows::Raw8(0x8B),
    Row("Value_41", 0x8C, Width::U8).Bits(),
    m5dm_rows::Raw8(0x8D),
    m5dm_rows::Raw8(0x8E),
    m5dm_rows::Raw8(0x8F),
};
// Needed beside the LID check below, which takes its count from the array itself and would accept
// a further row at the end as long as its LID continued the sequence.
static_assert(std::size(k5dmRows) == 98, "5DM ids 0 to 97");

// Id 1 reads LID 0x30 and every id n from 2 on LID 0x2E + n.
constexpr bool LidsFollowIds(const CatalogueRow* rows, size_t count) {
  // Starts at 2 because id 0 is the empty row and id 1 shares its LID with id 2, so neither fits
  // the formula. The last row passes with 0x2E + 97 = 0x8F.
  for (size_t id = 2; id < count; ++id) {
    if (rows[id].lid != 0x2E + id) return false;
  }
  // Read whatever the count is, so the array must have at least two rows. The 7SM calls this
  // function too, with a count that covers only the ids before its gap.
  return rows[1].lid == 0x30;
}
// Evaluated by the compiler: a swapped pair of rows or a mistyped LID fails the build instead of
// showing one sensor's value under another's name.
static_assert(LidsFollowIds(k5dmRows, std::size(k5dmRows)), "5DM LIDs follow the ids");

// Three of the seven request bytes are used; the length of 3 keeps the zero-filled rest out of the
// request. The last number is the exchange result that counts as success, and it must match
// exactly.
inline constexpr KwpService k5dmAdaptationReset = {"View_49", {0x30, 0x7E, 0x04}, 3, 2};

// The order here is the order in which the entries are listed, and the 7SM puts its own after
// them. What `lid` means depends on `run`: 0x22 and 0x23 appear both as outputs to test and as
// arguments of RunSelfLearning. Entries that share a name key are told apart by their suffix
// alone. An entry that runs RunService must have `service` set, because the pointer is
// dereferenced without a check.
inline constexpr KwpActuatorRow k5dmActuators[] = {
    {.nameKey = "View_42", .kind = kActuatorOnOff, .run = RunAddressedOutputTest, .lid = 0x05},
    {.nameKey = "View_43",
     .kind = kActuatorOnOff,
     .run = RunAddressedOutputTest,
     .lid = 0x02,
     .nameSuffix = " 1"},
    {.nameKey = "View_43",
     .kind = kActuatorOnOff,
     .run = RunAddressedOutputTest,
     .lid = 0x22,
     .nameSuffix = " 2"},
    {.nameKey = "View_44",
     .kind = kActuatorOnOff,
     .run = RunAddressedOutputTest,
     .lid = 0x03,
     .nameSuffix = " 1"},
    {.nameKey = "View_44",
     .kind = kActuatorOnOff,
     .run = RunAddressedOutputTest,
     .lid = 0x23,
     .nameSuffix = " 2"},
    {.nameKey = "View_45", .kind = kActuatorOnOff, .run = RunAddressedOutputTest, .lid = 0x08},
    {.nameKey = "View_46", .kind = kActuatorOnOff, .run = RunAddressedOutputTest, .lid = 0x09},
    {.nameKey = "View_47", .kind = kActuatorOnOff, .run = RunAddressedOutputTest, .lid = 0x06},
    {.nameKey = "View_59", .kind = kActuatorWorkerChecked, .run = RunSelfLearning, .lid = 0x22},
    {.nameKey = "View_60", .kind = kActuatorWorkerChecked, .run = RunSelfLearning, .lid = 0x23},
    {.nameKey = "View_49",
     .kind = kActuatorWorker,
     .run = RunService,
     .service = &k5dmAdaptationReset},
};

}  // namespace korvex
