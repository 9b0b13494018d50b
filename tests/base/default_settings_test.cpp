/*
 * Holds the settings text built into the program to its resource file and to its own rules:
 * encoding, line ends, the set of languages, equal keys in each of them and real translations.
 * Nearly all of it works on a fresh parse of the embedded text or on its raw bytes. Only the test
 * of the shipped English texts loads the global language table, which it clears before and after.
 */
#include "base/default_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "base/ini_file.h"
#include "base/language.h"

namespace korvex {
namespace {

TEST(DefaultSettings, EmbeddedTextIsTheResourceFile) {
  // Compared byte for byte, so the BOM and the line ends count too. The path macro has to come
  // from the build.
  EXPECT_EQ(ReadFileBytes(KORVEX_DEFAULT_SETTINGS_FILE), std::string(DefaultSettingsText()));
}

TEST(DefaultSettings, IsUtf8WithBomAndCrLf) {
  const std::string_view text = DefaultSettingsText();
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The test for i > 0 comes first, since an LF at byte 0 has no byte before it to look at.
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
}

TEST(DefaultSettings, EightLanguagesInOrder) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  // The two sections that are not languages lead the file, and LanguageSections must leave them
  // out of its list.
  EXPECT_EQ(ini.Sections().front(), "Settings");
  EXPECT_EQ(ini.Sections()[1], "Modells");
  EXPECT_EQ(LanguageSections(ini),
            (std::vector<std::string>{"Deutsch", "English", "Español", "Français", "Italiano",
                                      "Nederlands", "Suomi", "Česky"}));
}

// Keeps the order and any repeats that Entries gives, so that callers can compare the order and
// notice a key named twice.
std::vector<std::string> Keys(const IniFile& ini, const std::string& section) {
  std::vector<std::string> keys;
  for (const auto& [key, text] : ini.Entries(section)) keys.push_back(key);
  return keys;
}

TEST(DefaultSettings, EveryLanguageHasExactlyTheEnglishKeys) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  const auto english = Keys(ini, "English");
  // With no English keys, empty sections in the other languages would pass as equal.
  ASSERT_FALSE(english.empty());
  // A set drops repeats, so the sizes differ as soon as one occurs: a, b, a gives 2 against 3.
  EXPECT_EQ(std::set<std::string>(english.begin(), english.end()).size(), english.size())
      << "English names a key twice";
  for (const auto& language : LanguageSections(ini)) {
    // Comparing vectors demands the same keys in the same order, not just the same set.
    EXPECT_EQ(Keys(ini, language), english) << language;
    for (const auto& [key, text] : ini.Entries(language)) {
      EXPECT_FALSE(text.empty()) << language << ": " << key;
    }
  }
}

// A section that still carries the English placeholder texts shows in its sentences.
TEST(DefaultSettings, OtherLanguagesAreTranslated) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  // Longer texts are used because a single word may rightly be the same in two languages.
  const char* sentences[] = {"Thread_2",   "View_41", "View_53",     "View_54", "FaultMsg_1",
                             "FaultMsg_3", "About_3", "Settings_14", "Fault_1"};
  for (const auto& language : LanguageSections(ini)) {
    if (language == "English") continue;
    for (const char* key : sentences) {
      // A key missing from both sections compares equal as well, so a renamed key fails here
      // instead of going unnoticed.
      EXPECT_NE(ini.Get(language, key), ini.Get("English", key)) << language << ": " << key;
    }
  }
}

TEST(DefaultSettings, EachLanguageSectionEndsWithAComment) {
  const std::string text(DefaultSettingsText());
  const auto ini = IniFile::Parse(text);
  for (const auto& language : LanguageSections(ini)) {
    // Searched in the raw text, because comments are not among the entries of the parsed file.
    auto at = text.find("[" + language + "]\r\n");
    ASSERT_NE(at, std::string::npos) << language;
    // The section ends where a line starts with a bracket; the last one finds none and runs to the
    // end of the text.
    auto next = text.find("\r\n[", at + 1);
    std::string section =
        text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // Blank lines before the next section are cut off first, so that the last line is one with
    // text and front() has a character to read.
    while (section.size() >= 2 && section.substr(section.size() - 2) == "\r\n")
      section.resize(section.size() - 2);
    const auto lastLine = section.substr(section.rfind("\r\n") + 2);
    EXPECT_EQ(lastLine.front(), ';') << language;
  }
}

TEST(DefaultSettings, EnglishTextsAsShipped) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  // The table is global: texts from an earlier test could hide a key that is missing here.
  ClearLanguageTable();
  ASSERT_TRUE(LoadLanguageSection(ini, "English"));
  EXPECT_EQ(Text("Menu_11a"), "Connect");
  EXPECT_EQ(Text("Thread_3"), "Then press Ok.");
  EXPECT_EQ(Text("View_53"), "Gentleman, please start your engine!");
  EXPECT_EQ(Text("P0120"), "Sensor throttle position");
  // A key without a text comes back as itself.
  EXPECT_EQ(Text("Unknown"), "Unknown");
  // The file pads the value with blanks after the equals sign, while Text() above gives it without
  // them.
  EXPECT_NE(std::string(DefaultSettingsText()).find("Thread_3 =       Then press Ok.\r\n"),
            std::string::npos);
  // Leaves no English texts behind for tests that expect an empty table.
  ClearLanguageTable();
}

// These trouble codes once shipped with their German texts in the English section.
constexpr const char* kEnglishFaultTexts[][2] = {
    {"P0120", "Sensor throttle position"},
    {"P0121", "Sensor front throttle position"},
    {"P0122", "Sensor throttle position 2"},
    {"P0123", "Sensor throttle position 2"},
    {"P0124", "Front throttle position"},
    {"P0130", "Lambda sensor (left)"},
    {"P0135", "Lambda sensor heater (left)"},
    {"P0136", "Lambda sensor (right)"},
    {"P0141", "Lambda sensor heater (right)"},
    {"P0150", "Sensor throttle grip track A (blue)"},
    {"P0151", "Sensor throttle grip track B (blue)"},
    {"P0152", "Sensor throttle grip track C (white)"},
    {"P0153", "Sensor throttle grip track D (white)"},
    {"P0154", "Throttle grip position track A-B (blue)"},
    {"P0155", "Throttle grip position track C-D (white)"},
    {"P0156", "Throttle grip position inconsistent"},
    {"P0160", "Self-learning front throttle limp home position"},
    {"P0161", "Self-learning throttle mechanical springs"},
    {"P0162", "Self-learning throttle mechanical minimum position"},
    {"P0163", "Detection of limp home conditions"},
    {"P0164", "Supply voltage during throttle self-learning"},
    {"P0167", "Throttle position"},
    {"P0169", "Starter switch (logical)"},
    {"P0170", "Starter switch (electrical)"},
    {"P0191", "Exhaust valve"},
    {"P0201", "Injector left"},
    {"P0202", "Injector right"},
    {"P0205", "Injector left"},
    {"P0210", "Air leak intake manifold"},
    {"P0215", "Intake manifold pressure estimate"},
    {"P0217", "Manifold pressure too low"},
    {"P0230", "Fuel pump relay"},
    {"P0336", "Engine RPM sensor"},
    {"P0351", "Ignition coil left"},
    {"P0352", "Ignition coil right"},
    {"P0353", "Side ignition coil left"},
    {"P0354", "Side ignition coil right"},
    {"P0461", "Gear sensor"},
    {"P0510", "Self-learning rear wheel radius"},
    {"P0607", "A/D converter"},
    {"P0608", "Reset protection system level 2"},
    {"P0609", "Engine protection shutdown"},
    {"P0610", "Brake light relay"},
    {"P0611", "Stored data"},
};

TEST(DefaultSettings, EnglishFaultTextsAreEnglish) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  for (const auto& [code, english] : kEnglishFaultTexts) {
    // Get gives an empty optional for a missing key, so a code dropped from the English section
    // fails here too.
    EXPECT_EQ(ini.Get("English", code), english) << code;
    EXPECT_NE(ini.Get("Deutsch", code), english) << code << ": the German section keeps its own";
  }
}

// Beyond the table: no trouble code of the English section reads as the German one, except
// the names that are the same in every language.
TEST(DefaultSettings, NoEnglishFaultTextIsTheGermanOne) {
  const auto ini = IniFile::Parse(DefaultSettingsText());
  const std::set<std::string> sameEverywhere = {"EEPROM", "RAM", "ROM"};
  int codes = 0;
  for (const auto& [key, text] : ini.Entries("English")) {
    // Picks trouble codes by shape: five characters starting with P or U. P0120 passes, View_53 is
    // too long.
    if (key.size() != 5 || (key[0] != 'P' && key[0] != 'U')) continue;
    ++codes;
    if (sameEverywhere.count(text)) continue;
    EXPECT_NE(ini.Get("Deutsch", key), text) << key;
  }
  // Guards the filter above: if it let nothing through, the loop would pass without having
  // compared anything.
  EXPECT_GE(codes, static_cast<int>(std::size(kEnglishFaultTexts)));
}

}  // namespace
}  // namespace korvex
