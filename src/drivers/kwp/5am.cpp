#include "drivers/kwp/5am.h"

#include "drivers/kwp_exchange.h"

namespace korvex {

namespace {

using family_rows::U16;
using family_rows::U8;
constexpr Width U24 = Width::U24;

// Applies to measurement requests only. CO trim chooses its header separately, and the actuator
// runners below pass none, which leaves them the default of the function they call.
constexpr int kMeasurementHeader = 0;  // length-only header

// The two variants differ only in the byte 16 line, whose keys are swapped: with SetMeansUpright a
// non-zero byte selects Status_102, otherwise Status_101. The array size is written out, so
// removing a line without lowering 12 leaves a default entry at the end instead of stopping the
// build.
constexpr std::array<StatusLine, 12> FamilyStatusLines(TipOverByte tipOver) {
  const bool upright = tipOver == TipOverByte::SetMeansUpright;
  return {{
      {.kind = StatusLineKind::Equals,
       .byte = 5,
       .operand = 0x04,
       .onKey = "Status_11",
       .offKey = "Status_12",
       .hexWhenOff = true},
      {.kind = StatusLineKind::NonZero, .byte = 9, .onKey = "Status_52", .offKey = "Status_51"},
      // Unlike the MIU family: a set byte means the clutch is released.
      {.kind = StatusLineKind::NonZero, .byte = 10, .onKey = "Status_61", .offKey = "Status_62"},
      {.kind = StatusLineKind::Choice,
       .byte = 11,
       .choices = {{1, "Status_43"}, {2, "Status_44"}, {4, "Status_42"}}},
      {.kind = StatusLineKind::NonZero, .byte = 13, .onKey = "Status_71", .offKey = "Status_72"},
      {.kind = StatusLineKind::NonZero, .byte = 14, .onKey = "Status_81", .offKey = "Status_82"},
      {.kind = StatusLineKind::NonZero, .byte = 15, .onKey = "Status_91", .offKey = "Status_92"},
      {.kind = StatusLineKind::NonZero,
       .byte = 16,
       .onKey = upright ? "Status_102" : "Status_101",
       .offKey = upright ? "Status_101" : "Status_102"},
      {.kind = StatusLineKind::Unknown, .byte = 7, .operand = 1},
      {.kind = StatusLineKind::Unknown, .byte = 8, .operand = 2},
      {.kind = StatusLineKind::Unknown, .byte = 12, .operand = 3},
      {.kind = StatusLineKind::Unknown, .byte = 6, .operand = 4},
  }};
}

constexpr auto kUprightWhenSet = FamilyStatusLines(TipOverByte::SetMeansUpright);
constexpr auto kTippedOverWhenSet = FamilyStatusLines(TipOverByte::SetMeansTippedOver);

// Folds negative results into 0, so callers have a single failure value to test.
int PositiveOrZero(int result) {
  return result > 0 ? result : 0;
}

// Ids 22 to 70.
constexpr RawLid k5amRaw[] = {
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
    {0x5F, U8},
    {0x61, U16, 0xFFFF},
    {0x62, U8},
    {0x63, U8},
    {0x64, U16, 0xFFFF},
    {0x65, U8},
    {0x66, U8},
    {0x67, U16, 0xFFFF},
    {0x68, U16, 0xFFFF},
    {0x69, U16, 0xFFFF},
    {0x6A, U16, 0xFFFF},
    {0x6E, U8},
    {0x6F, U8},
    {0x70, U8},
    {0x71, U24, 0xFFFFFF},
    {0x72, U16, 0xFFFF},
    {0x73, U24, 0xFFFFFF},
    {0x74, U8},
    {0x75, U8},
};

// A row's position is its measurement id: the named rows fill 0 to 21 and raw entry i becomes id
// 22 + i, which puts 0x31 at 22 and 0x75 at 70.
constexpr auto k5amRows = FamilyRows<22>(k5amRaw);
static_assert(k5amRows.size() == 71, "5AM ids 0 to 70");

// The four View_450 entries share one name and differ by suffix and LID, 0x08 to 0x0B.
constexpr KwpActuatorRow k5amActuators[] = {
    family_entries::kFuelPump,
    family_entries::kIgnitionL,
    family_entries::kIgnitionR,
    family_entries::Output("View_450", 0x08, " 1"),
    family_entries::Output("View_450", 0x09, " 2"),
    family_entries::Output("View_450", 0x0A, " 3"),
    family_entries::Output("View_450", 0x0B, " 4"),
    family_entries::kTpsReset,
    family_entries::kAdaptationReset,
    family_entries::kServiceReset,
    family_entries::kStepper,
};

}  // namespace

KwpDriverRow FamilyDriverRow(const char* code, const LinkProfile& link,
                             std::span<const CatalogueRow> rows,
                             std::span<const KwpActuatorRow> actuators, TipOverByte tipOver,
                             int (*coTrimControl)(int value)) {
  KwpDriverRow row;
  row.code = code;
  row.link = link;
  row.catalogue = {rows, kMeasurementHeader, FetchLocalIdentifier};
  row.engineTempId = 4;
  row.coTrimId = 10;
  if (tipOver == TipOverByte::SetMeansUpright) {
    row.statusLines = kUprightWhenSet;
  } else {
    row.statusLines = kTippedOverWhenSet;
  }
  row.actuators = actuators;
  row.coTrimControl = coTrimControl;
  return row;
}

int FamilyCoTrimControl(int value, int headerMode) {
  const uint8_t control = (value & 0x100) ? 0x05 : 0x07;
  return PositiveOrZero(
      KwpExchange({0x30, 0x15, control, static_cast<uint8_t>(value & 0xFF)}, headerMode).result);
}

// This wrapper and the next fix the header mode, because the driver row's coTrimControl pointer
// takes a value and nothing else.
int CoTrimAddressed(int value) {
  return FamilyCoTrimControl(value, -1);
}

int CoTrimLengthOnly(int value) {
  return FamilyCoTrimControl(value, 0);
}

int RunFamilyOutput(const KwpDriverRow&, const KwpActuatorRow& entry, int argument, ActuatorTask&) {
  return PositiveOrZero(KwpOutputTest(entry.lid, argument));
}

int RunFamilyCommand(const KwpDriverRow&, const KwpActuatorRow& entry, int, ActuatorTask&) {
  return PositiveOrZero(KwpExchange(entry.service->request, entry.service->length).result);
}

const KwpDriverRow k5amDriver =
    FamilyDriverRow("5AM", link_rows::Family5am("5AM", KeepAliveRule::IdleOnly), k5amRows,
                    k5amActuators, TipOverByte::SetMeansUpright, CoTrimAddressed);

}  // namespace korvex
