/*
 * Supplies what the MIU drivers share: the status table, the actuator table, text functions for
 * measured values, and MiuDriverRow, which joins them with a model's own rows and link. The MIUG3
 * row is made here and the MIU1 row elsewhere by the same function, so a change to a shared table
 * affects both models. The text functions write only the value text, and three of them choose its
 * form by the record's display mode.
 */
#include "drivers/kwp/miug3.h"

#include "base/language.h"
#include "drivers/fault_list.h"
#include "drivers/kwp/kwp_common.h"
#include "drivers/kwp/kwp_driver.h"
#include "drivers/kwp/miug3_catalogue.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

constexpr int kMeasurementHeader = 0;  // length-only header

// The order here is the order of the lines on screen, which is why the unknown bytes 8, 12 and 16
// come last. The highest byte is 16, so an answer under 17 bytes is refused as a whole. The Word
// at 6 also takes byte 7, and a byte 11 other than 1, 2 or 4 adds no line.
constexpr StatusLine kMiuStatusLines[] = {
    {.kind = StatusLineKind::BitSet,
     .byte = 5,
     .operand = 0x04,
     .onKey = "Status_11",
     .offKey = "Status_12",
     .hexWhenOff = true},
    {.kind = StatusLineKind::Word, .byte = 6, .onKey = "Status_13"},
    {.kind = StatusLineKind::NonZero, .byte = 9, .onKey = "Status_52", .offKey = "Status_51"},
    {.kind = StatusLineKind::NonZero, .byte = 10, .onKey = "Status_62", .offKey = "Status_61"},
    {.kind = StatusLineKind::Choice,
     .byte = 11,
     .choices = {{1, "Status_43"}, {2, "Status_44"}, {4, "Status_42"}}},
    {.kind = StatusLineKind::NonZero, .byte = 13, .onKey = "Status_71", .offKey = "Status_72"},
    {.kind = StatusLineKind::NonZero, .byte = 14, .onKey = "Status_81", .offKey = "Status_82"},
    {.kind = StatusLineKind::NonZero, .byte = 15, .onKey = "Status_91", .offKey = "Status_92"},
    {.kind = StatusLineKind::Unknown, .byte = 8, .operand = 1},
    {.kind = StatusLineKind::Unknown, .byte = 12, .operand = 2},
    {.kind = StatusLineKind::Unknown, .byte = 16, .operand = 3},
};

// Three request bytes are sent, and only an exchange result of exactly 2 is reported as Ok.
constexpr KwpService kAdaptationReset = {"View_49", {0x30, 0x7E, 0x04}, 3, 2};
constexpr KwpService kStoredDataClear = {"View_69", {0x14, 0xFF, 0x24}, 3, 2};

// The values are given by position: name key, engineOff, kind, runner, LID, service. Service
// entries therefore need the 0 as a placeholder for the LID, and reordering the struct's fields
// would shift them. The first entry sends 30 79 07 for on and 30 79 00 for off. The last entry is
// the one with engineOff set to 0.
constexpr KwpActuatorRow kMiuActuators[] = {
    {"View_42", 1, kActuatorOnOff, RunOutputTest, 0x79},
    {"View_43", 1, kActuatorOnOff, RunOutputTest, 0x02},
    {"View_44", 1, kActuatorOnOff, RunOutputTest, 0x03},
    {"View_45", 1, kActuatorOnOff, RunOutputTest, 0x08},
    {"View_46", 1, kActuatorOnOff, RunOutputTest, 0x09},
    {"View_47", 1, kActuatorOnOff, RunOutputTest, 0x06},
    {"View_64", 1, kActuatorOnOff, RunOutputTest, 0x07},
    {"View_65", 1, kActuatorOnOff, RunOutputTest, 0x0F},
    {"View_66", 1, kActuatorOnOff, RunOutputTest, 0x11},
    {"View_67", 1, kActuatorOnOff, RunOutputTest, 0x0C},
    {"View_60", 1, kActuatorWorker, RunThrottleSelfLearning},
    {"View_49", 1, kActuatorWorker, RunService, 0, &kAdaptationReset},
    {"View_68", 1, kActuatorWorker, RunStoredDataDownload},
    {"View_69", 1, kActuatorWorker, RunService, 0, &kStoredDataClear},
    {"View_61", 0, kActuatorOnOff, RunOutputTest, 0x04},
};

const char* StateKey(bool on, const char* onKey, const char* offKey) {
  return on ? onKey : offKey;
}

}  // namespace

void LambdaLoopText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                    int64_t& value) {
  // In mode 2 only bit 0x02 counts; other modes show the whole number. A value of 3 gives the text
  // of Status_22 in mode 2 and "3" otherwise.
  if (record.displayMode == 2) {
    record.valueText = Text(StateKey(value & 0x02, "Status_22", "Status_21"));
  } else {
    record.valueText = FormatDecimal(value);
  }
}

void LambdaLeftText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                    int64_t& value) {
  // One value carries two states, and the display mode picks which is shown: mode 2 looks at bit
  // 0x02, mode 4 at bit 0x04. Any other mode shows all the bits.
  if (record.displayMode == 2) {
    record.valueText = Text(StateKey(value & 0x02, "Status_121", "Status_122"));
  } else if (record.displayMode == 4) {
    record.valueText = Text(StateKey(value & 0x04, "Status_123", "Status_124"));
  } else {
    record.valueText = FormatBits(value);
  }
}

void LambdaRightText(const Catalogue& catalogue, const CatalogueRow& row, MeasurementRecord& record,
                     int64_t& value) {
  if (record.displayMode == 2) {
    // Unlike the left side, bit 0x04 is tested first, and bit 0x02 counts only when it is set. The
    // value 0x02 gives Status_124 here but Status_121 on the left; 0x06 gives Status_121 and 0x04
    // gives Status_122.
    record.valueText = !(value & 0x04) ? Text("Status_124")
                                       : Text(StateKey(value & 0x02, "Status_121", "Status_122"));
  } else {
    // Mode 4 and the bit display are the same for both sides.
    LambdaLeftText(catalogue, row, record, value);
  }
}

void EngineModeText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                    int64_t& value) {
  // The known values have a gap: 3 and 4, like values above 5, are shown as plain numbers.
  switch (value) {
    case 0:
      record.valueText = Text("Status_111");
      break;
    case 1:
      record.valueText = Text("Status_112");
      break;
    case 2:
      record.valueText = Text("Status_113");
      break;
    case 5:
      record.valueText = Text("Status_114");
      break;
    default:
      record.valueText = FormatDecimal(value);
  }
}

// The rows are kept as a view, so the caller must pass a table that outlives the driver row.
// Identification is not set and keeps its defaults: request 1A 80 and at least 62 bytes. With no
// CO trim id, control or test check set, BindKwpDriver leaves those slots alone.
KwpDriverRow MiuDriverRow(const char* code, const LinkProfile& link,
                          std::span<const CatalogueRow> rows, const char* storedDataSuffix,
                          int throttlePauseMs) {
  KwpDriverRow row;
  row.code = code;
  row.link = link;
  row.catalogue = {rows, kMeasurementHeader, FetchLocalIdentifier};
  // Id 5 must be the engine temperature in each table passed in; the MIU1 table takes its row 5
  // from the MIUG3 row 5, so one number serves both.
  row.engineTempId = 5;
  row.statusLines = kMiuStatusLines;
  row.actuators = kMiuActuators;
  row.storedDataSuffix = storedDataSuffix;
  // MIUG3 passes 500 ms and MIU1 passes 0; RunThrottleSelfLearning hands the value on as the wait
  // before the results are requested.
  row.throttlePauseMs = throttlePauseMs;
  return row;
}

// The keep-alive waits while a request is pending.
const KwpDriverRow kMiug3Driver =
    MiuDriverRow("MIUG3", link_rows::Miu("MIUG3", KeepAliveRule::IdleAndMailboxIdle), kMiug3Rows,
                 "_MIUG3_StoredData.bin", 500);

}  // namespace korvex
