/*
 * Maps each command word to a table row holding its argument form, accepted options, driver
 * requirement and handler. FindCommand returns a row, and CheckCommandLine compares that row with
 * the parsed options and returns the first mismatch as text. The check has to pass before the
 * row's run is called: RunMonitor dereferences csvFile and RunReport takes the first argument
 * without testing either. The three listing handlers here need no ECU; they print shared data and
 * stop at the first line that cannot be written.
 */
#include "cli/commands.h"

#include "base/settings.h"
#include "cli/ecu_commands.h"
#include "cli/online_commands.h"
#include "cli/plot_command.h"
#include "cli/terminal.h"

namespace korvex {

namespace {

int RunModels(CommandContext&) {
  for (const ModelEntry& entry : TheSettings().models) {
    if (!WriteResultLine(ResultField(entry.key) + "\t" + ResultField(entry.modelCode) + "\t" +
                         ResultField(entry.variantCode))) {
      return OutputFailedStatus();
    }
  }
  return kExitOk;
}

int RunMeasurements(CommandContext&) {
  for (const ValueSelectorItem& item : OfferedMeasurements()) {
    if (!WriteResultLine(std::to_string(item.id) + "\t" + ResultField(item.name))) {
      return OutputFailedStatus();
    }
  }
  return kExitOk;
}

// kind and engineOff are printed as numbers, not words.
int RunActuators(CommandContext&) {
  for (const ActuatorEntry& entry : TheActuatorList()) {
    if (!WriteResultLine(std::to_string(entry.index) + "\t" + std::to_string(entry.kind) + "\t" +
                         std::to_string(entry.engineOff) + "\t" + ResultField(entry.name))) {
      return OutputFailedStatus();
    }
  }
  return kExitOk;
}

// Fills hasAbility in the rows without a named ability, so the pointer is never null in the table.
bool Always(const DriverTable&) {
  return true;
}
bool HasStatus(const DriverTable& t) {
  return static_cast<bool>(t.ReadStatus);
}
// Reading is required too, because RunClearFaults reads the fault memory again when clearing
// leaves both lists empty.
bool HasClearFaults(const DriverTable& t) {
  return static_cast<bool>(t.ClearFaults) && static_cast<bool>(t.ReadFaults);
}
bool HasFaults(const DriverTable& t) {
  return static_cast<bool>(t.ReadFaults);
}
bool HasMeasurements(const DriverTable& t) {
  return static_cast<bool>(t.ReadMeasurement);
}
bool HasReport(const DriverTable& t) {
  return t.ReadMeasurement && t.ReadFaults;
}

using enum CommandArguments;
using enum CommandNeeds;

const CommandSpec kCommands[] = {
    {"models", None, 0, Settings, nullptr, Always, RunModels},
    {"measurements", None, 0, Model, nullptr, Always, RunMeasurements},
    {"actuators", None, 0, Model, nullptr, Always, RunActuators},
    {"identify", None, 0, Connection, nullptr, Always, RunIdentify},
    {"read", Ids, kOptCycles, Connection, "measurements", HasMeasurements, RunRead},
    {"status", None, 0, Connection, "status", HasStatus, RunStatus},
    {"faults", None, 0, Connection, "fault reading", HasFaults, RunFaults},
    {"clear-faults", None, 0, Connection, "fault clearing", HasClearFaults, RunClearFaults},
    {"monitor", Ids, kOptCycles | kOptSeconds | kOptCsv, Connection, "measurements",
     HasMeasurements, RunMonitor},
    {"report", File, 0, Connection, "report", HasReport, RunReport},
    {"check-cable", None, 0, Settings, nullptr, Always, RunCheckCable},
    {"detect", None, 0, Settings, nullptr, Always, RunDetect},
    {"plot", File, kOptPng | kOptFrom | kOptTo | kOptChannels | kOptSize, Settings, nullptr, Always,
     RunPlot},
};

struct OptionBit {
  unsigned bit;
  const char* name;
};
// The order decides which of several misplaced options is reported first. An option bit without an
// entry here would pass CheckCommandLine unnoticed.
constexpr OptionBit kOptionBits[] = {
    {kOptCycles, "--cycles"},     {kOptSeconds, "--seconds"}, {kOptCsv, "--csv"},
    {kOptPng, "--png"},           {kOptFrom, "--from"},       {kOptTo, "--to"},
    {kOptChannels, "--channels"}, {kOptSize, "--size"},
};

}  // namespace

// The match is exact and case-sensitive. The result points into the static table, so callers must
// not free it; nullptr means an unknown command.
const CommandSpec* FindCommand(const std::string& name) {
  for (const CommandSpec& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

std::string CheckCommandLine(const CommandSpec& command, const CliOptions& options) {
  const std::string name = command.name;
  for (const OptionBit& option : kOptionBits) {
    // For monitor the accepted mask is 1 | 2 | 4 = 7: --csv (4) passes, while --png (8) gives 8 &
    // 7 = 0 and is refused.
    if ((options.commandOptions & option.bit) && !(command.options & option.bit)) {
      return std::string("option ") + option.name + " does not apply to " + name;
    }
  }
  const std::size_t n = options.arguments.size();
  switch (command.arguments) {
    case None:
      if (n != 0) return name + " takes no arguments, not '" + options.arguments[0] + "'";
      break;
    case File:
      if (n != 1) return name + " needs exactly one file name";
      break;
    case Ids:
      if (n == 0) return name + " needs at least one measurement id";
      break;
  }
  if (name == "monitor") {
    // ChooseSlots would silently drop ids beyond the slots. The message spells the number out, so
    // it must change together with kValueSlots.
    if (n > kValueSlots) return "monitor takes at most eight ids";
    if (!options.csvFile) return "monitor needs --csv FILE";
    // Equal means both or neither was given. With neither, RunCycles would have a limit of 0 ms
    // and end after one cycle.
    if (options.cycles.has_value() == options.seconds.has_value()) {
      return "monitor needs either --cycles N or --seconds S";
    }
  }
  if (name == "plot" && !options.pngFile) return "plot needs --png FILE";
  return "";
}

std::vector<ValueSelectorItem> OfferedMeasurements() {
  std::vector<ValueSelectorItem> offered;
  for (const ValueSelectorItem& item : TheValueSelectors()[0].items) {
    // RunCycles likewise treats only ids above 0 as measurements.
    if (item.id > 0 && !item.name.empty()) offered.push_back(item);
  }
  return offered;
}

}  // namespace korvex
