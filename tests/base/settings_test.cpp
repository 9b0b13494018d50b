/*
 * Runs LoadSettings and SaveSettings on files in temporary folders and compares both the loaded
 * values and the bytes left on disk. Loading a missing file creates it from the built-in text,
 * while saving needs an existing file and replaces only its own keys in it. Tests that check a
 * round trip load into a second Settings, so that values left in memory can't hide a failed save.
 * The language table is shared by the whole process, so the test that uses it clears it before and
 * after.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "temp_folder.h"

namespace korvex {
namespace {

TEST(Settings, FirstStartWritesTheDefaultFileByteForByte) {
  testing::TempFolder dir;
  Settings s;
  LoadSettings(s, dir.File("korvex.ini"), dir.Folder());
  EXPECT_TRUE(s.firstRun);
  EXPECT_EQ(s.presetIds, (std::array<int, 8>{9, 7, 4, 5, 0, 0, 0, 0}));
  EXPECT_EQ(ReadFileBytes(dir.File("korvex.ini")), std::string(DefaultSettingsText()));
  // The file defaults, not the load defaults.
  EXPECT_EQ(s.maxWindow, 0);
  EXPECT_EQ(s.language, "Deutsch");
  EXPECT_EQ(s.loggingDirectory, dir.Folder());
  ASSERT_EQ(s.models.size(), 22u);
  EXPECT_EQ(s.models.front().key, "P7 PF09");
  EXPECT_EQ(s.models[17].key, "5DM");
  EXPECT_EQ(s.models[17].modelCode, "5DM");
  // A model without a variant has an empty variant code, not a missing entry.
  EXPECT_EQ(s.models[17].variantCode, "");
  EXPECT_EQ(s.models.back().modelCode, "MIUG3");

  Settings again;
  // The first load left a file behind, so this one is no longer a first start.
  LoadSettings(again, dir.File("korvex.ini"), dir.Folder());
  EXPECT_FALSE(again.firstRun);
}

TEST(Settings, MissingKeysTakeTheLoadDefaults) {
  testing::TempFolder dir;
  Settings s;
  // Values other than the defaults, to prove that a missing key resets the field: 3 becomes 1 and
  // fastLink goes from 1 back to 0.
  s.windowFactor = 3;
  s.fastLink = 1;
  LoadSettings(s, dir.Write("k.ini", "[Settings]\r\nPort = /dev/ttyUSB0\r\n"), "/data/");
  EXPECT_EQ(s.port, "/dev/ttyUSB0");
  EXPECT_EQ(s.maxWindow, 1);
  EXPECT_EQ(s.windowFactor, 1.0f);
  EXPECT_EQ(s.fastLink, 0);
  EXPECT_EQ(s.language, "Deutsch");
  EXPECT_EQ(s.loggingDirectory, "/data/");
  // The built-in models come only with a newly written file; they are not added to an existing one
  // that lacks them.
  EXPECT_TRUE(s.models.empty());
  EXPECT_FALSE(s.firstRun);
}

TEST(Settings, NumbersReadAsTheFileWritesThem) {
  struct Case {
    const char* text;
    int asInt;
  } ints[] = {{"0", 0},
              {"17", 17},
              {"-40", -40},
              {"12abc", 12},
              {"abc", 0},
              {"", 0},
              {"99999999999", 2147483647},
              {"2147483647", 2147483647},
              // The smallest int as SaveSettings writes it reads back as itself.
              {"-2147483648", -2147483647 - 1},
              {"-99999999999", -2147483647 - 1}};
  // Reading stops at the first character that isn't part of the number, so "12abc" gives 12 and
  // "abc" gives 0. Values beyond the range of int stop at its limits instead of wrapping:
  // "99999999999" gives 2147483647.
  for (const auto& c : ints) EXPECT_EQ(ParseInt(c.text), c.asInt) << c.text;

  EXPECT_EQ(ParseFactor("1.5"), 1.5f);
  EXPECT_EQ(ParseFactor("2"), 2.0f);
  EXPECT_EQ(ParseFactor("junk"), 0.0f);
  // isinf accepts both signs, so the sign is checked separately.
  EXPECT_TRUE(std::isinf(ParseFactor("+Infinity")) && ParseFactor("+Infinity") > 0);
  EXPECT_TRUE(std::isinf(ParseFactor("-Infinity")) && ParseFactor("-Infinity") < 0);
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(ParseFactor("NaN")));

  // Six decimals are always written for finite values, and the special values use the spellings
  // ParseFactor reads.
  EXPECT_EQ(FormatFactor(1.0f), "1.000000");
  EXPECT_EQ(FormatFactor(1.25f), "1.250000");
  EXPECT_EQ(FormatFactor(INFINITY), "+Infinity");
  EXPECT_EQ(FormatFactor(-INFINITY), "-Infinity");
  EXPECT_EQ(FormatFactor(NAN), "NaN");
}

TEST(Settings, ModelsSkipDisabledKeysAndIgnoreAThirdField) {
  testing::TempFolder dir;
  Settings s;
  LoadSettings(s,
               dir.Write("k.ini",
                         "[Modells]\r\n-P7 PF09 = P7,PF09\r\n5AM PF3C = 5AM,PF3C,extra\r\n"
                         "Odd = NoComma\r\n"),
               "");
  // Of the three lines, the one whose key starts with "-" is dropped; the others keep their order
  // in the file.
  ASSERT_EQ(s.models.size(), 2u);
  EXPECT_EQ(s.models[0].key, "5AM PF3C");
  EXPECT_EQ(s.models[0].modelCode, "5AM");
  EXPECT_EQ(s.models[0].variantCode, "PF3C");
  EXPECT_EQ(s.models[1].modelCode, "NoComma");
  // The result points into s.models, so it holds only as long as that vector isn't changed.
  EXPECT_EQ(FindModelEntry(s, "5AM PF3C"), &s.models[0]);
  EXPECT_EQ(FindModelEntry(s, "-P7 PF09"), nullptr);
}

// Names the [Settings] keys whose lines a save may change; it has to match what SaveSettings
// writes. SimulatorTolerance is left out because saving doesn't touch it.
bool IsWrittenKey(const std::string& key) {
  static const char* const keys[] = {"WindowX", "WindowY",          "WindowFactor", "Port",
                                     "Modell",  "SlowInit",         "Value1",       "Value2",
                                     "Value3",  "Value4",           "Value5",       "Value6",
                                     "Value7",  "Value8",           "MaxWindow",    "Debug",
                                     "Logging", "LoggingDirectory", "CSV",          "FastLink"};
  for (const char* k : keys) {
    if (key == k) return true;
  }
  return false;
}

// Whatever is in the file, loading never crashes and saving keeps what it did not write.
TEST(Settings, MalformedFilesLoadWhatTheyCanAndSaveOnlyTheirKeys) {
  const std::string cases[] = {
      "",
      "no sections at all\r\n",
      "[Settings]\nWindowX = 12\nDebug=1\n",                       // LF, no BOM
      "\xEF\xBB\xBF[Settings]\r\nWindowX\r\n=5\r\nDebug = x\r\n",  // keys without "="
      "[Settings]\r\nWindowX = 1\r\nWindowX = 2\r\n[Settings]\r\nDebug = 1\r\n",
      std::string("\x00\xFF\xFE[Settings]\r\n\x01=\x02\r\n", 17),
      "[Settings]\r\nPort = " + std::string(100 * 1024, 'p') + "\r\n; tail\r\n",
      "[Settings]\r\nWindowFactor = 1,5\r\nMaxWindow = yes\r\n",
  };
  for (const auto& bytes : cases) {
    testing::TempFolder dir;
    const std::string path = dir.Write("k.ini", bytes);
    Settings s;
    LoadSettings(s, path, "");
    EXPECT_TRUE(SaveSettings(s, path));
    const std::string after = *ReadFileBytes(path);
    // Every line of the old file is still there, in order, except the [Settings] keys that
    // SaveSettings writes.
    std::size_t from = 0;
    bool inSettings = false;
    // A leading byte order mark is cut off so that the first line can be recognised as a section
    // header.
    std::string rest = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
    while (!rest.empty()) {
      // Only the LF is removed, so a CR stays part of the line and has to survive as well. A last
      // line without LF is taken whole.
      const auto lf = rest.find('\n');
      const std::string line = rest.substr(0, lf);
      rest = lf == std::string::npos ? "" : rest.substr(lf + 1);
      if (line.rfind("[", 0) == 0) inSettings = line.rfind("[Settings]", 0) == 0;
      // "WindowX = 12" gives "WindowX", and "=5" gives an empty key, which no written key matches.
      const auto key = line.substr(0, line.find_first_of(" =\r"));
      // A line without "=" must survive even if it names a written key, like the bare "WindowX" in
      // the fourth case.
      if (inSettings && line.find('=') != std::string::npos && IsWrittenKey(key)) continue;
      // Searching from the end of the previous match enforces the order and makes a repeated line
      // appear as often as before.
      const auto at = after.find(line, from);
      ASSERT_NE(at, std::string::npos) << "lost line: " << line;
      from = at + line.size();
    }
    Settings reread;
    LoadSettings(reread, path, "");
    // Compared with the first load rather than with fixed numbers, so the test leaves open which
    // of two equal keys wins.
    EXPECT_EQ(reread.windowX, s.windowX);
    EXPECT_EQ(reread.debug, s.debug);
    EXPECT_EQ(reread.port, s.port);
  }
}

TEST(Settings, SaveWritesEveryKeyAndKeepsLanguages) {
  testing::TempFolder dir;
  const std::string path = dir.File("korvex.ini");
  Settings s;
  // Creates the default file that the save below then updates.
  LoadSettings(s, path, "");
  s.windowX = 100;
  s.windowFactor = 1.5f;
  s.port = "/dev/ttyUSB0";
  s.modell = "MIUG3";
  // The names count from 0 in memory and from 1 in the file, so this one is stored as Value1.
  s.valueNames[0] = "RPM";
  s.debug = 1;
  s.csv = 1;
  s.fastLink = 1;
  s.loggingDirectory = "/var/log/korvex/";
  ASSERT_TRUE(SaveSettings(s, path));

  const auto ini = *IniFile::Load(path);
  EXPECT_EQ(ini.Get("Settings", "WindowX"), "100");
  EXPECT_EQ(ini.Get("Settings", "WindowFactor"), "1.500000");
  EXPECT_EQ(ini.Get("Settings", "Value1"), "RPM");
  EXPECT_EQ(ini.Get("Settings", "LoggingDirectory"), "/var/log/korvex/");
  EXPECT_EQ(ini.Get("Settings", "FastLink"), "1");
  // Everything from the [Modells] header on is untouched.
  const std::string def(DefaultSettingsText());
  const std::string after = *ReadFileBytes(path);
  // Compares from the header to the end of the file, which covers each section after [Settings]
  // too.
  EXPECT_EQ(after.substr(after.find("[Modells]")), def.substr(def.find("[Modells]")));

  Settings back;
  LoadSettings(back, path, "");
  EXPECT_EQ(back.port, "/dev/ttyUSB0");
  EXPECT_EQ(back.windowFactor, 1.5f);
  EXPECT_EQ(back.modell, "MIUG3");
  EXPECT_EQ(back.csv, 1);
  EXPECT_EQ(back.fastLink, 1);
}

// The built-in texts change between versions; a file written by an earlier one is the user's
// and keeps what it holds, also through loading a language and saving at exit.
TEST(Settings, AnExistingFileKeepsItsTexts) {
  testing::TempFolder dir;
  std::string earlier(DefaultSettingsText());
  const std::string shipped = "P0120 = Sensor throttle position\r\n";
  const std::string old = "P0120 = Sensor Drosselklappenposition\r\n";
  const auto at = earlier.find(shipped);
  // Without this check, a reworded built-in text would make the replace below throw instead of
  // failing clearly.
  ASSERT_NE(at, std::string::npos);
  earlier.replace(at, shipped.size(), old);
  const std::string path = dir.Write("korvex.ini", earlier);

  Settings s;
  LoadSettings(s, path, dir.Folder());
  EXPECT_FALSE(s.firstRun);
  // Emptied first, so that the text checked below can only come from this file.
  ClearLanguageTable();
  ASSERT_TRUE(LoadLanguageFromFile(path, "English"));
  EXPECT_EQ(Text("P0120"), "Sensor Drosselklappenposition");
  ASSERT_TRUE(SaveSettings(s, path));
  const std::string after = *ReadFileBytes(path);
  EXPECT_NE(after.find(old), std::string::npos);
  // The built-in text was neither put in place of the old one nor added beside it.
  EXPECT_EQ(after.find(shipped), std::string::npos);
  ClearLanguageTable();
}

TEST(Settings, UnreadableFileKeepsTheValuesInMemory) {
  testing::TempFolder dir;
  // A folder with the file's name exists but can't be read as a file, even by root.
  std::filesystem::create_directory(dir.File("k.ini"));
  Settings s;
  s.port = "kept";
  LoadSettings(s, dir.File("k.ini"), "");
  EXPECT_EQ(s.port, "kept");
  // A file that can't be read is not taken for a missing one, so no first start is reported.
  EXPECT_FALSE(s.firstRun);
  EXPECT_FALSE(SaveSettings(s, dir.File("k.ini")));
  EXPECT_FALSE(SaveSettings(s, dir.File("missing.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.ini")));
}

// A key for the built-in simulator that only a user adds: read, never written.
TEST(Settings, SimulatorToleranceIsReadButNeverWritten) {
  testing::TempFolder dir;
  const std::string path = dir.Write("k.ini", "[Settings]\r\nSimulatorTolerance = 20\r\n");
  Settings s;
  LoadSettings(s, path, "");
  EXPECT_EQ(s.simulatorTolerance, 20);
  // Differs from the file on purpose: the 20 found after saving shows that the 5 in memory was not
  // written.
  s.simulatorTolerance = 5;
  ASSERT_TRUE(SaveSettings(s, path));
  EXPECT_EQ(IniFile::Load(path)->Get("Settings", "SimulatorTolerance"), "20");

  const std::string fresh = dir.File("korvex.ini");
  Settings d;
  LoadSettings(d, fresh, "");
  EXPECT_EQ(d.simulatorTolerance, 0);
  ASSERT_TRUE(SaveSettings(d, fresh));
  // The default file lacks the key as well, and a save doesn't add it.
  EXPECT_EQ(IniFile::Load(fresh)->Get("Settings", "SimulatorTolerance"), std::nullopt);
}

}  // namespace
}  // namespace korvex
