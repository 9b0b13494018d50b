#pragma once
// The CSV value log: one file per connection, a header with the names of the eight slots and
// one row per measurement cycle. Each row goes to the file as it comes and reaches the disk
// within a second, so a log cut off by a power cut or a killed program holds every row up to
// then.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "drivers/measurement.h"

namespace korvex {

using CsvSlotNames = std::array<std::string, kValueSlots>;

// folder + baseName + "_%yyyy%mm%dd_%hh%ii%ss" + ".csv" for the given local time.
std::string CsvLogFileName(const std::string& folder, const std::string& baseName,
                           const std::tm& localTime);

// One line: every field in double quotes, separated by commas, CR LF at the end. A double quote
// inside a field is doubled, so a value text can never split or end its field.
std::string CsvLine(const std::vector<std::string>& fields);
// CSV_1 ("Time in ms"), then the slot names ("" for an empty slot).
std::string CsvHeaderLine(const CsvSlotNames& slotNames);
// The elapsed milliseconds, then the valueText (without unit) of records 0..7.
std::string CsvDataLine(const RowRecords& records, int64_t elapsedMs);

// Connect: closes a log that is still open, then creates the file for this connection (an
// existing file of that name is replaced, unless an earlier connection of this run made it
// within the same second; whatever else lies under the name, a link too, is replaced and never
// opened) and writes the header. Rows are logged from now on; while the file
// cannot be created they wait in memory and CloseCsvLog tries once more. Returns the file name.
std::string OpenCsvLog(const std::string& folder, const std::string& baseName,
                       const CsvSlotNames& slotNames);
std::string OpenCsvLog(const std::string& folder, const std::string& baseName,
                       const CsvSlotNames& slotNames, const std::tm& connectLocalTime);
// The same for a file name of the caller's choosing: a link there is written through to the
// regular file it names, anything but a regular file is refused, the old file's mode is kept.
// False when it could not be created.
bool OpenCsvLogFile(const std::string& fileName, const CsvSlotNames& slotNames);

// After each measurement cycle: logs one row, timed from connectTime. Nothing while no log is
// open.
void AddCsvRow(const RowRecords& records);
void AddCsvRow(const RowRecords& records, int64_t elapsedMs);

// Disconnect and shutdown: writes the rows still waiting and closes the file. Returns "" when
// every row reached the file (or no log was open), otherwise the text to tell the user ("Error:
// " + the name + ": " + why); each failure is returned once. After a failed write the file holds
// whole rows only. Safe to call from any thread.
std::string CloseCsvLog();
// CloseCsvLog on a worker thread: a failure is told through TellUserFromThread.
void CloseCsvLogFromThread();

// Between OpenCsvLog and CloseCsvLog: rows are being logged.
bool CsvLogIsOpen();
// Rows logged and not yet written (the file could not be created so far).
size_t CsvPendingRows();
// Rows logged since the log was opened.
size_t CsvRowsAdded();

}  // namespace korvex
