// 5AM, 59M and 5SM: identification, status text, fault memory, actuator lists and procedures,
// CO trim.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_connection.h"
#include "drivers/fault_list.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::FakeEcuLink;
using testing::RecordingShell;
using Lines = std::vector<std::string>;

// The fields with defaults matter only to the parameterised tests; the actuator tests name a model
// by its first three strings alone.
struct Model {
  const char* key;
  const char* code;
  const char* variant;
  const char* ecuName = "";
  const char* tipOverWhenSet = "";  // status line of a non-zero byte 16
  const char* tipOverWhenClear = "";
  int coTrimHeader = -1;  // header mode of the CO trim frame
};

void PrintTo(const Model& m, std::ostream* os) {
  *os << m.key;
}

const Model k5am = {"5AM PF1C",         "5AM", "PF1C", "IAW 5AM PF1C", "Tipp over inactive",
                    "Tipp over active", -1};
// The only model of the three whose CO trim frame goes out with header mode 0.
const Model k59m = {"59M PF3C",         "59M", "PF3C", "IAW 59M PF3C", "Tipp over inactive",
                    "Tipp over active", 0};
// The tip-over texts are the other way round than on 5AM and 59M: a non-zero byte means active
// here. The name ends in a space because the variant after it is empty, and the identification
// text is compared with that space.
const Model k5sm = {"5SM", "5SM", "", "IAW 5SM ", "Tipp over active", "Tipp over inactive", -1};

// The registry is deliberately not reset here. The actuator tests bind several models in a row and
// depend on what the earlier binding leaves behind. BuildLists also renews the actuator list, so
// it has to follow each bind.
void Bind(const Model& m) {
  ASSERT_TRUE(BindModelEntry({m.key, m.code, m.variant}));
  TheDriverTable().BuildLists(0);
}

class FamilyServicesTest : public ::testing::TestWithParam<Model> {
 protected:
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
    Bind(GetParam());
  }
};

// An identification answer of `size` data bytes with recognisable fields.
Bytes IdentificationAnswer(size_t size) {
  // Bytes that no field covers stay zero. The size must be at least 1, because the echo is written
  // without a check.
  Bytes answer(size, 0x00);
  auto put = [&](size_t first, const std::string& text) {
    // Text past the end of the answer is dropped, so the same layout serves for short answers too;
    // with size 1 only the echo is left.
    for (size_t i = 0; i < text.size() && first + i < size; ++i) answer[first + i] = text[i];
  };
  answer[0] = 0x80;
  // The blanks on both sides must be gone in the shown text, which has "5AM-01".
  put(1, " 5AM-01 ");      // 1..11
  put(12, "HW 7");         // 12..22
  put(23, "X");            // between two fields: never shown
  put(24, "SW 0815    ");  // 24..34
  // The letters fill 37 to 44, but the field ends at 42, so "GH" must not appear.
  put(37, "ABCDEFGH");     // 37..42 takes six
  put(48, "2004-05-06");   // 48..57
  // The last four bytes are shown as hex, "1234.0A.FF". They are written only when index 61
  // exists, which takes 62 bytes.
  if (size > 61) {
    answer[58] = 0x12;
    answer[59] = 0x34;
    answer[60] = 0x0A;
    answer[61] = 0xFF;
  }
  return answer;
}

// The info text is the ECU name followed by one line per field, with the hex group last. Going
// online must happen exactly once and without a disconnect.
TEST_P(FamilyServicesTest, IdentificationWith62BytesGoesOnline) {
  RecordingShell shell;
  FakeEcuLink link;
  link.Answer({0x1A, 0x80}, IdentificationAnswer(62));
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
  ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
  EXPECT_EQ(shell.EcuInfoTexts()[0], std::string(GetParam().ecuName) +
                                         "\n5AM-01\nHW 7\nSW 0815\nABCDEF\n2004-05-06\n1234.0A.FF");
  EXPECT_EQ(shell.GoOnlineCalls(), 1);
  EXPECT_TRUE(shell.Disconnects().empty());
  ASSERT_EQ(link.Exchanges().size(), 1u);
  EXPECT_EQ(link.Exchanges()[0].headerMode, -1);
}

TEST_P(FamilyServicesTest, IdentificationShorterThan62BytesDisconnects) {
  // 61 is one byte below the limit, so only the last hex byte is missing; 1 is the echo alone.
  // Neither may show a partly filled info text.
  for (size_t size : {61u, 1u}) {
    SCOPED_TRACE(size);
    RecordingShell shell;
    FakeEcuLink link;
    link.Answer({0x1A, 0x80}, IdentificationAnswer(size));
    EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 0);
    EXPECT_TRUE(shell.EcuInfoTexts().empty());
    EXPECT_EQ(shell.GoOnlineCalls(), 0);
    ASSERT_EQ(shell.Disconnects().size(), 1u);
    EXPECT_TRUE(shell.Disconnects()[0].waitForLink);
  }
}

// Status answer: byte 0 echoes A6, bytes 1..16 as given.
Bytes StatusAnswer(std::initializer_list<std::pair<int, uint8_t>> bytes) {
  // Bytes not listed stay zero, so a case names only what differs from an all-zero status. An
  // index counts from the echo: index 5 is the sixth byte of the answer.
  Bytes answer(17, 0x00);
  answer[0] = 0xA6;
  for (const auto& [index, value] : bytes) answer[index] = value;
  return answer;
}

TEST_P(FamilyServicesTest, StatusLines) {
  const Model& m = GetParam();
  struct Case {
    const char* name;
    Bytes answer;
    std::string text;
  };
  // Byte 5 gives the engine line, 11 the throttle, 13 the gear, 14 the killswitch, 15 the start
  // line and 16 the tip-over line. Throttle takes 1 as closed, 2 as open and 4 as between; the 3
  // in "engine off" yields no throttle line at all. Unknown 1 to 4 show bytes 7, 8, 12 and 6 in
  // that order. Byte 16 counts as set for 0x80 as well as for 1.
  const Case cases[] = {
      {"engine on",
       StatusAnswer({{5, 0x04},
                     {6, 0x12},
                     {8, 0x3C},
                     {9, 1},
                     {10, 1},
                     {11, 1},
                     {12, 0x01},
                     {14, 1},
                     {16, 1}}),
       "Engine on\nSide stand out\nClutch released\nThrottle closed\nGear neutral\n"
       "Killswitch active\nStart impossible\n" +
           std::string(m.tipOverWhenSet) +
           "\nUnknown 1 : 00\nUnknown 2 : 3C\nUnknown 3 : 01\nUnknown 4 : 12\n"},
      // Equal to 4 only: 0C has bit 2 set and is still "off".
      {"engine off",
       StatusAnswer(
           {{5, 0x0C}, {6, 0xAB}, {7, 0x11}, {8, 0x22}, {11, 3}, {12, 0xFF}, {13, 2}, {15, 7}}),
       "Engine off (0C)\nSide stand in\nClutch pulled\nGear shifted\nKillswitch inactive\n"
       "Start possible\n" +
           std::string(m.tipOverWhenClear) +
           "\nUnknown 1 : 11\nUnknown 2 : 22\nUnknown 3 : FF\nUnknown 4 : AB\n"},
      {"throttle open", StatusAnswer({{11, 2}, {16, 0x80}}),
       "Engine off (00)\nSide stand in\nClutch pulled\nThrottle open\nGear neutral\n"
       "Killswitch inactive\nStart impossible\n" +
           std::string(m.tipOverWhenSet) +
           "\nUnknown 1 : 00\nUnknown 2 : 00\nUnknown 3 : 00\nUnknown 4 : 00\n"},
      {"throttle between", StatusAnswer({{5, 0x04}, {11, 4}}),
       "Engine on\nSide stand in\nClutch pulled\nThrottle between\nGear neutral\n"
       "Killswitch inactive\nStart impossible\n" +
           std::string(m.tipOverWhenClear) +
           "\nUnknown 1 : 00\nUnknown 2 : 00\nUnknown 3 : 00\nUnknown 4 : 00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEcuLink link;
    link.Answer({0x21, 0xA6}, c.answer);
    MeasurementRecord record;
    // A status read writes only the text; the arbitrary 77 shows that raw is left alone.
    record.raw = 77;
    EXPECT_EQ(TheDriverTable().ReadStatus(record), 1);
    EXPECT_EQ(record.valueText, c.text);
    EXPECT_EQ(record.raw, 77);
    ASSERT_EQ(link.Exchanges().size(), 1u);
    EXPECT_EQ(link.Exchanges()[0].headerMode, 0);
  }
}

TEST_P(FamilyServicesTest, AFailedOrShortStatusLeavesThePreviousText) {
  FakeEcuLink link;
  link.Fail({0x21, 0xA6}, ResultNegativeResponse);
  link.Answer({0x21, 0xA6}, Bytes(16, 0x01));  // byte 16 missing
  // The first attempt meets the refusal, the second the answer that is one byte short. Unlike a
  // measurement, a failed status read does not put "----" in place of the old text.
  for (int attempt = 0; attempt < 2; ++attempt) {
    MeasurementRecord record;
    record.valueText = "Engine on\n";
    EXPECT_EQ(TheDriverTable().ReadStatus(record), 0);
    EXPECT_EQ(record.valueText, "Engine on\n");
  }
}

TEST_P(FamilyServicesTest, FaultsAreReadAndClearedAddressed) {
  FakeEcuLink link;
  // Three announced, two and a third of an entry received.
  link.Answer({0x18, 0x00, 0xFF, 0x00}, {0x03, 0x01, 0x05, 0x21, 0x41, 0x23, 0x00, 0x02});
  // The answer to the second read, which the fault view makes after clearing: a count of zero and
  // no entries.
  link.Answer({0x18, 0x00, 0xFF, 0x00}, {0x00});
  link.Answer({0x14, 0xFF, 0x00}, {0xFF, 0x00});
  FaultLists& faults = TheFaultLists();
  faults.Clear();
  TheDriverTable().ReadFaults();
  // Each entry has three bytes, two of code and one of status. 01 05 is P0105, and its status 21
  // puts it among the stored faults; 41 23 is C0123, and status 00 makes it current. The lone 02
  // at the end is dropped although the count announces a third entry.
  EXPECT_EQ(faults.stored, Lines{"P0105 Airpressuresensor cylinder : to high"});
  EXPECT_EQ(faults.current, Lines{"C0123"});

  test::ClearAsTheFaultView();
  // Empty lists hold a line of text instead of nothing, so a list of size 1 does not mean that
  // there is a fault.
  EXPECT_EQ(faults.current, Lines{"No actual faults"});
  EXPECT_EQ(faults.stored, Lines{"No stored faults"});

  const auto exchanges = link.Exchanges();
  // Read, clear and read again: three exchanges, with the clear request in the middle.
  ASSERT_EQ(exchanges.size(), 3u);
  EXPECT_EQ(exchanges[1].request, (Bytes{0x14, 0xFF, 0x00}));
  for (const auto& exchange : exchanges) EXPECT_EQ(exchange.headerMode, -1);
}

TEST_P(FamilyServicesTest, CoTrimControlFrames) {
  struct Case {
    int argument;
    Bytes request;
  };
  // The low byte of the argument is the trim value in two's complement, and 0x100 is the store
  // flag. 0x1FB therefore sends 05 and FB, while 0xFB sends 07 and FB. 0x100 stores a trim of
  // zero.
  const Case cases[] = {
      {0xFB, {0x30, 0x15, 0x07, 0xFB}},   // -5, adjusting
      {0x1FB, {0x30, 0x15, 0x05, 0xFB}},  // -5, stored
      {0x05, {0x30, 0x15, 0x07, 0x05}},  {0x105, {0x30, 0x15, 0x05, 0x05}},
      {0x100, {0x30, 0x15, 0x05, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    FakeEcuLink link;
    link.Answer(c.request, {0x15, c.request[2], c.request[3]});
    // The result is the length of the answer, here three bytes, and not a plain 1 for success.
    EXPECT_EQ(TheDriverTable().CoTrimControl(c.argument), 3);
    ASSERT_EQ(link.Exchanges().size(), 1u);
    EXPECT_EQ(link.Exchanges()[0].request, c.request);
    EXPECT_EQ(link.Exchanges()[0].headerMode, GetParam().coTrimHeader);
  }
  FakeEcuLink link;
  link.Fail({0x30, 0x15, 0x07, 0x00}, ResultNegativeResponse);
  // A refusal and a missing answer both give 0, so the caller cannot tell them apart.
  EXPECT_EQ(TheDriverTable().CoTrimControl(0), 0);
  EXPECT_EQ(TheDriverTable().CoTrimControl(1), 0);  // unanswered
}

TEST_P(FamilyServicesTest, SlotsOfTheModel) {
  const DriverTable& table = TheDriverTable();
  EXPECT_TRUE(table.ReadStatus && table.ReadEngineTemp && table.ReadCoTrim && table.CoTrimControl &&
              table.ClearFaults && table.SendCommand);
  // This slot stays empty on all three models, so code that calls it has to test it first.
  EXPECT_FALSE(table.CheckTestResult);
  EXPECT_EQ(table.StopTest(), 1);
}

INSTANTIATE_TEST_SUITE_P(Models, FamilyServicesTest, ::testing::Values(k5am, k59m, k5sm),
                         [](const auto& param) { return std::string("M") + param.param.code; });

// --- Actuator lists -------------------------------------------------------------------------

struct Entry {
  std::string name;
  int kind;
  int engineOff;
};

// Needed to compare whole lists with EXPECT_EQ; the order of the entries counts as well.
bool operator==(const Entry& a, const Entry& b) {
  return a.name == b.name && a.kind == b.kind && a.engineOff == b.engineOff;
}

void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.name << "/" << e.kind << "/" << e.engineOff;
}

std::vector<Entry> Listed() {
  std::vector<Entry> entries;
  int index = 0;
  for (const ActuatorEntry& entry : TheActuatorList()) {
    // The index stored in an entry must equal its place in the list. Listed checks this while it
    // copies, because the copies no longer carry the index.
    EXPECT_EQ(entry.index, index++);
    entries.push_back({entry.name, entry.kind, entry.engineOff});
  }
  return entries;
}

class FamilyActuatorTest : public ::testing::Test {
 protected:
  // No model is bound here: the lists depend on the model and on the order of binding, so each
  // test binds for itself.
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
  }
};

TEST_F(FamilyActuatorTest, ListsPerModelAndVariant) {
  // The numbers are kind and engineOff. Kind 3 entries can be switched on and off, kind 4 entries
  // report through a message, and the kind 0 entry sends a single request. The stepper is the only
  // one with engineOff 0.
  const Entry fuelPump{"Fuelpump", 3, 1}, ignitionL{"Ignition L", 3, 1},
      ignitionR{"Ignition R", 3, 1}, injectionL{"Injection L", 3, 1},
      injectionR{"Injection R", 3, 1}, tps{"TPS Reset", 4, 1},
      adaptation{"Reset autolearning parameters", 4, 1}, service{"Service Reset (Ducati)", 0, 1},
      stepper{"Stepper (idle control)", 3, 0};
  const std::vector<Entry> fiveAmBefore = {fuelPump,
                                           ignitionL,
                                           ignitionR,
                                           {"Injection 1", 3, 1},
                                           {"Injection 2", 3, 1},
                                           {"Injection 3", 3, 1},
                                           {"Injection 4", 3, 1}};
  auto join = [](std::vector<Entry> a, const std::vector<Entry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    Model model;
    std::vector<Entry> entries;
  };
  const Model fiveAm09 = {"5AM PF09", "5AM", "PF09"}, fiveAm3c = {"5AM PF3C", "5AM", "PF3C"},
              fiveAm2c = {"5AM PF2C", "5AM", "PF2C"}, fiftyNine09 = {"59M PF09", "59M", "PF09"},
              fiftyNine1c = {"59M PF1C", "59M", "PF1C"};
  // The order of the cases is part of the test. TPS Reset appears with PF1C and PF2C but not with
  // PF09 or PF3C, and 5SM takes over whichever variant was bound before it. That is why k5sm is
  // listed twice, once after PF3C and once after PF1C.
  const Case cases[] = {
      {k5am, join(fiveAmBefore, {tps, adaptation, service, stepper})},
      {fiveAm2c, join(fiveAmBefore, {tps, adaptation, service, stepper})},
      {fiveAm09, join(fiveAmBefore, {adaptation, service, stepper})},
      {fiveAm3c, join(fiveAmBefore, {adaptation, service, stepper})},
      {fiftyNine1c,
       {fuelPump, ignitionL, ignitionR, injectionL, injectionR, tps, adaptation, service}},
      {fiftyNine09, {fuelPump, ignitionL, ignitionR, injectionL, injectionR, adaptation, service}},
      {k59m, {fuelPump, ignitionL, ignitionR, injectionL, injectionR, adaptation, service}},
      // 5SM has no variant of its own: VariantIndex is what the last binding left (PF3C).
      {k5sm,
       {fuelPump, ignitionL, ignitionR, injectionL, injectionR, adaptation, service, stepper}},
      {fiftyNine1c,
       {fuelPump, ignitionL, ignitionR, injectionL, injectionR, tps, adaptation, service}},
      {k5sm,
       {fuelPump, ignitionL, ignitionR, injectionL, injectionR, tps, adaptation, service, stepper}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.key);
    Bind(c.model);
    EXPECT_EQ(Listed(), c.entries);
  }
}

struct Request {
  const char* name;  // of the entry
  Bytes on;          // sent with argument 1 (or the only request)
  Bytes off;         // sent with argument 0; empty for entries without an off
};

// Runs every entry of the bound model's list as the actuator view would and checks its request,
// its header and what it returns.
void CheckRequests(const std::vector<Request>& requests) {
  ASSERT_EQ(TheActuatorList().size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    ActuatorEntry& entry = TheActuatorList()[i];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.name, r.name);
    FakeEcuLink link;
    ActuatorTask task;
    if (entry.kind == kActuatorWorker) {
      // The procedure is first called with nothing scripted, then again with an answer, so one
      // entry shows both outcomes. It returns 0 in both; only the message tells them apart.
      EXPECT_EQ(entry.procedure(1, task), 0);
      EXPECT_EQ(task.message, entry.name + ": Error");  // unanswered
      // The answer repeats the request without its first byte: 30 7E 04 is answered by 7E 04.
      link.Answer(r.on, Bytes(r.on.begin() + 1, r.on.end()));
      // The message of the failed call is cleared, so the text checked next must come from the
      // second call.
      task = {};
      EXPECT_EQ(entry.procedure(1, task), 0);
      EXPECT_EQ(task.message, entry.name + ": Ok");
    } else {
      EXPECT_EQ(entry.procedure(1, task), 0);  // unanswered: 0, not the result code
      link.Answer(r.on, Bytes(r.on.begin() + 1, r.on.end()));
      // Success returns the length of the answer, 2 for 30 05 07, so callers must test for
      // non-zero and not for 1.
      EXPECT_EQ(entry.procedure(1, task), static_cast<int>(r.on.size()) - 1);
      if (!r.off.empty()) {
        link.Fail(r.off, ResultNegativeResponse);
        EXPECT_EQ(entry.procedure(0, task), 0);
      }
    }
    // The on request goes out twice, unanswered and answered, and the off request once at most. An
    // extra or repeated request would break the comparison.
    std::vector<Bytes> expected = {r.on, r.on};
    if (!r.off.empty()) expected.push_back(r.off);
    EXPECT_EQ(link.Requests(), expected);
    for (const auto& exchange : link.Exchanges()) EXPECT_EQ(exchange.headerMode, -1);
  }
}

TEST_F(FamilyActuatorTest, FiveAmRequests) {
  Bind(k5am);
  // The rows follow the order of the list, since CheckRequests pairs them by position. The four
  // injection outputs are 08 to 0B; 59M and 5SM use only 08 and 09.
  CheckRequests({
      {"Fuelpump", {0x30, 0x05, 0x07}, {0x30, 0x05, 0x00}},
      {"Ignition L", {0x30, 0x02, 0x07}, {0x30, 0x02, 0x00}},
      {"Ignition R", {0x30, 0x03, 0x07}, {0x30, 0x03, 0x00}},
      {"Injection 1", {0x30, 0x08, 0x07}, {0x30, 0x08, 0x00}},
      {"Injection 2", {0x30, 0x09, 0x07}, {0x30, 0x09, 0x00}},
      {"Injection 3", {0x30, 0x0A, 0x07}, {0x30, 0x0A, 0x00}},
      {"Injection 4", {0x30, 0x0B, 0x07}, {0x30, 0x0B, 0x00}},
      {"TPS Reset", {0x31, 0x21}, {}},
      {"Reset autolearning parameters", {0x30, 0x7E, 0x04}, {}},
      {"Service Reset (Ducati)", {0x30, 0x20, 0x07}, {}},
      {"Stepper (idle control)", {0x30, 0x04, 0x07}, {0x30, 0x04, 0x00}},
  });
}

TEST_F(FamilyActuatorTest, FiftyNineMAndFiveSmRequests) {
  // PF1C is bound first on purpose. It brings TPS Reset into the 59M list and, through the variant
  // index that stays, into the 5SM list below.
  Bind({"59M PF1C", "59M", "PF1C"});
  const std::vector<Request> common = {
      {"Fuelpump", {0x30, 0x05, 0x07}, {0x30, 0x05, 0x00}},
      {"Ignition L", {0x30, 0x02, 0x07}, {0x30, 0x02, 0x00}},
      {"Ignition R", {0x30, 0x03, 0x07}, {0x30, 0x03, 0x00}},
      {"Injection L", {0x30, 0x08, 0x07}, {0x30, 0x08, 0x00}},
      {"Injection R", {0x30, 0x09, 0x07}, {0x30, 0x09, 0x00}},
      {"TPS Reset", {0x31, 0x21}, {}},
      {"Reset autolearning parameters", {0x30, 0x7E, 0x04}, {}},
      {"Service Reset (Ducati)", {0x30, 0x20, 0x07}, {}},
  };
  CheckRequests(common);
  Bind(k5sm);  // VariantIndex stays at PF1C
  // The 5SM list is the 59M list with the stepper added at the end.
  std::vector<Request> fiveSm = common;
  fiveSm.push_back({"Stepper (idle control)", {0x30, 0x04, 0x07}, {0x30, 0x04, 0x00}});
  CheckRequests(fiveSm);
}

// The kind-4 entries want one exact answer length: TPS Reset 1 byte, the adaptation reset 2.
TEST_F(FamilyActuatorTest, RoutinesWantTheirExactResult) {
  Bind(k5am);
  struct Case {
    int index;
    Bytes request;
    Bytes answer;
    const char* message;
  };
  // Indices 7 and 8 are TPS Reset and the adaptation reset in the PF1C list, after the seven pump,
  // ignition and injection entries. One byte too many is an error just like one too few.
  const Case cases[] = {
      {7, {0x31, 0x21}, {0x21}, "TPS Reset: Ok"},
      {7, {0x31, 0x21}, {0x21, 0x00}, "TPS Reset: Error"},
      {8, {0x30, 0x7E, 0x04}, {0x7E, 0x04}, "Reset autolearning parameters: Ok"},
      {8, {0x30, 0x7E, 0x04}, {0x7E}, "Reset autolearning parameters: Error"},
      {8, {0x30, 0x7E, 0x04}, {0x7E, 0x04, 0x00}, "Reset autolearning parameters: Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FakeEcuLink link;
    link.Answer(c.request, c.answer);
    ActuatorTask task;
    // The return value is 0 for success and failure alike, so a caller has to read the message to
    // learn the outcome.
    EXPECT_EQ(TheActuatorList().at(c.index).procedure(1, task), 0);
    EXPECT_EQ(task.message, c.message);
  }
}

}  // namespace
}  // namespace korvex
