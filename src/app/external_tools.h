#pragma once
// The separate ECU read, write and EEPROM programs beside this one: which file serves a model
// and how it is started.

#include <string>
#include <vector>

#include "app/commands.h"

namespace korvex {

inline constexpr const char* kToolPrefix = "KorvexTool";

// The family part of the tool name for a model and command ("" when the name goes on with the
// role word directly).
std::string ToolFamily(int modelIndex, Command command);
// Prefix + family + role word; "" for a command that is no tool command.
std::string ToolStem(int modelIndex, Command command);

// How a platform marks a program file.
enum class ToolPlatform { Windows, Posix };
#ifdef _WIN32
inline constexpr ToolPlatform kThisToolPlatform = ToolPlatform::Windows;
#else
inline constexpr ToolPlatform kThisToolPlatform = ToolPlatform::Posix;
#endif

// The full path of the tool in `folder` whose file name is `stem`, anything, and the
// platform's program form (Windows: ending in ".exe"; POSIX: an executable file). Of several,
// the last in name order wins, as a Windows folder listing gives them. "" when none.
std::string FindTool(const std::string& folder, const std::string& stem,
                     ToolPlatform platform = kThisToolPlatform);

// The parameters a tool is started with, each a separate argument (no shell sees them).
std::vector<std::string> ToolArguments(const std::string& port);

}  // namespace korvex
