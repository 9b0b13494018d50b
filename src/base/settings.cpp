/*
 * Moves settings between a Settings object and the [Settings] section of an INI file, driven by
 * one table that gives each key its field, default text and direction. The constructor and
 * LoadSettings turn text into fields through Assign; SaveSettings turns fields back through Text.
 * The model list comes from its own section and is not written back. Saving loads the file first,
 * so it needs one that can be read.
 */
#include "base/settings.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <variant>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/utf8_path.h"

namespace korvex {

namespace {

constexpr std::array<int, 8> kFirstRunIds = {9, 7, 4, 5, 0, 0, 0, 0};

// An array element has no pointer to member of its own, so Field carries its index instead.
struct ValueName {
  std::size_t index;  // into Settings::valueNames
};
using Field = std::variant<int Settings::*, float Settings::*, std::string Settings::*, ValueName>;

enum class Use {
  kLoadAndSave,
  kSaveOnly,  // a load sets the default: the value of one session only
  kLoadOnly,  // SaveSettings leaves it as the file has it (or leaves it out)
};

struct SettingsKey {
  const char* key;
  Field field;
  const char* byDefault;  // as the file spells it; also the value of a missing key
  Use use = Use::kLoadAndSave;
};

// In the order SaveSettings adds missing keys.
constexpr SettingsKey kKeys[] = {
    {"WindowX", &Settings::windowX, "0"},
    {"WindowY", &Settings::windowY, "0"},
    {"WindowFactor", &Settings::windowFactor, "1.000000"},
    {"Port", &Settings::port, ""},
    {"Modell", &Settings::modell, ""},
    {"SlowInit", &Settings::slowInit, "0", Use::kSaveOnly},
    {"Value1", ValueName{0}, ""},
    {"Value2", ValueName{1}, ""},
    {"Value3", ValueName{2}, ""},
    {"Value4", ValueName{3}, ""},
    {"Value5", ValueName{4}, ""},
    {"Value6", ValueName{5}, ""},
    {"Value7", ValueName{6}, ""},
    {"Value8", ValueName{7}, ""},
    {"MaxWindow", &Settings::maxWindow, "1"},
    {"Debug", &Settings::debug, "0"},
    {"Logging", &Settings::logging, "0"},
    {"LoggingDirectory", &Settings::loggingDirectory, ""},
    {"CSV", &Settings::csv, "0"},
    {"FastLink", &Settings::fastLink, "0"},
    {"Language", &Settings::language, "Deutsch", Use::kLoadOnly},  // WriteSettingsKey's
    {"SimulatorTolerance", &Settings::simulatorTolerance, "0", Use::kLoadOnly},
};

// Merges the lambdas into one callable for std::visit, which does not compile if an alternative of
// Field has no match.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // clang 14 does not deduce aggregates yet

void Assign(Settings& s, const Field& field, const std::string& text) {
  std::visit(Overloaded{[&](int Settings::*m) { s.*m = ParseInt(text); },
                        [&](float Settings::*m) { s.*m = ParseFactor(text); },
                        [&](std::string Settings::*m) { s.*m = text; },
                        [&](ValueName v) { s.valueNames[v.index] = text; }},
             field);
}

std::string Text(const Settings& s, const Field& field) {
  return std::visit(Overloaded{[&](int Settings::*m) { return std::to_string(s.*m); },
                               [&](float Settings::*m) { return FormatFactor(s.*m); },
                               [&](std::string Settings::*m) { return s.*m; },
                               [&](ValueName v) { return s.valueNames[v.index]; }},
                    field);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(PathFromUtf8(path), ec);
}

// A value "12,34,56" gives model code "12" and variant code "34"; what follows the second comma is
// dropped. With a single comma the variant is the whole rest, since find then yields npos.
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

Settings::Settings() {
  for (const SettingsKey& k : kKeys) Assign(*this, k.field, k.byDefault);
}

Settings& TheSettings() {
  static Settings settings;
  return settings;
}

// The pointer goes into settings.models and dangles once LoadSettings replaces that list. Of equal
// keys the first wins; nullptr when none matches.
const ModelEntry* FindModelEntry(const Settings& settings, const std::string& key) {
  for (const ModelEntry& entry : settings.models) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

// Reads an optional sign and the digits right after it, up to the first other character: "12abc"
// gives 12, "abc" and "" give 0.
int ParseInt(const std::string& text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  // One more below zero: the smallest int is written as "-2147483648".
  const long long limit = std::numeric_limits<int>::max() + (negative ? 1LL : 0LL);
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so value stays far within long long however long the text is:
    // "99999999999" ends as 2147483647.
    if (value > limit) {
      value = limit;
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
  // from_chars ignores the locale and takes no leading '+', hence the skip above. "1.5x" gives
  // 1.5; text without a number, or with one out of range, gives 0.
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr == first) return 0;
  return value;
}

std::string FormatFactor(float value) {
  // NaN and the infinities are spelled as ParseFactor compares them, so they survive a save and a
  // load; other values are rounded to six decimals.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
  // The longest finite float needs a sign, 39 digits, the point and six decimals, 47 characters in
  // all.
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
  // A file just created above is loaded like any other. When none can be loaded, the table's
  // fields and the models keep what they held.
  const auto ini = IniFile::Load(path);
  if (!ini) return;

  for (const SettingsKey& k : kKeys) {
    const auto text = k.use == Use::kSaveOnly ? std::nullopt : ini->Get("Settings", k.key);
    Assign(settings, k.field, text.value_or(k.byDefault));
  }
  // Has to follow the loop, which would overwrite it. The folder filled in here is also what the
  // next SaveSettings writes to the file.
  if (settings.loggingDirectory.empty()) settings.loggingDirectory = defaultFolder;
  settings.models = ReadModels(*ini);
}

bool SaveSettings(const Settings& settings, const std::string& path) {
  auto ini = IniFile::Load(path);
  if (!ini) return false;
  for (const SettingsKey& k : kKeys) {
    if (k.use != Use::kLoadOnly) ini->Set("Settings", k.key, Text(settings, k.field));
  }
  return ini->Save(path);
}

// Changes the file alone; a Settings object in memory keeps its value until the next load.
bool WriteSettingsKey(const std::string& path, const std::string& key, const std::string& value) {
  auto ini = IniFile::Load(path);
  if (!ini) return false;
  ini->Set("Settings", key, value);
  return ini->Save(path);
}

}  // namespace korvex
