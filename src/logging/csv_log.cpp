#include "logging/csv_log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/clock.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "base/local_time.h"
#include "base/shell.h"
#include "base/utf8_path.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

// Rows reach the disk itself at least this often, so a power cut loses at most this much.
constexpr int64_t kSyncIntervalMs = 1000;

struct CsvLog {
  std::mutex mutex;
  bool active = false;  // between OpenCsvLog and CloseCsvLog: rows are logged
  std::string fileName;
  std::string header;
  std::FILE* file = nullptr;
  LinkRule rule = LinkRule::kReplace;  // the user named the file, or the program did
  bool writeFailed = false;            // nothing more goes to the file
  std::string failure;                 // why, as the system words it
  std::uintmax_t goodBytes = 0;        // the file up to here holds whole lines
  int64_t lastSyncMs = 0;
  std::vector<std::string> rows;  // not yet in the file: it could not be created so far
  size_t rowsAdded = 0;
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

// On a full disk the last line may have gone out in part; a line cut mid-field would read as
// a value that was never measured.
void CutToWholeLines(const CsvLog& log) {
  TruncateOpenFile(log.file, log.goodBytes);
}

// One whole line into the file and on to the system, so that a killed program loses nothing.
void WriteLine(CsvLog& log, const std::string& line) {
  if (log.writeFailed) return;
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), log.file) != line.size() ||
      std::fflush(log.file) != 0) {
    log.writeFailed = true;
    log.failure = std::generic_category().message(errno != 0 ? errno : EIO);
    CutToWholeLines(log);
    return;
  }
  log.goodBytes += line.size();
  if (NowMs() - log.lastSyncMs >= kSyncIntervalMs) {
    SyncOpenFile(log.file);
    log.lastSyncMs = NowMs();
  }
}

bool CreateWithHeader(CsvLog& log) {
  log.file = CreateFileReplacing(log.fileName, log.rule, &log.failure);
  if (!log.file) return false;
  log.failure.clear();
  log.goodBytes = 0;
  log.lastSyncMs = NowMs();
  WriteLine(log, log.header);
  for (const std::string& row : log.rows) WriteLine(log, row);
  log.rows.clear();
  return true;
}

void Note(CsvLog& log, const std::string& fileName) {
  if (!log.untold.empty()) log.untold += "\n";
  log.untold += Text("View_103") + ": " + fileName;
  if (!log.failure.empty()) log.untold += ": " + log.failure;
}

void WriteAndClose(CsvLog& log) {
  if (!log.active) return;
  bool ok = log.file || CreateWithHeader(log);
  if (log.file) {
    if (!log.writeFailed) SyncOpenFile(log.file);
    errno = 0;
    const bool closed = std::fclose(log.file) == 0;
    if (!closed && log.failure.empty()) log.failure = std::generic_category().message(errno);
    ok = closed && !log.writeFailed;
    log.file = nullptr;
  }
  if (!ok) Note(log, log.fileName);
  log.active = false;
  log.writeFailed = false;
  log.failure.clear();
  log.rows.clear();
  log.rows.shrink_to_fit();
}

bool OpenLog(const std::string& fileName, const CsvSlotNames& slotNames, LinkRule rule) {
  CsvLog& log = TheCsvLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  WriteAndClose(log);
  log.fileName = fileName;
  log.rule = rule;
  log.header = CsvHeaderLine(slotNames);
  log.active = true;
  log.rowsAdded = 0;
  return CreateWithHeader(log);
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
  std::string name;
  {
    CsvLog& log = TheCsvLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    name = UnusedName(log, folder + baseName + FileTimeStamp(connectLocalTime));
  }
  OpenLog(name, slotNames, LinkRule::kReplace);
  return name;
}

bool OpenCsvLogFile(const std::string& fileName, const CsvSlotNames& slotNames) {
  return OpenLog(fileName, slotNames, LinkRule::kFollow);
}

void AddCsvRow(const RowRecords& records) {
  AddCsvRow(records, NowMs() - TheLink().ConnectTime());
}

void AddCsvRow(const RowRecords& records, int64_t elapsedMs) {
  CsvLog& log = TheCsvLog();
  std::string line = CsvDataLine(records, elapsedMs);
  std::lock_guard<std::mutex> lock(log.mutex);
  if (!log.active) return;
  ++log.rowsAdded;
  if (log.file) {
    WriteLine(log, line);
  } else {
    log.rows.push_back(std::move(line));
  }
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

size_t CsvRowsAdded() {
  CsvLog& log = TheCsvLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.rowsAdded;
}

}  // namespace korvex
