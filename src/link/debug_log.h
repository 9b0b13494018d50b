#pragma once
// The communication debug log: one line per K-line byte, stamped with the milliseconds since
// connectTime.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace korvex {

// Closes a log that is still open, then creates dir + baseName + the local date and time +
// ".log", replacing a file of that name. Returns the file name, or "" when the file cannot be
// created (no log is open then; `error` gets the name and why).
std::string OpenDebugLog(const std::string& dir, const std::string& baseName,
                         const std::string& modelCode, std::string* error = nullptr);
// Appends one line when a log is open; does nothing otherwise. After a failed write (a full
// disk) nothing more is written.
void WriteDebugLine(std::string_view message);
// Returns the text to tell the user when lines did not reach the file ("Error: " + the name +
// ": " + why), or "".
std::string CloseDebugLog();
bool DebugLogIsOpen();

// dir + baseName + "_%yyyy%mm%dd_%hh%ii%ss" + ".log" for the given local time.
std::string DebugLogFileName(const std::string& dir, const std::string& baseName,
                             const std::tm& localTime);
// One line with its CR LF: model code, elapsed ms right-aligned in 8 characters, "ms ", text.
std::string FormatDebugLine(std::string_view modelCode, int64_t elapsedMs,
                            std::string_view message);

// "0x" + two upper-case hex digits, the form of the Tx and Rx lines.
std::string HexByte(uint8_t b);

}  // namespace korvex
