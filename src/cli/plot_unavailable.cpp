// korvex-cli built without Qt: the command is known, so a script learns why it failed.

#include "cli/plot_command.h"
#include "cli/terminal.h"

namespace korvex {

int RunPlot(CommandContext&) {
  TellUser("korvex-cli: plot is not available: this korvex-cli was built without the GUI");
  return kExitUsage;
}

}  // namespace korvex
