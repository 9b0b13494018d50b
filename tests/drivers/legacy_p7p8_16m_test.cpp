// P7, P8 and 16M on a fake legacy link: their decodings with values worked out by hand, the
// graph resets, the fault registers with their detail registers, the slots each model lacks,
// identification, actuators and the 16M fault clearing.

#include <gtest/gtest.h>

#include <map>
#include <string>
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

constexpr int kSilent = FakeLegacyLink::kSilent;
// None of the decodings below yields 4242, so a graph field that still holds it was left alone,
// while a 0 shows that the read cleared it.
constexpr int kBefore = 4242;  // graphPos and graphRange before the read

struct Model {
  const char* key;
  const char* code;
  const char* variant;
};
constexpr Model kP7{"P7 PF09", "P7", "PF09"};
constexpr Model kP8{"P8 PF10", "P8", "PF10"};
constexpr Model k16M{"16M PF09", "16M", "PF09"};

// Each test starts from an empty registry and empty fault lists, then binds the models it needs.
// The fake link is never handed to the driver: a test creates it and calls through
// TheDriverTable(), so the link object has to exist before the first driver call and stay in scope
// until the last.
class LegacyOldestTest : public ::testing::Test {
 protected:
  // The texts are loaded before a model is bound, because the tests compare names and fault lines
  // with their English wording.
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
    TheFaultLists().Clear();
  }
  // Returns void because the ASSERT macros need that. BuildLists runs after the binding, since it
  // is reached through the table that the binding fills; the name and actuator lists checked below
  // belong to the model bound last.
  static void Bind(const Model& m) {
    ASSERT_TRUE(BindModelEntry({m.key, m.code, m.variant}));
    TheDriverTable().BuildLists(0);
  }
};

// One register read and the whole record expected from it. When result is 0, the unit and barValue
// columns are not compared, so their entries in such rows are placeholders.
struct DecodeCase {
  const char* name;
  Model model;
  int id;
  // Register address to answer byte. A register missing here stays unanswered, as in the row with
  // an empty map, which expects result 0 and raw -1.
  std::map<uint8_t, int> replies;
  int result;
  const char* text;
  const char* unit;
  // The number before it is formatted, which need not be the byte received: P7 air temperature
  // 0x5C gives 403, in tenths of a degree, and CO trim 0x80 gives 0. A rejected marker keeps its
  // number here, such as 255 for the pressure, while -1 means that no answer came.
  int raw;
  int barMax;  // 0: no bar
  int barValue;
  int graphRange;
  // Where a range applies, the position is value * 200 / range with the fraction cut off: 1500 rpm
  // of 10000 gives 30, 40.3 °C of 150 gives 53, and -48.4 °C gives -64. It may be negative or
  // exceed 200, as 20000 rpm gives 400.
  int graphPos;
};

// Binds the model, scripts its registers and compares every field the read can change. P7 and P8
// clear the graph fields at the start of a read, so rows without a diagram expect 0; the 16M
// leaves them, so its rows expect kBefore wherever the id sets nothing.
TEST_F(LegacyOldestTest, Decodings) {
  // Two-byte values arrive high byte first: 0x05, 0xDC is 1500. Engine speed is a constant divided
  // by that period, 15000000 on P7 and 16M and 30000000 on P8, with the fraction dropped: P7 turns
  // 65535 into 228, P8 into 457. The 16M treats 65535 as standstill and shows 0. Injection 500 is
  // 2.000 ms on P7 but 1.000 ms on 16M, and an advance of 10.5° is 42 on P8 but 21 on 16M.
  const DecodeCase cases[] = {
      {"P7Speed1500",
       kP7,
       1,
       {{1, 0x05}, {2, 0xDC}},
       1,
       "10000",
       "",
       1500,
       10000,
       10000,
       10000,
       200},
      {"P8Speed1500",
       kP8,
       1,
       {{1, 0x05}, {2, 0xDC}},
       1,
       "20000",
       "",
       1500,
       10000,
       20000,
       10000,
       400},
      {"P7SpeedPeriod0", kP7, 1, {{1, 0}, {2, 0}}, 1, "0", "", 0, 10000, 0, 10000, 0},
      {"P7SpeedFFFFIsANumber",
       kP7,
       1,
       {{1, 0xFF}, {2, 0xFF}},
       1,
       "228",
       "",
       65535,
       10000,
       228,
       10000,
       4},
      {"P8SpeedFFFF", kP8, 1, {{1, 0xFF}, {2, 0xFF}}, 1, "457", "", 65535, 10000, 457, 10000, 9},
      {"P7SpeedUnansweredKeepsTheBarLimits", kP7, 1, {}, 0, "----", "", -1, 10000, 0, 10000, 0},
      {"P7Injection500", kP7, 3, {{3, 0x01}, {4, 0xF4}}, 1, "2.000", "ms", 500, 0, 0, 0, 100},
      {"P7InjectionZeroIsMarker", kP7, 3, {{3, 0}, {4, 0}}, 0, "----", "", 0, 0, 0, 0, 0},
      {"P8Advance42", kP8, 4, {{5, 42}}, 1, "10.5", "°", 42, 90, 42, 100, 23},
      {"P8AdvanceZeroIsMarker", kP8, 4, {{5, 0}}, 0, "----", "", 0, 90, 0, 100, 0},
      {"P7Pressure255IsMarker", kP7, 5, {{6, 255}}, 0, "----", "", 255, 0, 0, 0, 0},
      {"P7AirTemp5C", kP7, 6, {{7, 0x5C}}, 1, "40.3", "°C", 403, 0, 0, 0, 53},
      {"P8AirTemp5C", kP8, 6, {{7, 0x5C}}, 1, "40.3", "°C", 403, 0, 0, 0, 53},
      {"P7AirTemp14OutsideTable", kP7, 6, {{7, 0x14}}, 1, "-273.0", "°C", -2730, 0, 0, 0, -364},
      {"P8EngineTempFirstByte", kP8, 7, {{8, 32}}, 1, "125.0", "°C", 1250, 0, 0, 0, 166},
      {"P8EngineTempLastByte", kP8, 7, {{8, 220}}, 1, "-48.4", "°C", -484, 0, 0, 0, -64},
      {"P8EngineTempAfterLastByte", kP8, 7, {{8, 221}}, 1, "-273.0", "°C", -2730, 0, 0, 0, -364},
      {"P7Throttle170", kP7, 8, {{9, 170}}, 1, "30.01", "°", 170, 9000, 3001, 0, 60},
      {"P8ThrottleVoltsFF", kP8, 9, {{9, 0xFF}}, 1, "4.998", "V", 255, 5000, 4998, 0, 167},
      {"P8Battery220", kP8, 10, {{0x0A, 220}}, 1, "13.82", "V", 220, 0, 0, 0, 173},
      {"P7CoTrim80", kP7, 11, {{0x0B, 0x80}}, 1, "0", "", 0, 0, 0, 0, 0},
      {"P7Unknown14", kP7, 12, {{0x14, 0x21}}, 1, "33", "", 33, 0, 0, 0, 0},
      {"P8Unknown0C", kP8, 12, {{0x0C, 0x40}}, 1, "64", "", 64, 0, 0, 0, 0},
      {"P8Unknown1213", kP8, 13, {{0x12, 0x01}, {0x13, 0x2C}}, 1, "300", "", 300, 0, 0, 0, 0},
      {"P8Unknown14Bits", kP8, 14, {{0x14, 0x16}}, 1, "00010110", "", 22, 0, 0, 0, 0},
      {"16MInjection500",
       k16M,
       3,
       {{3, 0x01}, {4, 0xF4}},
       1,
       "1.000",
       "ms",
       500,
       0,
       0,
       kBefore,
       100},
      {"16MAdvance21", k16M, 4, {{5, 21}}, 1, "10.5", "°", 21, 90, 21, 100, 23},
      {"16MAirTempFF", k16M, 6, {{7, 0xFF}}, 0, "----", "", 255, 0, 0, kBefore, kBefore},
      {"16MAirTemp00", k16M, 6, {{7, 0x00}}, 0, "----", "", 0, 0, 0, kBefore, kBefore},
      {"16MEngineTemp80", k16M, 7, {{8, 80}}, 1, "25", "°C", 80, 0, 0, kBefore, 33},
      {"16MCoTrim80", k16M, 12, {{0x0F, 0x80}}, 1, "128", "", 128, 0, 0, kBefore, kBefore},
      {"16MSpeedFFFFIsZero",
       k16M,
       1,
       {{1, 0xFF}, {2, 0xFF}},
       1,
       "0",
       "",
       65535,
       10000,
       0,
       10000,
       0},
      {"16MBattery221", k16M, 10, {{0x0A, 221}}, 1, "13.81", "V", 221, 0, 0, kBefore, 173},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(c.model);
    // A new link for each row, so that a register left out of this row cannot be answered with a
    // byte from the one before.
    FakeLegacyLink link;
    link.Replies(c.replies);
    MeasurementRecord r;
    r.id = c.id;
    // Both graph fields start from the same odd value, which tells a reset to 0 apart from a field
    // the driver did not touch.
    r.graphPos = kBefore;
    r.graphRange = kBefore;
    EXPECT_EQ(TheDriverTable().ReadMeasurement(r), c.result);
    EXPECT_EQ(r.valueText, c.text);
    if (c.result == 1) {
      EXPECT_EQ(r.unitText, c.unit);
    }
    EXPECT_EQ(r.raw, c.raw);
    // The bar depends on the id and not on the answer: an unanswered engine speed still has its
    // bar with the limits 0 and 10000.
    EXPECT_EQ(r.hasBar, c.barMax > 0 ? 1 : 0);
    if (c.barMax > 0) {
      EXPECT_EQ(r.barMin, 0);
      EXPECT_EQ(r.barMax, c.barMax);
      // After a failed read the limits are set but barValue is not part of what the row promises,
      // so it is checked for good reads only.
      if (c.result == 1) {
        EXPECT_EQ(r.barValue, c.barValue);
      }
    }
    EXPECT_EQ(r.graphRange, c.graphRange);
    EXPECT_EQ(r.graphPos, c.graphPos);
  }
}

// The same record is read under two ids, as happens when a row is switched to another measurement.
// On the 16M neither an id without a diagram nor a failed read may move the graph position.
TEST_F(LegacyOldestTest, A16MSlotSwitchedToAnIdWithoutDiagramKeepsItsPosition) {
  Bind(k16M);
  FakeLegacyLink link;
  link.Replies({{1, 0x27}, {2, 0x10}, {0x0B, 0x80}});  // period 10000: 1500 rpm
  MeasurementRecord r;
  r.id = 1;
  ASSERT_EQ(TheDriverTable().ReadMeasurement(r), 1);
  // 1500 rpm in a range of 10000 on 200 steps: 1500 * 200 / 10000 = 30.
  EXPECT_EQ(r.graphPos, 30);
  r.id = 11;
  ASSERT_EQ(TheDriverTable().ReadMeasurement(r), 1);
  EXPECT_EQ(r.valueText, "128");
  EXPECT_EQ(r.graphPos, 30);
  r.id = 1;
  // Silencing the high byte alone is enough to make the two-byte read fail, even though register 2
  // is still scripted.
  link.Reply(1, {kSilent});
  EXPECT_EQ(TheDriverTable().ReadMeasurement(r), 0);
  EXPECT_EQ(r.graphPos, 30) << "a failed read keeps it too";
}

// An empty slot is how a model says that it lacks a function. P7 and P8 can read faults but have
// neither a status nor a way to clear; the 16M has both. A slot filled or emptied by mistake would
// change what the model claims to offer.
TEST_F(LegacyOldestTest, SlotsEachModelFillsOrLeavesEmpty) {
  for (const Model& m : {kP7, kP8}) {
    SCOPED_TRACE(m.key);
    Bind(m);
    const DriverTable& t = TheDriverTable();
    EXPECT_TRUE(t.BuildLists && t.FillValueList && t.LinkThread && t.IdentifyThread &&
                t.SendCommand && t.ReadMeasurement && t.ReadFaults && t.StopTest);
    EXPECT_FALSE(t.ReadStatus || t.ClearFaults || t.CoTrimControl || t.ReadEngineTemp ||
                 t.ReadCoTrim || t.CheckTestResult);
  }
  Bind(k16M);
  const DriverTable& t = TheDriverTable();
  EXPECT_TRUE(t.ReadStatus && t.ClearFaults && t.ReadFaults && t.StopTest);
  EXPECT_FALSE(t.CoTrimControl || t.ReadEngineTemp || t.ReadCoTrim || t.CheckTestResult);
}

// The measurement id is the index into names, and ids start at 1, so each table has one entry more
// than its highest id. P7 has 13 entries for ids up to 12, where id 12 is the "Unknown 14" that
// Decodings reads from register 0x14.
TEST_F(LegacyOldestTest, NamesTables) {
  Bind(kP7);
  // Checked with ASSERT because the indexing below has no bounds check of its own.
  ASSERT_EQ(TheDriverState().names.size(), 13u);
  EXPECT_EQ(TheDriverState().names[11], "CO Trimm");
  EXPECT_EQ(TheDriverState().names[12], "Unknown 14");
  Bind(kP8);
  ASSERT_EQ(TheDriverState().names.size(), 15u);
  EXPECT_EQ(TheDriverState().names[12], "Unknown 0C");
  EXPECT_EQ(TheDriverState().names[13], "Unknown 1213");
  EXPECT_EQ(TheDriverState().names[14], "Unknown 14");
  Bind(k16M);
  ASSERT_EQ(TheDriverState().names.size(), 14u);
  // The 16M has an extra entry at 2, a second engine speed row. Its last entry, "Status", has a
  // driver slot of its own, ReadStatus.
  EXPECT_EQ(TheDriverState().names[2], "RPM #");
  EXPECT_EQ(TheDriverState().names[11], "Unknown 1");
  EXPECT_EQ(TheDriverState().names[13], "Status");
}

// Fault registers in, the two lists out. The requests are compared in order, because on the 16M a
// detail register is asked only after its fault register reported something.
struct FaultCase {
  const char* name;
  Model model;
  std::map<uint8_t, int> registers;
  Ints requests;
  Lines current;
  Lines stored;
};

// Names follow the bits from bit 0 upwards, so the order of the lines matters as much as their
// wording. For P7 and P8 the sequence 0x0F, 0x10, 0x11 is fixed: inputs, outputs, then the details
// of the inputs.
TEST_F(LegacyOldestTest, FaultLines) {
  // P7 input 0x81 has bits 0 and 7 set, hence the first and the last input name; P8 input 0x57 has
  // bits 0, 1, 2, 4 and 6, hence five lines. On the 16M, 0x10 = 0x21 sets bits 0 and 5; detail
  // 0x2B = 0x01 then makes the throttle sensor 0V through its set bit 0 and leaves the battery at
  // "V to low" through its clear bit 5. In the next row detail 0x20 turns that round: battery "V
  // to high", the sensors 5V.
  const FaultCase cases[] = {
      {"P7Input81Detail48",
       kP7,
       {{0x0F, 0x81}, {0x10, 0x00}, {0x11, 0x48}},
       {0x0F, 0x10, 0x11},
       {"Unknown I1 : V to low", "Throttle sensor : shorten to GND"},
       {}},
      {"P8InputDetailsClear",
       kP8,
       {{0x0F, 0x57}, {0x10, 0x00}, {0x11, 0x00}},
       {0x0F, 0x10, 0x11},
       {"Unknown I1 : V to high", "Enrichment : V to high",
        "Air temperature sensor : shorten to Vcc", "Engine temperature sensor : shorten to Vcc",
        "MAP sensor : shorten to Vcc"},
       {}},
      {"P7UnansweredDetailDecidesByItsLowBits",
       kP7,
       {{0x0F, 0xFF}, {0x10, 0x00}},
       {0x0F, 0x10, 0x11},
       {"Unknown I1 : V to high", "Enrichment : V to high",
        "Air temperature sensor : shorten to Vcc", "Unknown I2",
        "Engine temperature sensor : shorten to GND", "Unknown I3", "MAP sensor : shorten to GND",
        "Throttle sensor : shorten to GND"},
       {}},
      {"P7OutputNames",
       kP7,
       {{0x0F, 0x00}, {0x10, 0xFF}, {0x11, 0xFF}},
       {0x0F, 0x10, 0x11},
       {"RPM sensor", "Unknown O1", "EPROM", "EEPROM", "Unknown O2", "Unknown O3", "RAM",
        "Unknown O4"},
       {}},
      {"P8OutputBit7", kP8, {{0x10, 0x80}}, {0x0F, 0x10, 0x11}, {"Crankshaftsensor"}, {}},
      {"P8Unanswered", kP8, {}, {0x0F, 0x10, 0x11}, {"No actual faults"}, {}},
      {"16MInput21Detail01",
       k16M,
       {{0x10, 0x21},
        {0x2B, 0x01},
        {0x11, 0x48},
        {0x2C, 0x40},
        {0x12, 0},
        {0x14, 0},
        {0x15, 0},
        {0x16, 0x10},
        {0x30, 0}},
       {0x10, 0x2B, 0x11, 0x2C, 0x12, 0x14, 0x15, 0x16, 0x30},
       {"Throttle sensor : 0V", "Battery voltage : V to low", "Unknown O1", "Main relay : 12V"},
       {"CPU"}},
      {"16MDetailsTheOtherWay",
       k16M,
       {{0x10, 0x3A}, {0x2B, 0x20}, {0x14, 0x21}, {0x2E, 0x00}, {0x15, 0x01}, {0x2F, 0x00}},
       {0x10, 0x2B, 0x11, 0x12, 0x14, 0x2E, 0x15, 0x2F, 0x16},
       {"MAP sensor : 5V", "Engine temperature sensor : 5V", "Air temperature sensor : 5V",
        "Battery voltage : V to high"},
       {"Throttle sensor : 5V", "Battery voltage : V to low", "Injection left : 0V"}},
      {"16MUnansweredDetail",
       k16M,
       {{0x10, 0x01}, {0x12, 0xC4}},
       {0x10, 0x2B, 0x11, 0x12, 0x2D, 0x14, 0x15, 0x16},
       {"Throttle sensor : 0V", "ROM", "Unknown F1", "Unknown F2"},
       {"No stored faults"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(c.model);
    FakeLegacyLink link;
    link.Replies(c.registers);
    // P7 and P8 write nothing to the stored list, so without this a line from an earlier row would
    // remain and fail the comparison.
    TheFaultLists().Clear();
    TheDriverTable().ReadFaults();
    // An exact match also proves what was not asked: where 0x11 reports nothing, 0x2C must be
    // absent from the list.
    EXPECT_EQ(link.Requests(), c.requests);
    EXPECT_EQ(TheFaultLists().current, c.current);
    EXPECT_EQ(TheFaultLists().stored, c.stored) << "P7 and P8 leave the stored list alone";
  }
}

// Each model reads a run of consecutive registers. P7 asks nine of them although its text shows
// none, P8 joins ten digits as 00478.005.03, and the 16M sends characters.
TEST_F(LegacyOldestTest, Identification) {
  struct Case {
    Model model;
    Ints replies;
    // Address of the first register; reply i belongs to first + i, so the nine P7 replies cover
    // 0x36 to 0x3E.
    int first;
    // In the 16M replies the control bytes 1 and 0 are not printed as they are; the text has "- "
    // in their places.
    const char* text;
  };
  const Case cases[] = {
      {kP7, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x36, "IAW P7 PF09\n"},
      {kP8, {0, 0, 4, 7, 8, 0, 0, 5, 0, 3}, 0x36, "IAW P8 PF10\n00478.005.03\n"},
      {k16M,
       {'4', '8', '0', '0', 1, '2', '4', '5', '0', '2', '1', '6', 'M', 0, 'P', 'F', '0', '9'},
       0x17,
       "IAW 16M PF09\n4800- .245.02\n16M- PF09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.key);
    Bind(c.model);
    testing::RecordingShell shell;
    FakeLegacyLink link;
    Ints addresses;
    for (size_t i = 0; i < c.replies.size(); ++i) {
      link.Reply(static_cast<uint8_t>(c.first + i), {c.replies[i]});
      addresses.push_back(c.first + static_cast<int>(i));
    }
    EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
    EXPECT_EQ(link.Requests(), addresses);
    ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
    EXPECT_EQ(shell.EcuInfoTexts()[0], c.text);
  }
}

// On P7 and P8 an actuator is started by its code alone, on the 16M by 0xAA and then the code.
// Success means that the ECU echoed the byte, which is why every reply scripted here equals its
// address.
TEST_F(LegacyOldestTest, ActuatorsAndCommandsWithoutPrefix) {
  struct Case {
    Model model;
    Lines names;
    Ints codes;
    Ints requests;  // of the first entry
  };
  const Case cases[] = {
      {kP7, {"Fuelpump", "Ignition L + R", "Injection L + R"}, {0x80, 0x82, 0x81}, {0x80}},
      {kP8, {"Fuelpump", "Ignition L + R", "Injection L + R"}, {0x80, 0x82, 0x81}, {0x80}},
      {k16M,
       {"Fuelpump", "Ignition L", "Ignition R", "Injection L", "Injection R", "Rev counter"},
       {0x80, 0x82, 0x83, 0x81, 0x87, 0x86},
       {0xAA, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.key);
    Bind(c.model);
    const ActuatorList& list = TheActuatorList();
    ASSERT_EQ(list.size(), c.names.size());
    FakeLegacyLink link;
    // Scripted for all three models, so that P7 and P8 are shown not to send the prefix even
    // though it would be answered.
    link.Reply(0xAA, {0xAA});
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].name, c.names[i]);
      EXPECT_EQ(list[i].kind, kActuatorPolled);
      EXPECT_EQ(list[i].engineOff, 1);
      link.Reply(static_cast<uint8_t>(c.codes[i]), {c.codes[i]});
    }
    EXPECT_EQ(list[0].procedure(1, TheActuatorTask()), 1);
    // Compared before StopTest runs, since that sends 0xFF over the same link and would lengthen
    // the list.
    EXPECT_EQ(link.Requests(), c.requests);
    link.Reply(0xFF, {0xFF});
    EXPECT_EQ(TheDriverTable().StopTest(), 1);
  }
}

// Clearing is the prefix 0xAA, the code 0x84, then 0xFF to fetch the outcome. The first half stops
// at a code answered with 0x00 instead of its echo; the second goes through and ends in a
// disconnect.
TEST_F(LegacyOldestTest, ClearingOn16MUsesItsCode) {
  Bind(k16M);
  testing::RecordingShell shell;
  {
    // The prefix is answered, the code is not: no outcome is waited for.
    FakeLegacyLink link;
    link.Replies({{0xAA, 0xAA}, {0x84, 0x00}});
    // An outcome is ready on the line, so the result 0 below comes from the missing echo and not
    // from silence.
    link.Collects({0xFF});
    EXPECT_EQ(test::ClearAsTheFaultView(), 0);
    EXPECT_EQ(link.Requests(), (Ints{0xAA, 0x84}));
    EXPECT_EQ(shell.Messages(), Lines{"The cleanup failed."});
    EXPECT_TRUE(shell.Disconnects().empty());
  }
  // The shell is shared by both halves, so the failure message of the first is removed here.
  shell.Messages().clear();
  FakeLegacyLink link;
  link.Replies({{0xAA, 0xAA}, {0x84, 0x84}, {0xFF, 0xFF}});
  // The first attempt to collect the outcome meets silence and the next one gets it: one silent
  // turn must not count as a failed clearing.
  link.Collects({kSilent, 0xFF});
  EXPECT_EQ(test::ClearAsTheFaultView(), 1);
  EXPECT_EQ(link.SentBytes(), (Ints{0xAA, 0x84, 0xFF}));
  EXPECT_EQ(shell.Disconnects().size(), 1u);
}

// The single byte 0x1E, binary 00011110, becomes several lines, each closed by a line break, the
// last one included.
TEST_F(LegacyOldestTest, StatusOf16M) {
  Bind(k16M);
  FakeLegacyLink link;
  link.Reply(0x13, {0x1E});
  MeasurementRecord record;
  ASSERT_EQ(TheDriverTable().ReadStatus(record), 1);
  EXPECT_EQ(record.valueText, "Engine on\nSignal Ok\nThrottle end stop\n");
}

}  // namespace
}  // namespace korvex
