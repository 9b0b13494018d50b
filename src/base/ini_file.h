#pragma once
// An INI text that keeps every line it does not change byte for byte: comments, unknown
// sections, the byte-order mark and each line's own ending.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex {

class IniFile {
 public:
  // Parses bytes as read from a file. Never fails: lines that are not sections or keys are
  // kept as they are and otherwise ignored.
  static IniFile Parse(std::string_view bytes);
  // Reads a file; nullopt when it cannot be opened or is not a regular file.
  static std::optional<IniFile> Load(const std::string& path);

  // Value of key in section (first occurrence; a section named twice counts as one).
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Keys with their values in file order.
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;
  // Section names in file order, each once.
  std::vector<std::string> Sections() const;
  bool HasSection(std::string_view section) const;

  // Changes the value of key, or adds the key at the end of its section (and the section at
  // the end of the file when it is missing). Other lines stay untouched.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  std::string Bytes() const;
  // Writes through a temporary file and a rename, so a failed write leaves the old file.
  bool Save(const std::string& path) const;

 private:
  struct Line {
    std::string text;  // without its ending
    std::string ending;
  };
  struct Parsed {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string name;  // section name or key
    std::string value;
  };
  static Parsed ParseLine(std::string_view text);
  std::string NewLineEnding() const;

  std::string bom_;
  std::vector<Line> lines_;
};

// Bytes of a file, or nullopt when it cannot be read as a regular file.
std::optional<std::string> ReadFileBytes(const std::string& path);
// Writes through a temporary file in the same folder and a rename; a symbolic link is written
// through to the file it names. Where the folder takes no temporary file, an existing file is
// written in place.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace korvex
