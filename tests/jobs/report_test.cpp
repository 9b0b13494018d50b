/*
 * Checks how a report is gathered row by row, laid out as text and saved. BuildReport pulls from a
 * ReportSource whose callbacks play the ECU: one fills a record per measurement, one the status
 * text, and one the fault lists that the source merely points to. The resulting rows pass through
 * ReportText, which picks the columns by row type, and SaveReport writes that same text to a file.
 * Tests of the gathering swap single callbacks of the fixture's source to make a part fail or to
 * watch the order; the layout and file tests build their rows by hand.
 */
#include "jobs/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../app/file_size_limit.h"
#include "../base/temp_folder.h"
#include "base/ini_file.h"
#include "base/language.h"

namespace korvex {

// Kept outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup and
// prints a failed match as readable columns.
void PrintTo(const ReportRow& row, std::ostream* os) {
  *os << row.type << " [" << row.columns[0] << "|" << row.columns[1] << "|" << row.columns[2] << "|"
      << row.columns[3] << "]";
}

namespace {

using ::testing::ElementsAre;

// Columns left out become empty strings, so a comparison with such a row also demands that they
// are empty.
ReportRow Row(int type, std::string c0, std::string c1 = {}, std::string c2 = {},
              std::string c3 = {}) {
  return {type, {std::move(c0), std::move(c1), std::move(c2), std::move(c3)}};
}

// A blank line of the report is an ordinary row of the identification type with four empty
// columns.
const ReportRow kEmpty = Row(kReportIdentification, "");

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLanguageTable();
    for (const auto& [key, text] : {std::pair{"Menu_21", "Measurements"},
                                    {"Menu_22", "Faults"},
                                    {"Value_13", "Status"},
                                    {"View_21", "New faults"},
                                    {"View_22", "Stored faults"}}) {
      SetText(key, text);
    }
    source_.modelKey = "5AM PF3C";
    // Mixes LF and CR LF on purpose. Only the three lines before the empty one may become rows.
    source_.ecuInfoText = "IAW 5AM PF3C\nHW 1.0\r\nSW 2\n\nafter the empty line";
    // The names of ids 0 and 7 are blank, so these are never read; " RPM " is expected back
    // without its outer blanks.
    source_.measurements = {{"", 0}, {" RPM ", 1}, {"Air temp", 4}, {"   ", 7}, {"Lost", 9}};
    // Logs the id before it can fail, so reads_ also holds 9. Id 4 yields "400" and "°C"; id 9
    // returns 0 after the reset, and its row keeps just the name.
    source_.readMeasurement = [this](MeasurementRecord& r) {
      reads_.push_back(r.id);
      ResetForRead(r);
      if (r.id == 9) return 0;
      r.valueText = std::to_string(r.id * 100);
      r.unitText = r.id == 4 ? "°C" : "";
      return 1;
    };
    source_.readStatus = [](MeasurementRecord& r) {
      r.valueText = "Engine on\nSide stand in\n";
      return 1;
    };
    source_.readFaults = [this] {
      faults_.current = {"P0105 Pressure : to high", "C0123"};
      faults_.stored = {"P0110"};
    };
    // The source holds only a pointer: what readFaults puts into faults_ is what the report lists.
    source_.faultLists = &faults_;
  }

  ReportSource source_;
  FaultLists faults_;
  std::vector<int> reads_;
};

TEST_F(ReportTest, CollectsIdentificationMeasurementsStatusAndFaultsInOrder) {
  const ReportRows rows = BuildReport(source_, [] { return false; });
  // The model key shares a row with the first ECU line, and later lines leave that column empty.
  // The fault lists follow the same pattern, with their heading on the first entry only.
  EXPECT_THAT(
      rows,
      ElementsAre(Row(1, "5AM PF3C", "IAW 5AM PF3C"), Row(1, "", "HW 1.0"), Row(1, "", "SW 2"),
                  kEmpty, kEmpty, Row(1, "Measurements"), kEmpty, Row(2, "", "RPM", "100", ""),
                  Row(2, "", "Air temp", "400", "°C"), Row(2, "", "Lost"), kEmpty, Row(1, "Status"),
                  Row(3, "", "Engine on"), Row(3, "", "Side stand in"), kEmpty, kEmpty,
                  Row(1, "Faults"), kEmpty, Row(3, "New faults", "P0105 Pressure : to high"),
                  Row(3, "", "C0123"), kEmpty, Row(3, "Stored faults", "P0110")));
  EXPECT_THAT(reads_, ElementsAre(1, 4, 9)) << "blank names are not read";
}

TEST_F(ReportTest, WithoutStatusOrFaultsThoseHeadingsAreLeftOut) {
  source_.readStatus = nullptr;
  // Fills nothing, so the entry set next could reach the report only if old lists were taken for a
  // fresh read.
  source_.readFaults = [] {};
  faults_.current = {"stale fault of an earlier read"};
  const ReportRows rows = BuildReport(source_, [] { return false; });
  for (const ReportRow& row : rows) {
    EXPECT_NE(row.columns[0], "Status");
    EXPECT_NE(row.columns[0], "New faults");
    EXPECT_NE(row.columns[0], "Stored faults");
    EXPECT_NE(row.columns[1], "stale fault of an earlier read");
  }
  ASSERT_GE(rows.size(), 3u);
  // The "Faults" heading itself stays even when nothing was read; only the headings of the two
  // lists go.
  EXPECT_THAT(std::vector<ReportRow>(rows.end() - 3, rows.end()),
              ElementsAre(Row(1, "Faults"), kEmpty, kEmpty));
}

TEST_F(ReportTest, AFailedStatusReadListsNoStaleText) {
  // A reader that returns 0 keeps the "Status" heading, unlike a null reader, which drops it.
  source_.readStatus = [](MeasurementRecord&) { return 0; };
  const ReportRows rows = BuildReport(source_, [] { return false; });
  std::size_t status = 0;
  while (rows[status].columns[0] != "Status") ++status;
  EXPECT_EQ(rows[status + 1], kEmpty) << "no line of the last measurement under Status";
}

TEST_F(ReportTest, ACancelEndsTheMeasurementsButStatusAndFaultsStillRun) {
  // Turns true as soon as the first id is logged: RPM is read, and Air temp gets neither a read
  // nor a row.
  const ReportRows rows = BuildReport(source_, [&] { return !reads_.empty(); });
  EXPECT_THAT(reads_, ElementsAre(1));
  int measurementRows = 0;
  bool status = false;
  bool faults = false;
  for (const ReportRow& row : rows) {
    measurementRows += row.type == kReportMeasurement;
    status = status || row.columns[0] == "Status";
    faults = faults || row.columns[0] == "New faults";
  }
  EXPECT_EQ(measurementRows, 1);
  EXPECT_TRUE(status);
  EXPECT_TRUE(faults);
}

TEST_F(ReportTest, ProgressAnnouncesEachRowAndAMeasurementBeforeItIsRead) {
  std::vector<std::size_t> added;
  std::vector<std::string> changed;
  ReportProgress progress;
  progress.rowAdded = [&](std::size_t index, const ReportRow&) { added.push_back(index); };
  // Called only for reads that succeeded: "Lost" fails and is missing from the expected list.
  progress.rowChanged = [&](std::size_t, const ReportRow& row) {
    changed.push_back(row.columns[1] + "=" + row.columns[2]);
  };
  // Copied first, because the wrapper that replaces it calls it; going through source_ there would
  // recurse without end.
  const auto read = source_.readMeasurement;
  source_.readMeasurement = [&](MeasurementRecord& r) {
    EXPECT_FALSE(added.empty());
    return read(r);
  };
  const ReportRows rows = BuildReport(
      source_, [] { return false; }, progress);
  // Equal sizes and indexes counting up from 0 mean that rows are only appended, each announced
  // once.
  ASSERT_EQ(added.size(), rows.size());
  for (std::size_t i = 0; i < added.size(); ++i) EXPECT_EQ(added[i], i);
  EXPECT_THAT(changed, ElementsAre("RPM=100", "Air temp=400"));
}

// What an unanswered part leaves: with a text for it (korvex-cli), that one line under its
// heading, and the gaps say which; without (the window), the rows as ever.
TEST_F(ReportTest, AnUnansweredStatusOrFaultReadIsSaidSoWhereAskedFor) {
  struct Case {
    const char* name;
    bool statusAnswers;
    bool faultsAnswer;
  };
  for (const Case& c : {Case{"status", false, true}, Case{"faults", true, false},
                        Case{"both", false, false}, Case{"neither", true, true}}) {
    SCOPED_TRACE(c.name);
    if (!c.statusAnswers) source_.readStatus = [](MeasurementRecord&) { return 0; };
    if (!c.faultsAnswer) source_.readFaults = [] {};
    for (const std::string notRead : {"", "not read"}) {
      source_.notReadText = notRead;
      ReportGaps gaps;
      const ReportRows rows = BuildReport(
          source_, [] { return false; }, {}, &gaps);
      // The gaps are expected in both passes, so they do not depend on notReadText being set.
      EXPECT_EQ(gaps.status, !c.statusAnswers);
      EXPECT_EQ(gaps.faults, !c.faultsAnswer);
      std::vector<std::string> below;  // the first line after each heading, blank rows skipped
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].columns[0] != "Status" && rows[i].columns[0] != "Faults") continue;
        std::size_t next = i + 1;
        while (next < rows.size() && rows[next] == kEmpty) ++next;
        below.push_back(next < rows.size() ? rows[next].columns[1] : "(end)");
      }
      // Without a text, the search below "Status" skips the blank rows and lands on the "Faults"
      // heading, whose second column is empty. Below "Faults" no row follows, hence "(end)".
      const std::string noStatus = notRead.empty() ? "" : notRead;
      const std::string noFaults = notRead.empty() ? "(end)" : notRead;
      EXPECT_THAT(below, ElementsAre(c.statusAnswers ? "Engine on" : noStatus,
                                     c.faultsAnswer ? "P0105 Pressure : to high" : noFaults));
    }
    // Puts the replaced callbacks back; otherwise the failing status reader of the first case
    // would still serve the second.
    SetUp();
  }
}

TEST_F(ReportTest, EachItemIsAnnouncedWithItsNumberAndTheirCount) {
  std::vector<std::string> items;
  ReportProgress progress;
  // The count is known from the first call: three named measurements plus status and faults make
  // 5. "Lost" counts although its read fails.
  progress.itemStarts = [&](int item, int count, const std::string& name) {
    items.push_back(std::to_string(item) + "/" + std::to_string(count) + " " + name);
  };
  BuildReport(
      source_, [] { return false; }, progress);
  // The blank names are no items.
  EXPECT_THAT(items,
              ElementsAre("1/5 RPM", "2/5 Air temp", "3/5 Lost", "4/5 Status", "5/5 Faults"));
}

TEST(ReportTextTest, ControlCharactersFromTheEcuAreShownAsHex) {
  // The flag keeps tabs when true. The bytes C2 9B are one UTF-8 control character and show as a
  // single \x9B. Their literal is split because the C of "CSI" would otherwise be read as another
  // hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"IAW\x1B]0;KVX\x07\x7F", "IAW\\x1B]0;KVX\\x07\\x7F"},
      {"tab\tkept", "tab\tkept"},
      {"line\r\nbreak", "line\\x0D\\x0Abreak"},
      {"\xC2\x9B"
       "CSI in UTF-8",
       "\\x9BCSI in UTF-8"},
      {"°C and Ä stay", "°C and Ä stay"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(ControlsShown(text, true), shown) << text;
  EXPECT_EQ(ControlsShown("a\tb", false), "a\\x09b");
  // The saved text shows them so, in every column.
  const std::string text = ReportText({Row(3, "\x1B[2J", "\x1B]0;KVX\x07")}, {});
  // The heading is padded after its conversion: \x1B[2J is 7 characters as shown, and 23 blanks
  // fill it up to 30.
  EXPECT_NE(text.find("\r\n" + std::string(23, ' ') + "\\x1B[2J:  \\x1B]0;KVX\\x07\r\n"),
            std::string::npos)
      << text;
}

TEST(ReportLinesTest, StopAtTheFirstEmptyLineWithoutCarriageReturns) {
  EXPECT_THAT(LinesUpToEmpty("a\r\nb\n\nc"), ElementsAre("a", "b"));
  EXPECT_THAT(LinesUpToEmpty("only"), ElementsAre("only"));
  EXPECT_TRUE(LinesUpToEmpty("").empty());
  // An empty first line already ends the text, so nothing after it is returned.
  EXPECT_TRUE(LinesUpToEmpty("\nafter").empty());
}

TEST(ReportAlignTest, CutsOrPadsByCharacters) {
  EXPECT_EQ(AlignLeft("ab", 4), "ab  ");
  EXPECT_EQ(AlignRight("ab", 4), "  ab");
  EXPECT_EQ(AlignLeft("abcdef", 4), "abcd");
  EXPECT_EQ(AlignRight("abcdef", 4), "abcd") << "cut to the first characters, also right-aligned";
  EXPECT_EQ(AlignRight("°C", 4), "  °C") << "two characters, three bytes";
  // Three characters here are five bytes; a cut after three bytes would give only "Če".
  EXPECT_EQ(AlignLeft("Čeština", 3), "Češ");
}

// A fixed time keeps the expected texts constant. tm counts months from 0 and years from 1900, and
// the one-digit values show the zero padding.
std::tm March5() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  return t;
}

TEST(ReportTextTest, FixedColumnsPerRowTypeWithCrLf) {
  const ReportRows rows = {
      Row(1, "MIUG3", "IAW MIUG3 "),
      Row(1, ""),
      Row(2, "", "Engine temperature", "85", "°C"),
      Row(2, "", "A measurement name far longer than thirty", "1", ""),
      Row(3, "New faults", "P0105"),
      Row(3, "", "C0123"),
  };
  // The widths add up: 5 + 27 = 32 for the model key, 12 + 18 = 30 for a measurement name, 20 + 10
  // = 30 for a fault heading. A row without a heading gets 30 + 3 = 33 blanks, so its text lines
  // up with the row above.
  const std::string expected =
      "\r\n"
      "Korvex V0.52" +
      std::string(52, ' ') + "2024.03.05 07:08\r\n" + "\r\n\r\n" + "MIUG3" + std::string(27, ' ') +
      "IAW MIUG3 \r\n" + std::string(32, ' ') + "\r\n" + std::string(12, ' ') +
      "Engine temperature: 85 °C\r\n" + "A measurement name far longer : 1 \r\n" +
      std::string(20, ' ') + "New faults:  P0105\r\n" + std::string(33, ' ') + "C0123\r\n" + "\r\n";
  EXPECT_EQ(ReportText(rows, March5()), expected);
}

// The saved file, byte for byte: the head line, each row type's columns (cut to 32 or 30
// characters, ":  " or three blanks after a type-3 heading), UTF-8 and CR LF.
TEST(ReportFileTest, MatchesTheGoldenFile) {
  const ReportRows rows = {
      Row(1, "MIUG3", "IAW MIUG3 PF09"),
      Row(1, "", "HW MIUG3.01"),
      Row(1, "A model key longer than thirty-two characters", "SW 1"),
      Row(1, ""),
      Row(1, "Measurements"),
      Row(2, "", "RPM", "1150", "rpm"),
      Row(2, "", "Engine temperature", "85", "°C"),
      Row(2, "", "A measurement name longer than thirty characters", "12", "mV"),
      Row(2, "", "Lost"),
      Row(1, "Status"),
      Row(3, "", "Engine on"),
      Row(1, "Faults"),
      Row(3, "New faults", "P0105 Airpressuresensor cylinder : to high"),
      Row(3, "", "P0601 EEPROM"),
      Row(3, "Stored faults", "P0120 Sensor Drosselklappenposition : invalid signal"),
      Row(3, " ", "blank heading"),
  };
  testing::TempFolder folder;
  const std::string path = ReportFileName(folder.Folder(), March5());
  ASSERT_TRUE(SaveReport(rows, path, March5()));
  const std::optional<std::string> golden = ReadFileBytes(KORVEX_GOLDEN_DIR "/report.txt");
  // Two empty optionals compare equal, so without this check the test would pass if neither file
  // could be read.
  ASSERT_TRUE(golden.has_value());
  EXPECT_EQ(ReadFileBytes(path), golden);
}

TEST(ReportFileTest, NameFollowsTheTimeStampRule) {
  // The name carries the seconds, which the head line of the text leaves out.
  EXPECT_EQ(ReportFileName("/data/", March5()), "/data/Tarvo_Report_20240305_070809.txt");
}

TEST(ReportFileTest, SaveReplacesAnExistingFileAndFailsWhereItCannotWrite) {
  testing::TempFolder folder;
  // Longer than the new report, so any tail left from the old file would break the comparison.
  const std::string path = folder.Write("report.txt", std::string(5000, 'x'));
  const ReportRows rows = {Row(1, "MIU1", "IAW MIU1 ")};
  ASSERT_TRUE(SaveReport(rows, path, March5()));
  EXPECT_EQ(ReadFileBytes(path), ReportText(rows, March5()));
  // The folder does not exist, and saving is expected to fail rather than create it.
  EXPECT_FALSE(SaveReport(rows, folder.File("missing/report.txt"), March5()));
}

TEST(ReportFileTest, ASaveOntoAFullDiskKeepsTheReportBefore) {
  if (!testing::FileSizeLimit::kAvailable) GTEST_SKIP() << testing::FileSizeLimit::kWhyNot;
  testing::TempFolder folder;
  const std::string before = std::string("\r\nthe report before\r\n") + std::string(2000, 'x');
  const std::string path = folder.Write("report.txt", before);
  ReportRows rows;
  for (int i = 0; i < 100; ++i) rows.push_back(Row(2, "", "Measurement", std::to_string(i), "u"));
  // The report must be larger than the limit set below, or the save would simply succeed. The old
  // file, about 2,000 bytes, fits under it.
  ASSERT_GT(ReportText(rows, March5()).size(), 3000u);
  {
    // The block lifts the limit again before the folder is examined.
    testing::FileSizeLimit full(3000);
    EXPECT_FALSE(SaveReport(rows, path, March5()));
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Folder())) {
    ++files;
  }
  EXPECT_EQ(files, 1) << "no half-written file is left beside it";
}

}  // namespace
}  // namespace korvex
