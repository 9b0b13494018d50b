// korvex-cli's option parser on any command line: every argument that is no option (and all
// after "--") is the command or one of its arguments, in order; a command line it accepts,
// written out again in the "--name=value" form, parses to the same options; numbers stay in
// their bounds and each command option given sets its bit; an id is a decimal number of 1 or
// more.
//
// Input: the arguments, separated by NUL bytes.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "fuzz_check.h"

namespace korvex {
namespace {

using fuzz::Require;
using fuzz::SplitAtNul;

// Names are matched whole and without their leading dashes. The flags yes, help and version are
// left out on purpose: listing one here would make Positional skip the argument after it.
bool TakesValue(std::string_view name) {
  for (const char* option : {"settings", "port", "model", "language", "debug-log", "cycles",
                             "seconds", "csv", "png", "channels", "size", "from", "to"}) {
    if (name == option) return true;
  }
  return false;
}

// The arguments that are neither options nor their values, as the usage text describes them.
std::vector<std::string> Positional(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The first "--" is dropped and ends the options. A later one is a plain argument, so "-- a
    // --" gives "a" and "--".
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.starts_with("--")) {
      // A value given as a separate argument is skipped even if it starts with dashes: in "--port
      // --yes", "--yes" is the port. If the option comes last, i passes the end and the loop
      // stops.
      if (TakesValue(arg.substr(2)) && arg.find('=') == std::string::npos) ++i;
    } else if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      // Before "--", an empty argument and a lone "-" count as plain, while "-x" is dropped.
      positional.push_back(arg);
    }
  }
  return positional;
}

// Without a precision, to_chars writes the shortest text that reads back as exactly the same
// double, which lets SameOptions compare with ==. It adds no terminating NUL, so the string is
// built from the end pointer.
std::string Number(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// The options written out again, every value as --name=value, the command after "--".
std::vector<std::string> WrittenOut(const CliOptions& o) {
  std::vector<std::string> args;
  // An option that is present but empty is still written, as "--csv=", so that it stays distinct
  // from one that was not given.
  const auto text = [&](const char* name, const std::optional<std::string>& v) {
    if (v) args.push_back(std::string("--") + name + "=" + *v);
  };
  const auto number = [&](const char* name, const std::optional<double>& v) {
    if (v) args.push_back(std::string("--") + name + "=" + Number(*v));
  };
  text("settings", o.settingsFile);
  text("port", o.port);
  text("model", o.model);
  text("language", o.language);
  text("debug-log", o.debugLogDir);
  if (o.yes) args.push_back("--yes");
  if (o.help) args.push_back("--help");
  if (o.version) args.push_back("--version");
  if (o.cycles) args.push_back("--cycles=" + std::to_string(*o.cycles));
  number("seconds", o.seconds);
  text("csv", o.csvFile);
  text("png", o.pngFile);
  number("from", o.fromSeconds);
  number("to", o.toSeconds);
  text("channels", o.channels);
  text("size", o.size);
  // Without this "--", a command or argument that itself begins with dashes would be read back as
  // an option.
  args.push_back("--");
  // Written even when empty; otherwise the first of the arguments would move into the command's
  // place.
  args.push_back(o.command);
  args.insert(args.end(), o.arguments.begin(), o.arguments.end());
  return args;
}

bool SameOptions(const CliOptions& a, const CliOptions& b) {
  return a.settingsFile == b.settingsFile && a.port == b.port && a.model == b.model &&
         a.language == b.language && a.debugLogDir == b.debugLogDir && a.yes == b.yes &&
         a.help == b.help && a.version == b.version && a.command == b.command &&
         a.arguments == b.arguments && a.cycles == b.cycles && a.seconds == b.seconds &&
         a.csvFile == b.csvFile && a.pngFile == b.pngFile && a.fromSeconds == b.fromSeconds &&
         a.toSeconds == b.toSeconds && a.channels == b.channels && a.size == b.size &&
         a.commandOptions == b.commandOptions;
}

// Works in both directions: a bit set for an option that was not given fails just like a missing
// bit.
bool BitMatches(const CliOptions& o, unsigned bit, bool given) {
  return ((o.commandOptions & bit) != 0) == given;
}

void CheckAccepted(const std::vector<std::string>& args, const CliOptions& o) {
  std::vector<std::string> named;
  // With no plain arguments there is no command to count. An empty first argument does count, so
  // the test is on the list and not on whether o.command is empty.
  if (!Positional(args).empty()) named.push_back(o.command);
  named.insert(named.end(), o.arguments.begin(), o.arguments.end());
  Require(named == Positional(args), "the command and its arguments are the plain arguments");

  Require(!o.cycles || *o.cycles >= 1, "--cycles is 1 or more");
  // An absent option passes. A NaN fails, because both comparisons with it are false; the upper
  // bound comes to 604800 seconds.
  Require(!o.seconds || (*o.seconds > 0 && *o.seconds <= 7 * 24 * 3600.0),
          "--seconds is positive and at most a week");
  for (const auto& t : {o.fromSeconds, o.toSeconds})
    Require(!t || (*t >= 0 && *t <= 1e9), "--from and --to are 0 or more");
  Require(BitMatches(o, kOptCycles, o.cycles.has_value()) &&
              BitMatches(o, kOptSeconds, o.seconds.has_value()) &&
              BitMatches(o, kOptCsv, o.csvFile.has_value()) &&
              BitMatches(o, kOptPng, o.pngFile.has_value()) &&
              BitMatches(o, kOptFrom, o.fromSeconds.has_value()) &&
              BitMatches(o, kOptTo, o.toSeconds.has_value()) &&
              BitMatches(o, kOptChannels, o.channels.has_value()) &&
              BitMatches(o, kOptSize, o.size.has_value()),
          "each command option given sets its bit, and only those");

  // For example, "--port X plot f" becomes "--port=X -- plot f", which has to give the same
  // options and the same command bits.
  const std::vector<std::string> again = WrittenOut(o);
  const ParsedCommandLine reparsed = ParseCommandLine(again);
  Require(reparsed.error.empty(), "the options written out are accepted");
  Require(SameOptions(reparsed.options, o), "the options written out parse to the same");
}

// The check goes one way: what ParseId accepts must be a proper id, but a text it refuses is not
// examined.
void CheckId(const std::string& text) {
  const std::optional<int> id = ParseId(text);
  if (!id) return;
  Require(!text.empty() && text.find_first_not_of("0123456789") == std::string::npos,
          "an id is decimal digits");
  // Leading zeros are cut before comparing, so "007" must give 7, and a number that wrapped around
  // would not match its digits. The test for 1 or more stands first because substr would throw on
  // a text of zeros only.
  Require(*id >= 1 && std::to_string(*id) == text.substr(text.find_first_not_of('0')),
          "an id is the number its digits say, 1 or more");
}

}  // namespace
}  // namespace korvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvex;
  std::vector<std::string> args =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  // The empty input stands for a command line without arguments, not for one empty argument.
  if (size == 0) args.clear();
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (parsed.error.empty()) CheckAccepted(args, parsed.options);
  // Ids are tried on the arguments whether or not the command line as a whole was accepted.
  for (const std::string& arg : args) CheckId(arg);
  return 0;
}
