/*
 * Turns the argument words into CliOptions and holds the help text. ParseCommandLine walks the
 * words once and looks up each long option in a table; the entry's store function checks the value
 * and writes it into the options. The first word that is no option becomes the command, the later
 * ones its arguments. Options meant for particular commands also set a bit in commandOptions,
 * which records that they were given. Parsing stops at the first error and returns its text beside
 * whatever was stored until then.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace korvex {

namespace {

// A Value option takes its text from behind '=' or from the next word; a Flag refuses one.
enum class OptionKind { Flag, Value };

// One row of the option table. `store` is a plain function pointer, so a lambda used for it must
// not capture anything. A repeated option calls it again, and the last value stays.
struct OptionSpec {
  const char* name;
  OptionKind kind;
  // Stores the value (or sets the flag); returns an error text, "" when fine.
  std::string (*store)(CliOptions& options, const std::string& value);
};

std::string StoreCycles(CliOptions& options, const std::string& value) {
  long n = 0;
  // from_chars stops at the first character that does not fit, hence the test of `ptr`: "5x"
  // yields 5 but leaves `ptr` on the x and is refused. An empty text, a leading blank or plus sign
  // and a number too large for long are reported through `ec`.
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || ptr != value.data() + value.size() || n < 1) {
    return "--cycles needs a whole number of 1 or more, not '" + value + "'";
  }
  // Written only after all tests, so a refused value leaves both the field and its bit as they
  // were.
  options.cycles = n;
  options.commandOptions |= kOptCycles;
  return "";
}

// Accepts fractions such as "0.5", up to and including 604800 seconds (7 * 24 * 3600); 0 and
// negative numbers are refused.
std::string StoreSeconds(CliOptions& options, const std::string& value) {
  double s = 0;
  // Reads a decimal point whatever the locale, so "1,5" stops at the comma and is refused. It also
  // accepts "inf" and "nan", which is why isfinite is tested below.
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
  // A week is far beyond any ride; the bound keeps the deadline arithmetic finite.
  if (ec != std::errc() || ptr != value.data() + value.size() || !std::isfinite(s) || s <= 0 ||
      s > 7 * 24 * 3600.0) {
    return "--seconds needs a positive number of seconds, not '" + value + "'";
  }
  options.seconds = s;
  options.commandOptions |= kOptSeconds;
  return "";
}

// --from and --to: seconds of the log's time axis.
std::string StoreLogTime(std::optional<double>& time, unsigned bit, const char* name,
                         CliOptions& options, const std::string& value) {
  // Unlike --seconds this allows 0, the start of the time axis. The two ends are not compared with
  // each other here, as each option is stored alone and they may come in either order.
  double s = 0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
  if (ec != std::errc() || ptr != value.data() + value.size() || !std::isfinite(s) || s < 0 ||
      s > 1e9) {
    return std::string(name) + " needs a number of seconds of 0 or more, not '" + value + "'";
  }
  time = s;
  options.commandOptions |= bit;
  return "";
}

// Keeps the text as given, even an empty one; its meaning is left to whoever reads the field.
// `field` has to be a member of the same `options`, passed separately so that one function serves
// several options.
std::string StoreText(std::optional<std::string>& field, unsigned bit, CliOptions& options,
                      const std::string& value) {
  field = value;
  options.commandOptions |= bit;
  return "";
}

// The names are distinct and matched in full, so the order of the rows does not matter. In the
// short lambdas the comma operator stores the value first and then yields the empty error text. A
// new option that only some commands take needs its kOpt bit set as well, as --csv does below; the
// general ones, such as --port, set none.
const OptionSpec kOptions[] = {
    {"settings", OptionKind::Value,
     [](CliOptions& o, const std::string& v) { return o.settingsFile = v, std::string(); }},
    {"port", OptionKind::Value,
     [](CliOptions& o, const std::string& v) { return o.port = v, std::string(); }},
    {"model", OptionKind::Value,
     [](CliOptions& o, const std::string& v) { return o.model = v, std::string(); }},
    {"language", OptionKind::Value,
     [](CliOptions& o, const std::string& v) { return o.language = v, std::string(); }},
    {"debug-log", OptionKind::Value,
     [](CliOptions& o, const std::string& v) { return o.debugLogDir = v, std::string(); }},
    {"yes", OptionKind::Flag,
     [](CliOptions& o, const std::string&) { return o.yes = true, std::string(); }},
    {"fast", OptionKind::Flag,
     [](CliOptions& o, const std::string&) { return o.fast = true, std::string(); }},
    {"help", OptionKind::Flag,
     [](CliOptions& o, const std::string&) { return o.help = true, std::string(); }},
    {"version", OptionKind::Flag,
     [](CliOptions& o, const std::string&) { return o.version = true, std::string(); }},
    {"cycles", OptionKind::Value, StoreCycles},
    {"seconds", OptionKind::Value, StoreSeconds},
    {"csv", OptionKind::Value,
     [](CliOptions& o, const std::string& v) {
       o.csvFile = v;
       o.commandOptions |= kOptCsv;
       return std::string();
     }},
    {"png", OptionKind::Value,
     [](CliOptions& o, const std::string& v) { return StoreText(o.pngFile, kOptPng, o, v); }},
    {"channels", OptionKind::Value,
     [](CliOptions& o, const std::string& v) { return StoreText(o.channels, kOptChannels, o, v); }},
    {"size", OptionKind::Value,
     [](CliOptions& o, const std::string& v) { return StoreText(o.size, kOptSize, o, v); }},
    {"from", OptionKind::Value,
     [](CliOptions& o, const std::string& v) {
       // The option's name is passed along only for the error text, since --from and --to share
       // one function.
       return StoreLogTime(o.fromSeconds, kOptFrom, "--from", o, v);
     }},
    {"to", OptionKind::Value,
     [](CliOptions& o, const std::string& v) {
       return StoreLogTime(o.toSeconds, kOptTo, "--to", o, v);
     }},
};

// Matches whole names only: "lang" does not find "language". The pointer leads into the static
// table and stays valid; nullptr means there is no such option.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace

// Options may stand before, between or after the other words: "read 9 7 --cycles 5" gives the
// command "read", the arguments "9" and "7", and 5 cycles. Help and version are merely noted here,
// and the remaining words are still checked.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  ParsedCommandLine parsed;
  CliOptions& options = parsed.options;
  bool optionsEnded = false;
  bool commandSeen = false;  // an empty word is a command too, though none that exists
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      // Only the first "--" is dropped. All later words are taken literally, a second "--"
      // included, so "report -- -x.txt" can name a file that begins with a dash.
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg == "-h") {
      // The one short form; it is handled here because the table is searched only for words that
      // begin with two dashes.
      options.help = true;
      continue;
    }
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      // A single dash followed by more is refused, so "-5" is no argument unless "--" came before
      // it. A lone "-" and an empty word pass as ordinary words.
      if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
        parsed.error = "unknown option '" + arg + "'";
        return parsed;
      }
      if (!commandSeen) {
        options.command = arg;
        commandSeen = true;
      } else {
        options.arguments.push_back(arg);
      }
      continue;
    }
    const std::string body = arg.substr(2);
    const std::size_t equals = body.find('=');
    // Only the first '=' separates: "--csv=a=b.csv" gives the name "csv" and the value "a=b.csv".
    // Without one, `equals` is npos and substr returns the whole body.
    const std::string name = body.substr(0, equals);
    const OptionSpec* spec = FindOption(name);
    if (!spec) {
      parsed.error = "unknown option '--" + name + "'";
      return parsed;
    }
    std::string value;
    if (spec->kind == OptionKind::Flag) {
      // The sign itself counts, not what follows it: "--yes=" is refused too.
      if (equals != std::string::npos) {
        parsed.error = "option '--" + name + "' takes no value";
        return parsed;
      }
    } else if (equals != std::string::npos) {
      // May be empty: "--port=" passes an empty text to the store function and does not reach for
      // the next word.
      value = body.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next word whatever it looks like, so "--port --yes" makes "--yes" the port name
      // and sets no flag. The increment keeps the loop from reading that word a second time.
      value = args[++i];
    } else {
      parsed.error = "option '--" + name + "' needs a value";
      return parsed;
    }
    // Values are checked while the words are walked, so with several mistakes the leftmost one is
    // told.
    if (std::string error = spec->store(options, value); !error.empty()) {
      parsed.error = std::move(error);
      return parsed;
    }
  }
  return parsed;
}

// The whole text must be a decimal number of 1 or more: "7" gives 7, while "", "0", "-3", "7a" and
// a number beyond int give nullopt.
std::optional<int> ParseId(const std::string& text) {
  int id = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || ptr != text.data() + text.size() || id < 1) return std::nullopt;
  return id;
}

// Nothing derives this text from kOptions, so a changed option has to be changed here by hand as
// well. It is a raw string: line breaks and blanks come out exactly as typed, and a closing
// parenthesis directly followed by a double quote would end it early. RunCli removes the last
// character, which therefore has to remain a newline.
std::string HelpText() {
  return R"(Usage: korvex-cli [options] <command> [arguments]

Korvex without windows: the same settings file, language texts, ECU drivers and logs as the
program, for scripts, SSH sessions and small computers on the bike.

Options (each overrides the settings file for this run only; nothing is saved back):
  --settings FILE     settings file (written from the built-in default when missing);
                      default: the program's own korvex.ini
  --port NAME         serial port: a device path, COMn, or Simulator
  --model KEY         a [Modells] key, e.g. "5AM PF3C" (see the models command)
  --language NAME     a language section, e.g. English
  --yes               do not wait for Enter after the switch-on-ignition prompt
  --fast              the fast link, where the ECU agrees to it (as FastLink = 1)
  --debug-log DIR     write the communication debug log into DIR (an existing folder that
                      takes new files)
  --help, -h          this text
  --version           the program version

Commands:
  models                          key<TAB>model code<TAB>variant code, one line per entry,
                                  in file order
  measurements                    id<TAB>name for every id the model offers, in selector order
  actuators                       index<TAB>kind<TAB>engineOff<TAB>name
  identify                        connect, print the ECU information text, disconnect
  read ID... [--cycles N]         connect, then N cycles (default 1) reading the ids in order;
                                  one line per id and cycle:
                                  cycle<TAB>id<TAB>name<TAB>valueText<TAB>unitText<TAB>raw
                                  (a failed read shows ---- and raw -1)
  status                          connect, print the status text lines
  faults                          connect, print "new<TAB>line" for every current fault line,
                                  then "stored<TAB>line" for every stored one
  clear-faults                    connect, clear the fault memory, then print the fault lists
                                  as faults does; the older models end the link after clearing
                                  and only tell the outcome (standard error)
  monitor ID... --csv FILE (--cycles N | --seconds S)
                                  measurement cycles as the measurement view runs them (up to
                                  eight ids; no status, as the CSV holds none), written to FILE
                                  in the CSV value log format
  report FILE                     connect, read the report (identification, every measurement,
                                  status, faults; "item N of M" on standard error) and save it
                                  to FILE as a text report (a regular file or a new one)
  check-cable                     open the port at 10400 baud and send four bytes (no
                                  wake-up, nothing an ECU acts on): does the K-line echo
                                  them? One line verdict<TAB>text, verdict one of echo-ok
                                  (with the round trip), no-echo, garbled-echo, port-busy,
                                  no-permission, not-a-serial-port, no-such-port,
                                  port-failed; then latency-timer<TAB>ms<TAB>text for a USB
                                  adapter with a latency timer (Linux). Exit 0 for echo-ok
  detect                          wake the ECU with each model family's wake-up in turn
                                  (KWP2000 fast init, 5-baud 0x33 and 0x01, the older
                                  models' wake-ups; only identification requests and the
                                  goodbye follow), a progress line per family; then the
                                  fitting model keys as key<TAB>model code<TAB>variant code,
                                  best first. Up to a minute; exit 1 when no ECU answered
                                  (with the cable check's verdict) or none fits
  plot FILE.csv --png OUT.png [--from S] [--to S] [--channels LIST] [--size WxH]
                                  draw a CSV value log as the log viewer shows it (one strip
                                  per channel, time in seconds) into a PNG picture, without a
                                  display; LIST: channel numbers (from 1, in the log's order)
                                  or names, separated by commas; default size 1280x720. What
                                  cannot be read is told, naming its line, and left out

The switch-on-ignition prompt, progress and every message go to standard error; only the
command's results go to standard output. Without --yes the prompt waits for Enter (end of
input counts as Enter); 16M and 15M wait for the ECU instead, up to ten seconds. The settings' Logging switch opens the debug log as in the program;
its CSV switch does not apply here: monitor --csv writes the CSV value log.

Exit status (never 0 when the run did not do what it said):
  0    success
  1    the port could not be opened or was lost (cable pulled), the ECU did not wake up or
       identification failed (identify: also a 5DM or 7SM online with its name alone); a
       command without an ECU could not write standard output; check-cable: any verdict but
       echo-ok; detect: no model found
  2    usage error: unknown command or option, unknown model key or language, an id the model
       does not offer, a model without the asked ability (e.g. status on P7), more than eight
       ids for monitor, no port or model configured, a settings file without [Modells] or one
       that cannot be read or made, a CSV or report file that cannot be written (a device, a
       FIFO, a link to one, a folder that takes no new file), a debug log folder that does not
       exist or takes no new file (all found before the ECU is woken); plot: a log that cannot
       be read at all, an unknown channel, a PNG file that cannot be written, or a korvex-cli
       built without the GUI
  3    online, but the command could not be completed: the ECU did not answer its request
       (status, faults), refused or did not confirm the clearing, gave no reading for three
       whole cycles (read, monitor: refused, garbled or silent alike; the CSV keeps every row
       it got), left the report's status or faults unanswered (the file says "not read"), or
       the CSV file, the report or the debug log could not be written in full (a full disk;
       the reason is told)
  130  interrupted by Ctrl-C (the ECU is disconnected cleanly and the CSV rows are written);
       129 and 143 likewise for a hang-up and SIGTERM
  141  standard output was closed while online (e.g. the reader of a pipe ended)

Examples:
  korvex-cli --port /dev/ttyUSB0 --model MIUG3 faults
  korvex-cli --port Simulator --model MIUG3 --yes read 9 7 --cycles 5
  korvex-cli --port /dev/ttyUSB0 check-cable
  korvex-cli --port /dev/ttyUSB0 --yes detect
  korvex-cli --model "5AM PF3C" monitor 9 7 4 5 --csv ride.csv --seconds 600
  korvex-cli plot ride.csv --png ride.png --from 300 --to 360 --channels 1,3
)";
}

}  // namespace korvex
