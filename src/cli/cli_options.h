#pragma once
// The command line of korvex-cli. Its form is a promise to scripts: extend it only compatibly.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvex {

// Exit statuses scripts can rely on.
inline constexpr int kExitOk = 0;
inline constexpr int kExitConnect = 1;  // port not opened or lost, ECU not woken, identification
                                        // failed
inline constexpr int kExitOutputFailed = 1;  // a command without an ECU could not write its results
inline constexpr int kExitUsage = 2;         // unknown command, option, model key, id; no ability
inline constexpr int kExitNoAnswer = 3;      // online, but the command could not be completed: no
                                         // answer, the ECU stopped answering, a file not written
inline constexpr int kExitInterrupted = 130;   // 128 + SIGINT; other signals 128 + their number
inline constexpr int kExitOutputClosed = 141;  // standard output was closed (128 + SIGPIPE)

// Options that a command accepts besides the global ones.
enum CommandOption : unsigned {
  kOptCycles = 1,
  kOptSeconds = 2,
  kOptCsv = 4,
  kOptPng = 8,
  kOptFrom = 16,
  kOptTo = 32,
  kOptChannels = 64,
  kOptSize = 128,
};

struct CliOptions {
  std::optional<std::string> settingsFile;
  std::optional<std::string> port;
  std::optional<std::string> model;
  std::optional<std::string> language;
  std::optional<std::string> debugLogDir;
  bool yes = false;
  bool fast = false;  // the fast link for this run
  bool help = false;
  bool version = false;

  std::string command;
  std::vector<std::string> arguments;  // after the command, options removed

  std::optional<long> cycles;
  std::optional<double> seconds;
  std::optional<std::string> csvFile;

  // plot
  std::optional<std::string> pngFile;
  std::optional<double> fromSeconds;
  std::optional<double> toSeconds;
  std::optional<std::string> channels;  // comma-separated numbers or names
  std::optional<std::string> size;      // WIDTHxHEIGHT

  // Which of the command options were given (kOpt... bits), for the per-command check.
  unsigned commandOptions = 0;
};

struct ParsedCommandLine {
  CliOptions options;
  std::string error;  // not empty: a usage error
};

// Options may stand before or after the command; "--name value" and "--name=value" both work,
// and "--" ends the options.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

// Measurement ids as the command line gives them: decimal, greater than 0.
std::optional<int> ParseId(const std::string& text);

std::string HelpText();

}  // namespace korvex
