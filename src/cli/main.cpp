// korvex-cli: Korvex without windows, for scripts, SSH sessions and computers on the bike.

#include <string>
#include <vector>

#include "base/standard_streams.h"
#include "cli/cli.h"

int main(int argc, char* argv[]) {
  // Nobody can be told: standard error may be among the closed ones.
  if (!korvex::OpenClosedStandardStreams()) return 1;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return korvex::RunCli(args);
}
