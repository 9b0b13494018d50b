/*
 * Feeds CSV text to the value log reader and checks the channels, times, line numbers and issues
 * it returns. Most input is built in memory from a shared header and passed through the fixture's
 * Parse, while one test reads real paths through ReadValueLog. A table of damaged inputs drives
 * one parameterized test, which compares the row count, the ordered issues, the number of issues
 * left out and the texts of the last row. The language table is shared state that the writer's
 * header depends on, so the fixture loads English before each test and clears the table
 * afterwards.
 */
#include "logging/csv_log_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "logging/csv_log.h"

namespace korvex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class CsvLogReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared first so that no text set by an earlier test survives under a key that the English
    // section might not overwrite.
    ClearLanguageTable();
    LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
  }
  void TearDown() override { ClearLanguageTable(); }

  // The null argument means no settings file of the user's: only the time headings known without
  // one are accepted.
  static ValueLog Parse(const std::string& bytes) {
    return ParseValueLog(bytes, TimeColumnNames(nullptr));
  }
};

// Fills in the value texts alone; the ids and units keep their defaults.
RowRecords Cycle(const std::array<std::string, kValueSlots>& texts) {
  RowRecords records;
  for (int slot = 0; slot < kValueSlots; ++slot) records[slot].valueText = texts[slot];
  return records;
}

std::vector<std::string> Names(const ValueLog& log) {
  std::vector<std::string> names;
  for (const LogChannel& channel : log.channels) names.push_back(channel.name);
  return names;
}

// A log as the program writes it, in the language of another day: slots 3 and 5 are empty,
// a failed read leaves "----".
TEST_F(CsvLogReaderTest, ReadsWhatTheLogWriterWrites) {
  // Changes the heading CsvHeaderLine writes over the time column. English is loaded again before
  // parsing, so the reader has to recognise a heading that is not in the current language.
  SetText("CSV_1", "Zeit in ms");
  std::string bytes = CsvHeaderLine(
      {"Drehzahl", "Drosselklappe", "Wassertemp.", "", "Luft", "", "Batterie", "Lambda"});
  bytes += CsvDataLine(Cycle({"1250", "2.5", "60", "", "21", "", "13.80", "0.998"}), 512);
  bytes += CsvDataLine(Cycle({"----", "3.0", "61", "", "21", "", "13.75", "1.002"}), 1019);
  bytes += CsvDataLine(Cycle({"6010", "88.5", "-5", "", "22", "", "----", "0.870"}), 1533);
  LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");

  const ValueLog log = Parse(bytes);
  EXPECT_TRUE(log.issues.empty());
  EXPECT_THAT(Names(log), ElementsAre("Drehzahl", "Drosselklappe", "Wassertemp.", "Luft",
                                      "Batterie", "Lambda"));
  std::vector<int> columns;
  for (const LogChannel& channel : log.channels) columns.push_back(channel.column);
  // Slots 3 and 5 have neither name nor values and give no channel, yet the others keep their
  // original column numbers: "Luft" is channel 3 but column 4.
  EXPECT_THAT(columns, ElementsAre(0, 1, 2, 4, 6, 7));  // the slots, for the colours
  EXPECT_THAT(log.timesMs, ElementsAre(512, 1019, 1533));
  EXPECT_THAT(log.lines, ElementsAre(2, 3, 4));

  const LogChannel& rpm = log.channels[0];
  // A gap is stored as NaN, not as 0. The minimum of 1250 below shows that it does not enter the
  // range.
  EXPECT_TRUE(std::isnan(rpm.values[1]));
  EXPECT_EQ(rpm.min, 1250);
  EXPECT_EQ(rpm.max, 6010);
  EXPECT_EQ(log.channels[2].min, -5);
  const char* const lastRow[] = {"6010", "88.5", "-5", "22", "----", "0.870"};
  for (size_t c = 0; c < log.channels.size(); ++c) {
    // Row 2 is the last one. Battery failed in that row, so its NaN has to turn back into "----".
    EXPECT_EQ(ValueText(log.channels[c], 2), lastRow[c]) << c;
  }
  EXPECT_EQ(ValueText(log.channels[4], 0), "13.80");  // the decimals the file shows
}

TEST_F(CsvLogReaderTest, TextValuesMakeAChannelOfStates) {
  const ValueLog log = Parse(
      "\"Time in ms\",\"Lambda control\",\"RPM\"\r\n"
      "\"0\",\"Open loop\",\"1200\"\r\n"
      "\"500\",\"----\",\"1210\"\r\n"
      "\"1000\",\"Closed loop\",\"1220\"\r\n"
      "\"1500\",\"Open loop\",\"1230\"\r\n");
  ASSERT_EQ(log.channels.size(), 2u);
  const LogChannel& states = log.channels[0];
  EXPECT_EQ(states.kind, ChannelKind::States);
  // States are numbered in order of first appearance, and "----" is a gap, not a state. "Open
  // loop" is 0 and "Closed loop" is 1, which gives the min and max below; the second "Open loop"
  // reuses 0.
  EXPECT_THAT(states.states, ElementsAre("Open loop", "Closed loop"));
  EXPECT_EQ(states.min, 0);
  EXPECT_EQ(states.max, 1);
  EXPECT_EQ(ValueText(states, 1), "----");
  EXPECT_EQ(ValueText(states, 2), "Closed loop");
  EXPECT_EQ(ValueText(states, 3), "Open loop");
  EXPECT_EQ(log.channels[1].kind, ChannelKind::Numbers);
  EXPECT_TRUE(log.issues.empty());
}

// One damaged or unusual input with what must be left of it. The issues are compared in order, so
// their sequence in a case matters.
struct IssueCase {
  const char* name;
  std::string bytes;
  size_t rows;
  std::vector<std::pair<LogProblem, int>> issues;  // problem, line
  std::vector<std::string> lastRow;                // the texts of the last row read
  // Issues found beyond kMaxLogIssues, which are counted but not stored. Cases that stay within
  // the limit omit the field.
  size_t leftOut = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure, in place of a dump of the struct with its raw bytes.
void PrintTo(const IssueCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kHeader = "\"Time in ms\",\"RPM\",\"Air\"\r\n";
const std::string kTwoRows = kHeader + "\"0\",\"1000\",\"20\"\r\n\"500\",\"1100\",\"21\"\r\n";

// Line 2: Air is no number; lines 3, 5, ...: RPM is none, in the second half of its rows.
std::string LateFaultsOfOneChannel() {
  std::string bytes = kHeader;
  // Row i stands on line i + 2. The 501 rows hold 250 "x" for odd i and 251 numbers for even i, so
  // numbers just outweigh the faults in RPM. With the "y" in Air that makes 251 issues, and the
  // last row, i = 500, reads 1500.
  for (int i = 0; i <= 500; ++i) {
    const std::string rpm = i % 2 == 1 ? "x" : std::to_string(1000 + i);
    bytes += "\"" + std::to_string(i) + "\",\"" + rpm + "\",\"" + (i == 0 ? "y" : "20") + "\"\r\n";
  }
  return bytes;
}

std::vector<std::pair<LogProblem, int>> Issues(std::pair<LogProblem, int> first, LogProblem then,
                                               int fromLine, int step) {
  std::vector<std::pair<LogProblem, int>> issues{first};
  for (int line = fromLine; issues.size() < kMaxLogIssues; line += step)
    issues.emplace_back(then, line);
  return issues;
}

std::string RowsOfBadTime(int count) {
  std::string bytes = kHeader;
  // None of these rows can be kept, so 250 of them give 250 BadTime issues plus one NoRows, 251 in
  // all.
  for (int i = 0; i < count; ++i) bytes += "\"x\",\"1000\",\"20\"\r\n";
  return bytes;
}

const IssueCase kIssueCases[] = {
    {"cable pulled inside a value: the value is never guessed",
     kTwoRows + "\"1000\",\"1200\",\"2",
     3,
     {{LogProblem::CutOff, 4}},
     {"1200", "----"}},
    {"cable pulled after a whole field",
     kTwoRows + "\"1000\",\"1200\"",
     3,
     {{LogProblem::CutOff, 4}},
     {"1200", "----"}},
    {"cable pulled inside the time: the row is left out",
     kTwoRows + "\"10",
     2,
     {{LogProblem::CutOff, 4}},
     {"1100", "21"}},
    {"cable pulled between CR and LF: a whole row",
     kTwoRows + "\"1000\",\"1200\",\"22\"\r",
     3,
     {},
     {"1200", "22"}},
    {"a last line without its line end but whole",
     kTwoRows + "\"1000\",\"1200\",\"22\"",
     3,
     {},
     {"1200", "22"}},
    {"a short unquoted last line may have lost digits",
     kHeader + "0,1000,20\r\n500,11",
     2,
     {{LogProblem::CutOff, 3}},
     {"----", "----"}},
    {"not a number in a number channel is a gap",
     kHeader + "\"0\",\"1000\",\"20\"\r\n\"500\",\"1x00\",\"21\"\r\n\"1000\",\"1200\",\"22\"\r\n",
     3,
     {{LogProblem::NotANumber, 3}},
     {"1200", "22"}},
    {"garbage in the time leaves the row out",
     kHeader + "\"0\",\"1000\",\"20\"\r\n\x01\x7f\xff\xfe garbage\r\n\"1000\",\"1200\",\"22\"\r\n",
     2,
     {{LogProblem::BadTime, 3}},
     {"1200", "22"}},
    {"a time that goes back leaves the row out",
     kTwoRows + "\"400\",\"1200\",\"22\"\r\n",
     2,
     {{LogProblem::TimeBackwards, 4}},
     {"1100", "21"}},
    {"a negative time",
     kHeader + "\"-5\",\"1000\",\"20\"\r\n",
     0,
     {{LogProblem::NoRows, 0}, {LogProblem::BadTime, 2}},
     {}},
    {"fields missing in the middle are gaps",
     kHeader + "\"0\",\"1000\"\r\n\"500\",\"1100\",\"21\"\r\n",
     2,
     {{LogProblem::FieldsMissing, 2}},
     {"1100", "21"}},
    {"extra fields are left out",
     kHeader + "\"0\",\"1000\",\"20\",\"99\"\r\n",
     1,
     {{LogProblem::ExtraFields, 2}},
     {"1000", "20"}},
    {"a trailing comma is no extra field",
     kHeader + "\"0\",\"1000\",\"20\",\r\n",
     1,
     {},
     {"1000", "20"}},
    {"a spreadsheet's copy: no quotes, LF, byte-order mark, blank lines",
     "\xEF\xBB\xBFTime in ms,RPM,Air\n0,1000,20\n\n500,+1100,21.5\n",
     2,
     {},
     {"1100", "21.5"}},
    {"a quote doubled inside a field",
     kHeader + "\"0\",\"10\"\"00\",\"20\"\r\n\"500\",\"1100\",\"21\"\r\n",
     2,
     {{LogProblem::NotANumber, 2}},
     {"1100", "21"}},
    {"header only", kHeader, 0, {{LogProblem::NoRows, 0}}, {}},
    {"empty file", "", 0, {{LogProblem::NotALog, 1}}, {}},
    {"a picture",
     std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
     0,
     {{LogProblem::NotALog, 1}},
     {}},
    {"plain text", "Dear rider,\nthis is no log.\n", 0, {{LogProblem::NotALog, 1}}, {}},
    {"not-numbers of two channels in line order",
     kHeader + "\"0\",\"1x\",\"20\"\r\n\"500\",\"1100\",\"2y\"\r\n\"1000\",\"1200\",\"22\"\r\n" +
         "\"1500\",\"1z\",\"23\"\r\n\"2000\",\"1300\",\"24\",\"9\"\r\n",
     5,
     {{LogProblem::NotANumber, 2},
      {LogProblem::NotANumber, 3},
      {LogProblem::NotANumber, 5},
      {LogProblem::ExtraFields, 6}},
     {"1300", "24"}},
    {"the first issues are kept whichever channel they are in",
     LateFaultsOfOneChannel(),
     501,
     Issues({LogProblem::NotANumber, 2}, LogProblem::NotANumber, 3, 2),
     {"1500", "20"},
     251 - kMaxLogIssues},
    {"no row at all is told first, however many rows are bad",
     RowsOfBadTime(250),
     0,
     Issues({LogProblem::NoRows, 0}, LogProblem::BadTime, 2, 1),
     {},
     251 - kMaxLogIssues},
    {"a number of many digits is shown whole",
     kHeader +
         "\"0\",\"1766847064778384329583297500742918515827483896875618958121606201292619776\"," +
         "\"-20.5\"\r\n",
     1,
     {},
     {"1766847064778384329583297500742918515827483896875618958121606201292619776", "-20.5"}},
    {"a header without a time column",
     "\"RPM\",\"Air\"\r\n\"1000\",\"20\"\r\n",
     0,
     {{LogProblem::NoTimeColumn, 1}},
     {}},
};

// Inherits the language set-up and Parse from the fixture and adds only the parameter.
class CsvLogReaderIssues : public CsvLogReaderTest,
                           public ::testing::WithParamInterface<IssueCase> {};

TEST_P(CsvLogReaderIssues, KeepsWhatCanBeReadAndNamesTheLine) {
  const IssueCase& c = GetParam();
  const ValueLog log = Parse(c.bytes);
  // Fatal on a mismatch, because the row count is used as an index further down.
  ASSERT_EQ(log.Rows(), c.rows);
  std::vector<std::pair<LogProblem, int>> issues;
  for (const LogIssue& issue : log.issues) issues.emplace_back(issue.problem, issue.line);
  EXPECT_EQ(issues, c.issues);
  EXPECT_EQ(log.issuesLeftOut, c.leftOut);
  // With no rows, c.rows - 1 would wrap around to a huge index.
  if (c.rows == 0) return;
  // lastRow needs one text per channel; the time column is not among them.
  ASSERT_EQ(log.channels.size(), c.lastRow.size());
  for (size_t i = 0; i < c.lastRow.size(); ++i) {
    EXPECT_EQ(ValueText(log.channels[i], c.rows - 1), c.lastRow[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvLogReaderIssues, ::testing::ValuesIn(kIssueCases));

TEST_F(CsvLogReaderTest, MessagesNameTheLineTheChannelAndTheField) {
  const ValueLog log =
      Parse(kHeader + "\"0\",\"1000\",\"20\"\r\n\"500\",\"12a4\",\"21\"\r\n\"1000\",\"1200\"");
  ASSERT_EQ(log.issues.size(), 2u);
  EXPECT_EQ(IssueText(log, log.issues[0]), "Line 3, RPM: Not a number: \"12a4\"");
  EXPECT_EQ(IssueText(log, log.issues[1]), "Line 4: The row is cut off");
  // An issue made by hand: channel -1 stands for no channel, so the message has the line but no
  // channel name.
  EXPECT_EQ(IssueText(log, {LogProblem::NotALog, 1, -1, {}}),
            "Line 1: The file is not a CSV value log");
}

TEST_F(CsvLogReaderTest, AFileOfGarbageKeepsTheFirstIssuesAndCountsTheRest) {
  std::string bytes = kHeader;
  // Every other value garbled: still a number channel, with 500 faulty lines.
  for (int i = 0; i < 1000; ++i) {
    const std::string value = i % 2 == 0 ? "x" : std::to_string(i);
    bytes += "\"" + std::to_string(i) + "\",\"" + value + "\",\"1\"\r\n";
  }
  const ValueLog log = Parse(bytes);
  EXPECT_EQ(log.Rows(), 1000u);
  ASSERT_EQ(log.issues.size(), kMaxLogIssues);
  EXPECT_EQ(log.issues.front().line, 2);
  EXPECT_EQ(log.issues.back().line, 2 + 2 * (static_cast<int>(kMaxLogIssues) - 1));
  EXPECT_EQ(log.issuesLeftOut, 500 - kMaxLogIssues);
  const std::string text = IssuesText(log, 3);
  EXPECT_THAT(text, HasSubstr("Line 6, RPM: Not a number: \"x\"\n"));
  EXPECT_THAT(text, HasSubstr("More lines with problems: 497"));
  // A field of garbage is shown short and printable.
  const ValueLog garbage = Parse(kHeader + "\"0\",\"" + std::string(500, '\x01') + "\",\"1\"\r\n" +
                                 "\"1\",\"2\",\"3\"\r\n\"2\",\"2\",\"3\"\r\n");
  // The two good rows after it leave RPM mostly numeric, so the garbage counts as a faulty number
  // and not as a state.
  ASSERT_EQ(garbage.issues.size(), 1u);
  // Of the 500 control characters 40 are shown, each as "?", and the dots mark the cut.
  EXPECT_EQ(IssueText(garbage, garbage.issues[0]),
            "Line 2, RPM: Not a number: \"" + std::string(40, '?') + "...\"");
}

TEST_F(CsvLogReaderTest, NearestRowAndFirstRowFrom) {
  const ValueLog log = Parse(kHeader +
                             "\"100\",\"1\",\"1\"\r\n\"200\",\"2\",\"2\"\r\n"
                             "\"200\",\"3\",\"3\"\r\n\"400\",\"4\",\"4\"\r\n");
  // The rows are at 100, 200, 200 and 400 ms. A tie goes to the earlier time: 150 gives row 0, and
  // 300 gives row 2, the later of the two rows at 200. Coming from below, 151 gives row 1, the
  // first of them. Times outside the log give the first or last row.
  const std::pair<int64_t, size_t> nearest[] = {{0, 0},   {149, 0}, {150, 0}, {151, 1},
                                                {300, 2}, {301, 3}, {9999, 3}};
  for (const auto& [ms, row] : nearest) EXPECT_EQ(NearestRow(log, ms), row) << ms;
  // The first row at or after the time: of the two rows at 200 it is the earlier one. Past the end
  // the result is the row count, 4, which is not a valid index.
  EXPECT_EQ(FirstRowFrom(log, 150), 1u);
  EXPECT_EQ(FirstRowFrom(log, 401), 4u);
}

TEST_F(CsvLogReaderTest, AFileThatIsNotThereOrAFolder) {
  testing::TempFolder dir;
  const std::vector<std::string> names = TimeColumnNames(nullptr);
  // A folder exists and on some systems can even be opened as a file, so it is tested apart from
  // the missing name. Both must end in the same single issue.
  for (const std::string& path : {dir.File("missing.csv"), dir.Folder()}) {
    const ValueLog log = ReadValueLog(path, names);
    ASSERT_EQ(log.issues.size(), 1u) << path;
    EXPECT_EQ(log.issues[0].problem, LogProblem::Unreadable);
    EXPECT_EQ(IssueText(log, log.issues[0]), "The file cannot be read");
  }
  // The same call on a real file, to show that the failures above come from the paths.
  const ValueLog read = ReadValueLog(dir.Write("ride.csv", kTwoRows), names);
  EXPECT_EQ(read.Rows(), 2u);
  EXPECT_TRUE(read.issues.empty());
}

TEST_F(CsvLogReaderTest, TimeNamesOfEveryLanguageAndOfTheSettingsFile) {
  // The time heading is the CSV_1 text of a language section, so a language that only the user's
  // settings file defines adds its own heading to the known ones.
  const IniFile own = IniFile::Parse("[Settings]\r\n[Klingon]\r\nCSV_1 = poH ms\r\n");
  const std::vector<std::string> names = TimeColumnNames(&own);
  for (const char* name : {"Time in ms", "Zeit in ms", "poH ms"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

}  // namespace
}  // namespace korvex
