#pragma once
// One measurement of a catalogue driver against a scripted answer: the request it sends, the
// header it asks for and the record it leaves. Also the English texts of the default settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "drivers/registry.h"
#include "fake_ecu_link.h"

namespace korvex::testing {

inline constexpr int kUntouched = 4242;  // graphPos and barValue before the read
inline constexpr int kAny = INT_MIN;     // barValue not checked

struct RowCase {
  const char* name;
  int id;
  uint8_t lid;
  Bytes value;  // answer bytes after the echoed LID
  int result;
  const char* text;
  const char* unit;
  int raw;
  int hasBar = 0;
  int barValue = kAny;
  int graphPos = kUntouched;
};

// The [English] section of the built-in settings file, as the program shows it.
inline void LoadDefaultEnglish() {
  ClearLanguageTable();
  ASSERT_TRUE(LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English"));
}

// A row record as the previous cycle left it.
inline MeasurementRecord StaleRecord(int id) {
  MeasurementRecord record;
  record.id = id;
  record.valueText = "old";
  record.graphPos = kUntouched;
  record.barValue = kUntouched;
  return record;
}

inline void CheckRow(const RowCase& c, int headerMode) {
  SCOPED_TRACE(c.name);
  FakeEcuLink link;
  Bytes answer{c.lid};
  answer.insert(answer.end(), c.value.begin(), c.value.end());
  link.Answer({0x21, c.lid}, answer);

  MeasurementRecord record = StaleRecord(c.id);
  EXPECT_EQ(TheDriverTable().ReadMeasurement(record), c.result);
  EXPECT_EQ(record.valueText, c.text);
  EXPECT_EQ(record.unitText, c.unit);
  EXPECT_EQ(record.raw, c.raw);
  EXPECT_EQ(record.hasBar, c.hasBar);
  if (c.barValue != kAny) {
    EXPECT_EQ(record.barValue, c.barValue);
  }
  EXPECT_EQ(record.graphPos, c.graphPos);

  const auto exchanges = link.Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].request, (Bytes{0x21, c.lid}));
  EXPECT_EQ(exchanges[0].headerMode, headerMode);
}

}  // namespace korvex::testing
