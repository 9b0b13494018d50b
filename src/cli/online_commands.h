#pragma once
// The commands that talk to the ECU.

#include "cli/commands.h"

namespace korvex {

int RunIdentify(CommandContext& context);
int RunRead(CommandContext& context);
int RunStatus(CommandContext& context);
int RunFaults(CommandContext& context);
int RunClearFaults(CommandContext& context);
int RunMonitor(CommandContext& context);
int RunReport(CommandContext& context);

}  // namespace korvex
