// korvex-cli: Korvex without windows, for scripts, SSH sessions and computers on the bike.

#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return korvex::RunCli(args);
}
