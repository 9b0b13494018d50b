/*
 * Holds the shared measurement records and the rules that turn numbers into text and diagram
 * heights. A read first resets its record, then fills it with the results of these helpers.
 */
#include "drivers/measurement.h"

#include <cstdio>

namespace korvex {

RowRecords& TheRowRecords() {
  static RowRecords records;
  return records;
}

// Id, unit, value and bar limits keep their old contents; KeepGraph matches neither branch below
// and leaves the graph fields too.
void ResetForRead(MeasurementRecord& record, ResetRule rule) {
  record.valueText = kNoValueText;
  record.raw = -1;
  record.hasBar = 0;
  if (rule == ResetRule::GraphZero) {
    record.graphRange = 0;
    record.graphPos = 0;
  } else if (rule == ResetRule::GraphNone) {
    record.graphRange = 0;
    record.graphPos = kNoGraphPos;
  }
}

std::string FormatDecimal(int64_t value) {
  return std::to_string(value);
}

std::string FormatScaled(int64_t value, int divisor, int decimals) {
  // For example 1380 with divisor 100 and one decimal gives "13.8".
  const float scaled = static_cast<float>(value) / static_cast<float>(divisor);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(scaled));
  return text;
}

std::string FormatBits(int64_t value) {
  std::string bits(8, '0');
  for (int bit = 0; bit < 8; ++bit) {
    // Bit 0 goes to the last character, so 5 gives "00000101".
    if (value & (1 << bit)) bits[7 - bit] = '1';
  }
  return bits;
}

int32_t GraphPos(int64_t value, int32_t fullScale) {
  // Multiplying first keeps the fraction: 45 of 90 gives 100, where dividing first would give 0.
  // fullScale must not be 0.
  return static_cast<int32_t>(value * 200 / fullScale);
}

void AppendLatin1(std::string& text, uint8_t byte) {
  if (byte < 0x80) {
    text += static_cast<char>(byte);
  } else {
    // Two bytes are enough for 0x80 to 0xFF: 0xB0 becomes 0xC2 0xB0.
    text += static_cast<char>(0xC0 | (byte >> 6));
    text += static_cast<char>(0x80 | (byte & 0x3F));
  }
}

}  // namespace korvex
