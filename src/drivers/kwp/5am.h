#pragma once
// The 5AM family: 5AM, and 59M and 5SM as its siblings. They share the identification, the
// fault procedures, the status block (5SM reads its tip-over byte the other way round), the CO
// trim and the kinds of actuator entries; each has its own catalogue and actuator list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "drivers/catalogue.h"
#include "drivers/kwp/kwp_common.h"
#include "drivers/kwp/kwp_driver.h"
#include "drivers/registry.h"

namespace korvex {

// A LID without a known meaning, listed as "Unknown" + its hex digits and shown raw.
struct RawLid {
  uint8_t lid = 0;
  Width width = Width::U8;
  int64_t marker = kNoMarker;
  uint8_t flags = 0;
  const char* listedAs = nullptr;  // " " + the hex digits of the name, when they are not the LID's
};

namespace family_rows {

constexpr Width U8 = Width::U8;
constexpr Width S8 = Width::S8;
constexpr Width U16 = Width::U16;
constexpr Width S16 = Width::S16;

constexpr CatalogueRow Temperature(const char* key, uint8_t lid) {
  return Row(key, lid, U16).Reject(0x00FF).Offset(-40).Unit("°C").Graph(150);
}

constexpr CatalogueRow Listed(const RawLid& raw) {
  const CatalogueRow row = UnknownLid(raw.lid, raw.width).Reject(raw.marker).Flag(raw.flags);
  return raw.listedAs ? row.Named("Unknown", raw.listedAs) : row;
}

}  // namespace family_rows

// Ids 0 to 21 of 5AM. 59M has ids 1 to 18 of them, 5SM all.
inline constexpr CatalogueRow k5amNamedRows[] = {
    {},
    Row("Value_1", 0x30, family_rows::U16).Flag(kRowFfffIsZero).SpeedBar().Graph(10000),
    Row("Value_1", 0x30, family_rows::U16, " #")
        .Flag(kRowFfffIsZero)
        .Special(FilteredEngineSpeed)
        .SpeedBar()
        .Graph(10000),
    family_rows::Temperature("Value_5", 0x32),
    family_rows::Temperature("Value_6", 0x33),
    Row("Value_7", 0x34, family_rows::U16)
        .Reject(0xFFFF)
        .Scaled(10, 2)
        .Unit("°")
        .BarFirst(10000, 10)
        .Graph(1000),
    Row("Value_3", 0x35, family_rows::U16)
        .Reject(0xFFFF)
        .Scaled(10, 2)
        .Unit("°")
        .BarFirst(500, 1)
        .Graph(900),
    Row("Value_2", 0x37, family_rows::U16).Reject(0xFFFF).Scaled(100, 3).Unit("ms"),
    Row("Value_24", 0x3A, family_rows::U16),
    Row("Value_9", 0x3C, family_rows::U16).Scaled(10, 2).Unit("V").Graph(160),
    Row("Value_11", 0x3D, family_rows::S8),
    // The second lambda channel's LIDs are 0x46, 0x48 and 0x4A.
    Row("Value_25", 0x45, family_rows::S16, " 1").Unit("mV"),
    Row("Value_17", 0x47, family_rows::S16, " 1").Scaled(10, 2).Unit("%"),
    Row("Value_27", 0x49, family_rows::U8, " 1"),
    Row("Value_25", 0x46, family_rows::S16, " 2").Unit("mV"),
    Row("Value_17", 0x48, family_rows::S16, " 2").Scaled(10, 2).Unit("%"),
    Row("Value_27", 0x4A, family_rows::U8, " 2"),
    Row("Value_26", 0x53, family_rows::U16).Reject(0xFFFF),
    Row("Value_4", 0x60, family_rows::U16).Reject(0xFFFF).Graph(1100).Flag(kRowAlwaysOk),
    Row("Value_21", 0x6B, family_rows::U8),
    Row("Value_22", 0x6C, family_rows::U8),
    Row("Value_23", 0x6D, family_rows::U8),
};

// A family catalogue: ids 0 to Named - 1 from the 5AM rows, then the raw LIDs in id order.
template <size_t Named, size_t Raw>
constexpr std::array<CatalogueRow, Named + Raw> FamilyRows(const RawLid (&raw)[Raw]) {
  static_assert(Named <= std::size(k5amNamedRows));
  std::array<CatalogueRow, Named + Raw> rows{};
  for (size_t id = 0; id < Named; ++id) rows[id] = k5amNamedRows[id];
  for (size_t i = 0; i < Raw; ++i) rows[Named + i] = family_rows::Listed(raw[i]);
  return rows;
}

// The byte-16 line: which state a non-zero byte means.
enum class TipOverByte { SetMeansUpright, SetMeansTippedOver };

KwpDriverRow FamilyDriverRow(const char* code, const LinkProfile& link,
                             std::span<const CatalogueRow> rows,
                             std::span<const KwpActuatorRow> actuators, TipOverByte tipOver,
                             int (*coTrimControl)(int value));

// CoTrimControl: 30 15, then 05 (store and end) when bit 8 of `value` is set, else 07 (adjust),
// then the low eight bits. The exchange result when positive, else 0.
int FamilyCoTrimControl(int value, int headerMode);
int CoTrimAddressed(int value);   // 5AM, 5SM
int CoTrimLengthOnly(int value);  // 59M

// Actuator runners: the exchange result when positive, else 0.
// 30 lid 07 (on) / 00 (off).
int RunFamilyOutput(const KwpDriverRow&, const KwpActuatorRow& entry, int argument, ActuatorTask&);
// The entry's fixed request.
int RunFamilyCommand(const KwpDriverRow&, const KwpActuatorRow& entry, int, ActuatorTask&);

inline constexpr KwpService kFamilyTpsReset = {"View_48", {0x31, 0x21}, 2, 1};
inline constexpr KwpService kFamilyAdaptationReset = {"View_49", {0x30, 0x7E, 0x04}, 3, 2};
inline constexpr KwpService kFamilyServiceReset = {"View_58", {0x30, 0x20, 0x07}, 3, 0};

// "TPS Reset" is offered from VariantIndex 3 on.
inline constexpr uint32_t kFromPF1C = (1u << kVariantPF1C) | (1u << kVariantPF2C);

namespace family_entries {

constexpr KwpActuatorRow Output(const char* key, uint8_t lid, const char* suffix = "",
                                int engineOff = 1) {
  return {key, engineOff, kActuatorOnOff, RunFamilyOutput, lid, nullptr, 0, suffix};
}

inline constexpr KwpActuatorRow kFuelPump = Output("View_42", 0x05);
inline constexpr KwpActuatorRow kIgnitionL = Output("View_43", 0x02);
inline constexpr KwpActuatorRow kIgnitionR = Output("View_44", 0x03);
inline constexpr KwpActuatorRow kInjectionL = Output("View_45", 0x08);
inline constexpr KwpActuatorRow kInjectionR = Output("View_46", 0x09);
inline constexpr KwpActuatorRow kTpsReset = {
    "View_48", 1, kActuatorWorker, RunService, 0, &kFamilyTpsReset, kFromPF1C};
inline constexpr KwpActuatorRow kAdaptationReset = {"View_49",  1, kActuatorWorker,
                                                    RunService, 0, &kFamilyAdaptationReset};
inline constexpr KwpActuatorRow kServiceReset = {"View_58",        1, kActuatorOnce,
                                                 RunFamilyCommand, 0, &kFamilyServiceReset};
inline constexpr KwpActuatorRow kStepper = Output("View_61", 0x04, "", 0);

}  // namespace family_entries

extern const KwpDriverRow k5amDriver;
extern const KwpDriverRow k59mDriver;
extern const KwpDriverRow k5smDriver;

}  // namespace korvex
