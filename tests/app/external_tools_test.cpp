/*
 * Follows an external tool from its name to its call: model and command give a stem, the stem
 * finds a file in a folder, and the port becomes the arguments. The search tests put real files
 * into a temporary folder and pass the platform as an argument, so the Windows rule can be tried
 * elsewhere too.
 */
#include "app/external_tools.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../base/temp_folder.h"
#include "drivers/registry.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

struct StemCase {
  int modelIndex;
  Command command;
  const char* stem;
};

TEST(ToolStem, PrefixFamilyAndRoleWord) {
  // The family can change with the role: 59M reads with the plain tool but writes with the 5x one.
  // CmdQuit starts no tool and gives an empty stem.
  const StemCase cases[] = {
      {kModel15M, CmdEcuRead, "KorvexTool15xRead"},
      {kModel15RC, CmdEeprom, "KorvexTool15xEeprom"},
      {kModel59M, CmdEcuRead, "KorvexToolRead"},
      {kModel59M, CmdEcuWrite, "KorvexTool5xWrite"},
      {kModel59M, CmdEeprom, "KorvexToolEeprom"},
      {kModel5AM, CmdEcuRead, "KorvexTool5xRead"},
      {kModel5AM, CmdEeprom, "KorvexTool5AMEeprom"},
      {kModelMIUG3, CmdEcuWrite, "KorvexToolMIUG3Write"},
      {kModel7SM, CmdEeprom, "KorvexTool7SMEeprom"},
      {kModel15P, CmdEcuWrite, "KorvexToolWrite"},
      {kModel5DM, CmdEcuRead, "KorvexToolRead"},
      {kModelMIU1, CmdEeprom, "KorvexToolEeprom"},
      {kModelMIUG3, CmdQuit, ""},
  };
  for (const StemCase& c : cases) {
    EXPECT_EQ(ToolStem(c.modelIndex, c.command), c.stem) << c.modelIndex << " " << c.command;
  }
}

class FindToolTest : public ::testing::Test {
 protected:
  // Returns the full path, which is what FindTool must give back.
  std::string Program(const std::string& name, bool executable = true) {
    const std::string path = dir.Write(name, "#!/bin/sh\n");
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return path;
  }
  testing::TempFolder dir;
};

TEST_F(FindToolTest, PosixTakesExecutableFilesAndTheLastByName) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no execute permission to set: the C runtime reports it "
                  "from the name (.exe, .bat, .com), so the Posix rule cannot be tried there";
#endif
  Program("KorvexTool5xWrite-1.0");
  const std::string last = Program("KorvexTool5xWrite-2.0");
  Program("KorvexTool5xWrite-3.0.txt", false);  // not executable
  // Sorts after -2.0 and matches the stem, but a folder is no program.
  fs::create_directory(dir.File("KorvexTool5xWrite-9"));
  Program("korvextool5xwrite-9");  // the name differs in case
  EXPECT_EQ(FindTool(dir.Folder(), "KorvexTool5xWrite", ToolPlatform::Posix), last);
}

TEST_F(FindToolTest, WindowsTakesExeFilesWhateverTheCase) {
  Program("KorvexToolMIUG3Read.txt");
  // Without execute permission on purpose: here the extension decides, in either case.
  const std::string exe = Program("korvextoolmiug3read_v2.EXE", false);
  fs::create_directory(dir.File("KorvexToolMIUG3Read_z.exe"));
  EXPECT_EQ(FindTool(dir.Folder(), "KorvexToolMIUG3Read", ToolPlatform::Windows), exe);
}

TEST_F(FindToolTest, NothingMatchingGivesAnEmptyPath) {
  Program("KorvexToolRead");
  EXPECT_EQ(FindTool(dir.Folder(), "KorvexTool5xRead", ToolPlatform::Posix), "");
  // An empty stem is a prefix of every name, so it must be refused and not match KorvexToolRead.
  EXPECT_EQ(FindTool(dir.Folder(), "", ToolPlatform::Posix), "");
  EXPECT_EQ(FindTool(dir.File("missing"), "KorvexToolRead", ToolPlatform::Posix), "");
}

TEST(ToolArguments, PortIsASeparateArgumentEvenWhenEmpty) {
  // Two elements, so a port name with blanks stays one argument.
  EXPECT_EQ(ToolArguments("/dev/ttyUSB0"), (std::vector<std::string>{"-c", "/dev/ttyUSB0"}));
  EXPECT_EQ(ToolArguments(""), (std::vector<std::string>{"-c", ""}));
  // A port name is never read by a shell.
  EXPECT_EQ(ToolArguments("x; rm -rf /"), (std::vector<std::string>{"-c", "x; rm -rf /"}));
}

}  // namespace
}  // namespace korvex
