/*
 * Turns raw ECU readings into the text, bar value and diagram position of a measurement record. A
 * catalogue row points at one of these procedures, which computes a number and usually hands it to
 * FillScaled for values with decimals or to FillWhole for whole numbers; both look at the row to
 * see whether it has a bar or a diagram. Injection time and table temperature fill the record
 * themselves, since their text and diagram start from differently scaled numbers. Engine speed
 * also writes its result back through value, which the other procedures only read.
 */
#include "drivers/legacy/legacy_decodings.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "drivers/registry.h"

namespace korvex {

namespace {

// Tenths of a degree for the bytes 32..224; only 32..220 are looked up.
constexpr int16_t kTemperatureTable[] = {
    1250, 1221, 1192, 1163, 1134, 1105, 1076, 1047, 1018, 989,  960,  931,  902,  873,  844,
    815,  786,  774,  762,  750,  738,  725,  713,  701,  689,  677,  665,  653,  641,  628,
    616,  604,  592,  585,  577,  570,  563,  555,  548,  541,  534,  526,  519,  512,  504,
    497,  490,  482,  475,  469,  463,  457,  451,  445,  439,  433,  427,  421,  415,  409,
    403,  397,  391,  385,  379,  374,  369,  363,  358,  353,  348,  342,  337,  332,  327,
    321,  316,  311,  306,  300,  295,  290,  286,  281,  276,  272,  267,  262,  258,  253,
    248,  243,  239,  234,  229,  225,  220,  215,  210,  205,  200,  195,  190,  185,  180,
    175,  170,  165,  160,  155,  150,  145,  140,  135,  130,  125,  121,  116,  111,  106,
    101,  96,   91,   86,   82,   77,   72,   67,   62,   57,   52,   47,   42,   37,   32,
    27,   22,   17,   12,   7,    2,    -3,   -8,   -13,  -18,  -24,  -31,  -37,  -43,  -49,
    -56,  -62,  -68,  -74,  -81,  -87,  -93,  -99,  -106, -112, -118, -129, -139, -150, -160,
    -171, -181, -192, -203, -213, -224, -234, -245, -255, -266, -276, -287, -303, -320, -336,
    -353, -369, -386, -402, -419, -435, -451, -468, -484, -501, -517, -534, -550};
static_assert(std::size(kTemperatureTable) == 193);
constexpr int kTableFirstByte = 32;
constexpr int kTableLastByte = 220;
constexpr int kOutsideTable = -2730;

constexpr int kTwoSegmentKnee = 171;

int32_t Rounded(float x) {
  // The default rounding mode: halves to even.
  return static_cast<int32_t>(std::nearbyint(x));
}

std::string Fixed(float x, int decimals) {
  // Room for any finite float with up to six decimals: a sign, 39 digits, the point, the decimals
  // and the terminator make 48.
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(x));
  return text;
}

// Text, bar and diagram of a value shown with decimals: bar at x * barFactor and diagram at
// x * 200 / graphScale, both rounded, where the row has them.
void FillScaled(const CatalogueRow& row, MeasurementRecord& record, float x, int decimals) {
  record.valueText = Fixed(x, decimals);
  // Bar and diagram start from the unrounded x, not from the shown text.
  if (row.bar != BarRule::None) record.barValue = Rounded(x * static_cast<float>(row.barFactor));
  // A scale of 0 means the row has no diagram, and the test also keeps that 0 out of the division.
  // With a scale of 16, 12.56 lands at 157.
  if (row.graphScale != 0) {
    record.graphPos = Rounded(x * 200.0f / static_cast<float>(row.graphScale));
  }
}

// Text, bar and diagram of a whole number: diagram truncated.
void FillWhole(const CatalogueRow& row, MeasurementRecord& record, int64_t n) {
  record.valueText = FormatDecimal(n);
  // The row's barFactor is not applied to whole numbers; the bar takes n itself.
  if (row.bar != BarRule::None) record.barValue = static_cast<int32_t>(n);
  if (row.graphScale != 0) record.graphPos = GraphPos(n, row.graphScale);
}

}  // namespace

// Byte b sits at index b - 32: byte 100 reads index 68, which holds 358, or 35.8 degrees. The
// range test must come first, as it is what keeps the index inside the array.
int TableTenths(int byte) {
  if (byte < kTableFirstByte || byte > kTableLastByte) return kOutsideTable;
  return kTemperatureTable[byte - kTableFirstByte];
}

float ThrottleTwoSegmentDegrees(int raw) {
  const auto r = static_cast<float>(raw);
  return raw < kTwoSegmentKnee ? r * 0.1848f - 1.41f : r * 0.7058f - 90.0f;
}

float ThrottleSingleSlopeDegrees(int raw) {
  return static_cast<float>(raw) * 0.409f + 0.2368f;
}

void DecodeEngineSpeed(const LegacyScales& scales, const Catalogue& catalogue,
                       const CatalogueRow& row, MeasurementRecord& record, int64_t& value,
                       bool filtered) {
  const int64_t period = value;
  // Settled before the division, which a period of 0 would break. Where ffffIsZero is false,
  // 0xFFFF is an ordinary period: with the constant 15000000 it gives 228 rpm.
  const bool standing = period == 0 || (scales.ffffIsZero && period == 0xFFFF);
  // Integer division drops the fraction; a period of 5000 gives 3000 rpm for the constant
  // 15000000.
  value = standing ? 0 : scales.speedConstant / period;
  if (filtered) {
    FilteredEngineSpeed(catalogue, row, record, value);
  }
  // Runs after the filter, so text, bar, diagram and record.value all come from the same final
  // number.
  FillWhole(row, record, value);
  record.value = static_cast<int32_t>(value);
}

void DecodeInjectionTime(const LegacyScales& scales, const CatalogueRow& row,
                         MeasurementRecord& record, int64_t value) {
  record.valueText = Fixed(static_cast<float>(value) / scales.injectionDivisor, 3);
  // The diagram takes the undivided reading, so the row's scale counts raw steps: with a divisor
  // of 250, a scale of 1000 stands for 4 ms.
  if (row.graphScale != 0) record.graphPos = GraphPos(value, row.graphScale);
}

void DecodeAdvance(const LegacyScales& scales, const CatalogueRow& row, MeasurementRecord& record,
                   int64_t value) {
  FillScaled(row, record, static_cast<float>(value) / scales.advanceDivisor, 1);
  // Must follow FillScaled, which may have set the bar from the degrees. A raw 100 with divisor 4
  // shows 25.0 but leaves the bar at 100.
  record.barValue = static_cast<int32_t>(value);
}

void DecodeBatteryVoltage(const LegacyScales& scales, const CatalogueRow& row,
                          MeasurementRecord& record, int64_t value) {
  FillScaled(row, record, static_cast<float>(value) * scales.voltsPerBit, 2);
}

void AirPressure(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                 int64_t& value) {
  // A raw 0 shows 121 and a raw 254 shows 1095.
  FillScaled(row, record, (static_cast<float>(value) * 2.8758f + 91.0f) * 4.0f / 3.0f, 0);
}

void TableTemperature(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                      int64_t& value) {
  const int tenths = TableTenths(static_cast<int>(value));
  // Replaces the ECU byte, so later readers of raw get tenths of a degree, or -2730 for a byte
  // outside the range.
  record.raw = tenths;
  record.valueText = Fixed(static_cast<float>(tenths) / 10.0f, 1);
  if (row.graphScale != 0) record.graphPos = GraphPos(tenths, row.graphScale);
}

void ThrottleTwoSegment(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                        int64_t& value) {
  FillScaled(row, record, ThrottleTwoSegmentDegrees(static_cast<int>(value)), 2);
}

void ThrottleByVariant(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                       int64_t& value) {
  const int raw = static_cast<int>(value);
  const float degrees = VariantIndex() == kVariantPF1C ? ThrottleSingleSlopeDegrees(raw)
                                                       : ThrottleTwoSegmentDegrees(raw);
  FillScaled(row, record, degrees, 2);
}

void ThrottleVoltage(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                     int64_t& value) {
  FillScaled(row, record, static_cast<float>(value) * 0.0196f, 3);
}

void LambdaVoltage(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                   int64_t& value) {
  FillWhole(row, record, value * 5);
}

void LambdaIntegrator(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                      int64_t& value) {
  // The subtraction is done on signed integers, so bytes below 128 fall under 1: 0 gives 0.36,
  // shown as 0.4, and 255 gives 1.635, shown as 1.6.
  FillScaled(row, record, static_cast<float>(value - 128) / 200.0f + 1.0f, 1);
}

void SignedByte(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                int64_t& value) {
  record.raw = static_cast<int32_t>(value - 128);
  FillWhole(row, record, value - 128);
}

}  // namespace korvex
