/*
 * Checks which folders and names ProgramPathsFor derives from the path of the program file. Data
 * and settings stay beside the program when its folder can be written, and otherwise go to a
 * folder below the one an environment variable names. ScopedEnv points that variable at a
 * temporary folder while the paths are worked out, so the expected results don't depend on the
 * account running the tests.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "temp_folder.h"

namespace korvex {
namespace {

using testing::kSeparator;

#ifdef _WIN32
constexpr const char* kPerUserVariable = "APPDATA";
constexpr const char* kPerUserFolder = "Korvex";
#else
constexpr const char* kPerUserVariable = "XDG_CONFIG_HOME";
constexpr const char* kPerUserFolder = "korvex";
#endif

TEST(ProgramPaths, NamedAfterTheProgramFile) {
  testing::TempFolder dir;
  const auto paths = ProgramPathsFor(dir.File("korvex-garage"));
  EXPECT_EQ(paths.exeFolder, dir.Folder());
  EXPECT_EQ(paths.baseName, "korvex-garage");
  EXPECT_EQ(paths.dataFolder, dir.Folder());
  EXPECT_EQ(paths.settingsFile, dir.Folder() + "korvex-garage.ini");
  // The ".exe" ending is dropped on each platform and the capital letter stays.
  EXPECT_EQ(ProgramPathsFor(dir.File("Korvex.exe")).baseName, "Korvex");
}

TEST(ProgramPaths, UnwritableProgramFolderUsesThePerUserFolder) {
  testing::TempFolder home;
  testing::TempFolder dir;
  // Nobody can create a file in a folder that does not exist; even root cannot in /proc.
  std::vector<std::string> folders = {dir.File("missing") + kSeparator};
#ifdef __linux__
  folders.push_back("/proc/");
#endif
  // Folder() ends with a separator, so the name can be appended directly.
  const std::string perUser = home.Folder() + kPerUserFolder + kSeparator;
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    // Set anew for each folder and put back at the end of each pass, while home still exists.
    const testing::ScopedEnv env(kPerUserVariable, home.Folder());
    const auto paths = ProgramPathsFor(folder + "korvex.exe");
    EXPECT_EQ(paths.exeFolder, folder);
    EXPECT_EQ(paths.dataFolder, perUser);
    EXPECT_EQ(paths.settingsFile, perUser + "korvex.ini");
  }
}

#ifdef KORVEX_INSTALLED_BINDIR
TEST(ProgramPaths, TheFolderItIsInstalledIntoUsesThePerUserFolder) {
  // Root may write into /usr/bin, but a settings file there would outlive the package.
  if (!std::filesystem::is_directory(KORVEX_INSTALLED_BINDIR))
    GTEST_SKIP() << KORVEX_INSTALLED_BINDIR << " does not exist here";
  testing::TempFolder home;
  const testing::ScopedEnv env(kPerUserVariable, home.Folder());
  // The macro must be a string literal, because it is joined to "/korvex" at compile time.
  const auto paths = ProgramPathsFor(KORVEX_INSTALLED_BINDIR "/korvex");
  EXPECT_EQ(paths.exeFolder, KORVEX_INSTALLED_BINDIR "/");
  EXPECT_EQ(paths.settingsFile, home.Folder() + kPerUserFolder + kSeparator + "korvex.ini");
}
#endif

}  // namespace
}  // namespace korvex
