#pragma once
// korvex-cli plot: the picture of a CSV value log as a PNG file, drawn without a display. Only
// a build with the GUI draws it; without, the command tells that it is not there.

#include "cli/commands.h"

namespace korvex {

int RunPlot(CommandContext& context);

}  // namespace korvex
