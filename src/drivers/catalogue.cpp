#include "drivers/catalogue.h"

#include <cmath>

#include "base/hex.h"
#include "base/language.h"
#include "drivers/registry.h"

namespace korvex {

namespace {

bool IsRejected(const CatalogueRow& row, int64_t value) {
  if (row.width == Width::U32 && (value & 0x80000000LL)) return true;
  if ((row.flags & kRowRejectNegative) && value < 0) return true;
  return (row.marker != kNoMarker && value == row.marker) ||
         (row.marker2 != kNoMarker && value == row.marker2);
}

std::string FormatText(const CatalogueRow& row, int64_t value) {
  switch (row.text) {
    case TextForm::Scaled:
      return FormatScaled(value, row.divisor, row.decimals);
    case TextForm::Bits:
      return FormatBits(value);
    case TextForm::Decimal:
    case TextForm::Special:
      break;
  }
  return FormatDecimal(value);
}

}  // namespace

std::vector<std::string> BuildNames(const Catalogue& catalogue) {
  std::vector<std::string> names(catalogue.rows.size());
  for (size_t id = 1; id < catalogue.rows.size(); ++id) {
    const CatalogueRow& row = catalogue.rows[id];
    if (!row.nameKey || (row.flags & kRowUnnamed)) continue;
    names[id] = Text(row.nameKey);
    names[id] += (row.flags & kRowLidName) ? " " + HexDigits(row.lid) : row.nameSuffix;
  }
  return names;
}

int ReadCatalogueMeasurement(const Catalogue& catalogue, MeasurementRecord& record) {
  ResetForRead(record, catalogue.reset);
  if (record.id < 1 || static_cast<size_t>(record.id) >= catalogue.rows.size()) return 0;
  const CatalogueRow& row = catalogue.rows[record.id];
  if (!row.nameKey || (row.flags & kRowNoProcedure)) return 0;
  record.displayMode = row.displayMode;
  return RunRow(catalogue, row, record);
}

int RunRow(const Catalogue& catalogue, const CatalogueRow& row, MeasurementRecord& record) {
  const int failed = (row.flags & kRowAlwaysOk) ? 1 : 0;
  if (row.bar == BarRule::BeforeRequest) {
    record.hasBar = 1;
    record.barMin = 0;
    record.barMax = row.barMax;
    if (row.graphRange != 0) record.graphRange = row.graphRange;
  }
  const uint8_t* data = nullptr;
  // An answer too short for the width is no reading at all.
  if (catalogue.fetch(catalogue, row, data) < WidthBytes(row.width)) return failed;
  const int filled = ApplyRowValue(catalogue, row, record, DecodeWidth(row.width, data));
  return filled ? 1 : failed;
}

int ApplyRowValue(const Catalogue& catalogue, const CatalogueRow& row, MeasurementRecord& record,
                  int64_t value) {
  record.raw = static_cast<int32_t>(value);
  if (IsRejected(row, value)) return 0;
  if ((row.flags & kRowFfffIsZero) && value == 0xFFFF) value = 0;
  value += row.offset;

  if (row.text == TextForm::Special) {
    row.special(catalogue, row, record, value);
  } else {
    record.valueText = FormatText(row, value);
  }
  record.unitText = row.unit;

  if (row.bar == BarRule::EngineSpeed) {
    record.hasBar = 1;
    record.barMin = 0;
    record.barMax = 10000;
    record.graphRange = 10000;
    record.value = static_cast<int32_t>(value);
    record.barValue = static_cast<int32_t>(value);
  } else if (row.bar == BarRule::BeforeRequest && !(row.flags & kRowSpecialFills)) {
    record.barValue = static_cast<int32_t>(value * row.barFactor);
  }
  if (row.graphScale != 0 && !(row.flags & kRowSpecialFills)) {
    record.graphPos = GraphPos(value, row.graphScale);
  }
  return 1;
}

int WidthBytes(Width width) {
  switch (width) {
    case Width::U8:
    case Width::S8:
      return 1;
    case Width::U16:
    case Width::S16:
      return 2;
    case Width::U24:
      return 3;
    case Width::U32:
    case Width::S32:
    case Width::U32Le:
      return 4;
  }
  return 4;
}

int64_t DecodeWidth(Width width, const uint8_t* data) {
  switch (width) {
    case Width::U8:
      return data[0];
    case Width::S8:
      return static_cast<int8_t>(data[0]);
    case Width::U16:
      return data[0] << 8 | data[1];
    case Width::S16:
      return static_cast<int16_t>(data[0] << 8 | data[1]);
    case Width::U24:
      return data[0] << 16 | data[1] << 8 | data[2];
    case Width::U32:
      return static_cast<int64_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
    case Width::S32:
      return static_cast<int32_t>(static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 |
                                  data[2] << 8 | data[3]);
    case Width::U32Le:
      return static_cast<int64_t>(data[3]) << 24 | data[2] << 16 | data[1] << 8 | data[0];
  }
  return 0;
}

void FilteredEngineSpeed(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                         int64_t& value) {
  float& state = TheDriverState().SpeedFilter(TheCurrentModel().modelIndex);
  state = state * 0.3f + static_cast<float>(value) * 0.7f;
  value = std::lround(state / 50.0f) * 50;
  record.valueText = FormatDecimal(value);
}

}  // namespace korvex
