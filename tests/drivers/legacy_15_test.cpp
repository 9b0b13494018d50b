// 15M, 15P and 15RC on a fake legacy link: the addresses each id asks, every decoding with
// values worked out by hand, names and selectors, status lines, fault lines, the fault clearing
// outcomes, identification, actuators and the CO trim slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver_connection.h"
#include "drivers/fault_list.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"
#include "fake_legacy_link.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

using testing::FakeLegacyLink;
using Lines = std::vector<std::string>;
using Ints = std::vector<int>;

// Stands for a collect in the recorded requests. Being negative, it cannot be mistaken for a byte
// that was sent.
constexpr int kCollect = FakeLegacyLink::kCollect;
constexpr int kSilent = FakeLegacyLink::kSilent;
// Put into the graph fields before a read. No decoding row expects it, so a driver that left
// either field alone would fail.
constexpr int kUnchanged = 4242;

// Leaves the choice of model to the tests, since many of them go through several models and
// variants. The registry and the fault lists are global and start empty for each test.
class Legacy15Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
    TheFaultLists().Clear();
  }
  // May be called repeatedly within a test to change the model; the lists are rebuilt for the new
  // one. A failed bind leaves only this function, not the calling test, but it still marks the
  // test as failed.
  static void Bind(const char* key, const char* code, const char* variant) {
    ASSERT_TRUE(BindModelEntry({key, code, variant}));
    TheDriverTable().BuildLists(0);
  }
  // Starts from a new record each time, so anything that lasts between two reads, such as the
  // speed filter, is kept by the driver and not in the record.
  static MeasurementRecord Read(int id, int* result = nullptr) {
    MeasurementRecord record;
    record.id = id;
    record.graphPos = kUnchanged;
    record.graphRange = kUnchanged;
    const int r = TheDriverTable().ReadMeasurement(record);
    if (result) *result = r;
    return record;
  }
};

// One read with the register replies it needs. An address missing from the replies stays silent.
// The bar limits count only when hasBar is set, and unit and bar value only when the result is 1.
struct DecodeCase {
  const char* name;
  const char* code;
  const char* variant;
  int id;
  std::map<uint8_t, int> replies;
  int result;
  const char* text;
  const char* unit;
  int raw;
  int hasBar;
  int barMax;
  int barValue;
  int graphRange;
  int graphPos;
};

// Speed is 15000000 / period: 0x05DC is 1500 and gives 10000, while 0xFFFF means standstill and
// gives a valid 0. Temperatures are raw - 55, so 80 reads 25, but the marker for a missing value
// differs: 0 on the 15M, 0xFF on the 15P, where 0 is a real -55. CO trim is raw - 128, and the
// shifted number is also what raw holds: 0x85 gives 5.
TEST_F(Legacy15Test, Decodings) {
  // The throttle has two curves. The one with two slopes steepens after 170: 170 reads 30.01 and
  // 171 reads 30.69. The straight one gives 69.77 and 70.18 for the same bytes. Model, variant and
  // id decide which curve and which address, 9 or 0x3A, apply. The bar holds hundredths of a
  // degree, so 30.01 becomes 3001. The advance is in half degrees: 21 reads 10.5, yet the bar
  // keeps 21. A graph position of -100000 marks a row with nothing to plot.
  const DecodeCase cases[] = {
      {"SpeedFFFFIsZero",
       "15M",
       "PF3C",
       1,
       {{1, 0xFF}, {2, 0xFF}},
       1,
       "0",
       "",
       65535,
       1,
       10000,
       0,
       10000,
       0},
      {"SpeedPeriod1500",
       "15M",
       "PF3C",
       1,
       {{1, 0x05}, {2, 0xDC}},
       1,
       "10000",
       "",
       1500,
       1,
       10000,
       10000,
       10000,
       200},
      {"SpeedNoHighByte",
       "15M",
       "PF3C",
       1,
       {{2, 0xDC}},
       0,
       "----",
       "",
       -1,
       1,
       10000,
       0,
       10000,
       -100000},
      {"Injection500",
       "15M",
       "PF3C",
       3,
       {{3, 0x01}, {4, 0xF4}},
       1,
       "1.221",
       "ms",
       500,
       0,
       0,
       0,
       0,
       100},
      {"InjectionMarker",
       "15M",
       "PF3C",
       3,
       {{3, 0xFF}, {4, 0xFF}},
       0,
       "----",
       "",
       65535,
       0,
       0,
       0,
       0,
       -100000},
      {"Injection15PNoGraph",
       "15P",
       "PF3C",
       3,
       {{3, 0x01}, {4, 0xF4}},
       1,
       "1.221",
       "ms",
       500,
       0,
       0,
       0,
       0,
       -100000},
      {"Injection15RCGraph",
       "15RC",
       "PF3C",
       3,
       {{3, 0x01}, {4, 0xF4}},
       1,
       "1.221",
       "ms",
       500,
       0,
       0,
       0,
       0,
       100},
      {"Advance21", "15M", "PF3C", 4, {{5, 21}}, 1, "10.5", "°", 21, 1, 90, 21, 100, 23},
      {"AdvanceMarkerKeepsBar",
       "15M",
       "PF3C",
       4,
       {{5, 0xFF}},
       0,
       "----",
       "",
       255,
       1,
       90,
       0,
       100,
       -100000},
      {"Pressure233", "15M", "PF3C", 5, {{6, 233}}, 1, "1015", "", 233, 0, 0, 0, 0, 184},
      {"AirTemp80", "15M", "PF3C", 6, {{7, 80}}, 1, "25", "°C", 80, 0, 0, 0, 0, 33},
      {"AirTemp15MZeroIsMarker", "15M", "PF3C", 6, {{7, 0}}, 0, "----", "", 0, 0, 0, 0, 0, -100000},
      {"AirTemp15PZero", "15P", "PF3C", 6, {{7, 0}}, 1, "-55", "°C", 0, 0, 0, 0, 0, -73},
      {"AirTemp15PFFIsMarker",
       "15P",
       "PF3C",
       6,
       {{7, 0xFF}},
       0,
       "----",
       "",
       255,
       0,
       0,
       0,
       0,
       -100000},
      {"EngineTemp15RC", "15RC", "PF3C", 7, {{8, 145}}, 1, "90", "°C", 145, 0, 0, 0, 0, 120},
      {"Throttle170Lower",
       "15M",
       "PF3C",
       8,
       {{9, 170}},
       1,
       "30.01",
       "°",
       170,
       1,
       9000,
       3001,
       0,
       60},
      {"Throttle171Upper",
       "15M",
       "PF3C",
       8,
       {{9, 171}},
       1,
       "30.69",
       "°",
       171,
       1,
       9000,
       3069,
       0,
       61},
      {"Throttle15RCPF1C170",
       "15RC",
       "PF1C",
       8,
       {{0x3A, 170}},
       1,
       "69.77",
       "°",
       170,
       1,
       10000,
       6977,
       0,
       140},
      {"Throttle15RCPF1C171",
       "15RC",
       "PF1C",
       8,
       {{0x3A, 171}},
       1,
       "70.18",
       "°",
       171,
       1,
       10000,
       7018,
       0,
       140},
      {"Throttle15PPF2CTwoSlopesAt3A",
       "15P",
       "PF2C",
       8,
       {{0x3A, 170}},
       1,
       "30.01",
       "°",
       170,
       1,
       10000,
       3001,
       0,
       60},
      {"ThrottleReal15PPF1C",
       "15P",
       "PF1C",
       9,
       {{9, 171}},
       1,
       "70.18",
       "°",
       171,
       1,
       10000,
       7018,
       0,
       140},
      {"Throttle15PPF3CNamelessId9",
       "15P",
       "PF3C",
       9,
       {{9, 171}},
       1,
       "30.69",
       "°",
       171,
       1,
       10000,
       3069,
       0,
       61},
      {"ThrottleVoltsFF",
       "15M",
       "PF3C",
       9,
       {{9, 0xFF}},
       1,
       "4.998",
       "V",
       255,
       1,
       5000,
       4998,
       0,
       167},
      {"Battery221", "15M", "PF3C", 10, {{0x0A, 221}}, 1, "13.81", "V", 221, 0, 0, 0, 0, 173},
      {"Unknown1", "15M", "PF3C", 11, {{0x0B, 0x80}}, 1, "128", "", 128, 0, 0, 0, 0, -100000},
      {"CoTrim80", "15M", "PF3C", 12, {{0x0F, 0x80}}, 1, "0", "", 0, 0, 0, 0, 0, -100000},
      {"CoTrim00", "15P", "PF3C", 17, {{0x0F, 0x00}}, 1, "-128", "", -128, 0, 0, 0, 0, -100000},
      {"CoTrim15RC", "15RC", "PF3C", 14, {{0x0F, 0x85}}, 1, "5", "", 5, 0, 0, 0, 0, -100000},
      {"StatusBits", "15M", "PF3C", 13, {{0x13, 0x1E}}, 1, "00011110", "", 30, 0, 0, 0, 0, -100000},
      {"LambdaIntegrator",
       "15P",
       "PF3C",
       12,
       {{0x0B, 148}},
       1,
       "1.1",
       "",
       148,
       0,
       0,
       0,
       0,
       -100000},
      {"LambdaVoltage", "15P", "PF3C", 16, {{0x0F, 90}}, 1, "450", "mV", 90, 0, 0, 0, 0, -100000},
      {"AdaptPartLoad", "15P", "PF3C", 20, {{0x33, 96}}, 1, "96", "µs", 96, 0, 0, 0, 0, -100000},
      {"Unknown35Signed", "15P", "PF3C", 21, {{0x35, 131}}, 1, "3", "", 3, 0, 0, 0, 0, -100000},
      {"Unknown74Plain15RC", "15RC", "PF3C", 31, {{0x74, 1}}, 1, "1", "", 1, 0, 0, 0, 0, -100000},
      {"NoReply", "15P", "PF3C", 11, {}, 0, "----", "", -1, 0, 0, 0, 0, -100000},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(c.code, c.code, c.variant);
    // A new link per case, because scripted replies stay in force: a register set by one case
    // would otherwise answer in the next, and "NoReply" would get a value.
    FakeLegacyLink link;
    link.Replies(c.replies);
    // Starts at -1 so that a result that was never stored cannot pass for the 0 of a failed read.
    int result = -1;
    const MeasurementRecord r = Read(c.id, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(r.valueText, c.text);
    // A failed read is checked for its "----" text, while the unit it leaves behind is not part of
    // the contract.
    if (c.result == 1) {
      EXPECT_EQ(r.unitText, c.unit);
    }
    EXPECT_EQ(r.raw, c.raw);
    EXPECT_EQ(r.hasBar, c.hasBar);
    // A failed read still has to set up the bar with its limits, as "AdvanceMarkerKeepsBar" shows,
    // so only the bar value depends on the result.
    if (c.hasBar) {
      EXPECT_EQ(r.barMin, 0);
      EXPECT_EQ(r.barMax, c.barMax);
      if (c.result == 1) {
        EXPECT_EQ(r.barValue, c.barValue);
      }
    }
    EXPECT_EQ(r.graphRange, c.graphRange);
    EXPECT_EQ(r.graphPos, c.graphPos);
  }
}

TEST_F(Legacy15Test, EngineSpeedSetsValueAndBothAddressesAreAlwaysAsked) {
  Bind("15M PF3C", "15M", "PF3C");
  FakeLegacyLink link;
  link.Replies({{1, 0x05}, {2, 0xDC}});
  EXPECT_EQ(Read(1).value, 10000);
  // Drops the two requests of the first read, so that the list below holds those of the failing
  // read alone.
  link.ClearRequests();
  // With the high byte silent the value is already lost, but the low byte must be requested all
  // the same.
  link.Reply(1, {kSilent});
  Read(1);
  EXPECT_EQ(link.Requests(), (Ints{1, 2}));
}

TEST_F(Legacy15Test, FilteredSpeedMovesInStepsOf50AndFailuresLeaveTheFilter) {
  Bind("15M PF3C", "15M", "PF3C");
  FakeLegacyLink link;
  // 0x3A98 is 15000, and 15000000 / 15000 gives 1000 rpm, the value the filter has to approach.
  link.Replies({{1, 0x3A}, {2, 0x98}});  // period 15000: 1000 rpm
  Lines shown;
  for (int i = 0; i < 2; ++i) shown.push_back(Read(2).valueText);
  // The failed read falls between the second and third step. It shows "----", but the sequence
  // afterwards goes on from 900 to 950; a filter reset by the failure would start again at 700.
  link.Reply(1, {kSilent});
  EXPECT_EQ(Read(2).valueText, "----");
  link.Reply(1, {0x3A});
  for (int i = 0; i < 2; ++i) shown.push_back(Read(2).valueText);
  EXPECT_EQ(shown, (Lines{"700", "900", "950", "1000"}));
  // Once the target is reached, a further read stays there. The graph position is 1000 / 10000 of
  // 200, which is 20.
  const MeasurementRecord r = Read(2);
  EXPECT_EQ(r.value, 1000);
  EXPECT_EQ(r.barValue, 1000);
  EXPECT_EQ(r.graphPos, 20);
}

TEST_F(Legacy15Test, EveryIdAsksItsAddressesPerModelAndVariant) {
  struct Case {
    const char* code;
    const char* variant;
    // Some ids that have a name ask nothing; on the 15P these include 13, 22 and 27. They are
    // absent from the map and must return 0 without a request.
    std::map<int, Ints> asks;  // id -> addresses; ids not named ask nothing
    int highestId;
  };
  // The short rows with a highestId of 0 list just the ids where a variant departs from PF3C or
  // where the throttle has to be checked again; other ids of those variants are skipped.
  const Case cases[] = {
      {"15M",
       "PF3C",
       {{1, {1, 2}},
        {2, {1, 2}},
        {3, {3, 4}},
        {4, {5}},
        {5, {6}},
        {6, {7}},
        {7, {8}},
        {8, {9}},
        {9, {9}},
        {10, {0x0A}},
        {11, {0x0B}},
        {12, {0x0F}},
        {13, {0x13}}},
       13},
      {"15P",
       "PF3C",
       {{1, {1, 2}},  {2, {1, 2}},  {3, {3, 4}},  {4, {5}},     {5, {6}},     {6, {7}},
        {7, {8}},     {8, {9}},     {9, {9}},     {10, {9}},    {11, {0x0A}}, {12, {0x0B}},
        {16, {0x0F}}, {17, {0x0F}}, {18, {0x13}}, {20, {0x33}}, {21, {0x35}}, {23, {0x37}},
        {24, {0x38}}, {25, {0x39}}, {26, {0x3B}}, {28, {0x3E}}, {29, {0x3F}}, {30, {0x40}},
        {31, {0x41}}, {32, {0x42}}, {33, {0x70}}, {34, {0x71}}, {35, {0x72}}, {36, {0x73}},
        {37, {0x74}}},
       37},
      {"15P", "PF1C", {{8, {0x3A}}, {9, {9}}}, 0},
      {"15P", "PF2C", {{8, {0x3A}}, {9, {9}}}, 0},
      {"15RC",
       "PF3C",
       {{1, {1, 2}},  {2, {1, 2}},  {3, {3, 4}},  {4, {5}},     {5, {6}},     {6, {7}},
        {7, {8}},     {8, {9}},     {9, {9}},     {10, {9}},    {11, {0x0A}}, {12, {0x0B}},
        {13, {0x0F}}, {14, {0x0F}}, {15, {0x13}}, {16, {0x33}}, {17, {0x35}}, {18, {0x37}},
        {19, {0x38}}, {20, {0x39}}, {21, {0x3B}}, {22, {0x3E}}, {23, {0x3F}}, {24, {0x40}},
        {25, {0x41}}, {26, {0x42}}, {27, {0x70}}, {28, {0x71}}, {29, {0x72}}, {30, {0x73}},
        {31, {0x74}}},
       31},
      {"15RC", "PF1C", {{8, {0x3A}}, {9, {9}}}, 0},
  };
  for (const Case& c : cases) {
    Bind(c.code, c.code, c.variant);
    FakeLegacyLink link;
    // For a full row the loop goes one id too far on purpose, to show that an unknown id asks
    // nothing. For the short rows 10 is enough, as their ids end at 9.
    const int last = c.highestId > 0 ? c.highestId + 1 : 10;  // one beyond the highest id too
    for (int id = 1; id <= last; ++id) {
      if (c.highestId == 0 && !c.asks.contains(id)) continue;
      SCOPED_TRACE(std::string(c.code) + " " + c.variant + " id " + std::to_string(id));
      // Nothing is scripted, so the replies are silent throughout. Ids with two addresses must
      // therefore ask for the second one even after the first has failed.
      link.ClearRequests();
      int result = -1;
      Read(id, &result);
      const auto it = c.asks.find(id);
      EXPECT_EQ(link.Requests(), it == c.asks.end() ? Ints{} : it->second);
      if (it == c.asks.end()) {
        EXPECT_EQ(result, 0);
      }
    }
  }
}

TEST_F(Legacy15Test, NamesAndSelectors) {
  Bind("15P PF3C", "15P", "PF3C");
  const std::vector<std::string>& names = TheDriverState().names;
  // Ids run from 1 to 37 and index the vector, with slot 0 in front. Id 9 has an empty name on
  // this variant but still reads a value, as the decoding row "Throttle15PPF3CNamelessId9" shows.
  ASSERT_EQ(names.size(), 38u);
  EXPECT_EQ(names[2], "RPM #");
  EXPECT_EQ(names[9], "");
  EXPECT_EQ(names[13], "Unknown 0C");
  EXPECT_EQ(names[22], "Unknown 36");
  EXPECT_EQ(names[27], "Throttle table");
  // Fills the first selector and preselects id 9, which must work although that entry has no text.
  // The row record of the same slot has to follow the selection.
  TheDriverTable().FillValueList(0, "", 9);
  const ValueSelector& selector = TheValueSelectors()[0];
  EXPECT_EQ(selector.items.size(), 38u) << "15P lists the empty entries too";
  // The selection is a position in the item list. Where nameless ids are left out, as on the 15RC,
  // positions and ids drift apart, so the id is read from the item.
  EXPECT_EQ(selector.items[selector.selected].id, 9);
  EXPECT_EQ(TheRowRecords()[0].id, 9);

  Bind("15P PF1C", "15P", "PF1C");
  EXPECT_EQ(TheDriverState().names[9], "Throttle real");

  Bind("15RC PF3C", "15RC", "PF3C");
  ASSERT_EQ(TheDriverState().names.size(), 32u);
  EXPECT_EQ(TheDriverState().names[13], "Lambda");
  TheDriverTable().FillValueList(0, "", 1);
  // The 15RC has 32 slots: slot 0 and 31 ids, one of them without a name. The selector leaves that
  // one out, hence 31 items against the 38 of the 15P, which keeps its empty entries.
  EXPECT_EQ(TheValueSelectors()[0].items.size(), 31u) << "the empty entry and 30 names";

  Bind("15M PF3C", "15M", "PF3C");
  ASSERT_EQ(TheDriverState().names.size(), 14u);
  EXPECT_EQ(TheDriverState().names[11], "Unknown 1");
  EXPECT_EQ(TheDriverState().names[12], "CO Trimm");
}

TEST_F(Legacy15Test, StatusLines) {
  struct Case {
    const char* code;
    int status;
    const char* text;
  };
  // The 15M has no loop line: 0x1E gives four lines on the 15P and three on the 15M. Bit 0x02 is
  // set in the rows with the engine on. With the engine off, as for 0x0C, the loop and signal
  // lines are left out and only the throttle line follows.
  const Case cases[] = {
      {"15P", 0x1E, "Engine on\nClosed loop\nSignal Ok\nThrottle end stop\n"},
      {"15RC", 0x02, "Engine on\nOpen loop\nSignal Fault\nThrottle between\n"},
      {"15M", 0x1E, "Engine on\nSignal Ok\nThrottle end stop\n"},
      {"15M", 0x12, "Engine on\nSignal Fault\nThrottle between\n"},
      {"15P", 0x0C, "Engine off\nThrottle end stop\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.status));
    Bind(c.code, c.code, "PF3C");
    FakeLegacyLink link;
    link.Reply(0x13, {c.status});
    MeasurementRecord record;
    ASSERT_EQ(TheDriverTable().ReadStatus(record), 1);
    EXPECT_EQ(record.valueText, c.text);
    EXPECT_EQ(record.raw, c.status);
    EXPECT_EQ(link.Requests(), Ints{0x13});
  }
  // The driver of the last case is still bound and now gets no reply. The status text must then
  // survive from the previous cycle, unlike a measurement row, which changes to "----".
  FakeLegacyLink silent;
  MeasurementRecord record;
  record.valueText = "previous";
  EXPECT_EQ(TheDriverTable().ReadStatus(record), 0);
  EXPECT_EQ(record.valueText, "previous");
}

TEST_F(Legacy15Test, FaultLinesAndReadingOrder) {
  struct Case {
    const char* name;
    const char* code;
    std::map<uint8_t, int> registers;
    // The expected order of requests. The 15M reads the current faults at 0x10 to 0x12 first; the
    // 15P and 15RC begin with the stored ones at 0x14 to 0x16.
    Ints order;
    Lines current;
    Lines stored;
  };
  // Each set bit adds one line, lowest bit first: 0x41 has bits 0 and 6 and gives two. The names
  // depend on the model: 0xC0 in register 0x12 reads F6 and F7 on the 15P but F1 and F2 on the
  // 15M. A silent register counts as one without faults and does not stop the others from being
  // read.
  const Case cases[] = {
      {"InputBits0And6On15M",
       "15M",
       {{0x10, 0x41}, {0x11, 0}, {0x12, 0}, {0x14, 0}, {0x15, 0}, {0x16, 0}},
       {0x10, 0x11, 0x12, 0x14, 0x15, 0x16},
       {"Throttle sensor", "Unknown I1"},
       {"No stored faults"}},
      {"StoredFirstOn15P",
       "15P",
       {{0x10, 0}, {0x11, 0x18}, {0x12, 0xC0}, {0x14, 0x20}, {0x15, 0x80}, {0x16, 0}},
       {0x14, 0x15, 0x16, 0x10, 0x11, 0x12},
       {"Unknown O3", "Unknown O4", "Unknown F6", "Unknown F7"},
       {"Battery voltage", "Main relay"}},
      {"OutputAndFunctionNamesOf15M",
       "15M",
       {{0x11, 0x58}, {0x12, 0xC0}, {0x16, 0x21}},
       {0x10, 0x11, 0x12, 0x14, 0x15, 0x16},
       {"Unknown O1", "Unknown O2", "Injection relay", "Unknown F1", "Unknown F2"},
       {"Auto calibration", "RPM sensor"}},
      {"UnansweredRegistersGiveTheNoneLines",
       "15RC",
       {},
       {0x14, 0x15, 0x16, 0x10, 0x11, 0x12},
       {"No actual faults"},
       {"No stored faults"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(c.code, c.code, "PF3C");
    FakeLegacyLink link;
    link.Replies(c.registers);
    // Needed before each read, because the reading adds to whatever the lists hold.
    TheFaultLists().Clear();
    TheDriverTable().ReadFaults();
    EXPECT_EQ(link.Requests(), c.order);
    EXPECT_EQ(TheFaultLists().current, c.current);
    EXPECT_EQ(TheFaultLists().stored, c.stored);
  }
}

TEST_F(Legacy15Test, FaultReadingAppendsToTheLists) {
  Bind("15M PF3C", "15M", "PF3C");
  FakeLegacyLink link;
  // This line must survive, so emptying the lists is up to whoever starts the reading. The "No
  // actual faults" line judges the registers and not the list, which is why it appears behind an
  // existing entry.
  TheFaultLists().current = {"kept"};
  TheDriverTable().ReadFaults();
  EXPECT_EQ(TheFaultLists().current, (Lines{"kept", "No actual faults"}));
}

// One course of the clearing dialogue. The replies answer the bytes the driver sends; the collects
// are what the ECU sends by itself afterwards and decide the outcome. The limits on the number of
// collects show that the driver stops at the deciding byte.
struct ClearCase {
  const char* name;
  std::map<uint8_t, int> replies;
  Ints collects;
  int result;
  Lines messages;
  bool disconnects;
  Ints sent;  // bytes sent, without the collects
  int collectsMin;
  int collectsMax;
};

// Reuses the fixture of the plain tests, so each parameter also starts with an empty registry and
// empty fault lists.
class LegacyClearTest : public Legacy15Test, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(LegacyClearTest, OutcomeMessageAndDisconnect) {
  const ClearCase& c = GetParam();
  Bind("15P PF3C", "15P", "PF3C");
  testing::RecordingShell shell;
  FakeLegacyLink link;
  link.Replies(c.replies);
  link.Collects(c.collects);
  EXPECT_EQ(test::ClearAsTheFaultView(), c.result);
  EXPECT_EQ(link.SentBytes(), c.sent);
  // Taken once and then counted, since collects and sent bytes share this one list.
  const Ints requests = link.Requests();
  const auto collects = std::count(requests.begin(), requests.end(), kCollect);
  EXPECT_GE(collects, c.collectsMin);
  EXPECT_LE(collects, c.collectsMax);
  EXPECT_EQ(shell.Messages(), c.messages);
  // Only a confirmed clearing disconnects. The check is fatal because the next lines read the
  // first entry.
  ASSERT_EQ(shell.Disconnects().size(), c.disconnects ? 1u : 0u);
  if (c.disconnects) {
    EXPECT_TRUE(shell.Disconnects()[0].waitForLink);
  }
  // Unlike the KWP clearing, this one does not read the faults again, so the lists stay as empty
  // as SetUp left them.
  EXPECT_TRUE(TheFaultLists().current.empty() && TheFaultLists().stored.empty());
}

// The ECU acknowledges a byte by repeating it. With these three repeats the driver gets through
// 0xAA, 0x83 and 0xFF and starts collecting.
const std::map<uint8_t, int> kClearAnswered = {{0xAA, 0xAA}, {0x83, 0x83}, {0xFF, 0xFF}};
const char* const kDone =
    "For final cleanup switch off/on ignition!\n\nThe link will be disconnected.";

// Among the collected bytes 0xFF means done and 0xEE failed; silence and other values such as 0x12
// are passed over. Without an outcome the driver gives up after 500 collects. If 0x83 is not
// repeated, 0xFF is never sent, and if 0xAA is refused, 0x83 is not sent either; in both cases
// nothing is collected. The case names become test names, so they must be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(Outcomes, LegacyClearTest,
                         ::testing::Values(ClearCase{"Done",
                                                     kClearAnswered,
                                                     {kSilent, kSilent, 0xFF},
                                                     1,
                                                     {kDone},
                                                     true,
                                                     {0xAA, 0x83, 0xFF},
                                                     3,
                                                     3},
                                           ClearCase{"Error",
                                                     kClearAnswered,
                                                     {kSilent, 0xEE},
                                                     0,
                                                     {"The cleanup failed."},
                                                     false,
                                                     {0xAA, 0x83, 0xFF},
                                                     2,
                                                     2},
                                           ClearCase{"NoOutcomeIn500Collects",
                                                     kClearAnswered,
                                                     {},
                                                     0,
                                                     {"The cleanup failed."},
                                                     false,
                                                     {0xAA, 0x83, 0xFF},
                                                     500,
                                                     500},
                                           ClearCase{"OtherBytesAreNoOutcome",
                                                     kClearAnswered,
                                                     {0x12, 0xFF},
                                                     1,
                                                     {kDone},
                                                     true,
                                                     {0xAA, 0x83, 0xFF},
                                                     2,
                                                     2},
                                           ClearCase{"PrefixAnsweredCodeNot",
                                                     {{0xAA, 0xAA}, {0x83, 0x00}},
                                                     {0xFF},
                                                     0,
                                                     {"The cleanup failed."},
                                                     false,
                                                     {0xAA, 0x83},
                                                     0,
                                                     0},
                                           ClearCase{"PrefixRefused",
                                                     {{0xAA, 0x00}},
                                                     {0xFF},
                                                     0,
                                                     {"The cleanup failed."},
                                                     false,
                                                     {0xAA},
                                                     0,
                                                     0}),
                         [](const ::testing::TestParamInfo<ClearCase>& c) { return c.param.name; });

TEST_F(Legacy15Test, ClearingEndsEarlyWhenTheLinkGoesDown) {
  Bind("15M PF3C", "15M", "PF3C");
  testing::RecordingShell shell;
  // No collects are scripted, so without the stop the driver would go on to its limit of 500.
  FakeLegacyLink link;
  link.Replies(kClearAnswered);
  // Takes the link down while the main thread is busy in the clearing. The pause lets the dialogue
  // reach its collecting phase first.
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The link thread ends on the stop.
    TheLink().RequestStop();
    TheLink().SetLinkState(0);
  });
  EXPECT_EQ(test::ClearAsTheFaultView(), 0);
  // Joined before anything else is checked, because a thread object destroyed while still joinable
  // ends the program.
  stopper.join();
  const Ints requests = link.Requests();
  // Far below the 500 of a full wait, with a margin for slow machines. The user is told of the
  // failure just as after a refused clearing.
  EXPECT_LT(std::count(requests.begin(), requests.end(), kCollect), 100);
  EXPECT_EQ(shell.Messages(), Lines{"The cleanup failed."});
}

TEST_F(Legacy15Test, Identification) {
  struct Case {
    const char* key;
    const char* code;
    const char* variant;
    std::string replies;  // one character per address 0x17..0x28
    const char* text;
  };
  // The first ten characters form the second line and the last eight the third. The line is not
  // split alike for all: "4800124502" becomes 48001.245.02, while the letters become AB.CDEFGHI.J.
  // Unprintable bytes show as '-', so 01 02 '4' gives "--4". The literal is broken after \x02
  // because the digits that follow would otherwise belong to the escape.
  const Case cases[] = {
      {"15P PF1C", "15P", "PF1C", "ABCDEFGHIJKLMNOPQR", "IAW 15P PF1C\nAB.CDEFGHI.J\nKLMNOPQR"},
      {"15RC PF3C", "15RC", "PF3C", "4800124502ABCDEFGH", "IAW 15RC PF3C\n48001.245.02\nABCDEFGH"},
      {"15M PF3C", "15M", "PF3C",
       std::string("48001\x01\x02"
                   "450ABCDEFGH",
                   18),
       "IAW 15M PF3C\n48001.--4.50\nABCDEFGH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bind(c.key, c.code, c.variant);
    testing::RecordingShell shell;
    FakeLegacyLink link;
    // One character per address: index 0 answers 0x17 and index 17 answers 0x28.
    for (int i = 0; i < 18; ++i) {
      link.Reply(static_cast<uint8_t>(0x17 + i), {static_cast<uint8_t>(c.replies[i])});
    }
    EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
    ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
    EXPECT_EQ(shell.EcuInfoTexts()[0], c.text);
    EXPECT_EQ(shell.GoOnlineCalls(), 1);
    Ints addresses;
    for (int a = 0x17; a <= 0x28; ++a) addresses.push_back(a);
    // Each address is asked once and in ascending order, with no repeats and nothing in between.
    EXPECT_EQ(link.Requests(), addresses);
  }
}

TEST_F(Legacy15Test, AnUnansweredIdentificationDisconnects) {
  Bind("15P PF3C", "15P", "PF3C");
  testing::RecordingShell shell;
  FakeLegacyLink link;
  // Two addresses answer and the third, 0x19, is silent. The driver must stop right there instead
  // of working through the remaining fifteen.
  link.Replies({{0x17, '4'}, {0x18, '8'}});
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 0);
  EXPECT_EQ(link.Requests(), (Ints{0x17, 0x18, 0x19}));
  EXPECT_TRUE(shell.EcuInfoTexts().empty());
  EXPECT_EQ(shell.GoOnlineCalls(), 0);
  ASSERT_EQ(shell.Disconnects().size(), 1u);
  // The disconnect has to wait for the link, as it does after a completed clearing.
  EXPECT_TRUE(shell.Disconnects()[0].waitForLink);
}

TEST_F(Legacy15Test, ActuatorListsPerModelAndVariant) {
  struct Case {
    const char* code;
    const char* variant;
    Lines names;
    Ints codes;
  };
  // The variant matters too: "TPS Reset" with code 0x89 is in the lists of the 15P PF2C and the
  // 15RC PF1C but not in those of the two PF3C rows. Names and codes are parallel lists in the
  // same order.
  const Case cases[] = {
      {"15M",
       "PF3C",
       {"Fuelpump", "Ignition L", "Ignition R", "Injection L", "Injection R", "Rev counter"},
       {0x80, 0x81, 0x82, 0x86, 0x87, 0x85}},
      {"15P",
       "PF3C",
       {"Fuelpump", "Ignition L", "Injection L", "Rev counter", "Reset autolearning parameters",
        "Unknown 88", "Unknown 8E", "Unknown 98", "Unknown 99"},
       {0x80, 0x81, 0x86, 0x85, 0x8A, 0x88, 0x8E, 0x98, 0x99}},
      {"15P",
       "PF2C",
       {"Fuelpump", "Ignition L", "Injection L", "Rev counter", "TPS Reset",
        "Reset autolearning parameters", "Unknown 88", "Unknown 8E", "Unknown 98", "Unknown 99"},
       {0x80, 0x81, 0x86, 0x85, 0x89, 0x8A, 0x88, 0x8E, 0x98, 0x99}},
      {"15RC",
       "PF1C",
       {"Fuelpump", "Ignition L", "Ignition R", "Injection L", "Injection R", "Rev counter",
        "TPS Reset", "Reset autolearning parameters"},
       {0x80, 0x81, 0x82, 0x86, 0x87, 0x85, 0x89, 0x8A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.variant);
    Bind(c.code, c.code, c.variant);
    const ActuatorList& list = TheActuatorList();
    ASSERT_EQ(list.size(), c.names.size());
    FakeLegacyLink link;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].name, c.names[i]);
      EXPECT_EQ(list[i].index, static_cast<int>(i));
      EXPECT_EQ(list[i].kind, kActuatorPolled);
      EXPECT_EQ(list[i].engineOff, 1);
      // An actuator is started by the prefix 0xAA and then its code, and the ECU has to repeat
      // both. Only the code now being tested is new; those scripted earlier stay and do no harm,
      // as the request list is compared as a whole.
      link.Replies({{0xAA, 0xAA}, {static_cast<uint8_t>(c.codes[i]), c.codes[i]}});
      link.ClearRequests();
      EXPECT_EQ(list[i].procedure(1, TheActuatorTask()), 1);
      EXPECT_EQ(link.Requests(), (Ints{0xAA, c.codes[i]}));
    }
    // Replaces the earlier reply for the first code. The prefix is still repeated, so the failure
    // can only come from the code.
    link.Reply(static_cast<uint8_t>(c.codes[0]), {0x00});
    EXPECT_EQ(list[0].procedure(1, TheActuatorTask()), 0) << "a code not repeated fails";
  }
}

TEST_F(Legacy15Test, CoTrimSlotsAndStop) {
  Bind("15P PF3C", "15P", "PF3C");
  const DriverTable& t = TheDriverTable();
  // The slots are function pointers and are checked before the calls below. An empty
  // CheckTestResult is expected, as this driver has no routine whose result must be polled.
  ASSERT_TRUE(t.ReadEngineTemp && t.ReadCoTrim && t.CoTrimControl && t.StopTest);
  EXPECT_FALSE(t.CheckTestResult);
  FakeLegacyLink link;
  // The temperature is 120 - 55 = 65 and the trim 0x7D - 128 = -3, the same decodings as in the
  // measurement rows.
  link.Replies({{0x08, 120}, {0x0F, 0x7D}, {0xAA, 0xAA}, {0x8D, 0x8D}, {0xFF, 0xFF}});
  MeasurementRecord temperature;
  ASSERT_EQ(t.ReadEngineTemp(temperature), 1);
  EXPECT_EQ(temperature.valueText, "65");
  MeasurementRecord trim;
  ASSERT_EQ(t.ReadCoTrim(trim), 1);
  EXPECT_EQ(trim.raw, -3);
  link.ClearRequests();
  EXPECT_EQ(t.CoTrimControl(1), 1);
  EXPECT_EQ(link.Requests(), (Ints{0xAA, 0x8D}));
  link.ClearRequests();
  // A trim value goes out shifted by 128, the reverse of the reading: +3 is sent as 131.
  // SendCommand passes the silence on instead of turning it into 0.
  EXPECT_EQ(t.SendCommand(3 + 128), kSilent) << "an unscripted byte is not answered";
  EXPECT_EQ(link.Requests(), Ints{131});
  EXPECT_EQ(t.StopTest(), 1);
  // Stopping depends on the ECU repeating 0xFF; any other reply, here 0x00, counts as a failure.
  link.Reply(0xFF, {0x00});
  EXPECT_EQ(t.StopTest(), 0);
  link.Reply(0x8D, {0x00});
  EXPECT_EQ(t.CoTrimControl(1), 0);
}

TEST_F(Legacy15Test, SendCommandCollectsAndRefusesWithoutLink) {
  Bind("15M PF3C", "15M", "PF3C");
  {
    // The inner scope ends the link before the last call below.
    FakeLegacyLink link;
    link.Collects({0xFF});
    // The argument -3 is the collect marker: nothing is sent and the next byte that arrived by
    // itself is returned. The second call finds the queue used up and reports silence.
    EXPECT_EQ(TheDriverTable().SendCommand(-3), 0xFF);
    EXPECT_EQ(TheDriverTable().SendCommand(-3), kSilent);
  }
  // With the link gone the command returns at once with a code of its own, so a caller can tell a
  // missing link from an ECU that does not answer.
  EXPECT_EQ(TheDriverTable().SendCommand(0x13), ResultNoLink);
}

}  // namespace
}  // namespace korvex
