/*
 * Checks how the folders and the settings file follow from the program file's path: beside the
 * program, or in a per-user folder if the program's own cannot be written.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_folder.h"

namespace korvex {
namespace {

TEST(ProgramPaths, NamedAfterTheProgramFile) {
  testing::TempFolder dir;
  const auto paths = ProgramPathsFor(dir.File("korvex-garage"));
  EXPECT_EQ(paths.exeFolder, dir.Folder());
  EXPECT_EQ(paths.baseName, "korvex-garage");
  EXPECT_EQ(paths.dataFolder, dir.Folder());
  EXPECT_EQ(paths.settingsFile, dir.Folder() + "korvex-garage.ini");
  // The .exe ending is dropped from the base name.
  EXPECT_EQ(ProgramPathsFor(dir.File("Korvex.exe")).baseName, "Korvex");
}

TEST(ProgramPaths, UnwritableProgramFolderUsesThePerUserFolder) {
  // Pointing XDG_CONFIG_HOME at a temporary folder keeps the test out of the real user
  // configuration.
  testing::TempFolder home;
  ::setenv("XDG_CONFIG_HOME", home.Folder().c_str(), 1);
  // Even root cannot create files in /proc.
  const auto paths = ProgramPathsFor("/proc/korvex");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(paths.exeFolder, "/proc/");
  EXPECT_EQ(paths.dataFolder, home.Folder() + "korvex/");
  EXPECT_EQ(paths.settingsFile, home.Folder() + "korvex/korvex.ini");
}

}  // namespace
}  // namespace korvex
