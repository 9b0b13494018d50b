// MIUG3 measurements: ECU answer in, row contents out.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "drivers/kwp/miu1.h"
#include "drivers/kwp/miug3.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::FakeEcuLink;

// No case below expects 4242 from a decoding, so finding it after a read proves that the driver
// left the field alone.
constexpr int kUntouched = 4242;  // graphPos and barValue before the read
// INT_MIN also occurs as an expected raw value, which does no harm because this marker is compared
// with barValue alone.
constexpr int kAny = INT_MIN;     // barValue not checked

// One answer and the row it has to produce. The defaults describe the plainest row, without a bar
// and with an untouched graph position, so a case that stops after raw still checks both.
struct Case {
  const char* name;
  int id;
  uint8_t lid;
  Bytes value;  // answer bytes after the echoed LID
  int result;
  const char* text;
  const char* unit;
  // The number as decoded from the bytes, before offset or scale: air temperature 90 shows as 50.
  // A rejected marker is kept here although the text is "----", and -1 means that no usable answer
  // came.
  int raw;
  int hasBar = 0;
  int barValue = kAny;
  int graphPos = kUntouched;
};

// A row record as the previous cycle left it.
MeasurementRecord Fresh(int id) {
  // The text "old" makes sure that a "----" found later was written by this read. The unit is left
  // at its default, which is why failed reads expect an empty one.
  MeasurementRecord record;
  record.id = id;
  record.valueText = "old";
  record.graphPos = kUntouched;
  record.barValue = kUntouched;
  return record;
}

// Binds MIUG3 anew for each test, so that TheDriverTable() leads to its procedures. The free
// function Check relies on this binding too and therefore has to be called from a test of this
// fixture.
class Miug3MeasurementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
    // If the binding fails here, googletest skips the test body, so no test calls through an
    // unfilled table.
    ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
  }

  static int Read(MeasurementRecord& record) { return TheDriverTable().ReadMeasurement(record); }
};

// Runs one case from the scripted answer to the finished record, then looks at the traffic. The
// link lives for this call only, so an answer cannot serve a later case.
void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  FakeEcuLink link;
  // The ECU repeats the LID in front of the value, so the scripted answer is one byte longer than
  // the case's value and begins with that LID.
  Bytes answer(c.value.size() + 1);
  answer[0] = c.lid;
  std::copy(c.value.begin(), c.value.end(), answer.begin() + 1);
  link.Answer({0x21, c.lid}, answer);

  // The record goes through the bound ReadMeasurement slot, so the choice of LID by id is tested
  // along with the decoding.
  MeasurementRecord record = Fresh(c.id);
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
  // One exchange per read: a rejected or short answer must not lead to a second request within the
  // same call.
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].request, (Bytes{0x21, c.lid}));
  EXPECT_EQ(exchanges[0].headerMode, 0);
}

// Covers ids 1 and 3 to 47; id 2, the filtered engine speed, depends on earlier reads and has its
// own test. Several ids may share a LID and show it differently: 29, 44 and 46 all read 0x4B.
TEST_F(Miug3MeasurementTest, NamedIdsDecodeTheirAnswers) {
  // Values come high byte first. Temperatures are the number minus 40: 0x5A is 90, shown as 50, at
  // position 50 * 200 / 150 = 66. Signed rows read 0xFF9C as -100. The rejected marker depends on
  // the row: 65535 for pressures, 255 for ids 4 and 5, none for 12 and 14. Loop state is bit 1, so
  // 0xFD, with just that bit clear, is open. The right mixture looks at bit 2 first, so 0x02 is
  // "not active" there but "rich" on the left.
  const Case cases[] = {
      {"rpm", 1, 0x30, {0x0B, 0xB8}, 1, "3000", "", 3000, 1, 3000, 60},
      {"rpm FFFF shows 0", 1, 0x30, {0xFF, 0xFF}, 1, "0", "", 65535, 1, 0, 0},
      {"intake pressure", 3, 0x31, {0x03, 0xE8}, 1, "1000", "", 1000, 0, kAny, 181},
      {"intake pressure rejected", 3, 0x31, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"air temperature", 4, 0x32, {0x00, 0x5A}, 1, "50", "°C", 90, 0, kAny, 66},
      {"air temperature -40", 4, 0x32, {0x00, 0x00}, 1, "-40", "°C", 0, 0, kAny, -53},
      {"air temperature rejected", 4, 0x32, {0x00, 0xFF}, 0, "----", "", 255},
      {"engine temperature", 5, 0x33, {0x00, 0x64}, 1, "60", "°C", 100, 0, kAny, 80},
      {"engine temperature rejected", 5, 0x33, {0x00, 0xFF}, 0, "----", "", 255},
      {"throttle", 6, 0x34, {0x01, 0xF4}, 1, "50.0", "°", 500, 1, 5000, 100},
      {"throttle rejected keeps the bar",
       6,
       0x34,
       {0xFF, 0xFF},
       0,
       "----",
       "",
       65535,
       1,
       kUntouched},
      {"programmed advance", 7, 0x35, {0x01, 0x2C}, 1, "30.00", "°", 300, 1, 300, 66},
      {"advance right", 8, 0x36, {0x00, 0x0F}, 1, "1.50", "°", 15, 0, kAny, 300},
      {"advance left", 9, 0x37, {0x00, 0x05}, 1, "0.50", "°", 5, 0, kAny, 100},
      {"advance left rejected", 9, 0x37, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"injection right", 10, 0x38, {0x03, 0xE8}, 1, "2.00", "ms", 1000, 0, kAny, 200},
      {"injection left", 11, 0x39, {0x00, 0xFA}, 1, "0.50", "ms", 250, 0, kAny, 50},
      {"targeted idle rpm", 12, 0x3A, {0x04, 0xB0}, 1, "1200", "", 1200},
      {"targeted idle rpm has no marker", 12, 0x3A, {0xFF, 0xFF}, 1, "65535", "", 65535},
      {"voltage", 13, 0x3C, {0x00, 0x8C}, 1, "14.0", "V", 140, 0, kAny, 175},
      {"frontspeed has no marker", 14, 0x63, {0xFF, 0xFF}, 1, "65535", "", 65535},
      {"rearspeed", 15, 0x53, {0x00, 0x2A}, 1, "42", "", 42},
      {"rearspeed rejected", 15, 0x53, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"lambda voltage left", 16, 0x45, {0xFF, 0x9C}, 1, "-100", "mV", -100},
      {"lambda voltage right", 17, 0x46, {0x01, 0xC2}, 1, "450", "mV", 450},
      {"mixture corr. left", 18, 0x47, {0xFF, 0x38}, 1, "-20.00", "%", -200},
      {"mixture corr. right", 19, 0x48, {0x00, 0x19}, 1, "2.50", "%", 25},
      {"fuel adapt. left", 20, 0x5A, {0x80, 0x00}, 1, "-3276.80", "%", -32768},
      {"fuel adapt. right", 21, 0x5B, {0x00, 0x01}, 1, "0.10", "%", 1},
      {"air pressure", 22, 0x60, {0x03, 0xF2}, 1, "1010", "", 1010, 0, kAny, 183},
      {"air pressure rejected returns 1", 22, 0x60, {0xFF, 0xFF}, 1, "----", "", 65535},
      {"throttle equiv. stepper", 23, 0x6A, {0x00, 0x7B}, 1, "12.30", "°", 123},
      {"throttle equiv. stepper rejected", 23, 0x6A, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"programmed steps", 24, 0x6B, {0x00, 0x20}, 1, "32", "", 32},
      {"carried out steps", 25, 0x6C, {0x01, 0x00}, 1, "256", "", 256},
      {"key on counting", 26, 0x72, {0x12, 0x34}, 1, "4660", "", 4660},
      {"key on counting rejected", 26, 0x72, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"status mixture left", 27, 0x49, {0x82}, 1, "130", "", 130},
      {"status mixture right", 28, 0x4A, {0x02}, 1, "2", "", 2},
      {"status lambda left", 29, 0x4B, {0x06}, 1, "00000110", "", 6},
      {"status lambda right", 30, 0x4C, {0x06}, 1, "00000110", "", 6},
      {"status engine", 31, 0x57, {0xA5}, 1, "10100101", "", 0xA5},
      {"engine mode 3", 32, 0x58, {0x00, 0x03}, 1, "3", "", 3},
      {"engine mode 0", 32, 0x58, {0x00, 0x00}, 1, "Undetermined", "", 0},
      {"engine mode 1", 32, 0x58, {0x00, 0x01}, 1, "Start", "", 1},
      {"engine mode 2", 32, 0x58, {0x00, 0x02}, 1, "Stabil", "", 2},
      {"engine mode 5", 32, 0x58, {0x00, 0x05}, 1, "Idle", "", 5},
      {"engine mode high byte", 32, 0x58, {0x01, 0x05}, 1, "261", "", 261},
      {"status handlebar", 33, 0x5C, {0x01}, 1, "00000001", "", 1},
      {"status gear", 34, 0x61, {0x00, 0x04}, 1, "4", "", 4},
      {"status gear rejected", 34, 0x61, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"status idle control", 35, 0x62, {0x80}, 1, "10000000", "", 128},
      {"status display", 36, 0x75, {0xFF}, 1, "255", "", 255},
      {"status side stand", 37, 0x76, {0x01}, 1, "1", "", 1},
      {"status clutch", 38, 0x78, {0x00}, 1, "0", "", 0},
      {"status kill switch", 39, 0x79, {0x7F}, 1, "127", "", 127},
      {"status starting ok", 40, 0x7A, {0x03}, 1, "3", "", 3},
      {"status ignition request", 41, 0x7E, {0x80}, 1, "128", "", 128},
      {"loop left closed", 42, 0x49, {0x02}, 1, "Closed loop", "", 2},
      {"loop left open", 42, 0x49, {0xFD}, 1, "Open loop", "", 0xFD},
      {"loop right closed", 43, 0x4A, {0x03}, 1, "Closed loop", "", 3},
      {"loop right open", 43, 0x4A, {0x00}, 1, "Open loop", "", 0},
      {"mixture left rich", 44, 0x4B, {0x02}, 1, "rich", "", 2},
      {"mixture left lean", 44, 0x4B, {0x04}, 1, "lean", "", 4},
      {"mixture right rich", 45, 0x4C, {0x06}, 1, "rich", "", 6},
      {"mixture right lean", 45, 0x4C, {0x04}, 1, "lean", "", 4},
      {"mixture right not active", 45, 0x4C, {0x02}, 1, "not active", "", 2},
      {"state left active", 46, 0x4B, {0x04}, 1, "active", "", 4},
      {"state left not active", 46, 0x4B, {0x02}, 1, "not active", "", 2},
      {"state right active", 47, 0x4C, {0x06}, 1, "active", "", 6},
      {"state right not active", 47, 0x4C, {0x03}, 1, "not active", "", 3},
  };
  for (const Case& c : cases) Check(c);
}

// Ids 48 to 85 show the raw number; the answers tell the widths apart (81 is -127 as s8, 81 02
// is 33026 as u16).
TEST_F(Miug3MeasurementTest, UnnamedIdsShowTheRawValue) {
  struct Lid {
    int id;
    uint8_t lid;
  };
  const Lid u8[] = {{48, 0x3B}, {50, 0x3E}, {57, 0x4D}, {58, 0x4E}, {59, 0x50},
                    {60, 0x51}, {64, 0x56}, {65, 0x59}, {70, 0x65}, {71, 0x66},
                    {76, 0x6E}, {77, 0x6F}, {78, 0x70}, {79, 0x71}, {81, 0x74},
                    {82, 0x77}, {83, 0x7B}, {84, 0x7C}, {85, 0x7D}};
  // These show 33026 for 0x8102 but treat 65535 as no value; the two in the next list show 65535
  // as a number.
  const Lid u16Rejecting[] = {{51, 0x3F}, {52, 0x40}, {53, 0x41}, {54, 0x42},
                              {55, 0x43}, {56, 0x44}, {61, 0x52}, {62, 0x54},
                              {63, 0x55}, {66, 0x5D}, {67, 0x5E}, {69, 0x64}};
  const Lid u16Plain[] = {{68, 0x5F}, {75, 0x6D}};
  // Same offset of 40 as ids 4 and 5, so 0x50 shows as 40, but the marker used here is 65535
  // instead of 255.
  const Lid temperatures[] = {{72, 0x67}, {73, 0x68}, {74, 0x69}};

  for (const Lid& l : u8) Check({"u8", l.id, l.lid, {0x81}, 1, "129", "", 129});
  Check({"s8", 49, 0x3D, {0x81}, 1, "-127", "", -127});
  for (const Lid& l : u16Rejecting) {
    Check({"u16", l.id, l.lid, {0x81, 0x02}, 1, "33026", "", 33026});
    Check({"u16 rejected", l.id, l.lid, {0xFF, 0xFF}, 0, "----", "", 65535});
  }
  for (const Lid& l : u16Plain)
    Check({"u16 plain", l.id, l.lid, {0xFF, 0xFF}, 1, "65535", "", 65535});
  for (const Lid& l : temperatures) {
    Check({"temperature", l.id, l.lid, {0x00, 0x50}, 1, "40", "°C", 80});
    Check({"temperature rejected", l.id, l.lid, {0xFF, 0xFF}, 0, "----", "", 65535});
  }
  // 0x01020304 is 16909060, which a swapped byte order would not give.
  Check({"u32", 80, 0x73, {0x01, 0x02, 0x03, 0x04}, 1, "16909060", "", 16909060});
  Check({"u32 marker", 80, 0x73, {0x00, 0xFF, 0xFF, 0xFF}, 0, "----", "", 16777215});
  // With the top bit set the number is negative as an int, and the row is rejected although raw
  // keeps it.
  Check({"u32 bit 31", 80, 0x73, {0x80, 0x00, 0x00, 0x00}, 0, "----", "", INT_MIN});
}

// Fewer bytes than the type needs count as no answer: raw stays at the -1 of the reset instead of
// holding a half-read number. What a row does before it reads still shows, such as the throttle's
// bar, and id 22 returns 1 here too.
TEST_F(Miug3MeasurementTest, ShortAnswersAreFailedReads) {
  const Case cases[] = {
      {"u16 with one byte", 1, 0x30, {0x0B}, 0, "----", "", -1},
      {"u32 with three bytes", 80, 0x73, {0x01, 0x02, 0x03}, 0, "----", "", -1},
      {"u8 with only the echo", 27, 0x49, {}, 0, "----", "", -1},
      {"air pressure still returns 1", 22, 0x60, {0x03}, 1, "----", "", -1},
      {"throttle keeps the bar set before", 6, 0x34, {0x01}, 0, "----", "", -1, 1, kUntouched},
  };
  for (const Case& c : cases) Check(c);

  FakeEcuLink link;
  // Not even the echoed LID is there, so the length has to be checked before the first byte is
  // looked at.
  link.Answer({0x21, 0x33}, {});  // a positive answer without any data byte
  MeasurementRecord record = Fresh(5);
  EXPECT_EQ(Read(record), 0);
  EXPECT_EQ(record.valueText, "----");
  EXPECT_EQ(record.raw, -1);
}

// A late answer to the engine speed request, taken for the intake pressure's, would show 4660.
TEST_F(Miug3MeasurementTest, AnAnswerAboutAnotherLidIsAFailedRead) {
  FakeEcuLink link;
  link.Answer({0x21, 0x31}, {0x30, 0x12, 0x34});
  MeasurementRecord pressure = Fresh(3);
  EXPECT_EQ(Read(pressure), 0);
  EXPECT_EQ(pressure.valueText, "----");
  // A row that returns 1 in every case still shows nothing from it.
  link.Answer({0x21, 0x60}, {0x30, 0x03, 0xE8});
  MeasurementRecord air = Fresh(22);
  EXPECT_EQ(Read(air), 1);
  EXPECT_EQ(air.valueText, "----");
}

// Shows how far each row gets without an answer. Engine speed sets its bar only after a good
// answer, so an old bar disappears; programmed advance sets the limits before it asks, so they are
// there after a negative response as well.
TEST_F(Miug3MeasurementTest, FailedExchangesLeaveTheResetRecord) {
  FakeEcuLink link;  // unscripted requests time out
  link.Fail({0x21, 0x35}, ResultNegativeResponse);

  MeasurementRecord rpm = Fresh(1);
  rpm.hasBar = 1;
  rpm.unitText = "x";
  EXPECT_EQ(Read(rpm), 0);
  EXPECT_EQ(rpm.valueText, "----");
  EXPECT_EQ(rpm.raw, -1);
  EXPECT_EQ(rpm.hasBar, 0);
  EXPECT_EQ(rpm.unitText, "x");  // the unit of the last good read stays
  EXPECT_EQ(rpm.graphPos, kUntouched);

  MeasurementRecord advance = Fresh(7);
  EXPECT_EQ(Read(advance), 0);
  EXPECT_EQ(advance.valueText, "----");
  EXPECT_EQ(advance.hasBar, 1);
  EXPECT_EQ(advance.barMin, 0);
  EXPECT_EQ(advance.barMax, 500);
  // The limits are written beforehand but the value is not, so barValue still holds what the last
  // cycle left.
  EXPECT_EQ(advance.barValue, kUntouched);

  MeasurementRecord pressure = Fresh(22);
  EXPECT_EQ(Read(pressure), 1);
  EXPECT_EQ(pressure.valueText, "----");
  EXPECT_EQ(pressure.raw, -1);
}

// 0 and 86 are the neighbours of the valid range 1 to 85. The record is still reset, so a row with
// such an id shows "----" and not its old text.
TEST_F(Miug3MeasurementTest, UnknownIdsSendNothing) {
  FakeEcuLink link;
  for (int id : {0, 86, -1, 1000}) {
    MeasurementRecord record = Fresh(id);
    EXPECT_EQ(Read(record), 0) << id;
    EXPECT_EQ(record.valueText, "----") << id;
  }
  EXPECT_TRUE(link.Exchanges().empty());
}

// One record passes through ids that show words and an id that shows a number. displayMode
// therefore has to be set anew by each read; left at 2 from id 42, it would make id 27 show words
// for its plain 2.
TEST_F(Miug3MeasurementTest, AnIdOfItsOwnShowsTheNumberAgain) {
  FakeEcuLink link;
  link.Answer({0x21, 0x49}, {0x49, 0x02});
  MeasurementRecord record = Fresh(42);
  ASSERT_EQ(Read(record), 1);
  EXPECT_EQ(record.displayMode, 2);
  EXPECT_EQ(record.valueText, "Closed loop");
  // Id 27 reads the same LID 0x49 as id 42, so the one scripted answer serves both reads.
  record.id = 27;
  ASSERT_EQ(Read(record), 1);
  EXPECT_EQ(record.displayMode, 0);
  EXPECT_EQ(record.valueText, "2");
  record.id = 46;
  link.Answer({0x21, 0x4B}, {0x4B, 0x04});
  ASSERT_EQ(Read(record), 1);
  EXPECT_EQ(record.displayMode, 4);
  EXPECT_EQ(record.valueText, "active");
}

// Id 2 smooths the speed of LID 0x30. The steps fit 0.7 of the new value plus 0.3 of the previous
// one, rounded to the nearest 50: 1000 after 0 gives 700, then 910 gives 900, the third read 950,
// and a 0 after that about 290, shown as 300.
TEST_F(Miug3MeasurementTest, FilteredEngineSpeedMovesInStepsOf50) {
  FakeEcuLink link;
  link.Answer({0x21, 0x30}, {0x30, 0x03, 0xE8});  // 1000 three times
  link.Answer({0x21, 0x30}, {0x30, 0x03, 0xE8});
  link.Answer({0x21, 0x30}, {0x30, 0x03, 0xE8});
  link.Answer({0x21, 0x30}, {0x30, 0xFF, 0xFF});  // then taken as 0
  // The first step's 700 holds only if the filter starts at 0, so registry and binding are set up
  // afresh right before the reads.
  ResetRegistry();
  ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));

  struct Step {
    const char* text;
    int raw;
    int graphPos;
  };
  // raw stays the unfiltered number: 1000 in the first three steps and 65535 in the last, although
  // the filter takes that one as 0. The graph position follows the filtered value, 700 * 200 /
  // 10000 = 14.
  for (const Step& step : {Step{"700", 1000, 14}, Step{"900", 1000, 18}, Step{"950", 1000, 19},
                           Step{"300", 65535, 6}}) {
    // A new record for every step, so the smoothing cannot depend on anything stored in the row;
    // it lives in the driver state.
    MeasurementRecord record = Fresh(2);
    ASSERT_EQ(Read(record), 1);
    EXPECT_EQ(record.valueText, step.text);
    EXPECT_EQ(record.raw, step.raw);
    EXPECT_EQ(std::to_string(record.value), step.text);
    EXPECT_EQ(std::to_string(record.barValue), step.text);
    EXPECT_EQ(record.hasBar, 1);
    EXPECT_EQ(record.barMax, 10000);
    EXPECT_EQ(record.graphRange, 10000);
    EXPECT_EQ(record.graphPos, step.graphPos);
  }
  // Each model filters on its own, and a model bound again goes on where it was.
  EXPECT_EQ(TheDriverState().SpeedFilter(kModelMIU1), 0.0f);
  const float miug3 = TheDriverState().SpeedFilter(kModelMIUG3);
  ASSERT_TRUE(BindModelEntry({"MIU1", "MIU1", ""}));
  ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
  // An exact float comparison is right here, because binding another model and returning must not
  // write to the value at all.
  EXPECT_EQ(TheDriverState().SpeedFilter(kModelMIUG3), miug3);
}

// The separate engine temperature slot chooses its LID itself, so the record needs no id. The
// decoding matches that of id 5: 0x64 is 100, minus 40 gives 60.
TEST_F(Miug3MeasurementTest, EngineTemperatureSlotReadsLid33) {
  FakeEcuLink link;
  link.Answer({0x21, 0x33}, {0x33, 0x00, 0x64});
  MeasurementRecord record;
  ASSERT_EQ(TheDriverTable().ReadEngineTemp(record), 1);
  EXPECT_EQ(record.valueText, "60");
}

}  // namespace
}  // namespace korvex
