/*
 * Turns a model and a menu command into the start of a file name, then looks in a folder for a
 * program whose name begins that way. ToolStem builds that start from the prefix, the model
 * table's family text and a role word, and FindTool takes it and returns a full path. Nothing is
 * kept between calls, so a folder is read afresh each time.
 */
#include "app/external_tools.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"
#include "drivers/models/model_table.h"

namespace korvex {

namespace fs = std::filesystem;

namespace {

const char* RoleWord(Command command) {
  switch (command) {
    case CmdEcuRead:
      return "Read";
    case CmdEcuWrite:
      return "Write";
    case CmdEeprom:
      return "Eeprom";
    default:
      return nullptr;
  }
}

bool StartsWith(const std::string& name, const std::string& prefix, bool ignoreCase) {
  if (name.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), name.begin(), [ignoreCase](char a, char b) {
    if (!ignoreCase) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".exe";
}

// An entry that cannot be queried counts as no program. On POSIX one execute bit is enough, be it
// the owner's, the group's or the others'.
bool IsProgram(const fs::directory_entry& entry, const std::string& name, ToolPlatform platform) {
  std::error_code ec;
  if (!entry.is_regular_file(ec)) return false;
  if (platform == ToolPlatform::Windows) return EndsWithExe(name);
  const fs::perms perms = entry.status(ec).permissions();
  constexpr fs::perms kExec =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return !ec && (perms & kExec) != fs::perms::none;
}

}  // namespace

std::string ToolFamily(int modelIndex, Command command) {
  const ModelRow* row = FindModelRow(modelIndex);
  // An unknown model gives the same "" as an empty family, so ToolStem still returns
  // "KorvexToolRead" for CmdEcuRead then.
  if (!row) return "";
  const char* family = "";
  switch (command) {
    case CmdEcuRead:
      family = row->tools.read;
      break;
    case CmdEcuWrite:
      family = row->tools.write;
      break;
    case CmdEeprom:
      family = row->tools.eeprom;
      break;
    default:
      break;
  }
  return family;
}

std::string ToolStem(int modelIndex, Command command) {
  const char* role = RoleWord(command);
  if (!role) return "";
  return kToolPrefix + ToolFamily(modelIndex, command) + role;
}

std::string FindTool(const std::string& folder, const std::string& stem, ToolPlatform platform) {
  // An empty stem is a prefix of every name, so without this the last program in the folder would
  // be returned.
  if (stem.empty()) return "";
  std::vector<std::string> matches;
  std::error_code ec;
  // A folder that cannot be opened gives no matches; an error on the way ends the loop but keeps
  // those already found.
  for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = PathToUtf8(it->path().filename());
    if (!StartsWith(name, stem, platform == ToolPlatform::Windows)) continue;
    if (IsProgram(*it, name, platform)) matches.push_back(name);
  }
  if (matches.empty()) return "";
  // Plain character order, not numeric: "KorvexToolRead9.exe" sorts after "KorvexToolRead10.exe"
  // and is taken.
  std::sort(matches.begin(), matches.end());
  return PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(matches.back()));
}

std::vector<std::string> ToolArguments(const std::string& port) {
  return {"-c", port};
}

}  // namespace korvex
