/*
 * Keeps one process-wide map from text keys to texts and fills it from a section of an INI file.
 * Each function that touches the map holds its mutex for that call only and hands out copies, so
 * callers keep no reference into it. Loading from a file picks the section or its fallback, copies
 * the entries in one by one and writes the choice back to the same file.
 */
#include "base/language.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "base/ini_file.h"
#include "base/settings.h"

namespace korvex {

namespace {

struct LanguageTable {
  std::mutex lock;  // drivers look texts up from worker threads
  std::unordered_map<std::string, std::string> texts{512};
};

LanguageTable& Table() {
  static LanguageTable table;
  return table;
}

}  // namespace

std::string Text(std::string_view key) {
  LanguageTable& t = Table();
  std::lock_guard guard(t.lock);
  // try_emplace leaves an existing text alone and otherwise inserts an empty one, so after asking
  // for a missing key HasText is true for it until the table is cleared.
  return t.texts.try_emplace(std::string(key)).first->second;
}

void SetText(std::string_view key, std::string_view text) {
  LanguageTable& t = Table();
  std::lock_guard guard(t.lock);
  t.texts[std::string(key)] = std::string(text);
}

bool HasText(std::string_view key) {
  LanguageTable& t = Table();
  std::lock_guard guard(t.lock);
  return t.texts.find(std::string(key)) != t.texts.end();
}

void ClearLanguageTable() {
  LanguageTable& t = Table();
  std::lock_guard guard(t.lock);
  t.texts.clear();
}

std::vector<std::string> TextsOfKeysStartingWith(std::string_view prefix) {
  LanguageTable& t = Table();
  std::lock_guard guard(t.lock);
  std::vector<std::string> texts;
  for (const auto& [key, text] : t.texts) {
    if (std::string_view(key).starts_with(prefix)) texts.push_back(text);
  }
  return texts;
}

bool LoadLanguageSection(const IniFile& ini, std::string_view name) {
  if (!ini.HasSection(name)) return false;
  // SetText locks for each entry, so this loop must not hold the lock itself: std::mutex is not
  // recursive.
  for (const auto& [key, text] : ini.Entries(name)) SetText(key, text);
  return true;
}

std::string LanguageOrFallback(const IniFile& ini, const std::string& name) {
  constexpr const char* kFallback = "English";
  // With neither section in the file, the name comes back unchanged.
  return ini.HasSection(name) || !ini.HasSection(kFallback) ? name : kFallback;
}

bool LoadLanguageFromFile(const std::string& path, const std::string& name, std::string* loaded) {
  auto ini = IniFile::Load(path);
  if (!ini) return false;
  const std::string language = LanguageOrFallback(*ini, name);
  LoadLanguageSection(*ini, language);
  ini->Set("Settings", "Language", language);
  ini->Save(path);
  if (loaded) *loaded = language;
  return true;
}

std::vector<std::string> LanguageSections(const IniFile& ini) {
  std::vector<std::string> names;
  for (auto& section : ini.Sections()) {
    if (section != "Settings" && section != "Modells") names.push_back(std::move(section));
  }
  return names;
}

}  // namespace korvex
