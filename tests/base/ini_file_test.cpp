#include "base/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_folder.h"

namespace korvex {
namespace {

TEST(IniFile, ReadsKeysOfTheirOwnSection) {
  const auto ini = IniFile::Parse(
      "\xEF\xBB\xBF[A]\r\n key \t=\t value \r\n;comment = no\r\nEmpty =\r\n[B]\r\nkey = other\r\n");
  EXPECT_EQ(ini.Get("A", "key"), "value");
  EXPECT_EQ(ini.Get("B", "key"), "other");
  EXPECT_EQ(ini.Get("A", "Empty"), "");
  EXPECT_EQ(ini.Get("A", ";comment"), std::nullopt);
  EXPECT_EQ(ini.Get("A", "KEY"), std::nullopt);  // keys are case-sensitive
  EXPECT_EQ(ini.Get("C", "key"), std::nullopt);
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"A", "B"}));
}

TEST(IniFile, UnchangedFileWritesBackByteForByte) {
  const std::string cases[] = {
      "\xEF\xBB\xBF[A]\r\nx = 1\r\n; note\r\n\r\n[B]\r\ny=2",
      "[A]\nx = 1\n",                                          // LF only, no BOM
      "[A]\r\nx = 1\nmixed\r\n",                               // mixed endings
      std::string("\0\x01\xFF[A\r\n=\r\n==\r\n\x80\x81", 15),  // junk
      "",
  };
  for (const auto& bytes : cases) EXPECT_EQ(IniFile::Parse(bytes).Bytes(), bytes);
}

TEST(IniFile, SetChangesOnlyItsLine) {
  auto ini = IniFile::Parse(
      "\xEF\xBB\xBF[Settings]\r\nPort = COM1\r\nX=1\r\n; keep me\r\n[Other]\r\nPort = B\r\n");
  ini.Set("Settings", "Port", "/dev/ttyUSB0");
  ini.Set("Settings", "X", "1");  // same value: the line keeps its own spelling
  EXPECT_EQ(ini.Bytes(),
            "\xEF\xBB\xBF[Settings]\r\nPort = /dev/ttyUSB0\r\nX=1\r\n; keep me\r\n[Other]\r\nPort "
            "= B\r\n");
}

TEST(IniFile, SetAddsMissingKeysAndSections) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"after the section's last key", "[S]\r\na = 1\r\n\r\n[T]\r\n",
       "[S]\r\na = 1\r\nk = v\r\n\r\n[T]\r\n"},
      {"into an empty section", "[S]\r\n[T]\r\n", "[S]\r\nk = v\r\n[T]\r\n"},
      {"new section at the end", "[T]\r\nz = 0", "[T]\r\nz = 0\r\n[S]\r\nk = v\r\n"},
      {"keeps LF files LF", "[S]\na = 1\n", "[S]\na = 1\nk = v\n"},
      {"empty file", "", "[S]\r\nk = v\r\n"},
      {"duplicate section: first one", "[S]\r\na=1\r\n[T]\r\n[S]\r\nb=2\r\n",
       "[S]\r\na=1\r\nk = v\r\n[T]\r\n[S]\r\nb=2\r\n"},
  };
  for (const auto& c : cases) {
    auto ini = IniFile::Parse(c.before);
    ini.Set("S", "k", "v");
    EXPECT_EQ(ini.Bytes(), c.after) << c.name;
  }
}

// A file whose last line ends in a lone CR: a key added after it must stay a line of its own,
// and the line before keeps every byte (its CR is followed by an LF, not replaced by one).
TEST(IniFile, ALoneCrAtTheEndDoesNotJoinTheNextLine) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    const char* section;  // and key of the last line, which must read as before
    const char* key;
  } cases[] = {
      {"key into the section", "[S]\r\nValue3 =\r", "[S]\r\nValue3 =\r\nValue4 = RPM\r\n", "S",
       "Value3"},
      {"new section", "[T]\r\nz = 0\r", "[T]\r\nz = 0\r\n[S]\r\nValue4 = RPM\r\n", "T", "z"},
      {"nothing but lone CRs", "[S]\ra = 1\r", "[S]\ra = 1\r\n[S]\r\nValue4 = RPM\r\n", "S", "a"},
      // Found by fuzz_settings_file: in a file of LF line ends, the CR before the end of the
      // last line belonged to its value.
      {"LF file, two CRs", "[S]\nValue3 = x\r\r", "[S]\nValue3 = x\r\r\nValue4 = RPM\n", "S",
       "Value3"},
      {"LF file", "[S]\nValue3 = 1\r", "[S]\nValue3 = 1\r\nValue4 = RPM\n", "S", "Value3"},
  };
  for (const auto& c : cases) {
    auto ini = IniFile::Parse(c.before);
    ini.Set("S", "Value4", "RPM");
    EXPECT_EQ(ini.Bytes(), c.after) << c.name;
    const auto reloaded = IniFile::Parse(ini.Bytes());
    EXPECT_EQ(reloaded.Get("S", "Value4"), "RPM") << c.name;
    EXPECT_EQ(reloaded.Get(c.section, c.key), IniFile::Parse(c.before).Get(c.section, c.key))
        << c.name;
  }
}

TEST(IniFile, ValueWithLineBreakCannotAddLines) {
  auto ini = IniFile::Parse("[S]\r\n");
  ini.Set("S", "Port", "x\r\n[Evil]\r\nLanguage = y");
  EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
  EXPECT_EQ(ini.Get("S", "Language"), std::nullopt);
}

TEST(IniFile, DuplicateKeysReadTheFirst) {
  const auto ini = IniFile::Parse("[S]\nk = 1\nk = 2\n[S]\nk = 3\nj = 4\n");
  EXPECT_EQ(ini.Get("S", "k"), "1");
  EXPECT_EQ(ini.Get("S", "j"), "4");
}

TEST(IniFile, LongLinesAreKept) {
  const std::string longValue(100 * 1024, 'x');
  const std::string bytes = "[S]\r\nk = " + longValue + "\r\n";
  const auto ini = IniFile::Parse(bytes);
  EXPECT_EQ(ini.Get("S", "k"), longValue);
  EXPECT_EQ(ini.Bytes(), bytes);
}

TEST(IniFile, LoadFailsOnMissingFileAndFolder) {
  testing::TempFolder dir;
  EXPECT_FALSE(IniFile::Load(dir.File("missing.ini")));
  std::filesystem::create_directory(dir.File("folder.ini"));
  EXPECT_FALSE(IniFile::Load(dir.File("folder.ini")));
}

TEST(IniFile, FailedWriteKeepsTheOldFile) {
  testing::TempFolder dir;
  const std::string path = dir.Write("s.ini", "[S]\r\nk = old\r\n");
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  auto ini = *IniFile::Load(path);
  ini.Set("S", "k", "new");
  EXPECT_FALSE(ini.Save(path));
  EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk = old\r\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  std::filesystem::create_directory(dir.File("folder.ini"));
  EXPECT_FALSE(ini.Save(dir.File("folder.ini")));
}

TEST(IniFile, ASaveWritesThroughASymbolicLink) {
  testing::TempFolder dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string real = dir.Write("real/korvex.ini", "[S]\r\nk = old\r\n");
  const std::string link = dir.File("korvex.ini");
  std::error_code ec;
  std::filesystem::create_symlink("real/korvex.ini", link, ec);
  // MinGW's C++ library does not make them; Windows itself only with a privilege.
  if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  auto ini = *IniFile::Load(link);
  ini.Set("S", "k", "new");
  ASSERT_TRUE(ini.Save(link));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
  EXPECT_EQ(ReadFileBytes(real), "[S]\r\nk = new\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("korvex.ini.tmp")));
}

// A folder that takes no new file (here: the temporary file's name is taken by a folder)
// still lets the file there be written in place.
TEST(IniFile, WithoutRoomForATemporaryFileTheFileIsWrittenInPlace) {
  testing::TempFolder dir;
  const std::string path = dir.Write("s.ini", "[S]\r\nk = old\r\n");
  std::filesystem::create_directory(path + ".tmp");
  auto ini = *IniFile::Load(path);
  ini.Set("S", "k", "new");
  ASSERT_TRUE(ini.Save(path));
  EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk = new\r\n");
  // Nothing to write in place: no file is made there either.
  EXPECT_FALSE(WriteFileAtomically(dir.File("missing/new.ini"), "x"));
}

}  // namespace
}  // namespace korvex
