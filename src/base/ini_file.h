#pragma once
// An INI text that keeps every line it does not change byte for byte: comments, unknown
// sections, the byte-order mark and each line's own ending.

#include <cstdint>
#include <cstdio>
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

// How the name of a file to be written is taken.
enum class LinkRule {
  // A name the user gave: a symbolic link is written through to the file it names (unless it
  // lies in a shared sticky folder and belongs to someone else, as the kernel's own rule has it).
  kFollow,
  // A name the program made up: whatever lies under it (a planted link, too) is replaced, never
  // opened.
  kReplace,
};

// Why no file can be written under `path` (a sentence naming it), or "" when one can: the target
// must be a regular file or missing, in a folder that takes a new file (or, failing that, a regular
// file that can be written in place). Nothing is left behind by the check.
std::string OutputFileProblem(const std::string& path, LinkRule rule = LinkRule::kFollow);

// Writes through a temporary file in the target's folder, made under a name of its own that
// did not exist before (never through a link), with the old file's mode, synced, then renamed
// over the target. Where the folder takes no new file, an existing regular file is written in
// place. A file the user made read-only stays as it is. False, with the reason in `error` (as
// the system words it, without the name), when
// the bytes did not reach the file; the old file is kept then.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr, LinkRule rule = LinkRule::kFollow);

// A new empty file in place of `path`, open for writing, for a log that grows: made as
// WriteFileAtomically makes its temporary file and at once renamed over the target, so the
// writer never opens what someone else put there. nullptr, with the reason in `error`, when none
// could be made.
std::FILE* CreateFileReplacing(const std::string& path, LinkRule rule, std::string* error);

// Whether a new file can be made in `folder`: one is made there under a name of its own and
// removed again.
bool FolderTakesNewFile(const std::string& folder, std::string* error = nullptr);

// Cuts an open file to its first `size` bytes; false when it could not be done.
bool TruncateOpenFile(std::FILE* file, std::uintmax_t size);
// Pushes what the system holds of an open file on to the disk.
void SyncOpenFile(std::FILE* file);

}  // namespace korvex
