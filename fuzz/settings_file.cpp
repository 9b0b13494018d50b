// The settings file's reader and writer on any file. Each change (section, key, value) goes in
// with IniFile::Set and is checked on the bytes written and parsed again: the value reads back
// (line breaks turned into blanks, blanks around it removed), every other key reads as before,
// and every line but the changed one, the added ones and the ending of an unfinished last line
// stays byte for byte. The file saved and loaded again is the same. Then [Settings] values
// from the input go through SaveSettings and LoadSettings: each loads back as it was saved, and
// no key of another section changes.
//
// Input: the file's bytes up to the first NUL, then NUL-separated triples section, key, value.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ini_file.h"
#include "base/settings.h"
#include "fuzz_check.h"

namespace korvex {
namespace {

using fuzz::Require;

struct Change {
  std::string section, key, value;
};

std::vector<std::string_view> SplitAtNul(std::string_view bytes) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t nul = bytes.find('\0', start);
    parts.push_back(bytes.substr(start, nul - start));
    if (nul == std::string_view::npos) return parts;
    start = nul + 1;
  }
}

std::string_view TrimBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// What a value written to the file reads back as.
std::string AsReadBack(std::string_view value) {
  std::string text(value);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return std::string(TrimBlanks(text));
}

// Keys and sections as the program names them: one line, and a key that reads as a key.
bool UsableSection(std::string_view name) {
  return name.find_first_of("\r\n") == std::string_view::npos;
}
bool UsableKey(std::string_view key) {
  return !key.empty() && key.find_first_of("\r\n=") == std::string_view::npos &&
         TrimBlanks(key) == key && key.front() != ';' && key.front() != '[';
}

// The file as lines with their own endings, as a text editor would keep them.
struct Line {
  std::string text, ending;
  bool operator==(const Line&) const = default;
};
struct Lines {
  bool bom = false;
  std::vector<Line> lines;
};

Lines SplitLines(std::string_view bytes) {
  Lines result;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    result.bom = true;
    bytes.remove_prefix(3);
  }
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string_view text = bytes.substr(0, lf);
    std::string ending = lf == std::string_view::npos ? "" : "\n";
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
      ending.insert(0, "\r");
    }
    result.lines.push_back({std::string(text), ending});
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
  return result;
}

bool EndsWithLf(const Line& line) {
  return !line.ending.empty() && line.ending.back() == '\n';
}

bool IsKeyLine(const std::string& text, std::string_view key) {
  const std::string_view t = TrimBlanks(text);
  const size_t eq = t.find('=');
  return !t.empty() && t.front() != ';' && eq != std::string_view::npos &&
         TrimBlanks(t.substr(0, eq)) == key;
}

// `after` is `before` with `inserted` put in at `at`, where an unfinished line before them
// may have been given a line end.
bool InsertedAt(const std::vector<Line>& before, const std::vector<Line>& after, size_t at,
                const std::vector<std::string>& inserted) {
  if (after.size() != before.size() + inserted.size()) return false;
  for (size_t i = 0; i < at; ++i) {
    if (i + 1 == at && !EndsWithLf(before[i])) {
      // Its bytes stay, and an LF follows them.
      if (after[i].text != before[i].text || !after[i].ending.starts_with(before[i].ending) ||
          !EndsWithLf(after[i]))
        return false;
    } else if (!(after[i] == before[i])) {
      return false;
    }
  }
  for (size_t k = 0; k < inserted.size(); ++k) {
    if (after[at + k].text != inserted[k] || !EndsWithLf(after[at + k])) return false;
  }
  for (size_t i = at; i < before.size(); ++i) {
    if (!(after[i + inserted.size()] == before[i])) return false;
  }
  return true;
}

// The lines Set may touch: the key's own line, a new line in the section, or the section and
// the line at the end.
bool OnlyTheKeyChanged(const Lines& before, const Lines& after, const Change& c,
                       const std::string& newText) {
  if (before.bom != after.bom) return false;
  const auto& b = before.lines;
  const auto& a = after.lines;
  if (a == b) return true;
  if (a.size() == b.size()) {
    size_t differ = 0, at = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) ++differ, at = i;
    }
    return differ == 1 && a[at].text == newText && a[at].ending == b[at].ending &&
           IsKeyLine(b[at].text, c.key);
  }
  if (a.size() == b.size() + 1) {
    // The line goes in where the first difference is, or after an unfinished line there.
    size_t first = 0;
    while (first < b.size() && a[first] == b[first]) ++first;
    return InsertedAt(b, a, first, {newText}) || InsertedAt(b, a, first + 1, {newText});
  }
  return InsertedAt(b, a, b.size(), {"[" + c.section + "]", newText});
}

using KeyValues = std::map<std::pair<std::string, std::string>, std::string>;

// What Get returns for every key of every section: its first entry.
KeyValues AllValues(const IniFile& ini) {
  KeyValues values;
  for (const std::string& section : ini.Sections()) {
    for (auto& [key, value] : ini.Entries(section)) values.try_emplace({section, key}, value);
  }
  return values;
}

// The same in one pass over the bytes, as the file's rules read them ([name] lines open a
// section, "key = value" lines define a key, ";" lines are comments): AllValues asks the
// IniFile once per section, too slow to run after every change.
KeyValues ReadValues(std::string_view bytes) {
  KeyValues values;
  std::string section;
  bool inSection = false;
  for (const Line& line : SplitLines(bytes).lines) {
    const std::string_view t = TrimBlanks(line.text);
    if (t.empty() || t.front() == ';') continue;
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      section = std::string(t.substr(1, t.size() - 2));
      inSection = true;
      continue;
    }
    const size_t eq = t.find('=');
    const std::string_view key = eq == std::string_view::npos ? "" : TrimBlanks(t.substr(0, eq));
    if (inSection && !key.empty())
      values.try_emplace({section, std::string(key)}, TrimBlanks(t.substr(eq + 1)));
  }
  return values;
}

void CheckSet(IniFile& ini, const Change& c) {
  const std::string before = ini.Bytes();
  KeyValues values = ReadValues(before);
  ini.Set(c.section, c.key, c.value);
  const std::string after = ini.Bytes();
  const IniFile reread = IniFile::Parse(after);
  Require(reread.Bytes() == after, "a file parsed again gives the same bytes");

  const std::string expected = AsReadBack(c.value);
  Require(reread.Get(c.section, c.key) == expected, "what was set reads back");
  const std::string newText = c.key + (expected.empty() ? " =" : " = " + expected);
  Require(OnlyTheKeyChanged(SplitLines(before), SplitLines(after), c, newText),
          "no line but the key's own changes");
  values[{c.section, c.key}] = expected;
  Require(ReadValues(after) == values, "every other key reads as before");
}

std::string TempFile() {
  static const std::string path = [] {
    std::string folder = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    if (const char* tmp = std::getenv("TMPDIR")) folder = tmp;
    std::string pattern = folder + "/korvex-fuzz-XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
    return pattern + "/korvex.ini";
  }();
  return path;
}

int32_t Int32Of(std::string_view bytes) {
  int32_t v = 0;
  std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
  return v;
}

float FloatOf(std::string_view bytes) {
  float v = 0;
  std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
  return v;
}

// The values that LoadSettings reads and SaveSettings writes, taken from the changes.
void FillSettings(Settings& s, const std::vector<Change>& changes) {
  std::string* const texts[] = {&s.port,          &s.modell,          &s.valueNames[0],
                                &s.valueNames[1], &s.valueNames[2],   &s.valueNames[3],
                                &s.valueNames[4], &s.valueNames[5],   &s.valueNames[6],
                                &s.valueNames[7], &s.loggingDirectory};
  int* const numbers[] = {&s.windowX, &s.windowY, &s.maxWindow, &s.debug, &s.logging, &s.csv};
  for (size_t i = 0; i < changes.size(); ++i) {
    if (i < std::size(texts)) *texts[i] = changes[i].value;
    if (i < std::size(numbers)) *numbers[i] = Int32Of(changes[i].key);
  }
  if (!changes.empty()) s.windowFactor = FloatOf(changes[0].section);
}

void CheckSettingsRoundTrip(const std::vector<Change>& changes) {
  const std::string path = TempFile();
  const std::string folder = "/default/";
  Settings saved;
  LoadSettings(saved, path, folder);
  const auto fileBefore = IniFile::Load(path);
  Require(fileBefore.has_value(), "the settings file loads");
  FillSettings(saved, changes);
  Require(SaveSettings(saved, path), "the settings are saved");

  Settings loaded;
  LoadSettings(loaded, path, folder);
  Require(loaded.port == AsReadBack(saved.port), "Port loads as saved");
  Require(loaded.modell == AsReadBack(saved.modell), "Modell loads as saved");
  for (size_t i = 0; i < saved.valueNames.size(); ++i)
    Require(loaded.valueNames[i] == AsReadBack(saved.valueNames[i]), "Value1..8 load as saved");
  const std::string directory = AsReadBack(saved.loggingDirectory);
  Require(loaded.loggingDirectory == (directory.empty() ? folder : directory),
          "LoggingDirectory loads as saved");
  Require(loaded.windowX == saved.windowX && loaded.windowY == saved.windowY,
          "the window position loads as saved");
  Require(loaded.maxWindow == saved.maxWindow && loaded.debug == saved.debug &&
              loaded.logging == saved.logging && loaded.csv == saved.csv,
          "the switches load as saved");
  Require(FormatFactor(loaded.windowFactor) == FormatFactor(saved.windowFactor),
          "WindowFactor loads as saved");
  Require(loaded.slowInit == 0, "SlowInit always loads as 0");

  const auto fileAfter = IniFile::Load(path);
  Require(fileAfter.has_value(), "the saved file loads");
  KeyValues others = AllValues(*fileBefore);
  KeyValues othersAfter = AllValues(*fileAfter);
  std::erase_if(others, [](const auto& kv) { return kv.first.first == "Settings"; });
  std::erase_if(othersAfter, [](const auto& kv) { return kv.first.first == "Settings"; });
  Require(others == othersAfter, "no key outside [Settings] changes");
}

}  // namespace
}  // namespace korvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvex;
  const auto parts = SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  IniFile ini = IniFile::Parse(parts[0]);
  Require(ini.Bytes() == parts[0], "parsing keeps every byte");
  Require(AllValues(ini) == ReadValues(parts[0]), "the keys read are those of the file's rules");

  std::vector<Change> changes;
  for (size_t i = 1; i + 2 < parts.size(); i += 3)
    changes.push_back(
        {std::string(parts[i]), std::string(parts[i + 1]), std::string(parts[i + 2])});
  for (const Change& c : changes) {
    if (UsableSection(c.section) && UsableKey(c.key)) CheckSet(ini, c);
  }

  const std::string path = TempFile();
  Require(ini.Save(path), "the file is saved");
  const auto loaded = IniFile::Load(path);
  Require(loaded && loaded->Bytes() == ini.Bytes(), "the file saved loads back byte for byte");
  CheckSettingsRoundTrip(changes);
  return 0;
}
