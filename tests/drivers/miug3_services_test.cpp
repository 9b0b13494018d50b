// MIUG3 identification, status text and actuator procedures.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "../base/temp_folder.h"
#include "base/paths.h"
#include "driver_connection.h"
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
namespace fs = std::filesystem;

// Each test starts from a registry holding just the MIUG3 entry, bound here and expanded into the
// driver table. Tests then call the status reader and the actuator procedures directly, while a
// local FakeEcuLink plays the ECU and logs each request.
class Miug3ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadEnglishTexts();
    ResetRegistry();
    ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
    TheDriverTable().BuildLists(0);
  }

  static const ActuatorEntry& Entry(int index) { return TheActuatorList().at(index); }

  // Runs the procedure with first argument 1, expects the return value 0 and hands back the text
  // it left in the task. The output tests can't use this helper: they return the result of their
  // exchange, such as 2.
  static std::string RunTask(int index) {
    ActuatorTask task;
    EXPECT_EQ(Entry(index).procedure(1, task), 0);
    return task.message;
  }
};

// An identification answer of `size` data bytes with recognisable fields.
Bytes IdentificationAnswer(size_t size) {
  // Bytes that belong to no field stay 'X', so a parser that reads past a field shows it. After
  // "HW 01" in 12..16 and the zero at 17, the X's in 18..22 must not reach the text.
  Bytes answer(size, 'X');
  auto put = [&](size_t first, const std::string& text) {
    // Text beyond `size` is cut off, and no terminator is written. A field therefore ends only at
    // its fixed width or at a zero placed by hand.
    for (size_t i = 0; i < text.size() && first + i < size; ++i) answer[first + i] = text[i];
  };
  answer[0] = 0x80;
  put(1, "  ABC123   ");  // 1..11
  put(12, "HW 01");       // 12..22, ends at a zero byte
  answer[17] = 0;
  put(24, "           ");  // 24..34: only blanks, no line
  put(37, "V1.2\xE9 ");    // 37..42, one Latin-1 character
  put(48, "2019-01-01");   // 48..57
  // Bytes 58..61 form the last line, printed in hex as "0A1B.02.03". They are filled only when
  // index 61 exists, so the 61-byte answer is short by exactly the last of them.
  if (size > 61) {
    answer[58] = 0x0A;
    answer[59] = 0x1B;
    answer[60] = 0x02;
    answer[61] = 0x03;
  }
  return answer;
}

TEST_F(Miug3ServicesTest, IdentificationWith62BytesGoesOnline) {
  RecordingShell shell;
  FakeEcuLink link;
  link.Answer({0x1A, 0x80}, IdentificationAnswer(62));
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 1);
  ASSERT_EQ(shell.EcuInfoTexts().size(), 1u);
  // Blanks around "ABC123" are trimmed, the all-blank field 24..34 gives no line at all, and the
  // Latin-1 byte E9 comes out as the UTF-8 pair C3 A9.
  EXPECT_EQ(shell.EcuInfoTexts()[0],
            "IAW MIUG3 \nABC123\nHW 01\nV1.2\xC3\xA9\n2019-01-01\n0A1B.02.03");
  EXPECT_EQ(shell.GoOnlineCalls(), 1);
  EXPECT_TRUE(shell.Disconnects().empty());
  ASSERT_EQ(link.Exchanges().size(), 1u);
  EXPECT_EQ(link.Exchanges()[0].headerMode, -1);
}

// One byte fewer than the answer accepted above: the highest index is 60, so the last field is
// incomplete. Nothing is shown, and the one disconnect is asked to wait for the link.
TEST_F(Miug3ServicesTest, IdentificationWith61BytesDisconnects) {
  RecordingShell shell;
  FakeEcuLink link;
  link.Answer({0x1A, 0x80}, IdentificationAnswer(61));
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 0);
  EXPECT_TRUE(shell.EcuInfoTexts().empty());
  EXPECT_EQ(shell.GoOnlineCalls(), 0);
  ASSERT_EQ(shell.Disconnects().size(), 1u);
  EXPECT_TRUE(shell.Disconnects()[0].waitForLink);
}

// State -1 keeps the identification waiting. After 30 ms the helper thread sets 0, and the
// identification must return 0 and disconnect without waiting for a link that has already ended.
TEST_F(Miug3ServicesTest, IdentificationWaitsForTheLinkAndGivesUpWithoutIt) {
  RecordingShell shell;
  ResetLink();
  TheLink().SetLinkState(-1);
  std::thread linkEnds([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    TheLink().SetLinkState(0);
  });
  EXPECT_EQ(test::IdentifyAsTheFrontEnd(), 0);
  // Joined before the first ASSERT: a fatal failure returns from the test, and destroying a thread
  // that is still joinable would terminate the whole program.
  linkEnds.join();
  ASSERT_EQ(shell.Disconnects().size(), 1u);
  EXPECT_FALSE(shell.Disconnects()[0].waitForLink);
  EXPECT_TRUE(shell.EcuInfoTexts().empty());
}

// Status answer: byte 0 echoes A6, bytes 1..16 as given.
Bytes StatusAnswer(std::initializer_list<std::pair<int, uint8_t>> bytes) {
  // 17 bytes is the shortest answer the status reader accepts, because its last line prints byte
  // 16.
  Bytes answer(17, 0x00);
  answer[0] = 0xA6;
  for (const auto& [index, value] : bytes) answer[index] = value;
  return answer;
}

// The engine counts as on when bit 2 of byte 5 is set: 0C and 04 give on, 08 and FB give off with
// the byte in hex. The mode is bytes 6 and 7, high byte first, so 01 02 reads 258. Byte 11 selects
// the throttle line: 1 closed, 2 open, 4 between, while 3 leaves the line out, as "engine off"
// shows. Bytes 8, 12 and 16 are printed as two hex digits.
TEST_F(Miug3ServicesTest, StatusLines) {
  struct Case {
    const char* name;
    Bytes answer;
    const char* text;
  };
  const Case cases[] = {
      {"engine on",
       StatusAnswer(
           {{5, 0x0C}, {7, 0x05}, {8, 0x11}, {9, 1}, {11, 1}, {12, 0xAB}, {14, 1}, {16, 0xFF}}),
       "Engine on\nEngine mode: 5\nSide stand out\nClutch released\nThrottle closed\n"
       "Gear neutral\nKillswitch active\nStart impossible\nUnknown 1 : 11\nUnknown 2 : AB\n"
       "Unknown 3 : FF\n"},
      {"engine off",
       StatusAnswer({{5, 0x08}, {6, 0x01}, {7, 0x02}, {10, 1}, {11, 3}, {13, 1}, {15, 1}}),
       "Engine off (08)\nEngine mode: 258\nSide stand in\nClutch pulled\nGear shifted\n"
       "Killswitch inactive\nStart possible\nUnknown 1 : 00\nUnknown 2 : 00\nUnknown 3 : 00\n"},
      {"throttle open", StatusAnswer({{5, 0x04}, {11, 2}}),
       "Engine on\nEngine mode: 0\nSide stand in\nClutch released\nThrottle open\n"
       "Gear neutral\nKillswitch inactive\nStart impossible\nUnknown 1 : 00\nUnknown 2 : 00\n"
       "Unknown 3 : 00\n"},
      {"throttle between", StatusAnswer({{5, 0xFB}, {11, 4}}),
       "Engine off (FB)\nEngine mode: 0\nSide stand in\nClutch released\nThrottle between\n"
       "Gear neutral\nKillswitch inactive\nStart impossible\nUnknown 1 : 00\nUnknown 2 : 00\n"
       "Unknown 3 : 00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEcuLink link;
    link.Answer({0x21, 0xA6}, c.answer);
    MeasurementRecord record;
    // A marker value: reading the status fills valueText only and must leave raw as it was.
    record.raw = 77;
    EXPECT_EQ(TheDriverTable().ReadStatus(record), 1);
    EXPECT_EQ(record.valueText, c.text);
    EXPECT_EQ(record.raw, 77);
    ASSERT_EQ(link.Exchanges().size(), 1u);
    EXPECT_EQ(link.Exchanges()[0].headerMode, 0);
  }
}

// Both replies are scripted for the same request, hence two attempts. In either case the reader
// returns 0 and must not clear or partly overwrite the text already in the record.
TEST_F(Miug3ServicesTest, AFailedOrShortStatusLeavesThePreviousText) {
  FakeEcuLink link;
  link.Fail({0x21, 0xA6}, ResultTimeout);
  link.Answer({0x21, 0xA6}, Bytes(16, 0x00));  // byte 16 missing
  for (int attempt = 0; attempt < 2; ++attempt) {
    MeasurementRecord record;
    record.valueText = "Engine on\n";
    EXPECT_EQ(TheDriverTable().ReadStatus(record), 0);
    EXPECT_EQ(record.valueText, "Engine on\n");
  }
}

TEST_F(Miug3ServicesTest, OutputTestsSwitchTheirLid) {
  const std::pair<int, uint8_t> tests[] = {{0, 0x79}, {1, 0x02}, {2, 0x03}, {3, 0x08},
                                           {4, 0x09}, {5, 0x06}, {6, 0x07}, {7, 0x0F},
                                           {8, 0x11}, {9, 0x0C}, {14, 0x04}};
  // First argument 1 sends 07 as the last byte and 0 sends 00, with the same lid between. Only the
  // 07 request has a scripted answer, so the second call shows how an error result comes back.
  for (const auto& [index, lid] : tests) {
    SCOPED_TRACE(index);
    FakeEcuLink link;
    link.Answer({0x30, lid, 0x07}, {lid, 0x07});
    ActuatorTask task;
    EXPECT_EQ(Entry(index).procedure(1, task), 2);
    EXPECT_EQ(Entry(index).procedure(0, task), ResultTimeout);  // passed on as it came
    const auto exchanges = link.Exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].request, (Bytes{0x30, lid, 0x07}));
    EXPECT_EQ(exchanges[1].request, (Bytes{0x30, lid, 0x00}));
    EXPECT_EQ(exchanges[0].headerMode, -1);
  }
}

// The start request 31 21 is followed by a wait of at least 500 ms and the result request 33 21.
// Ok needs the two-byte result 21 00; the three bytes 21 00 01 give Error.
TEST_F(Miug3ServicesTest, ThrottleSelfLearning) {
  {
    FakeEcuLink link;
    link.Answer({0x31, 0x21}, {0x21});
    link.Answer({0x33, 0x21}, {0x21, 0x00});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunTask(10), "Throttle self-learning: Ok");
    // Only a lower bound is checked, since a busy machine can stretch the wait but never shorten
    // it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  }
  {
    FakeEcuLink link;  // a refused start still asks for the results
    link.Fail({0x31, 0x21}, ResultNegativeResponse);
    link.Answer({0x33, 0x21}, {0x21, 0x00, 0x01});
    EXPECT_EQ(RunTask(10), "Throttle self-learning: Error");
    EXPECT_EQ(link.Requests().size(), 2u);
  }
  {
    FakeEcuLink link;  // the link went down: nothing is sent at all
    // The result that would mean Ok is scripted on purpose, so the Error can come only from the
    // link state.
    link.Answer({0x33, 0x21}, {0x21, 0x00});
    TheLink().SetLinkState(0);
    EXPECT_EQ(RunTask(10), "Throttle self-learning: Error");
    EXPECT_TRUE(link.Requests().empty());
  }
}

// The answer must be exactly two bytes long. One byte fails for the reset and three bytes fail for
// the clear, even though the first two are the expected ones.
TEST_F(Miug3ServicesTest, ResetAndClearWantTwoBytes) {
  struct Case {
    int index;
    Bytes request;
    Bytes answer;
    const char* message;
  };
  const Case cases[] = {
      {11, {0x30, 0x7E, 0x04}, {0x7E, 0x04}, "Reset autolearning parameters: Ok"},
      {11, {0x30, 0x7E, 0x04}, {0x7E}, "Reset autolearning parameters: Error"},
      {13, {0x14, 0xFF, 0x24}, {0xFF, 0x24}, "Clear stored data: Ok"},
      {13, {0x14, 0xFF, 0x24}, {0xFF, 0x24, 0x00}, "Clear stored data: Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FakeEcuLink link;
    link.Answer(c.request, c.answer);
    EXPECT_EQ(RunTask(c.index), c.message);
    EXPECT_EQ(link.Requests(), std::vector<Bytes>{c.request});
  }
}

class StoredDataDownloadTest : public Miug3ServicesTest {
 protected:
  void SetUp() override {
    Miug3ServicesTest::SetUp();
    // ctest runs the tests of this file side by side: one folder each.
    ThePaths().dataFolder = folder_.Folder();
    ThePaths().baseName = "korvex";
  }

  // The file named in an Ok message, or "" for any other message.
  std::string DownloadedFile(const std::string& message) {
    // regex_match must cover the whole message and '.' matches no line break, so a message with a
    // third line counts as not Ok. The name must begin with the data folder and end in date, time,
    // model and "StoredData.bin".
    std::smatch match;
    const std::regex ok("Stored data download: Ok\n(.*)");
    if (!std::regex_match(message, match, ok)) return "";
    const std::string name = match[1];
    // rfind with position 0 tests for a prefix. The folder is joined to the name without a
    // separator, so dataFolder has to end in one.
    EXPECT_EQ(name.rfind(ThePaths().dataFolder + "korvex_", 0), 0u) << name;
    EXPECT_TRUE(std::regex_search(name, std::regex("korvex_\\d{8}_\\d{6}_MIUG3_StoredData\\.bin$")))
        << name;
    return name;
  }

  // A file that can't be opened also reads as empty. A test that expects no contents must
  // therefore check separately that the file exists.
  static Bytes Contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Counts every entry in the folder, so a leftover temporary file raises the number too.
  size_t FilesInFolder() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_.Folder()), {}));
  }

  testing::TempFolder folder_;
};

// The second byte of the start answer is the number of blocks. With 0 no block is requested, yet
// the file is still created.
TEST_F(StoredDataDownloadTest, NoBlocksGiveAnEmptyFile) {
  FakeEcuLink link;
  link.Answer({0x31, 0x24}, {0x24, 0x00});
  const std::string name = DownloadedFile(RunTask(12));
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(Contents(name).empty());
  EXPECT_EQ(FilesInFolder(), 1u);
  EXPECT_EQ(link.Requests(), (std::vector<Bytes>{{0x31, 0x24}}));
}

// The start answer announces 4 blocks, requested as 1 to 4. Each answer adds its bytes from index
// 2 on: AA BB CC, nothing, nothing for the lost block, then DD. The loss neither stops the
// download nor turns the message into Error, and the count of 1 + 4 = 5 exchanges shows that block
// 3 isn't asked for again.
TEST_F(StoredDataDownloadTest, BlocksAreConcatenatedFromByte2) {
  FakeEcuLink link;
  link.Answer({0x31, 0x24}, {0x24, 0x04});
  link.Answer({0x33, 0x24, 0x01}, {0x24, 0x01, 0xAA, 0xBB, 0xCC});
  link.Answer({0x33, 0x24, 0x02}, {0x24, 0x02});  // no data
  link.Fail({0x33, 0x24, 0x03}, ResultTimeout);   // lost
  link.Answer({0x33, 0x24, 0x04}, {0x24, 0x04, 0xDD});
  const std::string name = DownloadedFile(RunTask(12));
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(Contents(name), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(FilesInFolder(), 1u);  // no temporary file left behind
  const auto exchanges = link.Exchanges();
  ASSERT_EQ(exchanges.size(), 5u);
  for (const auto& exchange : exchanges) EXPECT_EQ(exchange.headerMode, -1);
}

TEST_F(StoredDataDownloadTest, NoFileWithoutAStartOrAFolder) {
  {
    FakeEcuLink link;
    link.Answer({0x31, 0x24}, {0x24, 0x01, 0x00});  // three bytes: not a start
    EXPECT_EQ(RunTask(12), "Stored data download: Error");
    EXPECT_EQ(FilesInFolder(), 0u);
  }
  {
    // This subfolder is never created, so the file can't be opened. The start has been answered by
    // then, and the procedure must stop before it requests either of the 2 blocks.
    ThePaths().dataFolder = folder_.File("missing") + "/";
    FakeEcuLink link;
    link.Answer({0x31, 0x24}, {0x24, 0x02});
    EXPECT_EQ(RunTask(12), "Stored data download: Error");
    EXPECT_EQ(link.Requests().size(), 1u);  // no block asked for
    EXPECT_EQ(FilesInFolder(), 0u);
  }
}

}  // namespace
}  // namespace korvex
