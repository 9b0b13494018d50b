#pragma once
// The measurement catalogue engine. A driver's measurements are rows of a table, one per id:
// what to ask the ECU, how wide the answer is, which value marks "unavailable", how the value
// becomes text, unit, bar and diagram position. The few decodings that are not a formula are
// small named procedures the row points at.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "drivers/measurement.h"

namespace korvex {

enum class Width : uint8_t {
  U8,
  S8,
  U16,
  S16,
  U24,
  U32,    // most significant byte first; a value with bit 31 set is rejected like a marker
  S32,    // most significant byte first, signed
  U32Le,  // least significant byte first, all 32 bits valid
};

enum class TextForm : uint8_t {
  Decimal,  // value (after the offset) in decimal
  Scaled,   // value / divisor with `decimals` decimals
  Bits,     // eight binary digits
  Special,  // the row's `special` procedure writes valueText
};

enum class BarRule : uint8_t {
  None,
  // After a good read: bar 0..10000 at the shown value, value = shown, graphRange 10000.
  EngineSpeed,
  // hasBar, barMin 0, barMax (and graphRange when the row has one) are set before the request
  // (so a failed read keeps the bar); a good read puts the bar at value * barFactor.
  BeforeRequest,
};

inline constexpr int64_t kNoMarker = std::numeric_limits<int64_t>::min();

struct Catalogue;
struct CatalogueRow;
// Writes valueText for TextForm::Special; may replace `value` by the number that bar and
// diagram show (the filtered engine speed).
using SpecialText = void (*)(const Catalogue& catalogue, const CatalogueRow& row,
                             MeasurementRecord& record, int64_t& value);

// Row flags.
inline constexpr uint8_t kRowNoProcedure = 1;  // named in the list, but never read
inline constexpr uint8_t kRowAlwaysOk = 2;     // returns 1 in every case, valueText may stay "----"
inline constexpr uint8_t kRowFfffIsZero = 4;   // 0xFFFF is shown as 0 (raw keeps 65535)
inline constexpr uint8_t kRowLidName = 8;      // name = text of the key + " " + the LID in hex
inline constexpr uint8_t kRowRejectNegative = 16;  // a negative value is rejected like a marker
inline constexpr uint8_t kRowUnnamed = 32;         // read like any row, but listed without a name
// The special procedure sets barValue, value and graphPos itself (rounded or from the raw
// reading); the engine leaves them alone.
inline constexpr uint8_t kRowSpecialFills = 64;

struct CatalogueRow {
 private:
  // Ahead of the builders: clang 14 evaluates them in constant expressions only then.
  template <typename T, typename V>
  constexpr CatalogueRow With(T CatalogueRow::*field, V v) const {
    CatalogueRow row = *this;
    row.*field = v;
    return row;
  }

 public:
  const char* nameKey = nullptr;  // nullptr: no name, the id is not offered
  const char* nameSuffix = "";
  uint8_t lid = 0;  // what the catalogue's request asks for: a KWP2000 LID or a legacy address
  Width width = Width::U8;
  int64_t marker = kNoMarker;
  int64_t marker2 = kNoMarker;  // a second value that marks "unavailable"
  TextForm text = TextForm::Decimal;
  SpecialText special = nullptr;
  int32_t offset = 0;  // added to the value before text and diagram (temperatures: -40)
  int32_t divisor = 1;
  int32_t decimals = 0;
  const char* unit = "";
  int32_t graphScale = 0;  // graphPos = value * 200 / graphScale; 0 = graphPos left alone
  BarRule bar = BarRule::None;
  int32_t barMax = 0;
  int32_t barFactor = 1;
  int32_t graphRange = 0;  // set with the bar limits before the request; 0: left alone
  int32_t displayMode = 0;
  uint8_t flags = 0;

  // Builders, so that a table row reads as one line.
  constexpr CatalogueRow Reject(int64_t v) const { return With(&CatalogueRow::marker, v); }
  constexpr CatalogueRow Reject(int64_t v, int64_t w) const {
    return Reject(v).With(&CatalogueRow::marker2, w);
  }
  constexpr CatalogueRow Scaled(int32_t d, int32_t decimalCount) const {
    CatalogueRow row = *this;
    row.text = TextForm::Scaled;
    row.divisor = d;
    row.decimals = decimalCount;
    return row;
  }
  constexpr CatalogueRow Bits() const { return With(&CatalogueRow::text, TextForm::Bits); }
  constexpr CatalogueRow Special(SpecialText procedure) const {
    CatalogueRow row = *this;
    row.text = TextForm::Special;
    row.special = procedure;
    return row;
  }
  // The id shares its procedure with another id and picks a text form by displayMode.
  constexpr CatalogueRow Mode(int32_t mode) const { return With(&CatalogueRow::displayMode, mode); }
  constexpr CatalogueRow Offset(int32_t v) const { return With(&CatalogueRow::offset, v); }
  constexpr CatalogueRow Unit(const char* u) const { return With(&CatalogueRow::unit, u); }
  constexpr CatalogueRow Graph(int32_t scale) const {
    return With(&CatalogueRow::graphScale, scale);
  }
  constexpr CatalogueRow NoGraph() const { return Graph(0); }
  constexpr CatalogueRow SpeedBar() const { return With(&CatalogueRow::bar, BarRule::EngineSpeed); }
  constexpr CatalogueRow BarFirst(int32_t max, int32_t factor, int32_t range = 0) const {
    CatalogueRow row = *this;
    row.bar = BarRule::BeforeRequest;
    row.barMax = max;
    row.barFactor = factor;
    row.graphRange = range;
    return row;
  }
  constexpr CatalogueRow Decimals(int32_t v) const { return With(&CatalogueRow::decimals, v); }
  constexpr CatalogueRow Divisor(int32_t v) const { return With(&CatalogueRow::divisor, v); }
  constexpr CatalogueRow Named(const char* key, const char* suffix = "") const {
    CatalogueRow row = *this;
    row.nameKey = key;
    row.nameSuffix = suffix;
    row.flags &= static_cast<uint8_t>(~kRowLidName);
    return row;
  }
  constexpr CatalogueRow ListedByLid() const { return Named("Unknown").Flag(kRowLidName); }
  constexpr CatalogueRow WithWidth(Width w) const { return With(&CatalogueRow::width, w); }
  constexpr CatalogueRow Flag(uint8_t f) const {
    return With(&CatalogueRow::flags, static_cast<uint8_t>(flags | f));
  }
};

// A named measurement read from one LID.
constexpr CatalogueRow Row(const char* key, uint8_t lid, Width width, const char* suffix = "") {
  CatalogueRow row;
  row.nameKey = key;
  row.nameSuffix = suffix;
  row.lid = lid;
  row.width = width;
  return row;
}
// An unnamed LID, listed as Text("Unknown") + " " + its hex digits and shown raw.
constexpr CatalogueRow UnknownLid(uint8_t lid, Width width) {
  return Row("Unknown", lid, width).ListedByLid();
}
// A name in the list without a request behind it.
constexpr CatalogueRow NameOnly(const char* key) {
  return Row(key, 0, Width::U8).Flag(kRowNoProcedure);
}

// Asks the ECU for a row's value. Returns how many value bytes `value` points at afterwards
// (0 or less: no reading); never more than were received.
using FetchValue = int (*)(const Catalogue& catalogue, const CatalogueRow& row,
                           const uint8_t*& value);

// One driver's catalogue: rows indexed by measurement id (row 0 is the empty entry).
struct Catalogue {
  std::span<const CatalogueRow> rows;
  int headerMode = 0;  // header of the measurement requests
  FetchValue fetch = nullptr;
  ResetRule reset = ResetRule::KeepGraph;  // what ReadMeasurement resets of the graph fields
};

// The names table: position = id, "" for ids that are not offered.
std::vector<std::string> BuildNames(const Catalogue& catalogue);

// The ReadMeasurement of a catalogue driver: resets the record, runs the row of its id.
int ReadCatalogueMeasurement(const Catalogue& catalogue, MeasurementRecord& record);
// Runs one row: the catalogue's request, decode, fill. 1 filled, 0 failed.
int RunRow(const Catalogue& catalogue, const CatalogueRow& row, MeasurementRecord& record);
// Everything after the exchange: raw, marker, text, unit, bar, diagram. For drivers that
// fetch the value their own way.
int ApplyRowValue(const Catalogue& catalogue, const CatalogueRow& row, MeasurementRecord& record,
                  int64_t value);

// Data bytes a width needs after the echoed LID.
int WidthBytes(Width width);
// Decodes `width` from `data` (most significant byte first, except U32Le).
int64_t DecodeWidth(Width width, const uint8_t* data);

// The filtered engine speed: state = state * 0.3 + v * 0.7 (single precision, the driver
// state's filter of the current model), shown in steps of 50. Writes the shown number into
// valueText and `value`.
void FilteredEngineSpeed(const Catalogue& catalogue, const CatalogueRow& row,
                         MeasurementRecord& record, int64_t& value);

}  // namespace korvex
