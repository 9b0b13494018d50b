#pragma once
// The [Settings] and [Modells] sections of the settings file, held in memory while the
// program runs.

#include <array>
#include <string>
#include <vector>

namespace korvex {

// One row of [Modells]: display key, model code, variant code (may be empty).
struct ModelEntry {
  std::string key;
  std::string modelCode;
  std::string variantCode;
};

// The [Settings] keys; their names and defaults are the key table in settings.cpp.
struct Settings {
  Settings();  // every key at its default

  int windowX;  // 0 = centre on the desktop
  int windowY;
  float windowFactor;
  std::string port;
  std::string modell;  // key of the selected [Modells] entry
  int slowInit;
  // 1: the fast link where the ECU agrees to it (requests as soon as they are posted).
  int fastLink;
  std::array<std::string, 8> valueNames;  // names shown in the eight ValueSelectors
  int maxWindow;
  int debug;
  int logging;
  std::string loggingDirectory;  // ends with a path separator
  int csv;
  std::string language;
  // How many ms the built-in simulator's fast-init pulse may differ from 25 ms (0: its own
  // tolerance). Only read: a key for machines whose tester cannot keep the pulse exact.
  int simulatorTolerance;

  std::vector<ModelEntry> models;  // [Modells] in file order, "-" keys left out
  bool firstRun = false;           // the file was just written from the built-in default
  std::array<int, 8> presetIds{};  // measurement ids preset on a first run (0 = none)
};

Settings& TheSettings();

// The entry of `key` in settings.models, or nullptr.
const ModelEntry* FindModelEntry(const Settings& settings, const std::string& key);

// Reads the settings file at `path` into `settings`; writes the built-in default there first
// when the file is missing. `defaultFolder` replaces an empty LoggingDirectory.
void LoadSettings(Settings& settings, const std::string& path, const std::string& defaultFolder);

// Writes the [Settings] keys into the file at `path`, leaving every other line as it was.
// Nothing happens (false) when the file is missing or cannot be written.
bool SaveSettings(const Settings& settings, const std::string& path);

// Writes one key of [Settings] at once (Language from the chooser and ApplyLanguage).
bool WriteSettingsKey(const std::string& path, const std::string& key, const std::string& value);

// WindowFactor as the file writes it: six decimals, "+Infinity", "-Infinity", "NaN".
std::string FormatFactor(float value);
float ParseFactor(const std::string& text);
// Integers as the file reads them: leading decimal digits, anything unreadable is 0.
int ParseInt(const std::string& text);

}  // namespace korvex
