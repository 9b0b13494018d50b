#pragma once
// The CSV value log: one file per connection, a header with the names of the eight slots and
// one row per measurement cycle. Rows are collected in memory and written when the connection
// ends, so the file costs no time during the measurement cycles.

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

// Connect: writes the rows of a log that is still open, then creates the file for this
// connection (an existing file of that name is replaced, unless an earlier connection of this
// run made it within the same second) and writes the header. Rows are collected from now on
// even when the file cannot be created; CloseCsvLog tries once more. Returns the file name.
std::string OpenCsvLog(const std::string& folder, const std::string& baseName,
                       const CsvSlotNames& slotNames);
std::string OpenCsvLog(const std::string& folder, const std::string& baseName,
                       const CsvSlotNames& slotNames, const std::tm& connectLocalTime);

// After each measurement cycle: collects one row, timed from connectTime. Nothing while no
// log is open.
void AddCsvRow(const RowRecords& records);
void AddCsvRow(const RowRecords& records, int64_t elapsedMs);

// Disconnect and shutdown: writes the collected rows in order and closes the file. Returns ""
// when everything reached the file (or no log was open), otherwise the text to tell the user;
// each failure is returned once. Safe to call from any thread.
std::string CloseCsvLog();
// CloseCsvLog on a worker thread: a failure is told through TellUserFromThread.
void CloseCsvLogFromThread();

// Between OpenCsvLog and CloseCsvLog: rows are being collected.
bool CsvLogIsOpen();
// Rows collected and not yet written.
size_t CsvPendingRows();

}  // namespace korvex
