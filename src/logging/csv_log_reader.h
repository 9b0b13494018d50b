#pragma once
// Reading a CSV value log back: the header's time column and channels, one row per cycle, and
// what could not be read, named by its line. A file is never refused as a whole when part of
// it can be read: a cut-off last row keeps the fields it holds, a bad row is left out, a field
// that is no number becomes a gap.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class IniFile;

enum class LogProblem {
  Unreadable,     // the file cannot be opened or read
  TooLarge,       // beyond what is read into memory
  NotALog,        // line 1 is no header of comma-separated fields
  NoTimeColumn,   // the header names no time column
  NoRows,         // a header and nothing after it
  BadTime,        // the row's time is no number of milliseconds; the row is left out
  TimeBackwards,  // earlier than the row before; the row is left out
  NotANumber,     // a value of a number channel that is no number, "----" or empty: a gap
  FieldsMissing,  // fewer fields than the header has; the missing ones are gaps
  ExtraFields,    // more fields than the header has; they are left out
  CutOff,         // the last row ends inside a field or before its line end
};

struct LogIssue {
  LogProblem problem;
  int line = 0;      // 1 = the header; 0 = the file as a whole
  int channel = -1;  // index into ValueLog::channels, or -1
  std::string field;
};

enum class ChannelKind {
  Numbers,
  States,  // texts such as "Closed loop": each distinct text is a level, in order of appearance
};

struct LogChannel {
  std::string name;
  int column = 0;  // 0 = the first column after the time: the measurement slot it came from
  ChannelKind kind = ChannelKind::Numbers;
  std::vector<double> values;       // one per row; NaN is a gap ("----", empty, unreadable)
  std::vector<std::string> states;  // States: the text of each level
  int decimals = 0;                 // Numbers: the most decimals a value of the file shows
  double min = 0;                   // over the values that are not gaps; both 0 when none
  double max = 0;
  bool hasValues = false;
};

struct ValueLog {
  std::vector<int64_t> timesMs;  // never decreasing
  std::vector<int> lines;        // the file line of each row
  std::vector<LogChannel> channels;
  std::vector<LogIssue> issues;  // in line order, at most kMaxLogIssues
  size_t issuesLeftOut = 0;      // beyond those

  size_t Rows() const { return timesMs.size(); }
};

inline constexpr size_t kMaxLogIssues = 200;
inline constexpr size_t kMaxLogBytes = size_t{1} << 30;

// `timeNames` are the texts a header's time column may have (the log was written in the
// language of its day).
ValueLog ParseValueLog(std::string_view bytes, const std::vector<std::string>& timeNames);
ValueLog ReadValueLog(const std::string& path, const std::vector<std::string>& timeNames);

// The time column's name in every language: CSV_1 of each language section of the built-in
// defaults and of `settings` (when given), and of the language table now.
std::vector<std::string> TimeColumnNames(const IniFile* settings);

// The row whose time is nearest to `ms`; 0 for a log without rows.
size_t NearestRow(const ValueLog& log, int64_t ms);
// The first row at or after `ms` (Rows() when none).
size_t FirstRowFrom(const ValueLog& log, int64_t ms);

// A channel's value in a row as the file showed it: "----" for a gap.
std::string ValueText(const LogChannel& channel, size_t row);
// A number with a channel's decimals.
std::string NumberText(double value, int decimals);

// One issue in the current language: "Line 17, RPM: Not a number: 12a4".
std::string IssueText(const ValueLog& log, const LogIssue& issue);
// The first `count` issues one per line, and how many more there are.
std::string IssuesText(const ValueLog& log, size_t count);

}  // namespace korvex
