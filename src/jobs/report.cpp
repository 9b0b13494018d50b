/*
 * Collects the report's rows by calling the source's read functions one after another, and formats
 * finished rows as fixed-column text for saving. BuildReport sets the order: its helpers append to
 * one RowCollector, which passes each new or filled row to the progress callbacks, while one
 * ItemCount numbers the reads. Rows keep their text as it was read; control characters are
 * replaced only when RowLine makes the text, so rows handed to a callback may still contain them.
 * Fault lines do not come back from the read function but through the lists the source points to.
 */
#include "jobs/report.h"

#include <cstdio>

#include "base/hex.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "base/local_time.h"
#include "base/utf8_path.h"

namespace korvex {

namespace {

constexpr const char* kProgramName = "Korvex V0.52";

// Rows are only appended until Take, so an index returned by Add stays valid for SetValue. The
// collector keeps a reference to the progress object, which must outlive it.
class RowCollector {
 public:
  explicit RowCollector(const ReportProgress& progress) : progress_(progress) {}

  std::size_t Add(int type, std::string c0, std::string c1 = {}, std::string c2 = {},
                  std::string c3 = {}) {
    rows_.push_back({type, {std::move(c0), std::move(c1), std::move(c2), std::move(c3)}});
    const std::size_t index = rows_.size() - 1;
    if (progress_.rowAdded) progress_.rowAdded(index, rows_[index]);
    return index;
  }
  void Empty() { Add(kReportIdentification, ""); }
  void Heading(const char* key) { Add(kReportIdentification, Text(key)); }
  void SetValue(std::size_t index, std::string value, std::string unit) {
    rows_[index].columns[2] = std::move(value);
    rows_[index].columns[3] = std::move(unit);
    if (progress_.rowChanged) progress_.rowChanged(index, rows_[index]);
  }
  // Type-3 lines of one group; the heading goes on the first only.
  void Group(const std::string& heading, const std::vector<std::string>& lines) {
    // With no lines the loop adds nothing, so the heading is left out as well.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Add(kReportLine, i == 0 ? heading : std::string(), lines[i]);
    }
  }
  ReportRows Take() { return std::move(rows_); }

 private:
  const ReportProgress& progress_;
  ReportRows rows_;
};

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

void AddIdentification(RowCollector& rows, const ReportSource& source) {
  std::vector<std::string> lines = LinesUpToEmpty(source.ecuInfoText);
  rows.Add(kReportIdentification, source.modelKey, lines.empty() ? "" : lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) rows.Add(kReportIdentification, "", lines[i]);
}

// Counts the items a report reads and announces each.
class ItemCount {
 public:
  // Must skip the same blank names as AddMeasurements, or the item number and the total drift
  // apart. Two named selectors, a blank one and a status give 2 + 1 + 1 = 4 items.
  ItemCount(const ReportSource& source, const ReportProgress& progress) : progress_(progress) {
    if (source.readMeasurement) {
      for (const ValueSelectorItem& item : source.measurements)
        items_ += !Trimmed(item.name).empty();
    }
    items_ += source.readStatus ? 1 : 0;
    items_ += 1;  // the faults
  }
  void Starts(const std::string& name) {
    ++item_;
    if (progress_.itemStarts) progress_.itemStarts(item_, items_, name);
  }

 private:
  const ReportProgress& progress_;
  int items_ = 0;
  int item_ = 0;
};

void AddMeasurements(RowCollector& rows, const ReportSource& source,
                     const std::function<bool()>& cancelled, ItemCount& count) {
  if (!source.readMeasurement) return;
  MeasurementRecord record;
  for (const ValueSelectorItem& item : source.measurements) {
    if (cancelled && cancelled()) return;
    std::string name = Trimmed(item.name);
    if (name.empty()) continue;
    count.Starts(name);
    // The row is added before the read to have its index for the value. A result other than 1
    // leaves value and unit empty, which also keeps the previous item's texts in the reused record
    // out of this row.
    const std::size_t index = rows.Add(kReportMeasurement, "", std::move(name));
    record.id = item.id;
    if (source.readMeasurement(record) == 1)
      rows.SetValue(index, record.valueText, record.unitText);
  }
}

// The one line of a group that could not be read, where the source asks for it.
void AddNotRead(RowCollector& rows, const ReportSource& source) {
  if (!source.notReadText.empty()) rows.Group("", {source.notReadText});
}

void AddStatus(RowCollector& rows, const ReportSource& source, ItemCount& count, ReportGaps& gaps) {
  if (!source.readStatus) return;
  count.Starts(Text("Value_13"));
  // A record of its own: a failed read must not list the last measurement's text as status.
  MeasurementRecord record;
  record.valueText.clear();
  gaps.status = source.readStatus(record) != 1;
  rows.Empty();
  rows.Heading("Value_13");
  if (gaps.status) {
    AddNotRead(rows, source);
  } else {
    rows.Group("", LinesUpToEmpty(record.valueText));
  }
}

void AddFaults(RowCollector& rows, const ReportSource& source, ItemCount& count, ReportGaps& gaps) {
  count.Starts(Text("Menu_22"));
  FaultLists empty;
  // Without lists in the source the local pair stays empty, and the faults count as not read.
  FaultLists& lists = source.faultLists ? *source.faultLists : empty;
  // An unanswered read leaves the lists alone; emptied first, they cannot report old faults.
  lists.Clear();
  if (source.readFaults) source.readFaults();
  // Every answered read lists a line at least ("No actual faults").
  gaps.faults = lists.current.empty() && lists.stored.empty();
  rows.Empty();
  rows.Empty();
  rows.Heading("Menu_22");
  rows.Empty();
  // When no notReadText is given, a failed read goes on below: both groups have no lines, so only
  // one more empty row follows.
  if (gaps.faults && !source.notReadText.empty()) {
    AddNotRead(rows, source);
    return;
  }
  rows.Group(Text("View_21"), lists.current);
  rows.Empty();
  rows.Group(Text("View_22"), lists.stored);
}

std::size_t Utf8Length(const std::string& text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "ü" is C3 BC, two bytes
  // but one character.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Byte offset after the first n characters.
std::size_t Utf8Prefix(const std::string& text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stopping at the first byte of the next character keeps the bytes of one together: for
      // "aüb" and n = 2 the result is 3, behind both bytes of "ü".
      if (chars == n) return i;
      ++chars;
    }
  }
  return text.size();
}

// "%yyyy.%mm.%dd %hh:%ii", the time in the report's head line.
std::string HeadTime(const std::tm& t) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min);
  return text;
}

std::string RowLine(const ReportRow& row) {
  std::array<std::string, 4> c;
  // Replacing control characters before aligning lets the widths count what is really written, and
  // a line feed inside a column cannot start a new line.
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = ControlsShown(row.columns[i], true);
  switch (row.type) {
    case kReportMeasurement:
      return AlignRight(c[1], 30) + ": " + c[2] + " " + c[3];
    case kReportLine:
      // Both separators are three characters wide, so texts start at the same column with or
      // without a heading.
      return AlignRight(c[0], 30) + (Trimmed(c[0]).empty() ? "   " : ":  ") + c[1];
    default:
      return AlignLeft(c[0], 32) + c[1];
  }
}

}  // namespace

ReportSource CurrentReportSource(const std::string& ecuInfoText) {
  const DriverTable& table = TheDriverTable();
  ReportSource source;
  source.modelKey = TheCurrentModel().modelKey;
  source.ecuInfoText = ecuInfoText;
  source.measurements = TheValueSelectors()[0].items;
  source.readMeasurement = table.ReadMeasurement;
  source.readStatus = table.ReadStatus;
  source.readFaults = table.ReadFaults;
  source.faultLists = &TheFaultLists();
  return source;
}

ReportRows BuildReport(const ReportSource& source, const std::function<bool()>& cancelled,
                       const ReportProgress& progress, ReportGaps* gaps) {
  RowCollector rows(progress);
  ItemCount count(source, progress);
  ReportGaps found;
  AddIdentification(rows, source);
  rows.Empty();
  rows.Empty();
  rows.Heading("Menu_21");
  rows.Empty();
  AddMeasurements(rows, source, cancelled, count);
  AddStatus(rows, source, count, found);
  AddFaults(rows, source, count, found);
  if (gaps) *gaps = found;
  return rows.Take();
}

std::vector<std::string> LinesUpToEmpty(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // At start == size() the line is empty and ends the loop, so a final line feed adds no line.
  // After a last line without a line feed start is size() + 1, where substr would throw; the
  // condition stops before that. "a\r\nb\n\nc" gives "a" and "b".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string AlignLeft(const std::string& text, std::size_t n) {
  const std::size_t length = Utf8Length(text);
  if (length >= n) return text.substr(0, Utf8Prefix(text, n));
  return text + std::string(n - length, ' ');
}

std::string AlignRight(const std::string& text, std::size_t n) {
  const std::size_t length = Utf8Length(text);
  if (length >= n) return text.substr(0, Utf8Prefix(text, n));
  return std::string(n - length, ' ') + text;
}

std::string ReportText(const ReportRows& rows, const std::tm& localTime) {
  std::string text = "\r\n";
  text += AlignLeft(kProgramName, 64) + HeadTime(localTime) + "\r\n";
  text += "\r\n\r\n";
  for (const ReportRow& row : rows) text += RowLine(row) + "\r\n";
  text += "\r\n";
  return text;
}

std::string ReportFileName(const std::string& folder, const std::tm& localTime) {
  // The folder is put in front as it stands, so it must end with its separator.
  return folder + "Tarvo_Report" + FileTimeStamp(localTime) + ".txt";
}

// Through a temporary file: a save that fails half-way (a full disk) keeps the report before.
bool SaveReport(const ReportRows& rows, const std::string& path, const std::tm& localTime,
                std::string* error, LinkRule rule) {
  return WriteFileAtomically(path, ReportText(rows, localTime), error, rule);
}

std::string ControlsShown(const std::string& text, bool keepTab) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // Bytes 0x80 to 0x9F are not tested by themselves, since they also occur inside ordinary
    // characters: "Ü" is C3 9C. Only after 0xC2 do they form a control character, and "°", C2 B0,
    // lies outside that range.
    if ((byte < 0x20 && !(keepTab && byte == '\t')) || byte == 0x7F) {
      shown += "\\x" + HexDigits(byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown += "\\x" + HexDigits(next);  // U+0080 to U+009F, as UTF-8
      // The second byte is already written as hex; without the skip it would be copied as a stray
      // byte too.
      ++i;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

}  // namespace korvex
