// 5AM, 59M and 5SM measurements: ECU answer in, row contents out. Ids 1 to 18 (59M) or 1 to 21
// (5AM, 5SM) are the same in all three; the raw blocks differ in LIDs, widths and markers.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"
#include "kwp_row_check.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::FakeEcuLink;

using Case = testing::RowCase;
using testing::kAny;
using testing::kUntouched;

// A row record as the previous cycle left it.
MeasurementRecord Fresh(int id) {
  // Every field but the id starts out stale, so a comparison with kUntouched shows that a read
  // really left that field alone.
  return testing::StaleRecord(id);
}

void Check(const Case& c) {
  testing::CheckRow(c, 0);
}

// The three strings go to BindModelEntry as they are. The two ids split the names table: for 5AM,
// ids 1 to 21 are the named rows and 22 to 70 the raw block.
struct Model {
  const char* key;
  const char* code;
  const char* variant;
  int lastNamedId;  // ids 1 to this one are the shared named rows
  // Id 0 is the empty entry, so the names table holds highestId + 1 strings: 71 for 5AM and 59M,
  // 79 for 5SM.
  int highestId;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the key when a case
// fails, instead of dumping the bytes of the struct.
void PrintTo(const Model& m, std::ostream* os) {
  *os << m.key;
}

// The raw block tests at the end pick their model by position, so a new model belongs at the end
// of the array.
const Model kModels[] = {
    {"5AM PF1C", "5AM", "PF1C", 21, 70},
    {"59M PF09", "59M", "PF09", 18, 70},
    {"5SM", "5SM", "", 21, 78},
};

class FamilyMeasurementTest : public ::testing::TestWithParam<Model> {
 protected:
  // The lists are built after the bind, so that the names are those of the bound model and not of
  // the one an earlier test used.
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
    const Model& m = GetParam();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test reads
    // through an unbound table.
    ASSERT_TRUE(BindModelEntry({m.key, m.code, m.variant}));
    TheDriverTable().BuildLists(0);
  }

  // The result is 1 for a good read and 0 for a failed or rejected one. Id 18 is the exception: it
  // returns 1 even when it shows "----".
  static int Read(MeasurementRecord& record) { return TheDriverTable().ReadMeasurement(record); }
};

TEST_P(FamilyMeasurementTest, NamedIdsDecodeTheirAnswers) {
  // After the id and LID come the value bytes without the echo, then result, text, unit and raw,
  // and optionally bar flag, bar value and graph position. Raw is the number before scaling and
  // offset: 0x01F4 is 500 for a throttle text of "50.00" and a bar value of 5000. A rejected
  // marker still leaves its number in raw, such as 255 or 65535.
  const Case cases[] = {
      {"rpm", 1, 0x30, {0x0B, 0xB8}, 1, "3000", "", 3000, 1, 3000, 60},
      {"rpm FFFF shows 0", 1, 0x30, {0xFF, 0xFF}, 1, "0", "", 65535, 1, 0, 0},
      {"air temperature", 3, 0x32, {0x00, 0x5A}, 1, "50", "°C", 90, 0, kAny, 66},
      {"air temperature -40", 3, 0x32, {0x00, 0x00}, 1, "-40", "°C", 0, 0, kAny, -53},
      {"air temperature marker", 3, 0x32, {0x00, 0xFF}, 0, "----", "", 255},
      {"air temperature FFFF is no marker",
       3,
       0x32,
       {0xFF, 0xFF},
       1,
       "65495",
       "°C",
       65535,
       0,
       kAny,
       87326},
      {"engine temperature", 4, 0x33, {0x00, 0x64}, 1, "60", "°C", 100, 0, kAny, 80},
      {"engine temperature marker", 4, 0x33, {0x00, 0xFF}, 0, "----", "", 255},
      {"throttle", 5, 0x34, {0x01, 0xF4}, 1, "50.00", "°", 500, 1, 5000, 100},
      {"throttle marker keeps the bar", 5, 0x34, {0xFF, 0xFF}, 0, "----", "", 65535, 1, kUntouched},
      {"advance", 6, 0x35, {0x01, 0x2C}, 1, "30.00", "°", 300, 1, 300, 66},
      {"advance marker keeps the bar", 6, 0x35, {0xFF, 0xFF}, 0, "----", "", 65535, 1, kUntouched},
      {"injection period", 7, 0x37, {0x01, 0x7F}, 1, "3.830", "ms", 383},
      {"injection period small", 7, 0x37, {0x00, 0x07}, 1, "0.070", "ms", 7},
      {"injection period large", 7, 0x37, {0x12, 0x34}, 1, "46.600", "ms", 4660},
      {"injection period marker", 7, 0x37, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"idle speed calc.", 8, 0x3A, {0x04, 0xE1}, 1, "1249", "", 1249},
      {"idle speed calc. has no marker", 8, 0x3A, {0xFF, 0xFF}, 1, "65535", "", 65535},
      {"voltage", 9, 0x3C, {0x00, 0x8A}, 1, "13.80", "V", 138, 0, kAny, 172},
      {"voltage has no marker", 9, 0x3C, {0xFF, 0xFF}, 1, "6553.50", "V", 65535, 0, kAny, 81918},
      {"co trim lowest", 10, 0x3D, {0x80}, 1, "-128", "", -128},
      {"co trim negative", 10, 0x3D, {0xFB}, 1, "-5", "", -5},
      {"co trim highest", 10, 0x3D, {0x7F}, 1, "127", "", 127},
      {"lambda mV 1", 11, 0x45, {0xFF, 0x38}, 1, "-200", "mV", -200},
      {"lambda integrator 1", 12, 0x47, {0xFF, 0x38}, 1, "-20.00", "%", -200},
      {"lambda regulation 1", 13, 0x49, {0x82}, 1, "130", "", 130},
      {"lambda mV 2", 14, 0x46, {0x01, 0xC2}, 1, "450", "mV", 450},
      {"lambda integrator 2 lowest", 15, 0x48, {0x80, 0x00}, 1, "-3276.80", "%", -32768},
      {"lambda integrator 2", 15, 0x48, {0x00, 0x19}, 1, "2.50", "%", 25},
      {"lambda regulation 2", 16, 0x4A, {0x02}, 1, "2", "", 2},
      {"speed", 17, 0x53, {0x00, 0x2A}, 1, "42", "", 42},
      {"speed marker", 17, 0x53, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"air pressure", 18, 0x60, {0x03, 0xF2}, 1, "1010", "", 1010, 0, kAny, 183},
      {"air pressure marker still returns 1", 18, 0x60, {0xFF, 0xFF}, 1, "----", "", 65535},
      {"idle stepper base", 19, 0x6B, {0x45}, 1, "69", "", 69},
      {"idle stepper break", 20, 0x6C, {0x0C}, 1, "12", "", 12},
      {"idle stepper controller", 21, 0x6D, {0x86}, 1, "134", "", 134},
      // An answer longer than the width: only its first byte counts.
      {"idle stepper base from two bytes", 19, 0x6B, {0x00, 0x45}, 1, "0", "", 0},
  };
  for (const Case& c : cases) {
    // On 59M the rows for ids 19 to 21 must be skipped: there these ids open the raw block, and id
    // 19 asks 0x31 instead of 0x6B.
    if (c.id <= GetParam().lastNamedId) Check(c);
  }
}

TEST_P(FamilyMeasurementTest, NamesOfTheNamedIds) {
  // The position in this array is the id. Entry 2, "RPM #", is the smoothed engine speed, which
  // has its own test because its result depends on earlier reads.
  const char* names[] = {"",
                         "RPM",
                         "RPM #",
                         "Air temperature",
                         "Engine temperature",
                         "Throttle",
                         "Advance ignition",
                         "Injection period",
                         "Idle speed calc.",
                         "Voltage",
                         "CO Trimm",
                         "Lambda mV 1",
                         "Lambda integrator 1",
                         "Lambda regulation 1",
                         "Lambda mV 2",
                         "Lambda integrator 2",
                         "Lambda regulation 2",
                         "Speed",
                         "Air pressure",
                         "Idle stepper base",
                         "Idle stepper break",
                         "Idle stepper controller"};
  const std::vector<std::string>& table = TheDriverState().names;
  // This has to be fatal: the loop below indexes the table without a bounds check, so a table that
  // is too short would be read past its end.
  ASSERT_EQ(static_cast<int>(table.size()), GetParam().highestId + 1);
  for (int id = 0; id <= GetParam().lastNamedId; ++id) EXPECT_EQ(table[id], names[id]) << id;
}

// Every id of the model is offered, in id order, after the empty entry.
TEST_P(FamilyMeasurementTest, SelectorListsEveryId) {
  // Row 0 is filled with id 5 preselected. The choice must arrive both in the selector and in the
  // row's record, since the record is what a read is given.
  TheDriverTable().FillValueList(0, "", 5);
  const ValueSelector& selector = TheValueSelectors()[0];
  ASSERT_EQ(static_cast<int>(selector.items.size()), GetParam().highestId + 1);
  for (int i = 0; i < static_cast<int>(selector.items.size()); ++i) {
    // Item and id must stay equal, item 0 with id 0 included. A gap or a swapped pair would make a
    // row read something other than the name it shows.
    EXPECT_EQ(selector.items[i].id, i);
  }
  EXPECT_EQ(selector.selected, 5);
  EXPECT_EQ(TheRowRecords()[0].id, 5);
}

TEST_P(FamilyMeasurementTest, FailedExchangesLeaveTheResetRecord) {
  FakeEcuLink link;  // unscripted requests time out
  // LID 0x30 gets a refusal while the other LIDs stay unanswered, so the test covers both ways an
  // exchange can fail.
  link.Fail({0x21, 0x30}, ResultNegativeResponse);

  MeasurementRecord rpm = Fresh(1);
  // Bar flag and unit are set by hand to look like a good earlier read. The failed read must clear
  // the flag but keep the unit.
  rpm.hasBar = 1;
  rpm.unitText = "x";
  EXPECT_EQ(Read(rpm), 0);
  EXPECT_EQ(rpm.valueText, "----");
  // -1 stands for "no usable answer". A marker, in contrast, leaves its own number in raw, so the
  // two kinds of "----" can be told apart.
  EXPECT_EQ(rpm.raw, -1);
  EXPECT_EQ(rpm.hasBar, 0);
  EXPECT_EQ(rpm.unitText, "x");  // the unit of the last good read stays
  EXPECT_EQ(rpm.graphPos, kUntouched);

  // The throttle read sets the bar flag and limits even when the exchange fails; only the bar
  // value waits for a good answer. The bar counts in hundredths, so 10000 is 100.00, and raw 500
  // would give 5000.
  MeasurementRecord throttle = Fresh(5);
  EXPECT_EQ(Read(throttle), 0);
  EXPECT_EQ(throttle.valueText, "----");
  EXPECT_EQ(throttle.hasBar, 1);
  EXPECT_EQ(throttle.barMin, 0);
  EXPECT_EQ(throttle.barMax, 10000);
  EXPECT_EQ(throttle.barValue, kUntouched);

  // The advance bar keeps the raw unit, tenths of a degree: the limit 500 is 50.00, and raw 300
  // fills the bar to 300 without scaling.
  MeasurementRecord advance = Fresh(6);
  EXPECT_EQ(Read(advance), 0);
  EXPECT_EQ(advance.hasBar, 1);
  EXPECT_EQ(advance.barMax, 500);

  MeasurementRecord pressure = Fresh(18);
  // A result of 1 is no proof of a value here. A caller that needs to know whether the pressure
  // was read must look at the text or at raw.
  EXPECT_EQ(Read(pressure), 1);
  EXPECT_EQ(pressure.valueText, "----");
  EXPECT_EQ(pressure.raw, -1);
}

TEST_P(FamilyMeasurementTest, ShortAnswersAreFailedReads) {
  // An answer shorter than the width of its id counts as no answer at all: raw becomes -1, not the
  // number made from the bytes that did arrive. One byte 0x0B for the engine speed must not show
  // up as 11 or 2816.
  const Case cases[] = {
      {"u16 with one byte", 1, 0x30, {0x0B}, 0, "----", "", -1},
      {"s8 with only the echo", 10, 0x3D, {}, 0, "----", "", -1},
      {"s16 with one byte", 11, 0x45, {0xFF}, 0, "----", "", -1},
      {"air pressure still returns 1", 18, 0x60, {0x03}, 1, "----", "", -1},
      {"throttle keeps the bar set before", 5, 0x34, {0x01}, 0, "----", "", -1, 1, kUntouched},
  };
  for (const Case& c : cases) Check(c);
}

TEST_P(FamilyMeasurementTest, IdsOutsideTheCatalogueSendNothing) {
  FakeEcuLink link;
  // 0 is the empty entry of the selector and highestId + 1 the first id past the table, so both
  // edges are tried along with values far outside.
  for (int id : {0, -1, GetParam().highestId + 1, 1000}) {
    MeasurementRecord record = Fresh(id);
    EXPECT_EQ(Read(record), 0) << id;
    EXPECT_EQ(record.valueText, "----") << id;
  }
  // The record must be reset without any traffic; a request sent for an unknown id would carry a
  // LID that nobody chose.
  EXPECT_TRUE(link.Exchanges().empty());
}

// These slots serve callers that want one fixed value and do not pick an id. They must decode like
// ids 4 and 10 of the table.
TEST_P(FamilyMeasurementTest, EngineTemperatureAndCoTrimSlots) {
  FakeEcuLink link;
  link.Answer({0x21, 0x33}, {0x33, 0x00, 0x64});
  // The same request is scripted twice and answered in that order: first 0x64, which is 100 - 40 =
  // 60, then the marker 0x00FF.
  link.Answer({0x21, 0x33}, {0x33, 0x00, 0xFF});
  link.Answer({0x21, 0x3D}, {0x3D, 0xFB});
  // No id is set, so the slot itself has to choose the LID. The record is used for both reads,
  // which shows that the marker replaces the earlier "60".
  MeasurementRecord temperature;
  ASSERT_EQ(TheDriverTable().ReadEngineTemp(temperature), 1);
  EXPECT_EQ(temperature.valueText, "60");
  EXPECT_EQ(TheDriverTable().ReadEngineTemp(temperature), 0);
  EXPECT_EQ(temperature.valueText, "----");

  MeasurementRecord trim;
  ASSERT_EQ(TheDriverTable().ReadCoTrim(trim), 1);
  EXPECT_EQ(trim.raw, -5);
  const auto exchanges = link.Exchanges();
  ASSERT_EQ(exchanges.size(), 3u);
  EXPECT_EQ(exchanges[2].request, (Bytes{0x21, 0x3D}));
  // The CO trim is read with header mode 0 on all three models, while the frame that sets it uses
  // a mode that depends on the model.
  EXPECT_EQ(exchanges[2].headerMode, 0);
}

// Each read gives 0.3 x old + 0.7 x new, and the sum is kept unrounded for the next read: 2100,
// then 630 + 2100 = 2730, then 819 + 2100 = 2919. Only what is shown is rounded, to the nearest
// 50, so 2730 appears as "2750".
TEST_P(FamilyMeasurementTest, FilteredEngineSpeed) {
  // Text and graph position belong to the smoothed speed, raw to the number the ECU sent. For FFFF
  // raw is therefore 65535 although the filter takes it as 0.
  struct Step {
    Bytes value;
    const char* text;
    int raw;
    int graphPos;
  };
  auto run = [](const std::vector<Step>& steps) {
    // The smoothed speed lives in the driver state under the model index, not in the record.
    // Without this reset the second run would start from the 2919 the first one left.
    ResetRegistry();
    const Model& m = GetParam();
    ASSERT_TRUE(BindModelEntry({m.key, m.code, m.variant}));
    ASSERT_EQ(TheDriverState().SpeedFilter(TheCurrentModel().modelIndex), 0.0f);
    FakeEcuLink link;
    for (const Step& step : steps) {
      // An answer starts with the echoed LID; the value bytes follow it.
      Bytes answer{0x30};
      answer.insert(answer.end(), step.value.begin(), step.value.end());
      link.Answer({0x21, 0x30}, answer);
    }
    for (const Step& step : steps) {
      SCOPED_TRACE(step.text);
      // A new record for each step proves that the smoothing does not lean on what the previous
      // read wrote into the record.
      MeasurementRecord record = Fresh(2);
      ASSERT_EQ(Read(record), 1);
      EXPECT_EQ(record.valueText, step.text);
      EXPECT_EQ(record.raw, step.raw);
      // Value and bar hold the rounded speed as whole numbers, so their printed form must equal
      // the text.
      EXPECT_EQ(std::to_string(record.value), step.text);
      EXPECT_EQ(std::to_string(record.barValue), step.text);
      EXPECT_EQ(record.hasBar, 1);
      EXPECT_EQ(record.barMax, 10000);
      EXPECT_EQ(record.graphRange, 10000);
      // 10000 rpm cover 200 positions, one per 50 rpm. Position and text come from the same
      // rounding: "2750" sits at 55 and "600" at 12.
      EXPECT_EQ(record.graphPos, step.graphPos);
    }
  };
  // 2100, 2730, 2919 -> 42, 54.6, 58.38 fifties.
  run({{{0x0B, 0xB8}, "2100", 3000, 42},
       {{0x0B, 0xB8}, "2750", 3000, 55},
       {{0x0B, 0xB8}, "2900", 3000, 58}});
  // 2750 x 0.7 = 1925 = 38.5 fifties: the half goes away from zero. FFFF then counts as 0:
  // 1925 x 0.3 = 577.5 = 11.55 fifties.
  run({{{0x0A, 0xBE}, "1950", 2750, 39}, {{0xFF, 0xFF}, "600", 65535, 12}});
  // 10, then 747: 7 x 0.3 + 522.9 is 525 exactly, but in single precision just below it.
  run({{{0x00, 0x0A}, "0", 10, 0}, {{0x02, 0xEB}, "500", 747, 10}});
}

// Parameter names may hold only letters, digits and underscores. The code is used because most
// keys contain a space, and it must therefore be unique within the list.
INSTANTIATE_TEST_SUITE_P(Models, FamilyMeasurementTest, ::testing::ValuesIn(kModels),
                         [](const auto& param) { return std::string("M") + param.param.code; });

// --- The raw blocks -------------------------------------------------------------------------

enum class Kind {
  U8,         // one byte, no marker
  U8Marker,   // one byte, 0xFF rejected
  U16,        // two bytes, no marker
  U16Marker,  // two bytes, 0xFFFF rejected
  U24Marker,  // three bytes, 0xFFFFFF rejected
  // 0x00FFFFFF is the three-byte marker widened to four bytes. Four bytes of 0xFF are -1 when
  // signed and so fall under the negative values.
  S32,        // four bytes signed, negative values and 0x00FFFFFF rejected
};

// One row of a raw block. The kind fixes both the width and the rejected values, and through
// ProbesOf the answers the id is tried with.
struct RawId {
  int id;
  uint8_t lid;
  Kind kind;
  const char* listedAs = nullptr;  // the hex digits of the name when they are not the LID's
};

// The value bytes come without the echoed LID. The other three fields are what the read must
// return, show and leave in raw.
struct Probe {
  Bytes value;
  int result;
  const char* text;
  int raw;
};

// The probes tell neighbouring kinds apart, so an id listed with the wrong width or marker fails
// on at least one of them. A rejected value keeps its number in raw, a short answer gives -1.
std::vector<Probe> ProbesOf(Kind kind) {
  switch (kind) {
    case Kind::U8:
      // 0x81 must come out as 129 and not as -127. The second byte in the next probe must be
      // ignored.
      return {{{0x81}, 1, "129", 129}, {{0x81, 0x02}, 1, "129", 129}, {{}, 0, "----", -1}};
    case Kind::U8Marker:
      // 0xFE lies right below the marker and must still pass.
      return {{{0x10}, 1, "16", 16}, {{0xFF}, 0, "----", 255}, {{0xFE}, 1, "254", 254}};
    case Kind::U16:
      return {{{0x12, 0x34}, 1, "4660", 4660},
              {{0xFF, 0xFF}, 1, "65535", 65535},
              {{0x12}, 0, "----", -1}};
    case Kind::U16Marker:
      // 0x8102 is 33026, above the signed 16-bit range, so a signed decode would show up here.
      return {{{0x81, 0x02}, 1, "33026", 33026},
              {{0xFF, 0xFF}, 0, "----", 65535},
              {{0x81}, 0, "----", -1}};
    case Kind::U24Marker:
      // The four-byte answer gives 1 because only 00 00 01 counts. The same four bytes under S32
      // give 256, which separates the two kinds.
      return {{{0x00, 0x01, 0x00}, 1, "256", 256},
              {{0xFF, 0xFF, 0xFF}, 0, "----", 16777215},
              {{0x00, 0x00, 0x01, 0x00}, 1, "1", 1},
              {{0x00, 0x01}, 0, "----", -1}};
    case Kind::S32:
      // The limits are tried from both sides: 0x01000000 is one above the marker and passes,
      // 0x7FFFFFFF is the largest value allowed, and -2 is rejected but stays in raw.
      return {{{0x00, 0x00, 0x01, 0x00}, 1, "256", 256},
              {{0x00, 0xFF, 0xFF, 0xFF}, 0, "----", 16777215},
              {{0x80, 0x00, 0x00, 0x00}, 0, "----", INT_MIN},
              {{0xFF, 0xFF, 0xFF, 0xFE}, 0, "----", -2},
              {{0x7F, 0xFF, 0xFF, 0xFF}, 1, "2147483647", INT_MAX},
              {{0x01, 0x00, 0x00, 0x00}, 1, "16777216", 16777216},
              {{0x00, 0x01, 0x00}, 0, "----", -1}};
  }
  // A new kind without its own case would end up here, and its ids would pass without a single
  // probe.
  return {};
}

std::string HexName(uint8_t lid) {
  // Two digits and the terminating zero; a uint8_t cannot need more than two hex digits.
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", lid);
  return digits;
}

// The raw block tests have no fixture, so texts, registry and lists are set up here in the same
// order as in FamilyMeasurementTest.
void CheckRawBlock(const Model& model, const std::vector<RawId>& ids) {
  testing::LoadEnglishTexts();
  ResetRegistry();
  ASSERT_TRUE(BindModelEntry({model.key, model.code, model.variant}));
  TheDriverTable().BuildLists(0);
  // First id, last id and the check for gaps in the loop together prove that the list covers the
  // whole raw block, with no id missing or doubled.
  ASSERT_EQ(ids.front().id, model.lastNamedId + 1);
  ASSERT_EQ(ids.back().id, model.highestId);
  for (size_t i = 0; i < ids.size(); ++i) {
    const RawId& r = ids[i];
    ASSERT_EQ(r.id, model.lastNamedId + 1 + static_cast<int>(i)) << "table gap";
    // The name normally carries the LID that is asked, such as "Unknown 31"; listedAs replaces
    // those digits where name and request differ.
    EXPECT_EQ(TheDriverState().names.at(r.id),
              "Unknown " + (r.listedAs ? std::string(r.listedAs) : HexName(r.lid)))
        << r.id;
    for (const Probe& p : ProbesOf(r.kind)) {
      Check({"raw", r.id, r.lid, p.value, p.result, p.text, "", p.raw});
    }
  }
}

TEST(FamilyRawBlockTest, FiveAm) {
  using enum Kind;
  // The LIDs rise with the ids and leave out those the named rows ask, such as 0x32 to 0x35. 0x4F
  // is in neither group.
  CheckRawBlock(kModels[0], {
                                {22, 0x31, U16Marker}, {23, 0x36, U16Marker}, {24, 0x38, U16Marker},
                                {25, 0x39, U16Marker}, {26, 0x3B, U8},        {27, 0x3E, U8},
                                {28, 0x3F, U16Marker}, {29, 0x40, U16Marker}, {30, 0x41, U16Marker},
                                {31, 0x42, U16Marker}, {32, 0x43, U16Marker}, {33, 0x44, U16Marker},
                                {34, 0x4B, U8},        {35, 0x4C, U8},        {36, 0x4D, U8},
                                {37, 0x4E, U8},        {38, 0x50, U8},        {39, 0x51, U8},
                                {40, 0x52, U16Marker}, {41, 0x54, U16Marker}, {42, 0x55, U16Marker},
                                {43, 0x56, U16Marker}, {44, 0x57, U8},        {45, 0x58, U16Marker},
                                {46, 0x59, U8},        {47, 0x5A, U8},        {48, 0x5B, U8},
                                {49, 0x5C, U8},        {50, 0x5D, U16Marker}, {51, 0x5E, U16Marker},
                                {52, 0x5F, U8},        {53, 0x61, U16Marker}, {54, 0x62, U8},
                                {55, 0x63, U8},        {56, 0x64, U16Marker}, {57, 0x65, U8},
                                {58, 0x66, U8},        {59, 0x67, U16Marker}, {60, 0x68, U16Marker},
                                {61, 0x69, U16Marker}, {62, 0x6A, U16Marker}, {63, 0x6E, U8},
                                {64, 0x6F, U8},        {65, 0x70, U8},        {66, 0x71, U24Marker},
                                {67, 0x72, U16Marker}, {68, 0x73, U24Marker}, {69, 0x74, U8},
                                {70, 0x75, U8},
                            });
}

TEST(FamilyRawBlockTest, FiftyNineM) {
  using enum Kind;
  // This block starts at 19, so up to 0x6A each LID sits three ids lower than on 5AM. 0x6B to 0x6D
  // then fill 60 to 62, and from 0x6E at 63 the ids agree again. The widths still differ: 0x3B and
  // 0x3E have two bytes, 0x71 and 0x73 four signed ones.
  CheckRawBlock(kModels[1], {
                                {19, 0x31, U16Marker}, {20, 0x36, U16Marker}, {21, 0x38, U16Marker},
                                {22, 0x39, U16Marker}, {23, 0x3B, U16},       {24, 0x3E, U16},
                                {25, 0x3F, U16Marker}, {26, 0x40, U16Marker}, {27, 0x41, U16Marker},
                                {28, 0x42, U16Marker}, {29, 0x43, U16Marker}, {30, 0x44, U16Marker},
                                {31, 0x4B, U8},        {32, 0x4C, U8},        {33, 0x4D, U8},
                                {34, 0x4E, U8},        {35, 0x50, U8},        {36, 0x51, U8},
                                {37, 0x52, U16Marker}, {38, 0x54, U16Marker}, {39, 0x55, U16Marker},
                                {40, 0x56, U16Marker}, {41, 0x57, U8},        {42, 0x58, U16Marker},
                                {43, 0x59, U8},        {44, 0x5A, U8},        {45, 0x5B, U8},
                                {46, 0x5C, U8},        {47, 0x5D, U16Marker}, {48, 0x5E, U16Marker},
                                {49, 0x5F, U8},        {50, 0x61, U16Marker}, {51, 0x62, U8},
                                {52, 0x63, U8},        {53, 0x64, U16Marker}, {54, 0x65, U8},
                                {55, 0x66, U8},        {56, 0x67, U16Marker}, {57, 0x68, U16Marker},
                                {58, 0x69, U16Marker}, {59, 0x6A, U16Marker}, {60, 0x6B, U16},
                                {61, 0x6C, U16},       {62, 0x6D, U8},        {63, 0x6E, U8},
                                {64, 0x6F, U8},        {65, 0x70, U8},        {66, 0x71, S32},
                                {67, 0x72, U16Marker}, {68, 0x73, S32},       {69, 0x74, U8},
                                {70, 0x75, U8},
                            });
}

// Ids 69 to 78 are named after 0x76 to 0x7F but ask 0x75 (and 0x71 for 7C and 7D).
TEST(FamilyRawBlockTest, FiveSm) {
  using enum Kind;
  // 0x68 and 0x73 have no id here, so the ids from 60 on no longer match the 5AM list. 0x64, 0x67
  // and 0x69 are single bytes with marker 0xFF, and 0x5F is two bytes without a marker.
  CheckRawBlock(kModels[2], {
                                {22, 0x31, U16Marker},
                                {23, 0x36, U16Marker},
                                {24, 0x38, U16Marker},
                                {25, 0x39, U16Marker},
                                {26, 0x3B, U8},
                                {27, 0x3E, U8},
                                {28, 0x3F, U16Marker},
                                {29, 0x40, U16Marker},
                                {30, 0x41, U16Marker},
                                {31, 0x42, U16Marker},
                                {32, 0x43, U16Marker},
                                {33, 0x44, U16Marker},
                                {34, 0x4B, U8},
                                {35, 0x4C, U8},
                                {36, 0x4D, U8},
                                {37, 0x4E, U8},
                                {38, 0x50, U8},
                                {39, 0x51, U8},
                                {40, 0x52, U16Marker},
                                {41, 0x54, U16Marker},
                                {42, 0x55, U16Marker},
                                {43, 0x56, U16Marker},
                                {44, 0x57, U8},
                                {45, 0x58, U16Marker},
                                {46, 0x59, U8},
                                {47, 0x5A, U8},
                                {48, 0x5B, U8},
                                {49, 0x5C, U8},
                                {50, 0x5D, U16Marker},
                                {51, 0x5E, U16Marker},
                                {52, 0x5F, U16},
                                {53, 0x61, U16Marker},
                                {54, 0x62, U8},
                                {55, 0x63, U8},
                                {56, 0x64, U8Marker},
                                {57, 0x65, U8},
                                {58, 0x66, U8},
                                {59, 0x67, U8Marker},
                                {60, 0x69, U8Marker},
                                {61, 0x6A, U16Marker},
                                {62, 0x6E, U8},
                                {63, 0x6F, U8},
                                {64, 0x70, U8},
                                {65, 0x71, U24Marker},
                                {66, 0x72, U16Marker},
                                {67, 0x74, U8},
                                {68, 0x75, U8},
                                {69, 0x75, U8, "76"},
                                {70, 0x75, U8, "77"},
                                {71, 0x75, U8, "78"},
                                {72, 0x75, U8, "79"},
                                {73, 0x75, U8, "7A"},
                                {74, 0x75, U8, "7B"},
                                {75, 0x71, U24Marker, "7C"},
                                {76, 0x71, U24Marker, "7D"},
                                {77, 0x75, U8, "7E"},
                                {78, 0x75, U8, "7F"},
                            });
}

}  // namespace
}  // namespace korvex
