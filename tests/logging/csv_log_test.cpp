/*
 * Checks the CSV value log from its name and quoting to what is on disk while it is open, after
 * closing and after failures. The log is one shared object behind free functions: OpenCsvLog
 * starts a file and writes the header, AddCsvRow appends a cycle, and CloseCsvLog ends it and
 * returns an error text, or an empty string if all went well. The fixture closes the log and
 * resets the language table around each test, and gives each one its own temporary folder. The
 * tests read the files back byte for byte, also while the log is open.
 */
#include "logging/csv_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "../app/file_size_limit.h"
#include "../base/recording_shell.h"
#include "../base/temp_folder.h"
#include "base/clock.h"
#include "base/language.h"
#include "base/shell.h"
#include "base/utf8_path.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

// Binary mode keeps CR LF as it stands on Windows, which the exact comparisons need. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const std::string& name) {
  std::ifstream in(PathFromUtf8(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::tm Time(int year, int month, int day, int hour, int minute, int second) {
  // std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Slots 3 and 5 empty.
const CsvSlotNames kNames = {"Engine speed", "Throttle", "Water temp.", "",
                             "Air temp.",    "",         "Battery",     "Lambda"};

RowRecords Cycle(const std::array<std::string, kValueSlots>& texts) {
  RowRecords records;
  for (int slot = 0; slot < kValueSlots; ++slot) {
    // A slot without text gets id 0, the others their slot number plus one.
    records[slot].id = texts[slot].empty() ? 0 : slot + 1;
    records[slot].valueText = texts[slot];
    records[slot].unitText = "°C";  // never part of the log
  }
  return records;
}

class CsvLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLanguageTable();
    SetText("CSV_1", "Time in ms");
    SetText("View_103", "Error");
    // The log outlives a single test, so one left open elsewhere is closed before this test
    // begins.
    CloseCsvLog();
  }
  void TearDown() override {
    // Closed here, while dir_ still exists: the member is destroyed only after TearDown, and its
    // folder goes with it.
    CloseCsvLog();
    ClearLanguageTable();
  }
  testing::TempFolder dir_;
};

TEST(CsvFormat, FileNameCarriesTheConnectTime) {
  struct Case {
    std::tm time;
    const char* expected;
  };
  const Case cases[] = {
      {Time(2026, 3, 7, 9, 5, 1), "/logs/korvex_20260307_090501.csv"},
      {Time(1999, 12, 31, 23, 59, 59), "/logs/korvex_19991231_235959.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvLogFileName("/logs/", "korvex", c.time), c.expected);
}

// A lone quote becomes four: two for the doubled quote and two around the field.
TEST(CsvFormat, EveryFieldIsQuotedAndQuotesInsideAreDoubled) {
  struct Case {
    std::vector<std::string> fields;
    const char* expected;
  };
  const Case cases[] = {
      {{"1", "", "----"}, "\"1\",\"\",\"----\"\r\n"},
      {{"a,b"}, "\"a,b\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"\""}, "\"\"\"\"\r\n"},
      {{"12.5°"}, "\"12.5°\"\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvLine(c.fields), c.expected);
}

// Each row is in the file as soon as it is logged: a program killed mid-ride loses nothing.
TEST_F(CsvLogTest, HeaderAndRowsReachTheFileAsTheyCome) {
  const std::string name = OpenCsvLog(dir_.Folder(), "korvex", kNames, Time(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(name, dir_.File("korvex_20260102_030405.csv"));
  const std::string header =
      "\"Time in ms\",\"Engine speed\",\"Throttle\",\"Water temp.\",\"\",\"Air temp.\",\"\","
      "\"Battery\",\"Lambda\"\r\n";
  // The header is on disk before any row has been added.
  EXPECT_EQ(ReadFile(name), header);

  const std::string first =
      "\"812\",\"1320\",\"2.5\",\"85\",\"\",\"----\",\"\",\"13.8\",\"0.98\"\r\n";
  const std::string second =
      "\"1004\",\"1340\",\"----\",\"86\",\"\",\"31\",\"\",\"13.9\",\"1.01\"\r\n";
  AddCsvRow(Cycle({"1320", "2.5", "85", "", "----", "", "13.8", "0.98"}), 812);
  EXPECT_EQ(ReadFile(name), header + first);
  AddCsvRow(Cycle({"1340", "----", "86", "", "31", "", "13.9", "1.01"}), 1004);
  EXPECT_EQ(ReadFile(name), header + first + second);
  EXPECT_EQ(CsvPendingRows(), 0u);
  EXPECT_EQ(CsvRowsAdded(), 2u);

  EXPECT_EQ(CloseCsvLog(), "");
  EXPECT_FALSE(CsvLogIsOpen());
  EXPECT_EQ(ReadFile(name), header + first + second);

  // After the connection has ended, a late cycle adds nothing.
  AddCsvRow(Cycle({"1", "", "", "", "", "", "", ""}), 5);
  EXPECT_EQ(CsvPendingRows(), 0u);
  EXPECT_EQ(CloseCsvLog(), "");
  // The late row would have begun with its time, "5", a field found nowhere else in the file.
  EXPECT_EQ(ReadFile(name).find("\"5\""), std::string::npos);
}

TEST_F(CsvLogTest, RowTimeCountsFromConnectTime) {
  // Puts the connection five seconds into the past, so the row added without an explicit time must
  // show at least 5000 ms.
  TheLink().SetConnectTime(NowMs() - 5000);
  const std::string name = OpenCsvLog(dir_.Folder(), "korvex", kNames, Time(2026, 1, 1, 0, 0, 0));
  AddCsvRow(Cycle({"7", "", "", "", "", "", "", ""}));
  ASSERT_EQ(CloseCsvLog(), "");
  const std::string text = ReadFile(name);
  // Steps over the header's line end to the opening quote of the first row's time; stol then
  // starts behind that quote and stops at the closing one.
  const size_t row = text.find("\r\n") + 2;
  ASSERT_EQ(text[row], '"');
  const long elapsed = std::stol(text.substr(row + 1));
  EXPECT_GE(elapsed, 5000);
  // Leaves a minute of slack for a slow machine.
  EXPECT_LT(elapsed, 65000);
  // The link is shared by the whole program, so the connect time is put back for later tests.
  TheLink().SetConnectTime(0);
}

TEST_F(CsvLogTest, OneFilePerConnectionEvenWithinOneSecond) {
  const std::tm sameSecond = Time(2026, 5, 6, 7, 8, 9);
  const std::string first = OpenCsvLog(dir_.Folder(), "korvex", kNames, sameSecond);
  AddCsvRow(Cycle({"first", "", "", "", "", "", "", ""}), 1);
  // Connecting again without a close in between still writes the first connection's rows.
  const std::string second = OpenCsvLog(dir_.Folder(), "korvex", kNames, sameSecond);
  AddCsvRow(Cycle({"second", "", "", "", "", "", "", ""}), 2);
  EXPECT_EQ(CloseCsvLog(), "");

  EXPECT_NE(first, second);
  // A name already used in this run gets a number appended, so the first connection's file stays
  // as it is.
  EXPECT_EQ(second, dir_.File("korvex_20260506_070809_2.csv"));
  EXPECT_NE(ReadFile(first).find("\"first\""), std::string::npos);
  EXPECT_EQ(ReadFile(first).find("\"second\""), std::string::npos);
  EXPECT_NE(ReadFile(second).find("\"second\""), std::string::npos);
}

TEST_F(CsvLogTest, AFileOfAnEarlierRunIsReplaced) {
  const std::string old = dir_.Write("korvex_20260808_080808.csv", "old contents that are long");
  const std::string name = OpenCsvLog(dir_.Folder(), "korvex", kNames, Time(2026, 8, 8, 8, 8, 8));
  EXPECT_EQ(name, old);
  EXPECT_EQ(CloseCsvLog(), "");
  // Exact equality shows that the header was not appended to the old text.
  EXPECT_EQ(ReadFile(name), CsvHeaderLine(kNames));
}

TEST_F(CsvLogTest, AFileThatCannotBeCreatedIsToldOnce) {
  const std::string folder = dir_.Folder() + "missing/";
  // The name is returned even though the file could not be created; the failure is held back until
  // the close.
  const std::string name = OpenCsvLog(folder, "korvex", kNames, Time(2026, 2, 2, 2, 2, 2));
  AddCsvRow(Cycle({"1", "", "", "", "", "", "", ""}), 1);
  EXPECT_EQ(CsvPendingRows(), 1u);  // still collected
  EXPECT_EQ(CloseCsvLog(), "Error: " + name + ": its folder does not exist");
  // The first close handed over the error, so the second has nothing left to tell.
  EXPECT_EQ(CloseCsvLog(), "");
}

TEST_F(CsvLogTest, AFolderThatAppearsBeforeTheEndStillGetsTheRows) {
  const std::string folder = dir_.Folder() + "later/";
  const std::string name = OpenCsvLog(folder, "korvex", kNames, Time(2026, 2, 3, 4, 5, 6));
  AddCsvRow(Cycle({"kept", "", "", "", "", "", "", ""}), 1);
  std::filesystem::create_directory(PathFromUtf8(folder));
  // Closing tries once more to create the file and writes the header and the collected row, so
  // nothing remains to report.
  EXPECT_EQ(CloseCsvLog(), "");
  EXPECT_EQ(ReadFile(name), CsvHeaderLine(kNames) +
                                "\"1\",\"kept\",\"\",\"\",\"\",\"\",\"\","
                                "\"\",\"\"\r\n");
}

// The name is foreseeable: a link put there beforehand (to a device, to someone's file) is
// replaced by the log, never written through.
TEST_F(CsvLogTest, ALinkPlantedUnderTheLogsNameIsReplacedNotFollowed) {
  const std::string victim = dir_.Write("victim.txt", "not the log's");
  const std::tm t = Time(2026, 9, 9, 9, 9, 9);
  const std::string name = CsvLogFileName(dir_.Folder(), "korvex", t);
  std::error_code ec;
  std::filesystem::create_symlink(PathFromUtf8(victim), PathFromUtf8(name), ec);
  // Making symbolic links can need a special right, on Windows for instance, so a failure here
  // skips the test.
  if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  EXPECT_EQ(OpenCsvLog(dir_.Folder(), "korvex", kNames, t), name);
  AddCsvRow(Cycle({"1", "", "", "", "", "", "", ""}), 1);
  EXPECT_EQ(CloseCsvLog(), "");
  EXPECT_EQ(ReadFile(victim), "not the log's");
  // symlink_status looks at the name itself; status would follow a link and hide that it is still
  // there.
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(PathFromUtf8(name))));
  EXPECT_EQ(ReadFile(name),
            CsvHeaderLine(kNames) + CsvDataLine(Cycle({"1", "", "", "", "", "", "", ""}), 1));
}

TEST_F(CsvLogTest, AFullDiskLeavesWholeRowsAndIsTold) {
  if (!testing::FileSizeLimit::kAvailable) GTEST_SKIP() << testing::FileSizeLimit::kWhyNot;
  const std::string name = OpenCsvLog(dir_.Folder(), "korvex", kNames, Time(2026, 9, 1, 1, 1, 1));
  const std::string header = CsvHeaderLine(kNames);
  const std::string row =
      CsvDataLine(Cycle({"1320", "2.5", "85", "", "31", "", "13.8", "0.98"}), 812);
  {
    // Room for the header and two and a half rows.
    testing::FileSizeLimit full(static_cast<long>(header.size() + row.size() * 5 / 2));
    // Five rows are offered but the third fits only by half. The close stays inside the braces so
    // that it, too, meets the limit.
    for (int i = 0; i < 5; ++i) {
      AddCsvRow(Cycle({"1320", "2.5", "85", "", "31", "", "13.8", "0.98"}), 812);
    }
    // The full disk is imitated by a limit on file size, so the system reports EFBIG, "file too
    // large", and not a lack of space.
    EXPECT_EQ(CloseCsvLog(), "Error: " + name + ": " + std::generic_category().message(EFBIG));
  }
  // The half-written third row must be gone again, so the file ends on a row boundary.
  EXPECT_EQ(ReadFile(name), header + row + row);
}

TEST_F(CsvLogTest, AWorkerThreadTellsTheFailureThroughTheShell) {
  // Created before the log is opened so that it is in place to record the message.
  testing::RecordingShell shell;
  const std::string name =
      OpenCsvLog(dir_.Folder() + "missing/", "korvex", kNames, Time(2026, 4, 4, 4, 4, 4));
  CloseCsvLogFromThread();
  // The second call must add nothing: the comparison below allows exactly one message.
  CloseCsvLogFromThread();
  EXPECT_EQ(shell.Messages(),
            std::vector<std::string>{"Error: " + name + ": its folder does not exist"});
}

}  // namespace
}  // namespace korvex
