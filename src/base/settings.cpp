#include "base/settings.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/utf8_path.h"

namespace korvex {

namespace {

constexpr std::array<int, 8> kFirstRunIds = {9, 7, 4, 5, 0, 0, 0, 0};

std::string Read(const IniFile& ini, const char* key, const std::string& fallback) {
  return ini.Get("Settings", key).value_or(fallback);
}

int ReadInt(const IniFile& ini, const char* key, int fallback) {
  const auto text = ini.Get("Settings", key);
  return text ? ParseInt(*text) : fallback;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(PathFromUtf8(path), ec);
}

std::vector<ModelEntry> ReadModels(const IniFile& ini) {
  std::vector<ModelEntry> models;
  for (const auto& [key, value] : ini.Entries("Modells")) {
    if (key.front() == '-') continue;
    ModelEntry entry{key, value, ""};
    if (const auto comma = value.find(','); comma != std::string::npos) {
      entry.modelCode = value.substr(0, comma);
      const std::string rest = value.substr(comma + 1);
      entry.variantCode = rest.substr(0, rest.find(','));
    }
    models.push_back(std::move(entry));
  }
  return models;
}

}  // namespace

Settings& TheSettings() {
  static Settings settings;
  return settings;
}

const ModelEntry* FindModelEntry(const Settings& settings, const std::string& key) {
  for (const ModelEntry& entry : settings.models) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

int ParseInt(const std::string& text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<int>::max()) {
      value = std::numeric_limits<int>::max();
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

float ParseFactor(const std::string& text) {
  if (text == "+Infinity") return std::numeric_limits<float>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<float>::infinity();
  if (text == "NaN") return std::numeric_limits<float>::quiet_NaN();
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  float value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr == first) return 0;
  return value;
}

std::string FormatFactor(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
  char buffer[64];
  const auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string("1.000000");
}

void LoadSettings(Settings& settings, const std::string& path, const std::string& defaultFolder) {
  if (!FileExists(path)) {
    if (WriteFileAtomically(path, DefaultSettingsText())) {
      settings.firstRun = true;
      settings.presetIds = kFirstRunIds;
    }
  }
  const auto ini = IniFile::Load(path);
  if (!ini) return;

  settings.windowX = ReadInt(*ini, "WindowX", 0);
  settings.windowY = ReadInt(*ini, "WindowY", 0);
  const auto factor = ini->Get("Settings", "WindowFactor");
  settings.windowFactor = factor ? ParseFactor(*factor) : 1.0f;
  settings.port = Read(*ini, "Port", "");
  settings.modell = Read(*ini, "Modell", "");
  for (std::size_t i = 0; i < settings.valueNames.size(); ++i) {
    settings.valueNames[i] = Read(*ini, ("Value" + std::to_string(i + 1)).c_str(), "");
  }
  settings.maxWindow = ReadInt(*ini, "MaxWindow", 1);
  settings.debug = ReadInt(*ini, "Debug", 0);
  settings.logging = ReadInt(*ini, "Logging", 0);
  settings.loggingDirectory = Read(*ini, "LoggingDirectory", "");
  if (settings.loggingDirectory.empty()) settings.loggingDirectory = defaultFolder;
  settings.csv = ReadInt(*ini, "CSV", 0);
  settings.language = Read(*ini, "Language", "Deutsch");
  settings.slowInit = 0;
  settings.models = ReadModels(*ini);
}

bool SaveSettings(const Settings& settings, const std::string& path) {
  auto ini = IniFile::Load(path);
  if (!ini) return false;
  auto set = [&](const char* key, const std::string& value) { ini->Set("Settings", key, value); };
  set("WindowX", std::to_string(settings.windowX));
  set("WindowY", std::to_string(settings.windowY));
  set("WindowFactor", FormatFactor(settings.windowFactor));
  set("Port", settings.port);
  set("Modell", settings.modell);
  set("SlowInit", std::to_string(settings.slowInit));
  for (std::size_t i = 0; i < settings.valueNames.size(); ++i) {
    set(("Value" + std::to_string(i + 1)).c_str(), settings.valueNames[i]);
  }
  set("MaxWindow", std::to_string(settings.maxWindow));
  set("Debug", std::to_string(settings.debug));
  set("Logging", std::to_string(settings.logging));
  set("LoggingDirectory", settings.loggingDirectory);
  set("CSV", std::to_string(settings.csv));
  return ini->Save(path);
}

bool WriteSettingsKey(const std::string& path, const std::string& key, const std::string& value) {
  auto ini = IniFile::Load(path);
  if (!ini) return false;
  ini->Set("Settings", key, value);
  return ini->Save(path);
}

}  // namespace korvex
