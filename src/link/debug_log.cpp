#include "link/debug_log.h"

#include "base/hex.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "base/language.h"
#include "base/local_time.h"
#include "base/utf8_path.h"

#include "base/clock.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

struct DebugLog {
  std::mutex lock;
  std::ofstream file;
  std::string fileName;
  std::string modelCode;
  bool writeFailed = false;  // told once, at the close; the session goes on without the log
};

DebugLog& TheDebugLog() {
  static DebugLog log;
  return log;
}

// The text to tell the user when lines did not reach the file, or "".
std::string CloseLocked(DebugLog& log) {
  const bool wasOpen = log.file.is_open();
  if (wasOpen) log.file.close();
  const bool failed = wasOpen && (log.writeFailed || log.file.fail());
  log.file.clear();
  log.writeFailed = false;
  return failed ? Text("View_103") + ": " + log.fileName : "";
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
                         const std::string& modelCode) {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.lock);
  CloseLocked(log);
  const std::string name = DebugLogFileName(dir, baseName, LocalNow());
  // Binary: the CR LF line ends go out as they are, also on Windows. The name is UTF-8.
  log.file.open(PathFromUtf8(name), std::ios::binary | std::ios::trunc);
  if (!log.file.is_open()) return "";
  log.fileName = name;
  log.modelCode = modelCode;
  return name;
}

void WriteDebugLine(std::string_view message) {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.lock);
  if (!log.file.is_open() || log.writeFailed) return;
  const std::string line =
      FormatDebugLine(log.modelCode, NowMs() - TheLink().ConnectTime(), message);
  // A log is wanted most when the program hangs or dies: every line goes to disk at once.
  log.file.write(line.data(), static_cast<std::streamsize>(line.size()));
  log.file.flush();
  if (!log.file.good()) log.writeFailed = true;
}

std::string CloseDebugLog() {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.lock);
  return CloseLocked(log);
}

bool DebugLogIsOpen() {
  DebugLog& log = TheDebugLog();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.file.is_open();
}

}  // namespace korvex
