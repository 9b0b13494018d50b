#pragma once
// korvex-cli: Korvex without windows.

#include <span>
#include <string>

namespace korvex {

// The whole program after main: the arguments without the program name; the exit status.
int RunCli(std::span<const std::string> args);

}  // namespace korvex
