#pragma once
// The language table: every user-visible text is looked up by key when it is used.

#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class IniFile;

// Text of a key in the current language. A missing key yields "" and is added with an empty
// text. Safe to call from any thread.
std::string Text(std::string_view key);

// Sets the text of every key of section `name` of `ini`; keys the section lacks keep their
// texts. A missing section loads nothing. Returns whether the section exists.
bool LoadLanguageSection(const IniFile& ini, std::string_view name);

// The language to load for `name`: `name` itself, or English when the file has no section of
// that name (an empty table would empty every text, the measurement names included).
std::string LanguageOrFallback(const IniFile& ini, const std::string& name);

// The core of ApplyLanguage: loads section `name` of the settings file at `path` (or its
// fallback) into the table and writes the language loaded into [Settings]; `loaded` receives
// its name. Does nothing when the file cannot be opened; the caller relabels the windows.
bool LoadLanguageFromFile(const std::string& path, const std::string& name,
                          std::string* loaded = nullptr);

// Sets one text directly (tests, and the CLI's --language with a file of its own).
void SetText(std::string_view key, std::string_view text);

// Empties the table (tests; a program starts empty).
void ClearLanguageTable();

// True if the table holds the key (without adding it, unlike Text).
bool HasText(std::string_view key);

// The texts of the keys that begin with `prefix` ("Status_"), in no particular order.
std::vector<std::string> TextsOfKeysStartingWith(std::string_view prefix);

// Every section of the file other than Settings and Modells, in file order.
std::vector<std::string> LanguageSections(const IniFile& ini);

}  // namespace korvex
