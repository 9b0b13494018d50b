#include "link/debug_log.h"

#include "base/hex.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/clock.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "base/local_time.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

struct DebugLog {
  std::mutex lock;
  std::FILE* file = nullptr;
  std::string fileName;
  std::string modelCode;
  bool writeFailed = false;  // told once, at the close; the session goes on without the log
  std::string failure;       // why, as the system words it
};

DebugLog& TheDebugLog() {
  static DebugLog log;
  return log;
}

// The text to tell the user when lines did not reach the file, or "".
std::string CloseLocked(DebugLog& log) {
  if (!log.file) return "";
  errno = 0;
  if (std::fclose(log.file) != 0 && !log.writeFailed) {
    log.writeFailed = true;
    log.failure = std::generic_category().message(errno != 0 ? errno : EIO);
  }
  log.file = nullptr;
  const bool failed = log.writeFailed;
  log.writeFailed = false;
  return failed ? Text("View_103") + ": " + log.fileName + ": " + log.failure : "";
}

}  // namespace

std::string DebugLogFileName(const std::string& dir, const std::string& baseName,
                             const std::tm& localTime) {
  return dir + baseName + FileTimeStamp(localTime) + ".log";
}

std::string FormatDebugLine(std::string_view modelCode, int64_t elapsedMs,
                            std::string_view message) {
  char elapsed[24];
  std::snprintf(elapsed, sizeof elapsed, "%8lld", static_cast<long long>(elapsedMs));
  std::string line;
  line.reserve(modelCode.size() + message.size() + 16);
  line.append(modelCode).append(" ").append(elapsed).append("ms ").append(message);
  line.append("\r\n");
  return line;
}

std::string HexByte(uint8_t b) {
  return "0x" + HexDigits(b, 2);
}

std::string OpenDebugLog(const std::string& dir, const std::string& baseName,
                         const std::string& modelCode, std::string* error) {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.lock);
  CloseLocked(log);
  const std::string name = DebugLogFileName(dir, baseName, LocalNow());
  // A name anyone can foresee: what lies under it is replaced, never opened.
  std::string failure;
  log.file = CreateFileReplacing(name, LinkRule::kReplace, &failure);
  if (!log.file) {
    if (error) *error = name + ": " + failure;
    return "";
  }
  log.fileName = name;
  log.modelCode = modelCode;
  return name;
}

void WriteDebugLine(std::string_view message) {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.lock);
  if (!log.file || log.writeFailed) return;
  const std::string line =
      FormatDebugLine(log.modelCode, NowMs() - TheLink().ConnectTime(), message);
  // A log is wanted most when the program hangs or dies: every line goes to the system at once.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), log.file) != line.size() ||
      std::fflush(log.file) != 0) {
    log.writeFailed = true;
    log.failure = std::generic_category().message(errno != 0 ? errno : EIO);
  }
}

std::string CloseDebugLog() {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.lock);
  return CloseLocked(log);
}

bool DebugLogIsOpen() {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.file != nullptr;
}

}  // namespace korvex
