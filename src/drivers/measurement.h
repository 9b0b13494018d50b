#pragma once
// The record every driver fills for one measurement, the nine row records behind the
// measurement view, and the formatting rules all drivers share.

#include <array>
#include <cstdint>
#include <string>

namespace korvex {

inline constexpr const char* kNoValueText = "----";
inline constexpr int32_t kNoGraphPos = -100000;

struct MeasurementRecord {
  int32_t id = 0;           // measurement id; 0 = empty row
  int32_t displayMode = 0;  // 0 numeric; 2 and 4 pick a text form of a shared procedure
  std::string valueText = kNoValueText;
  std::string unitText;
  int32_t raw = -1;  // reading as decoded, before scaling; -1 = none
  int32_t value = 0;
  int32_t hasBar = 0;
  int32_t barMin = 0;
  int32_t barMax = 0;
  int32_t barValue = 0;
  int32_t graphRange = 0;
  int32_t graphPos = 0;  // 0..200 diagram height; kNoGraphPos = no value
};

// Records 0..7 belong to the eight rows of the measurement view, record 8 takes the status text.
inline constexpr int kValueSlots = 8;
inline constexpr int kStatusRecord = 8;
using RowRecords = std::array<MeasurementRecord, kValueSlots + 1>;
RowRecords& TheRowRecords();

// What ReadMeasurement resets before it asks the ECU. The graph fields differ by family: the
// KWP drivers and 16M keep graphPos, P7/P8 zero it, 15M/15P/15RC mark it as "no value".
enum class ResetRule { KeepGraph, GraphZero, GraphNone };
void ResetForRead(MeasurementRecord& record, ResetRule rule = ResetRule::KeepGraph);

// Decimal integer, no grouping, "-" for negatives.
std::string FormatDecimal(int64_t value);
// value / divisor in single precision, printed with `decimals` decimals and "." as separator.
std::string FormatScaled(int64_t value, int divisor, int decimals);
// The low eight bits as binary digits, most significant first.
std::string FormatBits(int64_t value);
// value * 200 / fullScale, truncated toward zero.
int32_t GraphPos(int64_t value, int32_t fullScale);

// One single-byte (Latin-1) character, appended as UTF-8.
void AppendLatin1(std::string& text, uint8_t byte);

}  // namespace korvex
