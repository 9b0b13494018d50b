// 5DM: measurements, identification through 21 B0, actuator entries and the polled
// self-learning routines.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver_connection.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "fake_ecu_link.h"
#include "kwp_row_check.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::FakeEcuLink;
using testing::kAny;
using testing::kUntouched;
using testing::RecordingShell;
using testing::RowCase;

// Checks the 5DM driver against a scripted link: measurement decoding, identification, actuator
// entries and the self-learning routines that are polled for their result. The fixture binds the
// model into the global driver table and builds its lists; each test then scripts answers, calls a
// slot or an entry's procedure and compares record, message or shell calls with what was sent. A
// self-learning entry and CheckTestResult work as a pair: the first starts the routine and fills
// the task, the second reads that task on every poll. The constant is the header mode expected
// wherever a test checks the header.
constexpr int kAddressed = 2;

class FiveDmTest : public ::testing::Test {
 protected:
  // The bind has to succeed before the lists are built, since they belong to the bound model. A
  // fatal failure in SetUp keeps GoogleTest from running the test body on an unbound table.
  void SetUp() override {
    testing::LoadDefaultEnglish();
    ResetRegistry();
    ASSERT_TRUE(BindModelEntry({"5DM", "5DM", ""}));
    TheDriverTable().BuildLists(0);
  }

  // at() throws on a bad index instead of reading past the list. The reference points into the
  // global list, so it should not be kept across another BuildLists.
  static const ActuatorEntry& Entry(int index) { return TheActuatorList().at(index); }
};

// Which ids treat FFFF as a rejected reading differs even between neighbours: injection 4 returns
// 0 and shows dashes, while advance ignition 4 shows 6553.5. Dashes do not always mean failure,
// though: a throttle status with none of its three state bits shows them too and still returns 1.
// Of those bits the lowest wins, so 03 is closed, 06 is open and 04 is between.
TEST_F(FiveDmTest, NamedIdsDecodeTheirAnswers) {
  // Temperatures subtract 40, so 5A is 90 and shows 50. Voltages of the position sensors are
  // counts * 5000 / 1024, so 200 hex is 512 counts and 2500 mV. Injection times count in steps of
  // 0.005 ms, so 500 gives 2.50. The last column is the diagram value: a temperature is scaled by
  // 4/3 and cut towards zero, which turns 50 into 66 and -40 into -53.
  const RowCase cases[] = {
      {"rpm", 1, 0x30, {0x0B, 0xB8}, 1, "3000", "", 3000, 1, 3000, 60},
      {"rpm FFFF shows 0", 1, 0x30, {0xFF, 0xFF}, 1, "0", "", 65535, 1, 0, 0},
      {"air temperature 1", 3, 0x31, {0x00, 0x5A}, 1, "50", "°C", 90, 0, kAny, 66},
      // The marker is FFFF: 00 FF is a reading.
      {"air temperature 00FF", 3, 0x31, {0x00, 0xFF}, 1, "215", "°C", 255, 0, kAny, 286},
      {"air temperature rejected", 3, 0x31, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"air temperature 2", 4, 0x32, {0x00, 0x28}, 1, "0", "°C", 40, 0, kAny, 0},
      {"engine temperature 1", 5, 0x33, {0x00, 0x64}, 1, "60", "°C", 100, 0, kAny, 80},
      {"engine temperature 2 -40", 6, 0x34, {0x00, 0x00}, 1, "-40", "°C", 0, 0, kAny, -53},
      {"engine temperature 2 rejected", 6, 0x34, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"TGPS A 2500 mV", 8, 0x36, {0x02, 0x00}, 1, "2500", "mV", 512, 0, kAny, 100},
      {"TGPS A rejected", 8, 0x36, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"TGPS B full range", 9, 0x37, {0x04, 0x00}, 1, "5000", "mV", 1024, 0, kAny, 200},
      {"TGPS C", 10, 0x38, {0x00, 0x00}, 1, "0", "mV", 0, 0, kAny, 0},
      // The diagram puts 0..5000 mV on 0..200 to the nearest step. 64 counts are 312.5 mV: the
      // half goes to the even 312, at 12.48 in the diagram.
      {"TGPS D half to even down", 11, 0x39, {0x00, 0x40}, 1, "312", "mV", 64, 0, kAny, 12},
      {"throttle 1CF1 5 mV", 14, 0x3C, {0x00, 0x01}, 1, "5", "mV", 1, 0, kAny, 0},
      // 192 counts are 937.5 mV: the half goes to the even 938, at 37.52 in the diagram.
      {"throttle 1CF2 half to even up", 15, 0x3D, {0x00, 0xC0}, 1, "938", "mV", 192, 0, kAny, 38},
      {"throttle 2CF1", 16, 0x3E, {0x00, 0xEB}, 1, "1147", "mV", 235, 0, kAny, 46},
      {"throttle 2CF2 no marker", 17, 0x3F, {0xFF, 0xFF}, 1, "319995", "mV", 65535, 0, kAny, 12800},
      {"handlebar", 13, 0x3B, {0x01, 0xF4}, 1, "50.0", "%", 500, 1, 500, 100},
      {"handlebar has no marker", 13, 0x3B, {0xFF, 0xFF}, 1, "6553.5", "%", 65535, 1, 65535, 13107},
      {"advance corr. 1", 18, 0x40, {0x00, 0x7B}, 1, "12.3", "", 123, 0, kAny, 24},
      {"advance corr. 4 rejected", 21, 0x43, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"air pressure R", 22, 0x44, {0x03, 0xF2}, 1, "1010", "mbar", 1010, 0, kAny, 183},
      {"air pressure R rejected", 22, 0x44, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"air pressure F signed", 23, 0x45, {0xFF, 0x9C}, 1, "-100", "mbar", -100, 0, kAny, -18},
      {"advance ignition", 28, 0x4A, {0x01, 0x2C}, 1, "30.0", "°", 300, 0, kAny, 60},
      {"advance ignition 1", 29, 0x4B, {0x00, 0x64}, 1, "10.0", "°", 100, 0, kAny, 20},
      {"advance ignition 4", 32, 0x4E, {0xFF, 0xFF}, 1, "6553.5", "°", 65535, 0, kAny, 13107},
      {"injection 1", 33, 0x4F, {0x01, 0xF4}, 1, "2.50", "ms", 500},
      {"injection 3 has no marker", 35, 0x51, {0xFF, 0xFE}, 1, "327.67", "ms", 65534},
      {"injection 4 rejected", 36, 0x52, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"idle speed calc. 1", 37, 0x53, {0x04, 0xB0}, 1, "1200", "", 1200},
      {"idle speed calc. 2 rejected", 38, 0x54, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"voltage 1", 39, 0x55, {0x8C}, 1, "14.0", "V", 140},
      {"voltage 2", 40, 0x56, {0x7B}, 1, "12.3", "V", 123},
      {"lambda mV 1", 41, 0x57, {0x01, 0xC2}, 1, "450", "mV", 450},
      {"lambda mV 2 rejected", 42, 0x58, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"lambda integrator 1 has no marker", 45, 0x5B, {0xFF, 0xFF}, 1, "6553.5", "%", 65535},
      {"lambda integrator 2", 46, 0x5C, {0x03, 0xE8}, 1, "100.0", "%", 1000},
      {"lambda integrator 2 rejected", 46, 0x5C, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"air pressure C1", 64, 0x6E, {0x03, 0xE8}, 1, "1000", "mbar", 1000},
      {"air pressure C2 has no marker", 65, 0x6F, {0xFF, 0xFF}, 1, "65535", "mbar", 65535},
      {"limp home TPS 1", 69, 0x73, {0x00, 0xEB}, 1, "1147", "mV", 235},
      {"limp home TPS 2", 70, 0x74, {0x00, 0x40}, 1, "312", "mV", 64},
      {"speed", 75, 0x79, {0x00, 0x2A}, 1, "42", "", 42},
      {"status engine", 80, 0x7E, {0x05}, 1, "00000101", "", 5},
      {"throttle closed wins", 82, 0x80, {0x03}, 1, "Throttle closed", "", 3},
      {"throttle open", 82, 0x80, {0x06}, 1, "Throttle open", "", 6},
      {"throttle between", 82, 0x80, {0x04}, 1, "Throttle between", "", 4},
      {"throttle without a state bit", 82, 0x80, {0x00}, 1, "----", "", 0},
      {"throttle with other bits only", 82, 0x80, {0xF8}, 1, "----", "", 0xF8},
      {"status gear", 83, 0x81, {0x01}, 1, "1", "", 1},
      {"gear", 84, 0x82, {0x00, 0x05}, 1, "5", "", 5},
      {"status fan", 85, 0x83, {0x81}, 1, "10000001", "", 0x81},
      {"side stand", 88, 0x86, {0x01}, 1, "1", "", 1},
      {"kill switch", 90, 0x88, {0x00}, 1, "0", "", 0},
      {"clutch", 91, 0x89, {0x02}, 1, "2", "", 2},
      {"status temperature", 94, 0x8C, {0x12}, 1, "00010010", "", 0x12},
  };
  for (const RowCase& c : cases) testing::CheckRow(c, kAddressed);
}

// The widths tell apart: 81 is 129 as u8; 81 02 is 33026 as u16 and -32510 as s16.
TEST_F(FiveDmTest, UnnamedIdsShowTheRawValue) {
  // The signed rows follow from 8102 hex: 33026 - 65536 = -32510. Id 7 is the exception in this
  // table, with a unit and a bar; when it is rejected, the bar value has to stay untouched. As
  // with the named ids, FFFF is a reading for some (12, 44) and a rejection for others (43, 54,
  // 60).
  const RowCase cases[] = {
      {"id 7", 7, 0x35, {0x01, 0x2C}, 1, "300", "°", 300, 1, 300},
      {"id 7 rejected keeps the bar", 7, 0x35, {0xFF, 0xFF}, 0, "----", "", 65535, 1, kUntouched},
      {"u16", 12, 0x3A, {0xFF, 0xFF}, 1, "65535", "", 65535},
      {"s16", 24, 0x46, {0x81, 0x02}, 1, "-32510", "", -32510},
      {"s16", 26, 0x48, {0x00, 0x07}, 1, "7", "", 7},
      {"u16", 27, 0x49, {0x81, 0x02}, 1, "33026", "", 33026},
      {"u16 rejected", 43, 0x59, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"u16", 44, 0x5A, {0xFF, 0xFF}, 1, "65535", "", 65535},
      {"u8", 47, 0x5D, {0x81}, 1, "129", "", 129},
      {"u16", 49, 0x5F, {0x81, 0x02}, 1, "33026", "", 33026},
      {"id 50", 50, 0x60, {0x00, 0x07}, 1, "7", "", 7},
      {"u8", 52, 0x62, {0x81}, 1, "129", "", 129},
      {"u16 rejected", 54, 0x64, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"u8", 56, 0x66, {0x81}, 1, "129", "", 129},
      {"u16 rejected", 60, 0x6A, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"u16", 63, 0x6D, {0x81, 0x02}, 1, "33026", "", 33026},
      {"u16", 67, 0x71, {0x81, 0x02}, 1, "33026", "", 33026},
      {"u8", 68, 0x72, {0x81}, 1, "129", "", 129},
      {"u16", 72, 0x76, {0x81, 0x02}, 1, "33026", "", 33026},
      {"u8", 74, 0x78, {0x81}, 1, "129", "", 129},
      {"u16", 79, 0x7D, {0x81, 0x02}, 1, "33026", "", 33026},
      {"u8", 81, 0x7F, {0x81}, 1, "129", "", 129},
      {"u8", 87, 0x85, {0x81}, 1, "129", "", 129},
      {"u8", 89, 0x87, {0x81}, 1, "129", "", 129},
      {"u8", 93, 0x8B, {0x81}, 1, "129", "", 129},
      {"u8", 97, 0x8F, {0x81}, 1, "129", "", 129},
  };
  for (const RowCase& c : cases) testing::CheckRow(c, kAddressed);
}

TEST_F(FiveDmTest, Id50ReturnsOneAlsoWithoutAnAnswer) {
  FakeEcuLink link;  // unscripted: times out
  // The record starts with old contents, so the dashes below prove that the failed read replaced
  // the text.
  MeasurementRecord record = testing::StaleRecord(50);
  EXPECT_EQ(TheDriverTable().ReadMeasurement(record), 1);
  EXPECT_EQ(record.valueText, "----");
  EXPECT_EQ(record.raw, -1);
  // The echo 60 and one data byte: the answer arrives, but it is too short to decode, and the
  // result is still 1.
  link.Answer({0x21, 0x60}, {0x60, 0x07});  // one byte short of its u16
  EXPECT_EQ(TheDriverTable().ReadMeasurement(record), 1);
  EXPECT_EQ(record.valueText, "----");
  // Its neighbour fails as every other id does.
  record.id = 49;
  // Id 49 asks for 5F, which has no script here, so this read fails like the first one above but
  // has to return 0.
  EXPECT_EQ(TheDriverTable().ReadMeasurement(record), 0);
}

TEST_F(FiveDmTest, EveryIdAsksLid2EPlusItsId) {
  FakeEcuLink link;
  for (int id = 1; id <= 97; ++id) {
    // Cleared for each id so that the count below proves one request per reading.
    link.ClearExchanges();
    MeasurementRecord record;
    record.id = id;
    // The result is ignored on purpose: nothing is scripted, and only the request that went out
    // matters here.
    TheDriverTable().ReadMeasurement(record);
    // Id 1 does not follow the sum, which would give 2F; it shares 30 with id 2, the filtered
    // engine speed. At the other end, id 97 gives 2E + 61 hex = 8F.
    const uint8_t lid = id == 1 ? 0x30 : static_cast<uint8_t>(0x2E + id);
    const auto exchanges = link.Exchanges();
    ASSERT_EQ(exchanges.size(), 1u) << id;
    EXPECT_EQ(exchanges[0].request, (Bytes{0x21, lid})) << id;
    EXPECT_EQ(exchanges[0].headerMode, kAddressed) << id;
  }
  link.ClearExchanges();
  // The values just outside 1..97 and a negative id must return 0 without sending anything.
  for (int id : {0, 98, -1}) {
    MeasurementRecord record;
    record.id = id;
    EXPECT_EQ(TheDriverTable().ReadMeasurement(record), 0) << id;
  }
  EXPECT_TRUE(link.Exchanges().empty());
}

TEST_F(FiveDmTest, NamesTable) {
  const std::vector<std::string>& names = TheDriverState().names;
  // 97 ids plus an empty name at 0, so that an id indexes the table directly.
  ASSERT_EQ(names.size(), 98u);
  EXPECT_EQ(names[0], "");
  EXPECT_EQ(names[1], "RPM");
  EXPECT_EQ(names[2], "RPM #");
  EXPECT_EQ(names[3], "Air temperature 1");
  EXPECT_EQ(names[6], "Engine temperature 2");
  // Ids without a name are labelled with the hex identifier they ask for: 2E + 7 = 35, and 8F for
  // id 97.
  EXPECT_EQ(names[7], "Unknown 35");
  EXPECT_EQ(names[11], "TGPS position D");
  EXPECT_EQ(names[17], "Throttle 2CF2");
  EXPECT_EQ(names[21], "Advance ignition corr. 4");
  EXPECT_EQ(names[23], "Air pressure F");
  EXPECT_EQ(names[28], "Advance ignition");
  EXPECT_EQ(names[36], "Injection period 4");
  EXPECT_EQ(names[65], "Air pressure C2");
  EXPECT_EQ(names[70], "Limp home TPS 2");
  EXPECT_EQ(names[82], "Throttle");
  EXPECT_EQ(names[97], "Unknown 8F");
  // Catches a gap in the table that the samples above would miss.
  for (size_t id = 1; id < names.size(); ++id) EXPECT_FALSE(names[id].empty()) << id;
}

TEST_F(FiveDmTest, FilteredEngineSpeedIsItsOwn) {
  FakeEcuLink link;
  // One scripted answer serves all three reads, so the engine speed stays constant while the shown
  // value climbs towards it.
  link.Answer({0x21, 0x30}, {0x30, 0x0B, 0xB8});  // 3000 three times
  for (const char* shown : {"2100", "2750", "2900"}) {
    // A new record for each read: the smoothing has to remember earlier values outside the record.
    // Its raw value stays the unfiltered 3000, and only text and bar follow the filter.
    MeasurementRecord record = testing::StaleRecord(2);
    ASSERT_EQ(TheDriverTable().ReadMeasurement(record), 1);
    EXPECT_EQ(record.valueText, shown);
    EXPECT_EQ(record.raw, 3000);
    EXPECT_EQ(std::to_string(record.barValue), shown);
  }
}

TEST_F(FiveDmTest, SlotsOfAModelWithoutStatusOrCoTrim) {
  const DriverTable& table = TheDriverTable();
  // These slots stay empty for this model, so callers have to test them before calling.
  EXPECT_FALSE(table.ReadStatus);
  EXPECT_FALSE(table.CoTrimControl);
  EXPECT_FALSE(table.ReadEngineTemp);
  EXPECT_FALSE(table.ReadCoTrim);
  // Needed here because the list contains two entries of the polled kind 5.
  ASSERT_TRUE(table.CheckTestResult);
  ASSERT_TRUE(table.StopTest);
  EXPECT_EQ(table.StopTest(), 1);
}

// An answer to 21 B0 of `size` data bytes. Every field has a neighbour that a wrong boundary
// would take in.
Bytes IdentificationAnswer(size_t size) {
  // The filler is a visible X, so a field read one byte too far shows up in the text at once.
  Bytes answer(size, 'X');
  auto put = [&](size_t first, const std::string& text) {
    // Texts are cut at the end of the answer, which is how a shorter size also shortens the last
    // field.
    for (size_t i = 0; i < text.size() && first + i < size; ++i) answer[first + i] = text[i];
  };
  answer[0] = 0xB0;
  put(1, "  ABC123   ");  // 1..11
  put(12, "HW 01");       // 12..22, ends at a zero byte
  // Ends the field early: bytes 18..22 still hold X and must not be shown. The write is not
  // checked, so the size has to be at least 18.
  answer[17] = 0;
  put(24, "SW 5DM.17 ");  // 24..33
  put(36, "240315");      // 36..41
  // Nine characters reach up to byte 61, so the field is complete from 62 bytes on.
  put(53, "001234567");   // 53..61
  return answer;
}

TEST_F(FiveDmTest, IdentificationWith61BytesShowsTheFields) {
  RecordingShell shell;
  FakeEcuLink link;
  link.Answer({0x21, 0xB0}, IdentificationAnswer(61));
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
  ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
  EXPECT_EQ(shell.EcuInfoTexts()[0], "IAW 5DM \nABC123\nHW 01\nSW 5DM.17\n240315\n00123456\n");
  EXPECT_EQ(shell.GoOnlineCalls(), 1);
  EXPECT_TRUE(shell.Disconnects().empty());
  EXPECT_EQ(link.Requests(), (std::vector<Bytes>{{0x21, 0xB0}}));
}

TEST_F(FiveDmTest, IdentificationWith62BytesReadsTheLastFieldWhole) {
  RecordingShell shell;
  FakeEcuLink link;
  link.Answer({0x21, 0xB0}, IdentificationAnswer(70));
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
  ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
  EXPECT_EQ(shell.EcuInfoTexts()[0], "IAW 5DM \nABC123\nHW 01\nSW 5DM.17\n240315\n001234567\n");
}

TEST_F(FiveDmTest, AShortOrFailedIdentificationStillGoesOnline) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    RecordingShell shell;
    FakeEcuLink link;
    if (attempt == 0) {
      link.Answer({0x21, 0xB0}, IdentificationAnswer(60));
    } else {
      link.Fail({0x21, 0xB0}, ResultNegativeResponse);
    }
    EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
    EXPECT_EQ(shell.EcuInfoTexts(), std::vector<std::string>{"IAW 5DM \n"});
    EXPECT_EQ(shell.GoOnlineCalls(), 1);
    EXPECT_TRUE(shell.Disconnects().empty());
  }
}

TEST_F(FiveDmTest, IdentificationWithoutALinkDisconnects) {
  RecordingShell shell;
  ResetLink();
  TheLink().SetLinkState(-1);
  std::thread linkEnds([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    TheLink().SetLinkState(0);
  });
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 0);
  linkEnds.join();
  ASSERT_EQ(shell.Disconnects().size(), 1u);
  EXPECT_FALSE(shell.Disconnects()[0].waitForLink);
  EXPECT_TRUE(shell.EcuInfoTexts().empty());
  EXPECT_EQ(shell.GoOnlineCalls(), 0);
}

TEST_F(FiveDmTest, ActuatorList) {
  struct Expected {
    const char* name;
    int kind;
  };
  // The order is fixed: other tests address entries by position, with the output tests at 0..7,
  // self-learning at 8 and 9 and the reset at 10.
  const Expected expected[] = {
      {"Fuelpump", 3},
      {"Ignition L 1", 3},
      {"Ignition L 2", 3},
      {"Ignition R 1", 3},
      {"Ignition R 2", 3},
      {"Injection L", 3},
      {"Injection R", 3},
      {"Rev counter", 3},
      {"Handle self-learning", 5},
      {"Throttle self-learning", 5},
      {"Reset autolearning parameters", 4},
  };
  const ActuatorList& list = TheActuatorList();
  // The loop runs over the list but also indexes the expected array, so the sizes have to match
  // first.
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, expected[i].name) << i;
    EXPECT_EQ(list[i].kind, expected[i].kind) << i;
    EXPECT_EQ(list[i].engineOff, 1) << i;
    EXPECT_EQ(list[i].index, static_cast<int>(i));
  }
}

TEST_F(FiveDmTest, OutputTestsReturnTheCountOrZero) {
  // Pairs of list position and output number. The second ignition output of a side is the first
  // plus 20 hex: 02 and 22 on the left, 03 and 23 on the right.
  const std::pair<int, uint8_t> tests[] = {{0, 0x05}, {1, 0x02}, {2, 0x22}, {3, 0x03},
                                           {4, 0x23}, {5, 0x08}, {6, 0x09}, {7, 0x06}};
  for (const auto& [index, lid] : tests) {
    SCOPED_TRACE(index);
    FakeEcuLink link;
    // Switching on is answered with two bytes, so the procedure returns 2; switching off is
    // refused.
    link.Answer({0x30, lid, 0x07}, {lid, 0x07});
    link.Fail({0x30, lid, 0x00}, ResultNegativeResponse);
    ActuatorTask task;
    EXPECT_EQ(Entry(index).procedure(1, task), 2);
    EXPECT_EQ(Entry(index).procedure(0, task), 0);  // a failure is 0, not its code
    const auto exchanges = link.Exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].request, (Bytes{0x30, lid, 0x07}));
    EXPECT_EQ(exchanges[1].request, (Bytes{0x30, lid, 0x00}));
    EXPECT_EQ(exchanges[0].headerMode, kAddressed);
  }
}

TEST_F(FiveDmTest, AdaptationResetWantsTwoBytes) {
  // The bare echo 7E is an answer, but not of the wanted length, so it has to be reported as an
  // error. The procedure returns 0 both times and the message carries the outcome.
  for (const auto& [answer, message] :
       {std::pair<Bytes, const char*>{{0x7E, 0x04}, "Reset autolearning parameters: Ok"},
        std::pair<Bytes, const char*>{{0x7E}, "Reset autolearning parameters: Error"}}) {
    FakeEcuLink link;
    link.Answer({0x30, 0x7E, 0x04}, answer);
    ActuatorTask task;
    EXPECT_EQ(Entry(10).procedure(1, task), 0);
    EXPECT_EQ(task.message, message);
  }
}

TEST_F(FiveDmTest, SelfLearningPollsUntilTheEcuAnswers) {
  FakeEcuLink link;
  // Accepting the start is what lets the procedure store 22 as the parameter and 20 as the retry
  // counter; the result requests then ask for that same 22.
  link.Answer({0x31, 0x22}, {0x22});
  link.Fail({0x33, 0x22}, ResultNegativeResponse);  // refused three times, then done
  link.Fail({0x33, 0x22}, ResultNegativeResponse);
  link.Fail({0x33, 0x22}, ResultTimeout);
  link.Answer({0x33, 0x22}, {0x22, 0x00});
  ActuatorTask task;
  EXPECT_EQ(Entry(8).procedure(1, task), 0);
  EXPECT_EQ(task.message, "Handle self-learning: ");
  EXPECT_EQ(task.parameter, 0x22);
  EXPECT_EQ(task.retryCounter, 20);

  const DriverTable& table = TheDriverTable();
  // A result of 0 tells the caller to poll again. A refusal and a timeout count the same, and each
  // adds its Error to the message instead of replacing it.
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(table.CheckTestResult(task), 0) << poll;
  EXPECT_EQ(task.message, "Handle self-learning: ErrorErrorError");
  EXPECT_EQ(table.CheckTestResult(task), 1);
  EXPECT_EQ(task.message, "Handle self-learning: ErrorErrorErrorOk");
  const auto exchanges = link.Exchanges();
  // One start request and four polls, the last of which brought the result.
  ASSERT_EQ(exchanges.size(), 5u);
  EXPECT_EQ(exchanges[0].request, (Bytes{0x31, 0x22}));
  for (const auto& exchange : exchanges) EXPECT_EQ(exchange.headerMode, kAddressed);
  for (size_t i = 1; i < exchanges.size(); ++i) {
    EXPECT_EQ(exchanges[i].request, (Bytes{0x33, 0x22}));
  }
}

TEST_F(FiveDmTest, ARefusedStartLeavesTheTaskAsItWas) {
  FakeEcuLink link;
  link.Fail({0x31, 0x23}, ResultNegativeResponse);
  // Recognisable old values: the message has to be replaced, while parameter and retry counter
  // must survive a start that was refused.
  ActuatorTask task{"old", 7, 3};
  // A refused start returns 0 just like an accepted one, so the return value does not tell the
  // caller whether the routine is running.
  EXPECT_EQ(Entry(9).procedure(1, task), 0);
  EXPECT_EQ(task.message, "Throttle self-learning: ");
  EXPECT_EQ(task.parameter, 7);
  EXPECT_EQ(task.retryCounter, 3);
  // The start is the only request; the procedure itself does not ask for a result.
  EXPECT_EQ(link.Requests(), (std::vector<Bytes>{{0x31, 0x23}}));
}

}  // namespace
}  // namespace korvex
