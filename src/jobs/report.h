#pragma once
// The report without widgets: the rows the report thread collects from the ECU, and the text
// file they are saved as. The report view shows the rows; korvex-cli saves them.

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "drivers/fault_list.h"
#include "drivers/measurement.h"
#include "drivers/registry.h"

namespace korvex {

enum ReportRowType : int {
  kReportIdentification = 1,  // identification line, heading or empty row: columns 0 and 1
  kReportMeasurement = 2,     // name, value text, unit text: columns 1 to 3
  kReportLine = 3,            // status or fault line: heading on a group's first, text in 1
};

struct ReportRow {
  int type = kReportIdentification;
  std::array<std::string, 4> columns;
  bool operator==(const ReportRow&) const = default;
};
using ReportRows = std::vector<ReportRow>;

// What the report reads, and where from.
struct ReportSource {
  std::string modelKey;
  std::string ecuInfoText;                      // as the EcuInfoText shows it
  std::vector<ValueSelectorItem> measurements;  // the first selector's entries, in list order
  std::function<int(MeasurementRecord&)> readMeasurement;
  std::function<int(MeasurementRecord&)> readStatus;  // empty: the model has no status
  std::function<void()> readFaults;
  FaultLists* faultLists = nullptr;  // what readFaults fills
  // Not empty: the one line of a status or fault group whose read failed, so that the report
  // cannot pass for one without faults. Empty (the window): the group stays empty.
  std::string notReadText;
};

// What BuildReport could not read.
struct ReportGaps {
  bool status = false;  // the model has a status, and its read failed
  bool faults = false;  // the fault read failed
};

// The source of the bound model: its driver slots, the first selector, the fault lists.
ReportSource CurrentReportSource(const std::string& ecuInfoText);

struct ReportProgress {
  // A row was appended at `index`; measurement rows are announced before their value is read,
  // so a view can select them and scroll with the progress.
  std::function<void(std::size_t index, const ReportRow& row)> rowAdded;
  // A measurement row got its value.
  std::function<void(std::size_t index, const ReportRow& row)> rowChanged;
  // Item `item` of `items` (every measurement, the status, the faults) is read now.
  std::function<void(int item, int items, const std::string& name)> itemStarts;
};

// The report thread's work: identification, every measurement (until `cancelled`), status,
// faults. The status and fault part runs after a cancel too; the caller discards the rows.
ReportRows BuildReport(const ReportSource& source, const std::function<bool()>& cancelled,
                       const ReportProgress& progress = {}, ReportGaps* gaps = nullptr);

// The lines of a text up to its first empty line, split at line feeds, carriage returns at line
// ends removed.
std::vector<std::string> LinesUpToEmpty(const std::string& text);

// The saved text: an empty line, the program name padded to 64 characters with the date and
// time, two empty lines, one line per row in fixed columns, an empty line; CR LF line ends.
std::string ReportText(const ReportRows& rows, const std::tm& localTime);
// folder + "Tarvo_Report_" + "%yyyy%mm%dd_%hh%ii%ss" + ".txt".
std::string ReportFileName(const std::string& folder, const std::tm& localTime);
// Writes ReportText as UTF-8 without byte-order mark, replacing an existing regular file (never
// a device or FIFO). A name the program made (ReportFileName) is saved with LinkRule::kReplace.
// False, with the reason in `error`, when the file could not be written completely; the file
// before is kept then.
bool SaveReport(const ReportRows& rows, const std::string& path, const std::tm& localTime,
                std::string* error = nullptr, LinkRule rule = LinkRule::kFollow);

// Text from the ECU made harmless for a terminal or a text file: control characters (below
// 0x20, 0x7F, and U+0080 to U+009F, which some terminals obey too) become "\xNN"; a tab stays
// where `keepTab` says so.
std::string ControlsShown(const std::string& text, bool keepTab);

// Left- and right-aligned in n characters: cut to the first n, or filled with blanks. The
// count is of characters, not bytes, so UTF-8 texts keep their columns.
std::string AlignLeft(const std::string& text, std::size_t n);
std::string AlignRight(const std::string& text, std::size_t n);

}  // namespace korvex
