#include "logging/csv_log.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include "app/language.h"
#include "app/local_time.h"
#include "app/shell.h"
#include "app/utf8_path.h"
#include "link/clock.h"
#include "link/mailbox.h"

namespace korvex {

namespace {

struct CsvLog {
  std::mutex mutex;
  bool active = false;  // between OpenCsvLog and CloseCsvLog: rows are collected
  std::string fileName;
  std::string header;
  std::ofstream file;
  bool writeFailed = false;
  std::uintmax_t goodBytes = 0;  // the file up to here holds whole lines
  std::vector<std::string> rows;
  std::set<std::string> namesUsed;  // by the connections of this run
  std::string untold;               // failures not yet returned to a caller
};

CsvLog& TheCsvLog() {
  static CsvLog log;
  return log;
}

// Two connections within one second would otherwise share a name and the second would wipe
// the first one's rows.
std::string UnusedName(CsvLog& log, const std::string& stem) {
  std::string name = stem + ".csv";
  for (int n = 2; log.namesUsed.count(name) != 0; ++n)
    name = stem + "_" + std::to_string(n) + ".csv";
  log.namesUsed.insert(name);
  return name;
}

bool CreateWithHeader(CsvLog& log) {
  log.file.open(PathFromUtf8(log.fileName), std::ios::binary | std::ios::trunc);
  if (!log.file.is_open()) return false;
  log.goodBytes = 0;
  log.file << log.header;
  log.file.flush();
  if (log.file.good()) {
    log.goodBytes = log.header.size();
  } else {
    log.writeFailed = true;
  }
  return true;
}

// On a full disk the last line may have gone out in part; a line cut mid-field would read as
// a value that was never measured.
void CutToWholeLines(const CsvLog& log) {
  std::error_code ec;
  std::filesystem::resize_file(PathFromUtf8(log.fileName), log.goodBytes, ec);
}

void Note(CsvLog& log, const std::string& fileName) {
  if (!log.untold.empty()) log.untold += "\n";
  log.untold += Text("View_103") + ": " + fileName;
}

void WriteAndClose(CsvLog& log) {
  if (!log.active) return;
  bool ok = log.file.is_open() || CreateWithHeader(log);
  if (log.file.is_open()) {
    ok = ok && !log.writeFailed;
    for (const std::string& row : log.rows) {
      if (!ok) break;
      log.file << row;
      log.file.flush();
      ok = log.file.good();
      if (ok) log.goodBytes += row.size();
    }
    log.file.close();
    ok = ok && !log.file.fail();
    if (!ok) CutToWholeLines(log);
  }
  if (!ok) Note(log, log.fileName);
  log.file.clear();
  log.active = false;
  log.writeFailed = false;
  log.rows.clear();
  log.rows.shrink_to_fit();
}

}  // namespace

std::string CsvLogFileName(const std::string& folder, const std::string& baseName,
                           const std::tm& localTime) {
  return folder + baseName + FileTimeStamp(localTime) + ".csv";
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    for (const char c : fields[i]) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  line += "\r\n";
  return line;
}

std::string CsvHeaderLine(const CsvSlotNames& slotNames) {
  std::vector<std::string> fields{Text("CSV_1")};
  fields.insert(fields.end(), slotNames.begin(), slotNames.end());
  return CsvLine(fields);
}

std::string CsvDataLine(const RowRecords& records, int64_t elapsedMs) {
  std::vector<std::string> fields{std::to_string(elapsedMs)};
  for (int slot = 0; slot < kValueSlots; ++slot) fields.push_back(records[slot].valueText);
  return CsvLine(fields);
}

std::string OpenCsvLog(const std::string& folder, const std::string& baseName,
                       const CsvSlotNames& slotNames) {
  return OpenCsvLog(folder, baseName, slotNames, LocalNow());
}

std::string OpenCsvLog(const std::string& folder, const std::string& baseName,
                       const CsvSlotNames& slotNames, const std::tm& connectLocalTime) {
  CsvLog& log = TheCsvLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  WriteAndClose(log);
  log.fileName = UnusedName(log, folder + baseName + FileTimeStamp(connectLocalTime));
  log.header = CsvHeaderLine(slotNames);
  log.active = true;
  CreateWithHeader(log);
  return log.fileName;
}

void AddCsvRow(const RowRecords& records) {
  AddCsvRow(records, NowMs() - TheLink().connectTime.load());
}

void AddCsvRow(const RowRecords& records, int64_t elapsedMs) {
  CsvLog& log = TheCsvLog();
  std::string line = CsvDataLine(records, elapsedMs);
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.active) log.rows.push_back(std::move(line));
}

std::string CloseCsvLog() {
  CsvLog& log = TheCsvLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  WriteAndClose(log);
  std::string message;
  message.swap(log.untold);
  return message;
}

void CloseCsvLogFromThread() {
  const std::string message = CloseCsvLog();
  if (!message.empty()) TellUserFromThread(message);
}

bool CsvLogIsOpen() {
  CsvLog& log = TheCsvLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.active;
}

size_t CsvPendingRows() {
  CsvLog& log = TheCsvLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.rows.size();
}

}  // namespace korvex
