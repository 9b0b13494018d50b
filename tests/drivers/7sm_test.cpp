// 7SM: where its catalogue differs from the 5DM's, ids 98 to 114, the longer identification and
// its own actuator entries with the stored-data download.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "base/paths.h"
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
using testing::RecordingShell;
using testing::RowCase;
namespace fs = std::filesystem;

// The measurement rows here must go out with this header mode. A row that asks for another one
// fails in CheckRow even when its value decodes correctly.
constexpr int kAddressed = 2;

// Works on the program's global registry instead of a driver object of its own. SetUp binds the
// model, and the tests then read the driver table, the actuator list and the names through the
// global accessors.
class SevenSmTest : public ::testing::Test {
 protected:
  // The order matters: the registry is emptied before the bind, and BuildLists is reached through
  // the table that the bind has put in place. A failed bind is fatal in SetUp, so the lists are
  // not built and googletest skips the test body.
  void SetUp() override {
    testing::LoadDefaultEnglish();
    ResetRegistry();
    ASSERT_TRUE(BindModelEntry({"7SM", "7SM", ""}));
    TheDriverTable().BuildLists(0);
  }

  // The index is the position in the list that the ActuatorList test pins, counted from 0: 9 is
  // "Throttle self-learning" and 21 "Track counter reset". Inserting an entry shifts the indexes
  // used throughout these tests.
  static const ActuatorEntry& Entry(int index) { return TheActuatorList().at(index); }

  // For entries that report through the task's message. The procedure has to return 0 whether the
  // message ends in Ok or Error, so the outcome can be told from the text alone. A fresh task per
  // call keeps an earlier message out of the result.
  static std::string RunTask(int index) {
    ActuatorTask task;
    EXPECT_EQ(Entry(index).procedure(1, task), 0);
    return task.message;
  }
};

TEST_F(SevenSmTest, RowsTakenOverFromThe5dm) {
  // Two-byte values come high byte first. The mV rows fit raw * 5000 / 1024, rounded: 512 gives
  // 2500, 1 gives 4.88 and so "5", 235 gives 1147. The temperature is raw - 40, so 255 reads 215.
  // 0xFF9C is signed and reads -100, while 0x8102 on id 53 is unsigned and reads 33026. Rows that
  // stop after the raw value expect the graph position to stay at the stale kUntouched.
  const RowCase cases[] = {
      {"TGPS A", 8, 0x36, {0x02, 0x00}, 1, "2500", "mV", 512, 0, kAny, 100},
      {"throttle 1CF1", 14, 0x3C, {0x00, 0x01}, 1, "5", "mV", 1, 0, kAny, 0},
      {"air temperature 1", 3, 0x31, {0x00, 0xFF}, 1, "215", "°C", 255, 0, kAny, 286},
      {"air pressure F", 23, 0x45, {0xFF, 0x9C}, 1, "-100", "mbar", -100, 0, kAny, -18},
      {"u16 of the 5DM", 53, 0x63, {0x81, 0x02}, 1, "33026", "", 33026},
      {"limp home TPS 1", 69, 0x73, {0x00, 0xEB}, 1, "1147", "mV", 235},
      {"status temperature", 94, 0x8C, {0x12}, 1, "00010010", "", 0x12},
  };
  for (const RowCase& c : cases) testing::CheckRow(c, kAddressed);
}

TEST_F(SevenSmTest, ReplacementRows) {
  // Injection times are raw / 200 ms: 500 reads 2.50. Id 67 is raw / 40000: 30000 reads 0.750, and
  // 0xFFFF is an ordinary 1.638 there, whereas id 68 rejects 0xFFFF with result 0 and "----" but
  // still stores 65535 as raw. The u8 rows given two bytes, such as {0x81, 0x02}, must read 129,
  // so the second byte is ignored.
  const RowCase cases[] = {
      {"injection 1 with a diagram", 33, 0x4F, {0x01, 0xF4}, 1, "2.50", "ms", 500, 0, kAny, 100},
      // 65535 / 200 in single precision is 327.674988...
      {"injection 4 without a marker",
       36,
       0x52,
       {0xFF, 0xFF},
       1,
       "327.67",
       "ms",
       65535,
       0,
       kAny,
       13107},
      {"id 49 is u8", 49, 0x5F, {0x81, 0x02}, 1, "129", "", 129},
      {"id 50 is u8", 50, 0x60, {0x07}, 1, "7", "", 7},
      {"id 51 is u8", 51, 0x61, {0x81}, 1, "129", "", 129},
      {"id 55 in per cent", 55, 0x65, {0x2D}, 1, "4.5", "%", 45},
      {"id 66 is u8", 66, 0x70, {0x81, 0x02}, 1, "129", "", 129},
      {"id 67 over 40000", 67, 0x71, {0x75, 0x30}, 1, "0.750", "", 30000},
      {"id 67 without a marker", 67, 0x71, {0xFF, 0xFF}, 1, "1.638", "", 65535},
      {"id 68 is u16", 68, 0x72, {0x01, 0x02}, 1, "258", "", 258},
      {"id 68 rejected", 68, 0x72, {0xFF, 0xFF}, 0, "----", "", 65535},
      {"throttle as bits", 82, 0x80, {0x03}, 1, "00000011", "", 3},
      {"throttle as bits without a state", 82, 0x80, {0x00}, 1, "00000000", "", 0},
  };
  // CheckRow sets up a link of its own per row, so no scripted answer or recorded request carries
  // over from one row to the next.
  for (const RowCase& c : cases) testing::CheckRow(c, kAddressed);
}

TEST_F(SevenSmTest, Ids98To114) {
  // Final gear is raw / 10000: 0x6400 is 25600 and reads 2.560. The track rows show kilometres
  // rounded to one decimal but keep whole kilometres in raw, so 123456 m gives "123.5" and 123,
  // and 500 m gives "0.5" and 0. Text rows leave raw at -1 and turn Latin-1 0xE9 into the UTF-8
  // pair C3 A9; that literal is split because the hex escape would otherwise swallow the B. An
  // answer shorter than its type yields result 0 and "----".
  const RowCase cases[] = {
      {"98", 98, 0x90, {0x81}, 1, "129", "", 129},
      {"99 as bits", 99, 0x91, {0x05}, 1, "00000101", "", 5},
      {"100", 100, 0x92, {0xFF}, 1, "255", "", 255},
      {"traction control +", 101, 0x93, {0x03}, 1, "3", "", 3},
      {"traction control -", 102, 0x94, {0x00}, 1, "0", "", 0},
      {"front wheel speed", 103, 0x95, {0xFF, 0xFF}, 1, "65535", "", 65535},
      {"quick shifter", 104, 0x96, {0x01}, 1, "1", "", 1},
      {"rear wheel circumference", 105, 0x97, {0x07, 0xC1}, 1, "1985", "mm", 1985},
      {"final gear ratio", 106, 0x98, {0x64, 0x00}, 1, "2.560", "", 25600},
      {"HW version", 107, 0x9A, {0x31, 0x2E, 0x30}, 1, "1.0", "", -1},
      {"HW version Latin-1",
       107,
       0x9A,
       {0x41, 0xE9, 0x42},
       1,
       "A\xC3\xA9"
       "B",
       "",
       -1},
      {"108", 108, 0x9B, {0x81}, 1, "129", "", 129},
      {"110", 110, 0x9D, {0x01}, 1, "1", "", 1},
      {"111 is u16", 111, 0x9E, {0x81, 0x02}, 1, "33026", "", 33026},
      // Least significant byte first: 123 456 m.
      {"track total", 112, 0x9F, {0x40, 0xE2, 0x01, 0x00}, 1, "123.5", "km", 123},
      {"track total below a km", 112, 0x9F, {0xF4, 0x01, 0x00, 0x00}, 1, "0.5", "km", 0},
      // Bit 31 set is a distance like any other.
      {"track partial, bit 31", 113, 0xA0, {0x00, 0x00, 0x00, 0x80}, 1, "2147483.6", "km", 2147483},
      {"track partial, all bits",
       113,
       0xA0,
       {0xFF, 0xFF, 0xFF, 0xFF},
       1,
       "4294967.3",
       "km",
       4294967},
      {"track counter resets", 114, 0xA1, {0x04}, 1, "4", "", 4},
      {"u32 with three bytes", 112, 0x9F, {0x40, 0xE2, 0x01}, 0, "----", "", -1},
      {"characters with two bytes", 107, 0x9A, {0x31, 0x2E}, 0, "----", "", -1},
  };
  for (const RowCase& c : cases) testing::CheckRow(c, kAddressed);
}

// Nothing is scripted, so these reads time out; only the request that went out counts. This also
// covers id 109, which has no row in the decoding tests.
TEST_F(SevenSmTest, TheIdsOfTheLidsAfter98SkipLid99) {
  FakeEcuLink link;
  for (int id = 1; id <= 114; ++id) {
    // One link serves the whole loop, so the record of requests is emptied first; otherwise
    // exchanges[0] would still be the request of id 1.
    link.ClearExchanges();
    MeasurementRecord record;
    record.id = id;
    TheDriverTable().ReadMeasurement(record);
    // Ids up to 106 sit at 0x2E + id, later ones one higher: 106 gives 0x98 and 107 gives 0x9A,
    // which leaves 0x99 out. Id 1 is an exception, since the sum would be 0x2F; it shares 0x30
    // with id 2.
    const uint8_t lid = id == 1 ? 0x30 : static_cast<uint8_t>(id <= 106 ? 0x2E + id : 0x2F + id);
    const auto exchanges = link.Exchanges();
    ASSERT_EQ(exchanges.size(), 1u) << id;
    EXPECT_EQ(exchanges[0].request, (Bytes{0x21, lid})) << id;
    EXPECT_EQ(exchanges[0].headerMode, kAddressed) << id;
    EXPECT_NE(lid, 0x99);
  }
  // The first id past the catalogue must be turned down before anything reaches the link: result 0
  // and no request.
  MeasurementRecord beyond;
  beyond.id = 115;
  link.ClearExchanges();
  EXPECT_EQ(TheDriverTable().ReadMeasurement(beyond), 0);
  EXPECT_TRUE(link.Exchanges().empty());
}

// The result of this id does not tell whether a value arrived; the text does. The stale record
// starts with "old", so finding "----" proves that the driver wrote the field after the timeout.
TEST_F(SevenSmTest, Id50ReturnsOneAlsoWithoutAnAnswer) {
  FakeEcuLink link;
  MeasurementRecord record = testing::StaleRecord(50);
  EXPECT_EQ(TheDriverTable().ReadMeasurement(record), 1);
  EXPECT_EQ(record.valueText, "----");
}

TEST_F(SevenSmTest, NamesTable) {
  // The vector is indexed by id, so 114 ids need 115 slots. Slot 0 belongs to no id, which is why
  // the loop at the end starts at 1. The size check is fatal because the lines after it index the
  // vector directly.
  const std::vector<std::string>& names = TheDriverState().names;
  ASSERT_EQ(names.size(), 115u);
  EXPECT_EQ(names[8], "TGPS position A");
  EXPECT_EQ(names[36], "Injection period 4");
  EXPECT_EQ(names[49], "Unknown 5F");
  EXPECT_EQ(names[67], "Unknown 71");
  EXPECT_EQ(names[82], "Throttle");
  EXPECT_EQ(names[98], "Unknown 90");
  EXPECT_EQ(names[101], "Tractioncontrol +");
  EXPECT_EQ(names[105], "Rear wheel circumference");
  EXPECT_EQ(names[106], "Final gear ratio");
  EXPECT_EQ(names[107], "HW Version");
  EXPECT_EQ(names[108], "Unknown 9B");
  EXPECT_EQ(names[112], "Track equiv. total");
  EXPECT_EQ(names[113], "Track equiv. partitial");
  EXPECT_EQ(names[114], "Track counter km reset");
  for (size_t id = 1; id < names.size(); ++id) EXPECT_FALSE(names[id].empty()) << id;
}

// Builds the answer as the bytes after the service id, beginning with the echoed 0xB0. The filler
// 'X' makes the field borders visible: "IAW7SM" in the eleven bytes 1 to 11 must come out as
// "IAW7SMXXXXX". The size must be at least 1, because the echo is written without a check.
Bytes IdentificationAnswer(size_t size) {
  Bytes answer(size, 'X');
  // Text that would run past the requested size is cut, so one set of fields serves the short
  // answers too. With 67 bytes the last field keeps 62 to 66, "V2.1.".
  auto put = [&](size_t first, const std::string& text) {
    for (size_t i = 0; i < text.size() && first + i < size; ++i) answer[first + i] = text[i];
  };
  answer[0] = 0xB0;
  put(1, "IAW7SM");      // 1..11
  put(12, "HW 7SM.01");  // 12..22
  put(24, "SW 7SM.17");  // 24..33
  put(36, "      ");     // 36..41: blanks only, no line
  put(53, "001234567");  // 53..61
  put(62, "V2.1.0");     // 62..67
  return answer;
}

TEST_F(SevenSmTest, IdentificationWith67BytesShowsSixFields) {
  {
    // The separate scopes give each answer length its own shell and link, so the recorded texts
    // and the single GoOnline call belong to one identification.
    RecordingShell shell;
    FakeEcuLink link;
    // The shortest answer whose fields are shown. Its last field lacks byte 67, and the text must
    // end there without picking up whatever the link buffer holds behind the answer.
    link.Answer({0x21, 0xB0}, IdentificationAnswer(67));  // bytes 0 to 66
    EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
    EXPECT_EQ(shell.EcuInfoTexts(),
              std::vector<std::string>{
                  "IAW 7SM \nIAW7SMXXXXX\nHW 7SM.01XX\nSW 7SM.17X\n001234567\nV2.1."});
    EXPECT_EQ(shell.GoOnlineCalls(), 1);
    ASSERT_EQ(link.Exchanges().size(), 1u);
    EXPECT_EQ(link.Exchanges()[0].request, (Bytes{0x21, 0xB0}));
  }
  {
    RecordingShell shell;
    FakeEcuLink link;
    // With room to spare the last field is complete and ends at byte 67; the filler in bytes 68 to
    // 79 must not appear.
    link.Answer({0x21, 0xB0}, IdentificationAnswer(80));
    EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
    EXPECT_EQ(shell.EcuInfoTexts(),
              std::vector<std::string>{
                  "IAW 7SM \nIAW7SMXXXXX\nHW 7SM.01XX\nSW 7SM.17X\n001234567\nV2.1.0"});
  }
}

// One byte below the limit the fields are dropped altogether, although most of them would have
// fitted. The identification still counts as a success: one GoOnline call and no disconnect.
TEST_F(SevenSmTest, IdentificationWith66BytesGoesOnlineWithTheNameOnly) {
  RecordingShell shell;
  FakeEcuLink link;
  link.Answer({0x21, 0xB0}, IdentificationAnswer(66));
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
  EXPECT_EQ(shell.EcuInfoTexts(), std::vector<std::string>{"IAW 7SM \n"});
  EXPECT_EQ(shell.GoOnlineCalls(), 1);
  EXPECT_TRUE(shell.Disconnects().empty());
}

TEST_F(SevenSmTest, ActuatorList) {
  struct Expected {
    const char* name;
    int kind;
  };
  // The order is part of the contract, because the tests below address entries by position.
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
      {"Stored data download", 4},
      {"Clear stored data", 4},
      {"Exhaust valve adjust", 0},
      {"Exhaust valve self-learning", 4},
      {"APRC without ABS on", 1},
      {"APRC with ABS on", 1},
      {"APRC off", 1},
      {"QuickShift on", 1},
      {"QuickShift off", 1},
      {"Variable intake test", 0},
      {"Track counter reset", 4},
  };
  const ActuatorList& list = TheActuatorList();
  // Fatal, since the loop runs over the list's size and would read past the expected table if the
  // list were longer.
  ASSERT_EQ(list.size(), std::size(expected));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, expected[i].name) << i;
    EXPECT_EQ(list[i].kind, expected[i].kind) << i;
    EXPECT_EQ(list[i].engineOff, 1) << i;
  }
}

TEST_F(SevenSmTest, SelfLearningAsThe5dm) {
  FakeEcuLink link;
  link.Answer({0x31, 0x23}, {0x23});
  // Both replies belong to the same request and are served in the order they were queued: the
  // first poll is refused, the second gets two bytes.
  link.Fail({0x33, 0x23}, ResultNegativeResponse);
  link.Answer({0x33, 0x23}, {0x23, 0x00});
  // One task passes through the start and both polls. The start leaves the routine number 0x23 and
  // 20 retries in it, and CheckTestResult works from there: 0 after the refusal, 1 after the
  // answer.
  ActuatorTask task;
  EXPECT_EQ(Entry(9).procedure(1, task), 0);
  EXPECT_EQ(task.parameter, 0x23);
  EXPECT_EQ(task.retryCounter, 20);
  EXPECT_EQ(TheDriverTable().CheckTestResult(task), 0);
  EXPECT_EQ(TheDriverTable().CheckTestResult(task), 1);
  EXPECT_EQ(task.message, "Throttle self-learning: ErrorOk");
}

// The switches of the rider aids are done only with exactly one data byte in the answer.
TEST_F(SevenSmTest, AprcAndQuickShiftWantExactlyOneByte) {
  // Pairs of list position and full request. The second request byte is the one the ECU echoes, so
  // request[1] serves as the expected answer below.
  const std::pair<int, Bytes> switches[] = {
      {15, {0x31, 0x28, 0x03, 0xAA, 0xFF, 0xAA}},
      {16, {0x31, 0x28, 0x03, 0xAA, 0xAA, 0xAA}},
      {17, {0x31, 0x28, 0x03, 0xFF, 0xFF, 0xFF}},
      {18, {0x31, 0x29, 0xAA}},
      {19, {0x31, 0x29, 0xFF}},
  };
  for (const auto& [index, request] : switches) {
    SCOPED_TRACE(index);
    FakeEcuLink link;
    // Three replies to one request, used up by the three calls below: the echo alone gives 1, the
    // echo with an extra byte gives 0, and so does a refusal.
    link.Answer(request, {request[1]});
    link.Answer(request, {request[1], 0x00});
    link.Fail(request, ResultNegativeResponse);
    ActuatorTask task;
    EXPECT_EQ(Entry(index).procedure(1, task), 1);
    EXPECT_EQ(Entry(index).procedure(1, task), 0);
    EXPECT_EQ(Entry(index).procedure(1, task), 0);
    const auto exchanges = link.Exchanges();
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_EQ(exchanges[0].request, request);
    EXPECT_EQ(exchanges[0].headerMode, kAddressed);
  }
}

// These entries return 2 when the command is accepted, unlike the switches above with their 1.
TEST_F(SevenSmTest, ExhaustValveAndVariableIntake) {
  FakeEcuLink link;
  link.Answer({0x30, 0x28, 0x07}, {0x28, 0x07});
  link.Fail({0x30, 0x28, 0x07}, ResultNegativeResponse);
  link.Answer({0x30, 0x29, 0x07}, {0x29, 0x07});
  link.Answer({0x30, 0x29, 0x00}, {0x29, 0x00});
  ActuatorTask task;
  EXPECT_EQ(Entry(13).procedure(1, task), 2);
  EXPECT_EQ(Entry(13).procedure(1, task), 0);  // refused: 0, so that the view says Error
  EXPECT_EQ(Entry(20).procedure(1, task), 2);
  // The first argument picks the last request byte: 1 sends 0x07, 0 sends 0x00. The request list
  // below confirms it.
  EXPECT_EQ(Entry(20).procedure(0, task), 2);
  EXPECT_EQ(link.Requests(),
            (std::vector<Bytes>{
                {0x30, 0x28, 0x07}, {0x30, 0x28, 0x07}, {0x30, 0x29, 0x07}, {0x30, 0x29, 0x00}}));
}

TEST_F(SevenSmTest, RoutinesAndClearReportOkOnTheirByteCount) {
  struct Case {
    int index;
    Bytes request;
    Bytes answer;
    const char* message;
  };
  // The number of bytes decides, and it differs per entry: clearing and the counter reset need
  // two, the exhaust valve routine exactly one. A correct echo of the wrong length is therefore an
  // Error.
  const Case cases[] = {
      {12, {0x14, 0xFF, 0x24}, {0xFF, 0x24}, "Clear stored data: Ok"},
      {12, {0x14, 0xFF, 0x24}, {0xFF}, "Clear stored data: Error"},
      {14, {0x31, 0x25}, {0x25}, "Exhaust valve self-learning: Ok"},
      {14, {0x31, 0x25}, {0x25, 0x00}, "Exhaust valve self-learning: Error"},
      {21, {0x31, 0x2E}, {0x2E, 0x05}, "Track counter reset: Ok"},
      {21, {0x31, 0x2E}, {0x2E}, "Track counter reset: Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FakeEcuLink link;
    link.Answer(c.request, c.answer);
    // RunTask also expects return value 0, so the Error rows pass only if the procedure keeps the
    // failure in the message.
    EXPECT_EQ(RunTask(c.index), c.message);
    EXPECT_EQ(link.Requests(), std::vector<Bytes>{c.request});
  }
}

// Sends the download into a temporary folder that belongs to the running test, so that the files
// found there can only come from this test.
class SevenSmStoredDataTest : public SevenSmTest {
 protected:
  // Position of "Stored data download" in the list checked by the ActuatorList test.
  static constexpr int kDownload = 11;

  void SetUp() override {
    // The base must run first, as it binds the driver whose download entry is used.
    SevenSmTest::SetUp();
    folder_ = fs::temp_directory_path() /
              (std::string("korvex_7sm_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was aborted never reached TearDown; files it left would spoil the counts from
    // FilesInFolder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ThePaths().dataFolder = folder_.string() + "/";
    ThePaths().baseName = "korvex";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The bytes of the file an Ok message names; the message carries the name without folder.
  Bytes Downloaded(const std::string& message) {
    // The match holds iterators into the message, so it is usable only while that string lives.
    // Callers pass the temporary from RunTask, which lasts until this call returns.
    std::smatch match;
    // Date and time are matched as digits only, which keeps the test independent of the clock.
    const std::regex ok("Stored data download: Ok\n(korvex_\\d{8}_\\d{6}_7SM_StoredData\\.bin)");
    EXPECT_TRUE(std::regex_match(message, match, ok)) << message;
    // The failure is already recorded at this point. Returning early avoids looking up an empty
    // name, which would give the folder itself.
    if (match.empty()) return {};
    const fs::path file = folder_ / std::string(match[1]);
    EXPECT_TRUE(fs::exists(file)) << file;
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  size_t FilesInFolder() const {
    // The empty braces make a default directory iterator, which is the end marker.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(SevenSmStoredDataTest, BlocksGoIntoTheFileAFailedOneAddsNothing) {
  FakeEcuLink link;
  // The second byte of the start answer is the number of blocks, here 3. They are asked for by
  // number from 1, and the two leading bytes of a block answer, 0x24 and the block number, stay
  // out of the file. Block 2 times out, is not asked again and does not stop block 3.
  link.Answer({0x31, 0x24}, {0x24, 0x03});
  link.Answer({0x33, 0x24, 0x01}, {0x24, 0x01, 0xAA, 0xBB});
  link.Fail({0x33, 0x24, 0x02}, ResultTimeout);
  link.Answer({0x33, 0x24, 0x03}, {0x24, 0x03, 0xCC});
  EXPECT_EQ(Downloaded(RunTask(kDownload)), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(FilesInFolder(), 1u);
  EXPECT_EQ(link.Requests(),
            (std::vector<Bytes>{
                {0x31, 0x24}, {0x33, 0x24, 0x01}, {0x33, 0x24, 0x02}, {0x33, 0x24, 0x03}}));
}

TEST_F(SevenSmStoredDataTest, NoBlocksGiveAnEmptyFile) {
  FakeEcuLink link;
  // A count of 0 is a valid answer: the message is Ok and a file of length 0 exists. The file
  // count tells this apart from a download that wrote nothing.
  link.Answer({0x31, 0x24}, {0x24, 0x00});
  EXPECT_TRUE(Downloaded(RunTask(kDownload)).empty());
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(SevenSmStoredDataTest, AStartWithoutTwoBytesMakesNoFile) {
  FakeEcuLink link;
  // Without the second byte there is no block count, so the download ends before it opens a file
  // or asks for a block.
  link.Answer({0x31, 0x24}, {0x24});
  EXPECT_EQ(RunTask(kDownload), "Stored data download: Error");
  EXPECT_EQ(FilesInFolder(), 0u);
  EXPECT_EQ(link.Requests().size(), 1u);
}

}  // namespace
}  // namespace korvex
