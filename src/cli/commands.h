#pragma once
// The commands of korvex-cli, as one table: name, arguments, options, what each needs, and
// the handler.

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/connection.h"
#include "drivers/registry.h"

namespace korvex {

class TerminalShell;

enum class CommandArguments {
  None,
  Ids,   // one or more measurement ids
  File,  // exactly one file name
};

enum class CommandNeeds {
  Settings,    // the settings file only
  Model,       // a bound model with a driver
  Connection,  // and an ECU online
};

struct CommandContext {
  const CliOptions& options;
  TerminalShell& shell;
  std::vector<int> ids;  // checked against the model's offered ids
  ConnectRequest connect;
};

struct CommandSpec {
  const char* name;
  CommandArguments arguments;
  unsigned options;  // CommandOption bits the command accepts
  CommandNeeds needs;
  // The driver slot the command cannot do without; nullptr: none beyond the connection.
  const char* ability;
  bool (*hasAbility)(const DriverTable& table);
  int (*run)(CommandContext& context);
};

const CommandSpec* FindCommand(const std::string& name);

// Checks the arguments and options a command was given; "" when they fit.
std::string CheckCommandLine(const CommandSpec& command, const CliOptions& options);

// The model's offered measurements: the entries of the first selector without the empty one.
std::vector<ValueSelectorItem> OfferedMeasurements();

}  // namespace korvex
