/*
 * Checks the global table of texts: looking up a key, loading a section of the settings file into
 * it, and falling back to English. The table is shared by the whole process, so the fixture clears
 * it before and after each test. Loading lays a section over what is there, so the order of loads
 * matters.
 */
#include "base/language.h"

#include <gtest/gtest.h>

#include "../base/temp_folder.h"
#include "base/ini_file.h"

namespace korvex {
namespace {

class LanguageTable : public ::testing::Test {
 protected:
  void SetUp() override { ClearLanguageTable(); }
  void TearDown() override { ClearLanguageTable(); }
};

TEST_F(LanguageTable, MissingKeyIsEmptyAndGetsAdded) {
  EXPECT_FALSE(HasText("Menu_1"));
  // Looking a text up adds the missing key with an empty text, whereas HasText only asks.
  EXPECT_EQ(Text("Menu_1"), "");
  EXPECT_TRUE(HasText("Menu_1"));
}

TEST_F(LanguageTable, KeysAreCaseSensitive) {
  SetText("Menu_1", "File");
  EXPECT_EQ(Text("Menu_1"), "File");
  EXPECT_EQ(Text("menu_1"), "");
}

TEST_F(LanguageTable, LoadingASectionKeepsKeysItLacks) {
  const auto ini = IniFile::Parse(
      "[English]\r\nMenu_26 = Report\r\nMenu_1 = File\r\nThread_3 =       Then press Ok.\r\n"
      "; end\r\n[Short]\r\nMenu_1 = Datei\r\nEmpty =\r\n");
  EXPECT_TRUE(LoadLanguageSection(ini, "English"));
  EXPECT_EQ(Text("Thread_3"), "Then press Ok.");
  EXPECT_TRUE(LoadLanguageSection(ini, "Short"));
  EXPECT_EQ(Text("Menu_1"), "Datei");
  EXPECT_EQ(Text("Menu_26"), "Report");
  // Asked with HasText and without an earlier Text call, which would have added the key itself.
  EXPECT_TRUE(HasText("Empty"));
}

TEST_F(LanguageTable, MissingSectionLoadsNothing) {
  const auto ini = IniFile::Parse("[English]\r\nMenu_1 = File\r\n");
  EXPECT_FALSE(LoadLanguageSection(ini, "Klingon"));
  EXPECT_FALSE(HasText("Menu_1"));
}

// A Language setting naming no section would empty every text, the measurement names too.
TEST_F(LanguageTable, AnUnknownLanguageFallsBackToEnglish) {
  testing::TempFolder dir;
  const std::string path =
      dir.Write("korvex.ini",
                "[Settings]\r\nLanguage = Klingon\r\n[Deutsch]\r\nMenu_1 = Datei\r\n"
                "[English]\r\nMenu_1 = File\r\n");
  std::string loaded;
  // The call succeeds although Klingon has no section; loaded names the one really used, and the
  // file's Language setting is corrected to match. Deutsch comes first in the file, so the
  // fallback is not simply the first section.
  ASSERT_TRUE(LoadLanguageFromFile(path, "Klingon", &loaded));
  EXPECT_EQ(loaded, "English");
  EXPECT_EQ(Text("Menu_1"), "File");
  EXPECT_EQ(IniFile::Load(path)->Get("Settings", "Language"), "English");

  ASSERT_TRUE(LoadLanguageFromFile(path, "Deutsch", &loaded));
  EXPECT_EQ(loaded, "Deutsch");
  EXPECT_EQ(Text("Menu_1"), "Datei");

  // Without English there is nothing to fall back to.
  const std::string bare = dir.Write("bare.ini", "[Deutsch]\r\nMenu_1 = Datei\r\n");
  // Still true, and loaded keeps the name asked for.
  ASSERT_TRUE(LoadLanguageFromFile(bare, "Klingon", &loaded));
  EXPECT_EQ(loaded, "Klingon");
}

TEST_F(LanguageTable, LanguagesAreAllSectionsButSettingsAndModells) {
  const auto ini = IniFile::Parse("[Settings]\n[B]\n[Modells]\n[A]\n[B]\n");
  // Sections come in file order, not sorted, and the repeated B is listed once.
  EXPECT_EQ(LanguageSections(ini), (std::vector<std::string>{"B", "A"}));
  EXPECT_TRUE(LanguageSections(IniFile::Parse("[Settings]\n[Modells]\n")).empty());
}

}  // namespace
}  // namespace korvex
