// MIU1: its numbering of the LIDs and where its decoding differs from MIUG3.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "../base/temp_folder.h"
#include "base/paths.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::FakeEcuLink;

// Seeds graphPos before a read; finding it unchanged proves that the driver left the field alone.
constexpr int kUntouched = 4242;

// Binds the model but does not build its lists, so tests that use names or actuators call
// BuildLists first.
class Miu1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
    ASSERT_TRUE(BindModelEntry({"MIU1", "MIU1", ""}));
  }
};

// Checks the requests only. No answers are scripted, so the reads in the first loop have no value
// to decode and their results are ignored. Several ids share a LID and differ in how they present
// it: 28, 43 and 45 all ask for 0x4B.
TEST_F(Miu1Test, EveryIdAsksItsLid) {
  // MIU1 id -> LID; 19, 20, 40 and 87 have no procedure.
  const std::pair<int, uint8_t> lids[] = {
      {1, 0x30},  {2, 0x30},  {3, 0x31},  {4, 0x32},  {5, 0x33},  {6, 0x34},  {7, 0x35},
      {8, 0x36},  {9, 0x37},  {10, 0x38}, {11, 0x39}, {12, 0x3A}, {13, 0x3C}, {14, 0x45},
      {15, 0x46}, {16, 0x47}, {17, 0x48}, {18, 0x53}, {21, 0x60}, {22, 0x6A}, {23, 0x6B},
      {24, 0x6C}, {25, 0x72}, {26, 0x49}, {27, 0x4A}, {28, 0x4B}, {29, 0x4C}, {30, 0x57},
      {31, 0x58}, {32, 0x5C}, {33, 0x61}, {34, 0x62}, {35, 0x75}, {36, 0x76}, {37, 0x78},
      {38, 0x79}, {39, 0x7A}, {41, 0x49}, {42, 0x4A}, {43, 0x4B}, {44, 0x4C}, {45, 0x4B},
      {46, 0x4C}, {47, 0x3B}, {48, 0x3D}, {49, 0x3E}, {50, 0x3F}, {51, 0x40}, {52, 0x41},
      {53, 0x42}, {54, 0x43}, {55, 0x44}, {56, 0x4D}, {57, 0x4E}, {58, 0x50}, {59, 0x51},
      {60, 0x52}, {61, 0x54}, {62, 0x55}, {63, 0x56}, {64, 0x59}, {65, 0x5A}, {66, 0x5B},
      {67, 0x5D}, {68, 0x5E}, {69, 0x5F}, {70, 0x63}, {71, 0x64}, {72, 0x65}, {73, 0x66},
      {74, 0x67}, {75, 0x68}, {76, 0x69}, {77, 0x6D}, {78, 0x6E}, {79, 0x6F}, {80, 0x70},
      {81, 0x71}, {82, 0x73}, {83, 0x74}, {84, 0x77}, {85, 0x7B}, {86, 0x7C},
  };
  FakeEcuLink link;
  for (const auto& [id, lid] : lids) {
    // Drops the request of the previous id, so that exactly one exchange must belong to this one.
    link.ClearExchanges();
    MeasurementRecord record;
    record.id = id;
    TheDriverTable().ReadMeasurement(record);
    const auto exchanges = link.Exchanges();
    ASSERT_EQ(exchanges.size(), 1u) << id;
    EXPECT_EQ(exchanges[0].request, (Bytes{0x21, lid})) << id;
    EXPECT_EQ(exchanges[0].headerMode, 0) << id;
  }
  // Without a procedure the read has to fail before anything reaches the link, not merely get no
  // answer.
  for (int id : {19, 20, 40, 87}) {
    link.ClearExchanges();
    MeasurementRecord record;
    record.id = id;
    EXPECT_EQ(TheDriverTable().ReadMeasurement(record), 0) << id;
    EXPECT_EQ(record.valueText, "----") << id;
    EXPECT_TRUE(link.Exchanges().empty()) << id;
  }
}

TEST_F(Miu1Test, DecodingsThatDifferFromMiug3) {
  struct Case {
    const char* name;
    int id;
    // Begins with the LID, as the ECU repeats it; the data bytes follow, high byte first.
    Bytes answer;
    int result;
    const char* text;
    const char* unit;
    int raw;
    int graphPos;
  };
  // 0x01F4 is 500 and shows as 50.00 degrees, while 0x03E8 is 1000 and shows as 10.00 ms, since
  // injection is divided by 100. 0xFFFF is treated differently by id: LID 60 shows "----" yet
  // returns 1, LID 63 shows 65535, and LID 69 returns 0. LID 73 joins three bytes, 0x010203 being
  // 66051, and an answer with only two leaves raw at -1.
  const Case cases[] = {
      {"throttle with 2 decimals", 6, {0x34, 0x01, 0xF4}, 1, "50.00", "°", 500, 100},
      {"advance right without graph", 8, {0x36, 0x00, 0x0F}, 1, "1.50", "°", 15, kUntouched},
      {"advance left without graph", 9, {0x37, 0x00, 0x05}, 1, "0.50", "°", 5, kUntouched},
      {"injection right / 100", 10, {0x38, 0x03, 0xE8}, 1, "10.00", "ms", 1000, kUntouched},
      {"injection left / 100", 11, {0x39, 0x00, 0xFA}, 1, "2.50", "ms", 250, kUntouched},
      {"voltage with 2 decimals", 13, {0x3C, 0x00, 0x8C}, 1, "14.00", "V", 140, 175},
      {"speed", 18, {0x53, 0x00, 0x2A}, 1, "42", "", 42, kUntouched},
      {"air pressure returns 1", 21, {0x60, 0xFF, 0xFF}, 1, "----", "", 65535, kUntouched},
      {"LID 5A one byte", 65, {0x5A, 0x96}, 1, "15.00", "%", 150, kUntouched},
      {"LID 5B one byte", 66, {0x5B, 0xFF}, 1, "25.50", "%", 255, kUntouched},
      {"LID 63", 70, {0x63, 0xFF, 0xFF}, 1, "65535", "", 65535, kUntouched},
      {"LID 67 without offset", 74, {0x67, 0x00, 0x50}, 1, "80", "", 80, kUntouched},
      {"LID 68 without offset", 75, {0x68, 0x00, 0x00}, 1, "0", "", 0, kUntouched},
      {"LID 69 rejected", 76, {0x69, 0xFF, 0xFF}, 0, "----", "", 65535, kUntouched},
      {"LID 73 three bytes", 82, {0x73, 0x01, 0x02, 0x03}, 1, "66051", "", 66051, kUntouched},
      {"LID 73 marker", 82, {0x73, 0xFF, 0xFF, 0xFF}, 0, "----", "", 16777215, kUntouched},
      {"LID 73 short", 82, {0x73, 0x01, 0x02}, 0, "----", "", -1, kUntouched},
      {"text form as MIUG3 45", 44, {0x4C, 0x06}, 1, "rich", "", 6, kUntouched},
      {"text form as MIUG3 47", 46, {0x4C, 0x02}, 1, "not active", "", 2, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEcuLink link;
    // The request is derived from the answer, so a row whose id asks for another LID gets no reply
    // and fails.
    link.Answer({0x21, c.answer[0]}, c.answer);
    MeasurementRecord record;
    record.id = c.id;
    // The rows with a diagram must overwrite this, the others must keep it.
    record.graphPos = kUntouched;
    EXPECT_EQ(TheDriverTable().ReadMeasurement(record), c.result);
    EXPECT_EQ(record.valueText, c.text);
    EXPECT_EQ(record.unitText, c.unit);
    EXPECT_EQ(record.raw, c.raw);
    EXPECT_EQ(record.graphPos, c.graphPos);
  }
}

// Ids without a procedure stay in the list, so that the position of an item is also its id: 0 to
// 87 makes 88 items.
TEST_F(Miu1Test, NamesListEveryIdIncludingThoseWithoutProcedure) {
  TheDriverTable().BuildLists(0);
  // Selects 87 for row 0, one of the ids that cannot be read; it can be chosen all the same.
  TheDriverTable().FillValueList(0, "", 87);
  const ValueSelector& selector = TheValueSelectors()[0];
  ASSERT_EQ(selector.items.size(), 88u);
  const std::pair<int, const char*> names[] = {
      {1, "RPM"},
      {2, "RPM #"},
      {14, "Lambda voltage left"},
      {18, "Speed"},
      {19, "Fuel adapt. corr. left"},
      {20, "Fuel adapt. corr. right"},
      {21, "Air pressure"},
      {40, "Status ignition request"},
      {41, "Lambda Loop left"},
      {46, "Lambda state right"},
      {47, "Unknown 3B"},
      {65, "Unknown 5A"},
      {70, "Unknown 63"},
      {82, "Unknown 73"},
      {87, "Unknown 7D"},
  };
  for (const auto& [id, name] : names) {
    EXPECT_EQ(selector.items[id].id, id);
    EXPECT_EQ(selector.items[id].name, name);
  }
  EXPECT_EQ(selector.selected, 87);
  // The choice has to reach the record of the row too, since its id decides what gets read.
  EXPECT_EQ(TheRowRecords()[0].id, 87);
}

// The procedure sends a start request and then asks for the results. Both are answered at once, so
// the time between the two requests is the driver's own.
TEST_F(Miu1Test, ThrottleSelfLearningAsksForTheResultsAtOnce) {
  TheDriverTable().BuildLists(0);
  FakeEcuLink link;
  link.Answer({0x31, 0x21}, {0x21, 0x01});
  // The 0x00 after the repeated 0x21 is the result the driver reports as "Ok".
  link.Answer({0x33, 0x21}, {0x21, 0x00});
  ActuatorTask task;
  TheActuatorList()[10].procedure(1, task);
  EXPECT_EQ(task.message, "Throttle self-learning: Ok");
  // Without the 500 ms pause of the MIUG3 procedure; a busy machine may add to the gap.
  const auto exchanges = link.Exchanges();
  // Has to be an ASSERT, because the next line uses both entries.
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_LT(exchanges[1].pickedUp - exchanges[0].pickedUp, std::chrono::milliseconds(500));
}

TEST_F(Miu1Test, StoredDataGoesToItsOwnFile) {
  TheDriverTable().BuildLists(0);
  const testing::TempFolder folder;
  // The paths are global and go into the name of the file, so they are set before the procedure
  // runs.
  ThePaths().dataFolder = folder.Folder();
  ThePaths().baseName = "korvex";

  FakeEcuLink link;
  link.Answer({0x31, 0x24}, {0x24, 0x01});
  // The answer repeats 0x24 and 0x01 before the data, which leaves the single byte 0x42 to store.
  link.Answer({0x33, 0x24, 0x01}, {0x24, 0x01, 0x42});
  ActuatorTask task;
  TheActuatorList()[12].procedure(1, task);

  std::smatch match;
  // The whole message has to match. The group captures the path, with eight and six digits between
  // the base name and the model name, so the file can be opened from it.
  ASSERT_TRUE(std::regex_match(task.message, match,
                               std::regex("Stored data download: Ok\n(.*korvex_\\d{8}_\\d{6}"
                                          "_MIU1_StoredData\\.bin)")))
      << task.message;
  // One byte: the repeated request bytes must not end up in the file.
  EXPECT_EQ(std::filesystem::file_size(match[1].str()), 1u);
}

}  // namespace
}  // namespace korvex
