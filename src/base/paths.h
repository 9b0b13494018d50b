#pragma once
// Where the program's files live.

#include <string>

namespace korvex {

struct ProgramPaths {
  std::string exeFolder;     // folder of the program file, with trailing separator
  std::string baseName;      // program file name without extension
  std::string dataFolder;    // where settings, logs and reports go: exeFolder when writable
  std::string settingsFile;  // dataFolder + baseName + ".ini"
};

// From the program's own file path; falls back to the per-user folder (XDG on Linux,
// %APPDATA% on Windows) when the program folder is not writable or is the folder a package
// installed the program into.
ProgramPaths FindProgramPaths();
// The same from a given program path (tests).
ProgramPaths ProgramPathsFor(const std::string& programPath);

ProgramPaths& ThePaths();

}  // namespace korvex
