#pragma once
// The commands that look at the cable and the ECU before any model is known: check-cable and
// detect.

#include "cli/commands.h"

namespace korvex {

int RunCheckCable(CommandContext& context);
int RunDetect(CommandContext& context);

}  // namespace korvex
