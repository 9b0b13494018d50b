/*
 * Checks the default settings text built into the program: its bytes against the resource file,
 * its encoding and line ends, its sections, and the language sections against each other. English
 * is the reference the other languages are compared with. The last test also loads a section into
 * the global language table, and clears that table before and after.
 */
#include "base/default_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "base/ini_file.h"
#include "base/language.h"

namespace korvex {
namespace {

TEST(DefaultSettings, EmbeddedTextIsTheResourceFile) {
  // Compared byte for byte, so a change to one side alone fails here, line ends included.
  EXPECT_EQ(ReadFileBytes(KORVEX_DEFAULT_SETTINGS_FILE), std::string(DefaultSettingsText()));
}

TEST(DefaultSettings, IsUtf8WithBomAndCrLf) {
  const std::string_view text = DefaultSettingsText();
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The test for i > 0 guards the look back at the first byte. A CR without LF is not looked
      // for.
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
}

TEST(DefaultSettings, EightLanguagesInOrder) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  EXPECT_EQ(ini.Sections().front(), "Settings");
  EXPECT_EQ(ini.Sections()[1], "Modells");
  EXPECT_EQ(LanguageSections(ini),
            (std::vector<std::string>{"Deutsch", "English", "Español", "Français", "Italiano",
                                      "Nederlands", "Suomi", "Česky"}));
}

// A vector keeps the order and any repeats, so comparing two results checks the order of the keys
// as well.
std::vector<std::string> Keys(const IniFile& ini, const std::string& section) {
  std::vector<std::string> keys;
  for (const auto& [key, text] : ini.Entries(section)) keys.push_back(key);
  return keys;
}

TEST(DefaultSettings, EveryLanguageHasExactlyTheEnglishKeys) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  const auto english = Keys(ini, "English");
  ASSERT_FALSE(english.empty());
  // The set drops repeats, so a smaller size means a key was named twice.
  EXPECT_EQ(std::set<std::string>(english.begin(), english.end()).size(), english.size())
      << "English names a key twice";
  for (const auto& language : LanguageSections(ini)) {
    EXPECT_EQ(Keys(ini, language), english) << language;
    for (const auto& [key, text] : ini.Entries(language)) {
      EXPECT_FALSE(text.empty()) << language << ": " << key;
    }
  }
}

// A section that still carries the English placeholder texts shows in its sentences.
TEST(DefaultSettings, OtherLanguagesAreTranslated) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  const char* sentences[] = {"Thread_2",   "View_41", "View_53",     "View_54", "FaultMsg_1",
                             "FaultMsg_3", "About_3", "Settings_14", "Fault_1"};
  for (const auto& language : LanguageSections(ini)) {
    if (language == "English") continue;
    for (const char* key : sentences) {
      // A key missing from both sections would compare equal and fail too, so the keys listed
      // above must exist.
      EXPECT_NE(ini.Get(language, key), ini.Get("English", key)) << language << ": " << key;
    }
  }
}

TEST(DefaultSettings, EachLanguageSectionEndsWithAComment) {
  const std::string text(DefaultSettingsText());
  const auto ini = IniFile::Parse(text);
  for (const auto& language : LanguageSections(ini)) {
    auto at = text.find("[" + language + "]\r\n");
    ASSERT_NE(at, std::string::npos) << language;
    // The search starts behind the opening bracket, and a following section shows as a line
    // starting with a bracket. The last section has none and runs to the end of the text.
    auto next = text.find("\r\n[", at + 1);
    std::string section =
        text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // Blank lines before the next section are cut off first, or the last line would be an empty
    // one.
    while (section.size() >= 2 && section.substr(section.size() - 2) == "\r\n")
      section.resize(section.size() - 2);
    const auto lastLine = section.substr(section.rfind("\r\n") + 2);
    EXPECT_EQ(lastLine.front(), ';') << language;
  }
}

TEST(DefaultSettings, EnglishTextsAsShipped) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  ClearLanguageTable();
  ASSERT_TRUE(LoadLanguageSection(ini, "English"));
  EXPECT_EQ(Text("Menu_11a"), "Connect");
  EXPECT_EQ(Text("Thread_3"), "Then press Ok.");
  EXPECT_EQ(Text("View_53"), "Gentleman, please start your engine!");
  EXPECT_EQ(Text("P0120"), "Sensor Drosselklappenposition");
  EXPECT_EQ(Text("Unknown"), "Unknown");
  // The file keeps the run of spaces after the equals sign, while the loaded text above comes
  // without them.
  EXPECT_NE(std::string(DefaultSettingsText()).find("Thread_3 =       Then press Ok.\r\n"),
            std::string::npos);
  ClearLanguageTable();
}

}  // namespace
}  // namespace korvex
