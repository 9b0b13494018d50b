#include "base/paths.h"

#include "base/ini_file.h"
#include "base/utf8_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace korvex {

namespace fs = std::filesystem;

namespace {

std::string WithSeparator(const fs::path& folder) {
  std::string s = PathToUtf8(folder);
  // An empty folder stays empty, since a lone separator would name the root.
  if (!s.empty() && s.back() != '/' && s.back() != '\\')
    s += static_cast<char>(fs::path::preferred_separator);
  return s;
}

std::string OwnProgramPath() {
#ifdef _WIN32
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  // A return value equal to the buffer size means the path was cut off, which counts as not found.
  if (n == 0 || n >= 32768) return {};
  return PathToUtf8(fs::path(std::wstring(buffer, n)));
#else
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : PathToUtf8(p);
#endif
}

// The system's own check first, which writes nothing; root passes it even where no file can be
// made (/proc), and Windows' knows nothing of ACLs, so a file is made there under a name of its
// own (never opening what lies under a known name) and removed again.
bool FolderIsWritable(const fs::path& folder) {
#ifndef _WIN32
  if (access(folder.c_str(), W_OK | X_OK) != 0) return false;
#endif
  return FolderTakesNewFile(PathToUtf8(folder));
}

// The folder a package installed the program into (KORVEX_INSTALLED_BINDIR, e.g. /usr/bin)
// belongs to the package: settings go per user there even where it could be written (root).
bool IsInstalledFolder(const fs::path& folder) {
#ifdef KORVEX_INSTALLED_BINDIR
  std::error_code ec;
  return fs::equivalent(folder, PathFromUtf8(KORVEX_INSTALLED_BINDIR), ec);
#else
  (void)folder;
  return false;
#endif
}

fs::path PerUserFolder() {
#ifdef _WIN32
  // The wide form: the narrow one is in the ANSI code page, not UTF-8, for a user "Jürgen".
  if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData && *appData)
    return fs::path(appData) / "Korvex";
#else
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return PathFromUtf8(xdg) / "korvex";
  if (const char* home = std::getenv("HOME"); home && *home)
    return PathFromUtf8(home) / ".config" / "korvex";
#endif
  std::error_code ec;
  return fs::temp_directory_path(ec) / "korvex";
}

}  // namespace

ProgramPaths ProgramPathsFor(const std::string& programPath) {
  ProgramPaths paths;
  const fs::path program = PathFromUtf8(programPath);
  paths.exeFolder = WithSeparator(program.parent_path());
  paths.baseName = PathToUtf8(program.stem());
  if (paths.baseName.empty()) paths.baseName = "korvex";
  fs::path data = program.parent_path();
  if (data.empty() || IsInstalledFolder(data) || !FolderIsWritable(data)) {
    data = PerUserFolder();
    std::error_code ec;
    fs::create_directories(data, ec);
  }
  paths.dataFolder = WithSeparator(data);
  paths.settingsFile = paths.dataFolder + paths.baseName + ".ini";
  return paths;
}

ProgramPaths FindProgramPaths() {
  return ProgramPathsFor(OwnProgramPath());
}

ProgramPaths& ThePaths() {
  static ProgramPaths paths;
  return paths;
}

}  // namespace korvex
