/*
 * Turns the bytes of a CSV value log into a ValueLog of row times and channels, and words its
 * values and issues for display. A Reader serves one parse: the header fixes the time column and
 * the value columns, each accepted row adds one time, one line number and one value per column,
 * and Finish makes channels of the columns. A damaged row does not end the reading; it becomes an
 * issue, and issues beyond kMaxLogIssues are only counted. Row times never decrease, which the
 * binary search in FirstRowFrom and NearestRow relies on.
 */
#include "logging/csv_log_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "base/utf8_path.h"
#include "drivers/measurement.h"

namespace korvex {

namespace {

// Stands for a row without a number, so that every column keeps one value per row. It compares
// unequal even to itself: test with std::isnan.
constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
// A longer first line is refused before it is split into fields.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// In bytes, not characters; ShownField moves the cut so that it does not split a character.
constexpr size_t kMaxFieldShown = 40;

struct Field {
  std::string text;
  bool quoted = false;
  bool complete = true;  // false: the file ends inside its quotes
};

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Quoted fields double their quotes; whatever stands between a closing quote and the next
// comma stays part of the field, so a garbled field is seen as such instead of shifting the
// ones after it.
std::vector<Field> SplitLine(std::string_view line, bool fileEndsHere) {
  std::vector<Field> fields;
  size_t i = 0;
  const size_t n = line.size();
  // Runs at least once, so an empty line gives one empty field, and a comma at the end gives one
  // more: a, gives "a" and "".
  while (true) {
    Field field;
    if (i < n && line[i] == '"') {
      field.quoted = true;
      bool closed = false;
      for (++i; i < n; ++i) {
        if (line[i] != '"') {
          field.text += line[i];
        } else if (i + 1 < n && line[i + 1] == '"') {
          field.text += '"';
          ++i;
        } else {
          closed = true;
          ++i;
          break;
        }
      }
      for (; i < n && line[i] != ','; ++i) field.text += line[i];
      // An open quote means a cut only where the file ends. In a line that has its end, the field
      // has swallowed the rest of the line, commas included, and counts as complete.
      field.complete = closed || !fileEndsHere;
    } else {
      const size_t comma = std::min(line.find(',', i), n);
      field.text.assign(line.substr(i, comma - i));
      i = comma;
    }
    fields.push_back(std::move(field));
    if (i >= n) break;
    ++i;  // the comma
  }
  return fields;
}

// Refuses control characters other than tab, wrong lead bytes and sequences without all their
// continuation bytes, so binary data is not taken for a header.
bool IsUtf8Text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t') return false;
    int more = 0;
    if (c < 0x80) {
      more = 0;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    // i + more is the index of the character's last byte. A two-byte character starting at index 4
    // of a 5-byte text gives 5 and is refused before the loop reads past the end.
    if (more > 0 && i + more >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// The whole trimmed text must be a plain decimal number with a point, whatever the locale;
// exponents are refused. std::from_chars takes no leading plus, so that is removed first. "+1.50"
// gives 1.5 with 2 decimals. On failure value may still have been changed.
bool ParseNumber(std::string_view text, double& value, int* decimals = nullptr) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [ptr, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Text left over after the number, a number out of range, and the words inf and nan, which
  // std::from_chars accepts, all fail here.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return false;
  if (decimals) {
    const size_t point = text.find('.');
    *decimals = point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
  }
  return true;
}

bool IsGap(std::string_view text) {
  text = Trimmed(text);
  return text.empty() || text == kNoValueText;
}

// One header column while the rows are read.
struct Column {
  std::string name;
  int header = 0;  // index among the header's fields
  // One entry per accepted row, kGap where the field is missing, empty or a text.
  std::vector<double> values;
  std::vector<std::pair<size_t, std::string>> texts;  // rows whose field is a text
  // Weighed against the size of texts in MakeChannel to decide between numbers and states.
  size_t numbers = 0;
  int decimals = 0;
};

// Good for one Read only: the columns build up in the members and Finish moves the log out. It
// keeps a reference to the time names, which must outlive it.
class Reader {
 public:
  explicit Reader(const std::vector<std::string>& timeNames) : timeNames_(timeNames) {}

  ValueLog Read(std::string_view bytes) {
    // The UTF-8 byte order mark would otherwise become part of the first header field and hide its
    // opening quote.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    int lineNumber = 0;
    for (size_t pos = 0; pos < bytes.size();) {
      const size_t newline = bytes.find('\n', pos);
      const size_t end = newline == std::string_view::npos ? bytes.size() : newline;
      std::string_view line = bytes.substr(pos, end - pos);
      // Stays false only for a last line with neither LF nor CR, which ReadRow then treats as
      // possibly cut.
      bool ended = newline != std::string_view::npos;
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
        ended = true;  // a CR LF cut after its CR still ended the row
      }
      pos = ended && newline != std::string_view::npos ? newline + 1 : end;
      // Blank lines count too, so the numbers in issues match the lines of the file.
      ++lineNumber;
      if (lineNumber == 1) {
        if (!ReadHeader(line)) return Finish();
      } else if (!Trimmed(line).empty()) {
        ReadRow(line, lineNumber, !ended);
      }
    }
    // No line at all: the file is empty or holds just the byte order mark.
    if (lineNumber == 0) Note(LogProblem::NotALog, 1);
    return Finish();
  }

 private:
  // Called in line order while the rows are read, so issues_ stays sorted by line, as the merge in
  // Finish needs.
  void Note(LogProblem problem, int line, std::string field = {}, int channel = -1) {
    if (issues_.size() >= kMaxLogIssues) {
      ++log_.issuesLeftOut;
      return;
    }
    issues_.push_back({problem, line, channel, std::move(field)});
  }

  bool IsTimeName(std::string_view text) const {
    text = Trimmed(text);
    return std::any_of(timeNames_.begin(), timeNames_.end(),
                       [&](const std::string& name) { return Trimmed(name) == text; });
  }

  bool ReadHeader(std::string_view line) {
    if (line.size() > kMaxHeaderBytes || !IsUtf8Text(line)) {
      Note(LogProblem::NotALog, 1);
      return false;
    }
    const std::vector<Field> fields = SplitLine(line, false);
    // The first matching field wins; a later one with a time name becomes an ordinary column.
    for (size_t i = 0; i < fields.size() && timeColumn_ < 0; ++i) {
      if (IsTimeName(fields[i].text)) timeColumn_ = static_cast<int>(i);
    }
    if (timeColumn_ < 0) {
      const auto named = std::count_if(fields.begin(), fields.end(),
                                       [](const Field& f) { return !Trimmed(f.text).empty(); });
      // Two or more named fields look like a table that merely lacks a known time column; fewer do
      // not look like a log.
      Note(named < 2 ? LogProblem::NotALog : LogProblem::NoTimeColumn, 1);
      return false;
    }
    headerFields_ = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (static_cast<int>(i) == timeColumn_) continue;
      Column column;
      column.name = std::string(Trimmed(fields[i].text));
      column.header = static_cast<int>(i);
      columns_.push_back(std::move(column));
    }
    return true;
  }

  // A row whose time is missing, bad or smaller than the one before is dropped whole, before
  // anything is stored. This keeps times, line numbers and column values at the same length.
  void ReadRow(std::string_view line, int lineNumber, bool fileEndsHere) {
    std::vector<Field> fields = SplitLine(line, fileEndsHere);
    // Without quotes and without its line end, a short row's last field may have been longer.
    if (fileEndsHere && fields.size() < headerFields_ && !fields.back().quoted) {
      fields.back().complete = false;
    }
    // With nine header fields, a file ending in "1000","12.5","13 is cut in its third field: the
    // row is kept with 12.5, and the third field and those after it become gaps.
    const bool cut = fileEndsHere && (fields.size() < headerFields_ ||
                                      std::any_of(fields.begin(), fields.end(),
                                                  [](const Field& f) { return !f.complete; }));
    const size_t time = static_cast<size_t>(timeColumn_);
    if (time >= fields.size() || !fields[time].complete) {
      Note(cut ? LogProblem::CutOff : LogProblem::FieldsMissing, lineNumber);
      return;
    }
    double ms = 0;
    // Up to this limit a double still holds every whole millisecond exactly, and std::llround
    // cannot overflow.
    if (!ParseNumber(fields[time].text, ms) || ms < 0 || ms > 9.0e15) {
      Note(LogProblem::BadTime, lineNumber, fields[time].text);
      return;
    }
    const auto timeMs = static_cast<int64_t>(std::llround(ms));
    // Equal times are allowed. The comparison is with the last row kept, not with the last line
    // read.
    if (!log_.timesMs.empty() && timeMs < log_.timesMs.back()) {
      Note(LogProblem::TimeBackwards, lineNumber, fields[time].text);
      return;
    }
    const size_t row = log_.timesMs.size();
    log_.timesMs.push_back(timeMs);
    log_.lines.push_back(lineNumber);
    for (Column& column : columns_) {
      const auto h = static_cast<size_t>(column.header);
      const bool present = h < fields.size() && fields[h].complete;
      Take(column, row, present ? std::string_view(fields[h].text) : std::string_view());
    }
    // A row gets at most one issue about its shape, and a cut outranks missing fields. Extra
    // fields count only if one holds something, so a comma at the end of the line is no issue.
    if (cut) {
      Note(LogProblem::CutOff, lineNumber);
    } else if (fields.size() < headerFields_) {
      Note(LogProblem::FieldsMissing, lineNumber);
    } else if (std::any_of(fields.begin() + static_cast<std::ptrdiff_t>(headerFields_),
                           fields.end(), [](const Field& f) { return !IsGap(f.text); })) {
      Note(LogProblem::ExtraFields, lineNumber);
    }
  }

  static void Take(Column& column, size_t row, std::string_view text) {
    double value = kGap;
    int decimals = 0;
    if (!IsGap(text)) {
      if (ParseNumber(text, value, &decimals)) {
        ++column.numbers;
        column.decimals = std::max(column.decimals, std::min(decimals, 9));
      } else {
        // ParseNumber may have stored the start of the text: "12x" leaves 12 behind.
        value = kGap;
        column.texts.emplace_back(row, std::string(Trimmed(text)));
      }
    }
    column.values.push_back(value);
  }

  // Mostly texts: a channel of states, whose numbers are states as well. Mostly numbers: the
  // texts are faults of their rows.
  LogChannel MakeChannel(Column& column, int index, std::vector<LogIssue>& notNumbers) {
    LogChannel channel;
    // A nameless column is named after its place in the file, counted from 1.
    channel.name = column.name.empty() ? "#" + std::to_string(column.header + 1) : column.name;
    // The place among the value columns, with the time column left out: with time at 0, header
    // field 3 becomes column 2.
    channel.column = column.header > timeColumn_ ? column.header - 1 : column.header;
    channel.decimals = column.decimals;
    channel.values = std::move(column.values);
    // A tie stays with numbers: two texts and two numbers make a numeric channel with two issues.
    if (column.texts.size() > column.numbers) {
      channel.kind = ChannelKind::States;
      // Each distinct text gets the next free number on its first appearance, and the values
      // become indexes into channel.states: On, Off, On gives 0, 1, 0.
      std::map<std::string, size_t> levels;
      auto level = [&](const std::string& text) {
        const auto [it, added] = levels.emplace(text, channel.states.size());
        if (added) channel.states.push_back(text);
        return static_cast<double>(it->second);
      };
      // Take added the texts in row order, so one pass with a single iterator meets them all.
      auto text = column.texts.begin();
      for (size_t row = 0; row < channel.values.size(); ++row) {
        if (text != column.texts.end() && text->first == row) {
          channel.values[row] = level(text->second);
          ++text;
        } else if (!std::isnan(channel.values[row])) {
          // Numbers are written with the column's decimals, so 2 and 2.0 become the same state.
          channel.values[row] = level(NumberText(channel.values[row], channel.decimals));
        }
      }
    } else {
      // Beyond its own first ones, no issue of this column can be among the first of the log.
      const size_t kept = std::min(column.texts.size(), kMaxLogIssues);
      log_.issuesLeftOut += column.texts.size() - kept;
      for (size_t i = 0; i < kept; ++i) {
        auto& [row, text] = column.texts[i];
        notNumbers.push_back({LogProblem::NotANumber, log_.lines[row], index, std::move(text)});
      }
      // Trimming after each column keeps the list from growing with the number of columns.
      KeepFirst(notNumbers);
    }
    // For states this is the range of their indexes. With nothing but gaps, min and max are left
    // untouched and hasValues is not set.
    for (const double v : channel.values) {
      if (std::isnan(v)) continue;
      channel.min = channel.hasValues ? std::min(channel.min, v) : v;
      channel.max = channel.hasValues ? std::max(channel.max, v) : v;
      channel.hasValues = true;
    }
    return channel;
  }

  // The columns are gone through one after the other: their issues interleave by line.
  void KeepFirst(std::vector<LogIssue>& issues) {
    // The stable sort keeps issues of the same line in column order.
    std::stable_sort(issues.begin(), issues.end(),
                     [](const LogIssue& a, const LogIssue& b) { return a.line < b.line; });
    if (issues.size() > kMaxLogIssues) {
      log_.issuesLeftOut += issues.size() - kMaxLogIssues;
      issues.resize(kMaxLogIssues);
    }
  }

  ValueLog Finish() {
    std::vector<LogIssue> notNumbers;
    for (Column& column : columns_) {
      // An unnamed column without a single value is an unused slot and gets no channel; a named
      // one stays even when it is all gaps.
      const bool emptySlot = column.name.empty() && column.numbers == 0 && column.texts.empty();
      if (emptySlot) continue;
      // The place the channel is about to take in log_.channels; its issues refer to it by this
      // index.
      const int index = static_cast<int>(log_.channels.size());
      log_.channels.push_back(MakeChannel(column, index, notNumbers));
    }
    // Told first even when the rows' issues have filled the list.
    if (timeColumn_ >= 0 && log_.timesMs.empty())
      issues_.insert(issues_.begin(), {LogProblem::NoRows, 0, -1, {}});
    std::vector<LogIssue> all;
    all.reserve(issues_.size() + notNumbers.size());
    std::merge(std::make_move_iterator(issues_.begin()), std::make_move_iterator(issues_.end()),
               std::make_move_iterator(notNumbers.begin()),
               std::make_move_iterator(notNumbers.end()), std::back_inserter(all),
               [](const LogIssue& a, const LogIssue& b) { return a.line < b.line; });
    if (all.size() > kMaxLogIssues) {
      log_.issuesLeftOut += all.size() - kMaxLogIssues;
      all.resize(kMaxLogIssues);
    }
    log_.issues = std::move(all);
    return std::move(log_);
  }

  const std::vector<std::string>& timeNames_;
  ValueLog log_;
  std::vector<LogIssue> issues_;
  std::vector<Column> columns_;
  int timeColumn_ = -1;
  size_t headerFields_ = 0;
};

const char* ProblemKey(LogProblem problem) {
  switch (problem) {
    case LogProblem::Unreadable:
      return "LogView_10";
    case LogProblem::TooLarge:
      return "LogView_11";
    case LogProblem::NotALog:
      return "LogView_12";
    case LogProblem::NoTimeColumn:
      return "LogView_13";
    case LogProblem::NoRows:
      return "LogView_14";
    case LogProblem::BadTime:
      return "LogView_15";
    case LogProblem::TimeBackwards:
      return "LogView_16";
    case LogProblem::NotANumber:
      return "LogView_17";
    case LogProblem::FieldsMissing:
      return "LogView_18";
    case LogProblem::ExtraFields:
      return "LogView_19";
    case LogProblem::CutOff:
      return "LogView_20";
  }
  return "LogView_12";
}

// A garbled field can be anything: only a short, printable part of it goes into a message.
std::string ShownField(const std::string& field) {
  std::string shown;
  for (const char c : field) {
    const auto u = static_cast<unsigned char>(c);
    shown += u < 0x20 || u == 0x7F ? '?' : c;
  }
  if (shown.size() > kMaxFieldShown) {
    // Steps back from a continuation byte to the start of its character: a two-byte character at
    // bytes 39 and 40 is left out whole.
    size_t cut = kMaxFieldShown;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
    shown += "...";
  }
  return shown;
}

// Skips absent, blank and repeated names; the order of first appearance is kept.
void AddName(std::vector<std::string>& names, const std::optional<std::string>& name) {
  if (!name) return;
  const std::string trimmed(Trimmed(*name));
  if (!trimmed.empty() && std::find(names.begin(), names.end(), trimmed) == names.end()) {
    names.push_back(trimmed);
  }
}

void AddSectionNames(std::vector<std::string>& names, const IniFile& ini) {
  for (const std::string& section : LanguageSections(ini))
    AddName(names, ini.Get(section, "CSV_1"));
}

}  // namespace

ValueLog ParseValueLog(std::string_view bytes, const std::vector<std::string>& timeNames) {
  return Reader(timeNames).Read(bytes);
}

ValueLog ReadValueLog(const std::string& path, const std::vector<std::string>& timeNames) {
  ValueLog log;
  std::error_code ec;
  const std::filesystem::path file = PathFromUtf8(path);
  const auto size = std::filesystem::file_size(file, ec);
  // Checked before any of the content is loaded into memory.
  if (!ec && size > kMaxLogBytes) {
    log.issues.push_back({LogProblem::TooLarge, 0, -1, {}});
    return log;
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  if (in && !ec) {
    // Only the size measured above is read, so rows added to a growing log meanwhile are left out
    // and its last row may come out cut. If the file shrank instead, the short read sets the
    // stream's fail state and ends as Unreadable.
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  if (!in || ec) {
    log.issues.push_back({LogProblem::Unreadable, 0, -1, {}});
    return log;
  }
  return ParseValueLog(bytes, timeNames);
}

// Collects the names from the language sections too, so that a log written under another language
// is still recognised. settings may be null.
std::vector<std::string> TimeColumnNames(const IniFile* settings) {
  std::vector<std::string> names;
  if (HasText("CSV_1")) AddName(names, Text("CSV_1"));
  if (settings) AddSectionNames(names, *settings);
  AddSectionNames(names, IniFile::Parse(DefaultSettingsText()));
  return names;
}

// Index of the first row at ms or later, or the number of rows if there is none. With times 10,
// 20, 20, 30, asking for 20 gives 1 and 31 gives 4.
size_t FirstRowFrom(const ValueLog& log, int64_t ms) {
  return static_cast<size_t>(std::lower_bound(log.timesMs.begin(), log.timesMs.end(), ms) -
                             log.timesMs.begin());
}

// A tie goes to the earlier row: with times 100 and 200, 150 gives row 0. An empty log also gives
// 0, which is then no valid row, so callers must check for that.
size_t NearestRow(const ValueLog& log, int64_t ms) {
  if (log.timesMs.empty()) return 0;
  const size_t after = FirstRowFrom(log, ms);
  if (after == 0) return 0;
  if (after == log.Rows()) return after - 1;
  return ms - log.timesMs[after - 1] <= log.timesMs[after] - ms ? after - 1 : after;
}

std::string NumberText(double value, int decimals) {
  // A file's number may have hundreds of digits, and a value cut short would be another one.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  // The first call only measured. The second writes its terminating zero onto the string's own,
  // hence the size plus one.
  std::string result(static_cast<size_t>(std::max(length, 0)), '\0');
  std::snprintf(result.data(), result.size() + 1, "%.*f", decimals, value);
  // -0.4 shown without decimals is "-0", a value the ECU never sent.
  if (result.find_first_not_of("-0.") == std::string::npos && result.front() == '-') {
    result.erase(0, 1);
  }
  return result;
}

std::string ValueText(const LogChannel& channel, size_t row) {
  if (row >= channel.values.size() || std::isnan(channel.values[row])) return kNoValueText;
  const double value = channel.values[row];
  // For states the stored value is an index that MakeChannel assigned, so it converts back
  // exactly.
  if (channel.kind == ChannelKind::States) return channel.states[static_cast<size_t>(value)];
  return NumberText(value, channel.decimals);
}

std::string IssueText(const ValueLog& log, const LogIssue& issue) {
  std::string where;
  if (issue.line > 0) where = Text("LogView_6") + " " + std::to_string(issue.line);
  if (issue.channel >= 0 && issue.channel < static_cast<int>(log.channels.size())) {
    if (!where.empty()) where += ", ";
    where += log.channels[static_cast<size_t>(issue.channel)].name;
  }
  std::string text = Text(ProblemKey(issue.problem));
  const bool showsField =
      issue.problem == LogProblem::BadTime || issue.problem == LogProblem::NotANumber;
  if (showsField) text += ": \"" + ShownField(issue.field) + "\"";
  return where.empty() ? text : where + ": " + text;
}

std::string IssuesText(const ValueLog& log, size_t count) {
  std::string text;
  const size_t shown = std::min(count, log.issues.size());
  for (size_t i = 0; i < shown; ++i) {
    if (!text.empty()) text += "\n";
    text += IssueText(log, log.issues[i]);
  }
  // Counts both the issues kept but not shown and those never kept: 100 kept, 10 shown and 5 left
  // out give 95.
  const size_t more = log.issues.size() - shown + log.issuesLeftOut;
  if (more > 0) text += "\n" + Text("LogView_7") + ": " + std::to_string(more);
  return text;
}

}  // namespace korvex
