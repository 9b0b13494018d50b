// The record reset of each driver family and the shared formatting rules.

#include <gtest/gtest.h>

#include "base/hex.h"

#include "drivers/measurement.h"

namespace korvex {
namespace {

// Fills a record as a finished read would leave it and resets it under each rule. The rules differ
// in the graph fields alone: KeepGraph leaves 10000 and 77, GraphZero clears both, and GraphNone
// clears the range and marks the position with kNoGraphPos.
TEST(MeasurementTest, ResetRules) {
  struct Case {
    ResetRule rule;
    int graphRange;
    int graphPos;
  };
  for (const Case& c : {Case{ResetRule::KeepGraph, 10000, 77}, Case{ResetRule::GraphZero, 0, 0},
                        Case{ResetRule::GraphNone, 0, kNoGraphPos}}) {
    MeasurementRecord record;
    record.valueText = "1234";
    record.unitText = "°C";
    record.raw = 5;
    record.hasBar = 1;
    record.barValue = 9;
    record.graphRange = 10000;
    record.graphPos = 77;
    ResetForRead(record, c.rule);
    EXPECT_EQ(record.valueText, "----");
    // Unit and bar value survive the reset; hasBar is what hides the old bar.
    EXPECT_EQ(record.unitText, "°C");
    EXPECT_EQ(record.raw, -1);
    EXPECT_EQ(record.hasBar, 0);
    EXPECT_EQ(record.barValue, 9);
    EXPECT_EQ(record.graphRange, c.graphRange);
    EXPECT_EQ(record.graphPos, c.graphPos);
  }
}

TEST(MeasurementTest, Formatting) {
  EXPECT_EQ(FormatDecimal(-32768), "-32768");
  EXPECT_EQ(FormatScaled(500, 10, 1), "50.0");
  EXPECT_EQ(FormatScaled(-200, 10, 2), "-20.00");
  EXPECT_EQ(FormatScaled(1, 500, 2), "0.00");
  // 123.456 is rounded to one decimal, not cut.
  EXPECT_EQ(FormatScaled(123456, 1000, 1), "123.5");
  EXPECT_EQ(FormatBits(0x06), "00000110");
  // Bits above the lowest eight are dropped.
  EXPECT_EQ(FormatBits(0x1FF), "11111111");
  EXPECT_EQ(HexDigits(0x0A), "0A");
  EXPECT_EQ(HexDigits(0xFF), "FF");
  // -40 * 200 / 150 is -53.3, cut towards zero.
  EXPECT_EQ(GraphPos(-40, 150), -53);
  EXPECT_EQ(GraphPos(50, 150), 66);
}

}  // namespace
}  // namespace korvex
