#pragma once
// The decodings of the older models, as procedures the catalogue rows point at. Every constant
// is single precision; "rounded" is to the nearest integer with halves to even. The rows that
// use them carry kRowSpecialFills: bar value and diagram position are set here, from the
// number the row's rules name (the shown value, or the raw reading).

#include <cstdint>

#include "drivers/catalogue.h"

namespace korvex {

// The constants in which the models differ.
struct LegacyScales {
  int32_t speedConstant;  // rpm = speedConstant / period
  bool ffffIsZero;        // a period of 0xFFFF also means a standing engine
  float injectionDivisor;
  float advanceDivisor;
  float voltsPerBit;
};

inline constexpr LegacyScales kScalesP7{15000000, false, 250.0f, 4.0f, 0.0628f};
inline constexpr LegacyScales kScalesP8{30000000, false, 250.0f, 4.0f, 0.0628f};
inline constexpr LegacyScales kScales16M{15000000, true, 500.0f, 2.0f, 0.0625f};
inline constexpr LegacyScales kScales15{15000000, true, 409.6f, 2.0f, 0.0625f};

// The shared bodies; the templates below bind a model's constants to them.
void DecodeEngineSpeed(const LegacyScales& scales, const Catalogue& catalogue,
                       const CatalogueRow& row, MeasurementRecord& record, int64_t& value,
                       bool filtered);
void DecodeInjectionTime(const LegacyScales& scales, const CatalogueRow& row,
                         MeasurementRecord& record, int64_t value);
void DecodeAdvance(const LegacyScales& scales, const CatalogueRow& row, MeasurementRecord& record,
                   int64_t value);
void DecodeBatteryVoltage(const LegacyScales& scales, const CatalogueRow& row,
                          MeasurementRecord& record, int64_t value);

// rpm from the two-byte period; bar and value at rpm, diagram rpm * 200 / scale.
template <const LegacyScales& S>
void EngineSpeed(const Catalogue& c, const CatalogueRow& row, MeasurementRecord& r, int64_t& v) {
  DecodeEngineSpeed(S, c, row, r, v, false);
}
// The same rpm through the driver's filter, shown in steps of 50.
template <const LegacyScales& S>
void FilteredSpeed(const Catalogue& c, const CatalogueRow& row, MeasurementRecord& r, int64_t& v) {
  DecodeEngineSpeed(S, c, row, r, v, true);
}
// ms with 3 decimals; diagram from the raw period.
template <const LegacyScales& S>
void InjectionTime(const Catalogue&, const CatalogueRow& row, MeasurementRecord& r, int64_t& v) {
  DecodeInjectionTime(S, row, r, v);
}
// Degrees with 1 decimal; bar at the raw byte, diagram rounded.
template <const LegacyScales& S>
void Advance(const Catalogue&, const CatalogueRow& row, MeasurementRecord& r, int64_t& v) {
  DecodeAdvance(S, row, r, v);
}
// Volts with 2 decimals.
template <const LegacyScales& S>
void BatteryVoltage(const Catalogue&, const CatalogueRow& row, MeasurementRecord& r, int64_t& v) {
  DecodeBatteryVoltage(S, row, r, v);
}

// (raw * 2.8758 + 91) * 4 / 3 with no decimals.
void AirPressure(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                 int64_t& value);
// The 193-entry sensor table in tenths of a degree; -273.0 outside bytes 32..220. raw = t10.
void TableTemperature(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                      int64_t& value);
// Degrees with 2 decimals on the two-slope scale (below 171 the shallow one).
void ThrottleTwoSegment(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                        int64_t& value);
// As ThrottleTwoSegment, except for the PF1C software: one slope, read at every call.
void ThrottleByVariant(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                       int64_t& value);
// raw * 0.0196 V with 3 decimals.
void ThrottleVoltage(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                     int64_t& value);
// raw * 5 mV.
void LambdaVoltage(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                   int64_t& value);
// (raw - 128) / 200 + 1 with 1 decimal.
void LambdaIntegrator(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                      int64_t& value);
// raw - 128; raw holds the signed number too.
void SignedByte(const Catalogue&, const CatalogueRow& row, MeasurementRecord& record,
                int64_t& value);

// The sensor table's temperature in tenths of a degree for an ECU byte.
int TableTenths(int byte);

// Degrees of the throttle sensor byte on the two-slope scale and on the PF1C one.
float ThrottleTwoSegmentDegrees(int raw);
float ThrottleSingleSlopeDegrees(int raw);

}  // namespace korvex
