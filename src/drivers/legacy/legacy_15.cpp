// 15M, 15P and 15RC. 15P and 15RC share one catalogue under two numberings; their PF1C (and
// for 15P PF2C) software reads the throttle at 0x3A and names the throttle at 0x09 as a second
// entry.

#include <array>

#include "drivers/legacy/legacy_decodings.h"
#include "drivers/legacy/legacy_models.h"

namespace korvex {

namespace {

constexpr uint8_t kFills = kRowSpecialFills;
// One bit per variant index. CatalogueFor tests these masks to pick the catalogue and
// ListedForVariant to pick the actuators, so they can be combined with |.
constexpr uint32_t kPF1C = 1u << kVariantPF1C;
constexpr uint32_t kPF2C = 1u << kVariantPF2C;

constexpr CatalogueRow Byte(const char* key, uint8_t address, const char* suffix = "") {
  return Row(key, address, Width::U8, suffix);
}

// marker is the raw byte that stands for no valid reading: the 15M table passes 0, the 15P table
// 0xFF. With the offset a raw 75 is shown as 20 °C.
constexpr CatalogueRow Temperature(const char* key, uint8_t address, int64_t marker) {
  return Byte(key, address).Reject(marker).Offset(-55).Unit("°C").Graph(150);
}

// Takes a finished row and adds the decoding, so it can wrap Byte and Unknown rows alike.
// SignedByte centres on 128: raw 130 shows 2, raw 120 shows -8.
constexpr CatalogueRow Signed(const CatalogueRow& row) {
  return row.Special(SignedByte).Flag(kFills);
}

constexpr CatalogueRow Unknown(uint8_t address) {
  return UnknownLid(address, Width::U8);
}

// Such a row still takes up an id. Removing it would shift the rows behind it and break
// k15RCFrom15P and the ids in k15PDriver.
constexpr CatalogueRow Unread(uint8_t address) {
  return Unknown(address).Flag(kRowNoProcedure);
}

// The rows of all three.
constexpr CatalogueRow kRpm = Row("Value_1", 0x01, Width::U16)
                                  .Special(EngineSpeed<kScales15>)
                                  .BarFirst(10000, 1, 10000)
                                  .Graph(10000)
                                  .Flag(kFills);
// Reads the same two addresses as kRpm, 0x01 and 0x02, and the " #" suffix keeps the two names
// apart. A period of 5000 is 15000000 / 5000 = 3000 rpm before the filter.
constexpr CatalogueRow kRpmFiltered = Row("Value_1", 0x01, Width::U16, " #")
                                          .Special(FilteredSpeed<kScales15>)
                                          .BarFirst(10000, 1, 10000)
                                          .Graph(10000)
                                          .Flag(kFills);
// The two bytes come from 0x03 and 0x04, one request each. 0xFFFF is refused as a reading, so it
// isn't shown as a very long injection time.
constexpr CatalogueRow kInjection = Row("Value_2", 0x03, Width::U16)
                                        .Reject(0xFFFF)
                                        .Special(InjectionTime<kScales15>)
                                        .Unit("ms")
                                        .Graph(1000)
                                        .Flag(kFills);
constexpr CatalogueRow kAdvance = Byte("Value_3", 0x05)
                                      .Reject(0xFF)
                                      .Special(Advance<kScales15>)
                                      .Unit("°")
                                      .BarFirst(90, 1, 100)
                                      .Graph(90)
                                      .Flag(kFills);
// The decoding gives about 505 for a raw 100: (287.58 + 91) * 4 / 3.
constexpr CatalogueRow kPressure =
    Byte("Value_4", 0x06).Reject(0xFF).Special(AirPressure).Graph(1100).Flag(kFills);
// Shows the byte at 0x09 as a voltage, while the throttle rows at the same address show it in
// degrees: raw 100 is 1.960 V here. It stays at 0x09 in the variant tables too, where the main
// throttle row moves to 0x3A.
constexpr CatalogueRow kThrottleVolts = Byte("Value_8", 0x09)
                                            .Special(ThrottleVoltage)
                                            .Unit("V")
                                            .BarFirst(5000, 1000)
                                            .Graph(6)
                                            .Flag(kFills);
// At 0.0625 V per bit the largest byte, 255, is just under 16 V, which is why the graph ends
// there.
constexpr CatalogueRow kBattery =
    Byte("Value_9", 0x0A).Special(BatteryVoltage<kScales15>).Unit("V").Graph(16).Flag(kFills);
// The drivers reach this row through coTrimId, which differs with the numbering: 12 for 15M, 17
// for 15P and 14 for 15RC.
constexpr CatalogueRow kCoTrim = Signed(Byte("Value_11", 0x0F));
constexpr CatalogueRow kStatus = Byte("Value_13", 0x13).Bits();

// The address is a parameter because the variant software has the throttle at 0x3A. The slope
// isn't fixed here: ThrottleByVariant chooses it at each call, one slope for PF1C and two for the
// others.
constexpr CatalogueRow Throttle15P(uint8_t address) {
  return Byte("Value_7", address)
      .Special(ThrottleByVariant)
      .Unit("°")
      .BarFirst(10000, 100)
      .Graph(100)
      .Flag(kFills);
}

// The index of a row is its id, and the empty row 0 makes the ids start at 1. k15MDriver relies on
// the order: id 7 must stay the temperature at 0x08 and id 12 the CO trim.
constexpr CatalogueRow k15MRows[] = {
    {},
    kRpm,
    kRpmFiltered,
    kInjection,
    kAdvance,
    kPressure,
    Temperature("Value_5", 0x07, 0),
    Temperature("Value_6", 0x08, 0),
    Byte("Value_7", 0x09)
        .Special(ThrottleTwoSegment)
        .Unit("°")
        .BarFirst(9000, 100)
        .Graph(100)
        .Flag(kFills),
    kThrottleVolts,
    kBattery,
    Byte("Unknown", 0x0B, " 1"),
    kCoTrim,
    kStatus,
};
// This guards the count only. Rows that change places still compile, so engineTempId and coTrimId
// have to be checked by hand after a reorder.
static_assert(std::size(k15MRows) == 14, "15M ids 0 to 13");

// 15P numbering; PF3C reads the throttle at 0x09 and offers id 9 without a name.
constexpr std::array<CatalogueRow, 38> k15PRows = {{
    {},
    kRpm,
    kRpmFiltered,
    kInjection.NoGraph(),
    kAdvance,
    kPressure,
    Temperature("Value_5", 0x07, 0xFF),
    Temperature("Value_6", 0x08, 0xFF),
    Throttle15P(0x09),
    Throttle15P(0x09).Named("Value_12").Flag(kRowUnnamed),
    kThrottleVolts,
    kBattery,
    Byte("Value_17", 0x0B).Special(LambdaIntegrator).Flag(kFills),
    Unread(0x0C),
    Unread(0x0D),
    Unread(0x0E),
    Byte("Value_10", 0x0F).Special(LambdaVoltage).Unit("mV").Flag(kFills),
    kCoTrim,
    kStatus,
    Unread(0x32),
    Byte("Value_18", 0x33).Unit("µs"),
    Signed(Unknown(0x35)),
    Unread(0x36),
    Signed(Byte("Value_19", 0x37)),
    Unknown(0x38),
    Signed(Byte("Value_20", 0x39)),
    Signed(Byte("Value_16", 0x3B)),
    NameOnly("Value_88"),
    Byte("Value_14", 0x3E),
    Byte("Value_15", 0x3F),
    Unknown(0x40),
    Unknown(0x41),
    Unknown(0x42),
    Unknown(0x70),
    Unknown(0x71),
    Unknown(0x72),
    Unknown(0x73),
    Unknown(0x74),
}};

// The 15RC id of each 15P row it has.
constexpr std::array<int, 32> k15RCFrom15P = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                              11, 12, 16, 17, 18, 20, 21, 23, 24, 25, 26,
                                              28, 29, 30, 31, 32, 33, 34, 35, 36, 37};

// Builds the 15RC table at compile time from the 15P rows, so a change to a 15P row reaches both
// models. The map leaves out the unread rows and the name-only row: 15RC id 13, for example, takes
// 15P row 16, the lambda voltage at 0x0F, because rows 13 to 15 are skipped.
constexpr std::array<CatalogueRow, 32> Renumbered15RC() {
  std::array<CatalogueRow, 32> rows{};
  for (size_t id = 0; id < rows.size(); ++id) rows[id] = k15PRows[k15RCFrom15P[id]];
  rows[3] = kInjection;  // 15RC plots the injection time
  return rows;
}

// Works on its own copy, so the base table keeps the throttle at 0x09. It serves both numberings
// because ids 8 and 9 are the two throttle rows in each of them; a new map in k15RCFrom15P must
// keep that. Writing row 9 anew also drops kRowUnnamed, so the second throttle appears under its
// name.
template <size_t N>
constexpr std::array<CatalogueRow, N> WithThrottleAt3A(std::array<CatalogueRow, N> rows) {
  rows[8] = Throttle15P(0x3A);
  rows[9] = Throttle15P(0x09).Named("Value_12");
  return rows;
}

constexpr std::array<CatalogueRow, 38> k15PVariantRows = WithThrottleAt3A(k15PRows);
constexpr std::array<CatalogueRow, 32> k15RCRows = Renumbered15RC();
// Starts from k15RCRows and not from the 15P variant, so the plotted injection time and the 15RC
// numbering are kept.
constexpr std::array<CatalogueRow, 32> k15RCVariantRows = WithThrottleAt3A(k15RCRows);

// The rows are handed over as a view, so the array behind them must live as long as the driver
// row; the tables here are static.
constexpr Catalogue Legacy15(std::span<const CatalogueRow> rows) {
  return {rows, 0, FetchLegacyAddress, ResetRule::GraphNone};
}

// Fault names by bit.
constexpr LegacyFaultNames kInputNames = {{{"FaultI_1"},
                                           {"FaultI_2"},
                                           {"FaultI_3"},
                                           {"FaultI_4"},
                                           {"FaultI_5"},
                                           {"FaultI_6"},
                                           {"Unknown", " I1"},
                                           {"Unknown", " I2"}}};
// The key numbers don't follow the bits: bit 5 is FaultO_6, while bits 6 and 7 are FaultO_4 and
// FaultO_5. The position in the array decides, so sorting by key would report wrong faults.
constexpr LegacyFaultNames k15MOutputNames = {{{"FaultO_1"},
                                               {"FaultO_2"},
                                               {"FaultO_3"},
                                               {"Unknown", " O1"},
                                               {"Unknown", " O2"},
                                               {"FaultO_6"},
                                               {"FaultO_4"},
                                               {"FaultO_5"}}};
// Differs from the 15M names only in the suffixes of bits 3 and 4.
constexpr LegacyFaultNames k15POutputNames = {{{"FaultO_1"},
                                               {"FaultO_2"},
                                               {"FaultO_3"},
                                               {"Unknown", " O3"},
                                               {"Unknown", " O4"},
                                               {"FaultO_6"},
                                               {"FaultO_4"},
                                               {"FaultO_5"}}};
constexpr LegacyFaultNames k15MFunctionNames = {{{"FaultF_1"},
                                                 {"FaultF_2"},
                                                 {"FaultF_3"},
                                                 {"FaultF_4"},
                                                 {"FaultF_5"},
                                                 {"FaultF_6"},
                                                 {"Unknown", " F1"},
                                                 {"Unknown", " F2"}}};
// Differs from the 15M names only in the suffixes of bits 6 and 7.
constexpr LegacyFaultNames k15PFunctionNames = {{{"FaultF_1"},
                                                 {"FaultF_2"},
                                                 {"FaultF_3"},
                                                 {"FaultF_4"},
                                                 {"FaultF_5"},
                                                 {"FaultF_6"},
                                                 {"Unknown", " F6"},
                                                 {"Unknown", " F7"}}};

// No detail register is given, so a fault line is the bare name. A reply of 0x05 from 0x10 sets
// bits 0 and 2 and gives FaultI_1 and FaultI_3.
constexpr LegacyFaultRegister k15MCurrent[] = {
    {0x10, &kInputNames}, {0x11, &k15MOutputNames}, {0x12, &k15MFunctionNames}};
// The stored registers use the same name tables as the current ones, so a bit has one meaning in
// both lists.
constexpr LegacyFaultRegister k15MStored[] = {
    {0x14, &kInputNames}, {0x15, &k15MOutputNames}, {0x16, &k15MFunctionNames}};
constexpr LegacyFaultRegister k15PCurrent[] = {
    {0x10, &kInputNames}, {0x11, &k15POutputNames}, {0x12, &k15PFunctionNames}};
constexpr LegacyFaultRegister k15PStored[] = {
    {0x14, &kInputNames}, {0x15, &k15POutputNames}, {0x16, &k15PFunctionNames}};

// 15M reads the current faults first, 15P and 15RC the stored ones.
constexpr LegacyFaultGroup k15MFaults[] = {{false, k15MCurrent}, {true, k15MStored}};
// The flag, not the position, decides which list a group fills; the order only sets which
// registers are asked first.
constexpr LegacyFaultGroup k15PFaults[] = {{true, k15PStored}, {false, k15PCurrent}};

constexpr LegacyActuatorRow k15MActuators[] = {
    {{"View_42"}, 0x80}, {{"View_43"}, 0x81}, {{"View_44"}, 0x82},
    {{"View_45"}, 0x86}, {{"View_46"}, 0x87}, {{"View_47"}, 0x85},
};
// An entry without a mask is listed for all variants. Positions are given after filtering: View_49
// is at 5 when View_48 is listed and at 4 when it isn't, so a position must not be taken for an
// index into this table.
constexpr LegacyActuatorRow k15PActuators[] = {
    {{"View_42"}, 0x80},
    {{"View_43"}, 0x81},
    {{"View_45"}, 0x86},
    {{"View_47"}, 0x85},
    {{"View_48"}, 0x89, kPF1C | kPF2C},
    {{"View_49"}, 0x8A},
    {{"Unknown", " 88"}, 0x88},
    {{"Unknown", " 8E"}, 0x8E},
    {{"Unknown", " 98"}, 0x98},
    {{"Unknown", " 99"}, 0x99},
};
constexpr LegacyActuatorRow k15RCActuators[] = {
    {{"View_42"}, 0x80},
    {{"View_43"}, 0x81},
    {{"View_44"}, 0x82},
    {{"View_45"}, 0x86},
    {{"View_46"}, 0x87},
    {{"View_47"}, 0x85},
    {{"View_48"}, 0x89, kPF1C | kPF2C},
    {{"View_49"}, 0x8A},
};

// Must not be zero: BindLegacyDriver then leaves out ClearFaults. The same holds for kCoTrimMode
// and CoTrimControl.
constexpr uint8_t kClearCode = 0x83;
constexpr LegacyIdentRule k15MIdent{0x17, 0x28, IdentReply::DashOrChar, {0x1B, 0x1E}, 0x20, false};
// One block of 18 characters, split by its first character.
constexpr LegacyIdentRule k15PIdent{0x17, 0x28, IdentReply::DashOrChar, {0, 0}, 0, true};
constexpr uint8_t kCoTrimMode = 0x8D;

}  // namespace

// With a variantMask of 0, CatalogueFor never picks the empty variantCatalogue.
const LegacyDriverRow k15MDriver = {
    .code = "15M",
    .link = {"15M", LegacyWakeUp::WakeOnSync, false, {}},
    .catalogue = Legacy15(k15MRows),
    .variantCatalogue = {},
    .variantMask = 0,
    .listEmptyNames = false,
    .engineTempId = 7,
    .coTrimId = 12,
    .status = LegacyStatusLines::EngineSignalThrottle,
    .faults = k15MFaults,
    .actuators = k15MActuators,
    .clearCode = kClearCode,
    .coTrimCommand = kCoTrimMode,
    .identification = k15MIdent,
    .commandPrefix = true,
};

// PF1C and PF2C both switch to the table with the throttle at 0x3A. Base and variant tables must
// agree on ids 7 and 17, since the same two numbers are looked up in either.
const LegacyDriverRow k15PDriver = {
    .code = "15P",
    .link = {"15P", LegacyWakeUp::WakeDirect, false, {}},
    .catalogue = Legacy15(k15PRows),
    .variantCatalogue = Legacy15(k15PVariantRows),
    .variantMask = kPF1C | kPF2C,
    .listEmptyNames = true,
    .engineTempId = 7,
    .coTrimId = 17,
    .status = LegacyStatusLines::EngineLoopSignalThrottle,
    .faults = k15PFaults,
    .actuators = k15PActuators,
    .clearCode = kClearCode,
    .coTrimCommand = kCoTrimMode,
    .identification = k15PIdent,
    .commandPrefix = true,
};

// Only PF1C switches the catalogue; PF2C reads the base table, though it is offered View_48. Fault
// groups and identification are those of 15P, but the CO trim id is 14, because three rows ahead
// of it are left out.
const LegacyDriverRow k15RCDriver = {
    .code = "15RC",
    .link = {"15RC", LegacyWakeUp::WakeDirect, false, {}},
    .catalogue = Legacy15(k15RCRows),
    .variantCatalogue = Legacy15(k15RCVariantRows),
    .variantMask = kPF1C,
    .listEmptyNames = false,
    .engineTempId = 7,
    .coTrimId = 14,
    .status = LegacyStatusLines::EngineLoopSignalThrottle,
    .faults = k15PFaults,
    .actuators = k15RCActuators,
    .clearCode = kClearCode,
    .coTrimCommand = kCoTrimMode,
    .identification = k15PIdent,
    .commandPrefix = true,
};

}  // namespace korvex
