// The CSV value log's reader on any file, read from disk as the log viewer and korvex-cli plot
// read it. Rows keep the file's order and never go back in time, every channel has one value
// per row, a state is one of its channel's levels; every issue names the file as a whole, the
// header or a non-blank line of the file, in line order, and a not-a-number is a gap of its
// row. What was read, written again by the program's own CSV log and read back, gives the same
// channel names, times and shown values, without any issue.
//
// Input: the file's bytes.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "fuzz_check.h"
#include "logging/csv_log.h"
#include "logging/csv_log_reader.h"

namespace korvex {
namespace {

using fuzz::Require;

// The folder is made on the first call and its path is kept for the rest of the process. Its name
// is unique, so fuzzing processes running side by side do not overwrite each other's input.csv and
// written.csv.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string parent = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    if (const char* tmp = std::getenv("TMPDIR")) parent = tmp;
    std::string pattern = parent + "/korvex-fuzz-csv-log-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real path afterwards.
    Require(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
    return pattern;
  }();
  return folder;
}

// Runs at exit, where an exception would terminate the process; the error_code overload keeps a
// failed removal quiet.
void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
}

// Mode "wb" empties the file left by the previous input and keeps line ends as they are. The
// result of fclose counts too, since buffered bytes may not be written until then.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Require(file != nullptr, "the input file can be created");
  Require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(), "the input is written");
  Require(std::fclose(file) == 0, "the input file is closed");
}

// The file's lines as a text editor numbers them: an empty file shows one empty line.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < bytes.size();) {
    // The last line may lack its LF; find then gives npos, which is cut to the size. A final LF
    // opens no further line: "a\nb\n" is two lines, while "a\n\nb" is three.
    const size_t lf = std::min(bytes.find('\n', pos), bytes.size());
    lines.push_back(bytes.substr(pos, lf - pos));
    pos = lf + 1;
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// Blanks only, before the line end's CR.
bool IsBlank(std::string_view line) {
  // One CR is taken off, so a line of two CRs is not blank.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool IsHeaderProblem(LogProblem p) {
  return p == LogProblem::NotALog || p == LogProblem::NoTimeColumn;
}

void CheckRows(const ValueLog& log, const std::vector<std::string_view>& lines) {
  Require(log.lines.size() == log.Rows(), "every row has its line");
  Require(std::is_sorted(log.timesMs.begin(), log.timesMs.end()), "times never decrease");
  for (size_t row = 0; row < log.Rows(); ++row) {
    const int line = log.lines[row];
    Require(line >= 2 && line <= static_cast<int>(lines.size()), "a row's line is in the file");
    Require(!IsBlank(lines[static_cast<size_t>(line - 1)]), "a row's line is not blank");
    Require(row == 0 || log.lines[row - 1] < line, "rows keep the file's order");
  }
  for (const LogChannel& channel : log.channels) {
    Require(!channel.name.empty(), "every channel has a name");
    Require(channel.values.size() == log.Rows(), "every channel has one value per row");
    bool any = false;
    double min = 0, max = 0;
    for (size_t row = 0; row < log.Rows(); ++row) {
      const double v = channel.values[row];
      // A NaN is a gap: it is no state and takes no part in min and max.
      if (std::isnan(v)) continue;
      if (channel.kind == ChannelKind::States) {
        Require(v >= 0 && v == std::floor(v) && v < static_cast<double>(channel.states.size()),
                "a state is one of the channel's levels");
      }
      // The first value seeds both bounds. With -5 and -2, starting from 0 would give a maximum of
      // 0 instead of -2. A channel of gaps only must report 0 for both.
      min = any ? std::min(min, v) : v;
      max = any ? std::max(max, v) : v;
      any = true;
    }
    Require(channel.hasValues == any && channel.min == min && channel.max == max,
            "min and max are those of the values");
    // The text is thrown away; the call is there to run ValueText on all rows, gaps included.
    for (size_t row = 0; row < log.Rows(); ++row) ValueText(channel, row);
  }
}

bool IsRowOf(const ValueLog& log, int line) {
  return std::binary_search(log.lines.begin(), log.lines.end(), line);
}

void CheckIssues(const ValueLog& log, const std::vector<std::string_view>& lines) {
  Require(log.issues.size() <= kMaxLogIssues, "at most kMaxLogIssues issues");
  bool headerRead = true, noRows = false;
  for (size_t i = 0; i < log.issues.size(); ++i) {
    const LogIssue& issue = log.issues[i];
    Require(issue.problem != LogProblem::Unreadable && issue.problem != LogProblem::TooLarge,
            "a file written just now can be read");
    Require(i == 0 || log.issues[i - 1].line <= issue.line, "issues are in line order");
    Require(issue.channel >= -1 && issue.channel < static_cast<int>(log.channels.size()),
            "an issue's channel is one of the log's");
    // Header and whole-file problems leave the loop body early, because the checks further down
    // expect a line of 2 or more.
    if (IsHeaderProblem(issue.problem)) {
      Require(issue.line == 1, "a header problem names line 1");
      headerRead = false;
      continue;
    }
    if (issue.problem == LogProblem::NoRows) {
      Require(issue.line == 0 && log.Rows() == 0, "no rows is a problem of the whole file");
      noRows = true;
      continue;
    }
    Require(issue.line >= 2 && issue.line <= static_cast<int>(lines.size()),
            "a row's issue names a line of the file after the header");
    Require(!IsBlank(lines[static_cast<size_t>(issue.line - 1)]),
            "a row's issue names a line that is not blank");
    if (issue.problem == LogProblem::BadTime || issue.problem == LogProblem::TimeBackwards)
      Require(!IsRowOf(log, issue.line), "a row with a bad time is left out");
    if (issue.problem == LogProblem::ExtraFields)
      Require(IsRowOf(log, issue.line), "a row with extra fields is kept");
    if (issue.problem == LogProblem::NotANumber) {
      Require(issue.channel >= 0, "a value that is no number names its channel");
      const LogChannel& channel = log.channels[static_cast<size_t>(issue.channel)];
      Require(channel.kind == ChannelKind::Numbers, "a value that is no number is a number's");
      const auto row = static_cast<size_t>(
          std::lower_bound(log.lines.begin(), log.lines.end(), issue.line) - log.lines.begin());
      Require(row < log.Rows() && log.lines[row] == issue.line && std::isnan(channel.values[row]),
              "a value that is no number is a gap of its row");
    }
  }
  // An empty log must explain itself, by a header problem or by NoRows.
  Require(!headerRead || log.Rows() > 0 || noRows, "a log without rows says so");

  // One line per issue, and one more when some are left out.
  const std::string text = IssuesText(log, log.issues.size());
  // Three issues with more left out make four lines, hence three line feeds. No issues give an
  // empty text, which counts as one line; that is why the comparison uses at least 1.
  const size_t told = log.issues.size() + (log.issuesLeftOut > 0 ? 1 : 0);
  Require(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1 ==
              std::max<size_t>(told, 1),
          "the issues' text has one line per issue");
}

// The first eight channels through the program's own log and back.
void CheckWrittenAgain(const ValueLog& log, const std::vector<std::string>& timeNames) {
  // The program's log has kValueSlots columns, so further channels are not compared. With fewer
  // channels the remaining slots stay unnamed, and reading back must not turn them into channels.
  const size_t count = std::min<size_t>(log.channels.size(), kValueSlots);
  CsvSlotNames names;
  for (size_t c = 0; c < count; ++c) names[c] = log.channels[c].name;
  const std::string path = Folder() + "/written.csv";
  Require(OpenCsvLogFile(path, names), "the log is created");
  for (size_t row = 0; row < log.Rows(); ++row) {
    RowRecords records;
    for (size_t c = 0; c < kValueSlots; ++c)
      records[c].valueText = c < count ? ValueText(log.channels[c], row) : "";
    AddCsvRow(records, log.timesMs[row]);
  }
  // The log is shared state without a handle: it is opened, filled and closed in that order, and
  // must be closed before ReadValueLog reads the same path.
  Require(CloseCsvLog().empty(), "the log is written");

  const ValueLog again = ReadValueLog(path, timeNames);
  Require(again.timesMs == log.timesMs, "the times read back");
  Require(again.channels.size() == count, "the channels read back");
  for (size_t c = 0; c < count; ++c) {
    const LogChannel& before = log.channels[c];
    const LogChannel& after = again.channels[c];
    Require(after.name == before.name, "a channel's name reads back");
    Require(after.kind == before.kind, "a channel's kind reads back");
    // Values are compared as shown, not as doubles, because the shown text is what went into the
    // file.
    for (size_t row = 0; row < log.Rows(); ++row)
      Require(ValueText(after, row) == ValueText(before, row), "a value reads back as shown");
  }
  if (log.Rows() > 0) {
    Require(again.issues.empty(), "the program's own log reads without issues");
  } else {
    // This also covers an input whose header was refused: what is written from it has a header and
    // no rows, so NoRows must be the sole issue.
    Require(again.issues.size() == 1 && again.issues[0].problem == LogProblem::NoRows,
            "the program's own log without rows has no rows");
  }
}

}  // namespace
}  // namespace korvex

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace korvex;
  // Loaded before the first input, since the header written by the log takes the name of its time
  // column from these texts.
  LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
  Folder();  // made before RemoveFolder is registered, so still there when it runs
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvex;
  // Worked out once, on the first input, when the language texts are already loaded.
  static const std::vector<std::string> timeNames = TimeColumnNames(nullptr);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = Folder() + "/input.csv";
  WriteFile(path, bytes);
  const ValueLog log = ReadValueLog(path, timeNames);

  // The lines are views into the input's bytes, not copies, and are used only within this call.
  const std::vector<std::string_view> lines = Lines(bytes);
  CheckRows(log, lines);
  CheckIssues(log, lines);
  CheckWrittenAgain(log, timeNames);
  return 0;
}
