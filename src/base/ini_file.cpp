#include "base/ini_file.h"

#include "base/utf8_path.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace korvex {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A line's ending ends it only with its LF: a lone CR would join the next line to it.
bool EndsLine(const std::string& ending) {
  return !ending.empty() && ending.back() == '\n';
}

// The ending of a line that gets a line after it. A lone CR stays and an LF follows it: with
// the CR replaced, one that the line's text ends with would read as the ending instead.
std::string Finished(const std::string& ending, const std::string& newLine) {
  if (EndsLine(ending)) return ending;
  return ending.empty() ? newLine : ending + "\n";
}

std::string_view TrimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

IniFile IniFile::Parse(std::string_view bytes) {
  IniFile ini;
  if (bytes.substr(0, kBom.size()) == kBom) {
    ini.bom_ = std::string(kBom);
    bytes.remove_prefix(kBom.size());
  }
  while (!bytes.empty()) {
    const auto lf = bytes.find('\n');
    std::string_view raw = lf == std::string_view::npos ? bytes : bytes.substr(0, lf);
    Line line;
    if (lf != std::string_view::npos) line.ending = "\n";
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
      line.ending = "\r" + line.ending;
    }
    line.text = std::string(raw);
    ini.lines_.push_back(std::move(line));
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  }
  return ini;
}

std::optional<IniFile> IniFile::Load(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return Parse(*bytes);
}

IniFile::Parsed IniFile::ParseLine(std::string_view text) {
  Parsed p;
  const std::string_view t = TrimBlanks(text);
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[' && t.back() == ']' && t.size() >= 2) {
    p.kind = Parsed::kSection;
    p.name = std::string(t.substr(1, t.size() - 2));
    return p;
  }
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  const std::string_view key = TrimBlanks(t.substr(0, eq));
  if (key.empty()) return p;
  p.kind = Parsed::kKey;
  p.name = std::string(key);
  p.value = std::string(TrimBlanks(t.substr(eq + 1)));
  return p;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const Line& line : lines_) {
    const Parsed p = ParseLine(line.text);
    if (p.kind == Parsed::kSection) inSection = p.name == section;
    if (inSection && p.kind == Parsed::kKey && p.name == key) return p.value;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniFile::Entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  bool inSection = false;
  for (const Line& line : lines_) {
    Parsed p = ParseLine(line.text);
    if (p.kind == Parsed::kSection) inSection = p.name == section;
    if (inSection && p.kind == Parsed::kKey)
      entries.emplace_back(std::move(p.name), std::move(p.value));
  }
  return entries;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    Parsed p = ParseLine(line.text);
    if (p.kind != Parsed::kSection) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || n == p.name;
    if (!seen) names.push_back(std::move(p.name));
  }
  return names;
}

bool IniFile::HasSection(std::string_view section) const {
  for (const Line& line : lines_) {
    const Parsed p = ParseLine(line.text);
    if (p.kind == Parsed::kSection && p.name == section) return true;
  }
  return false;
}

std::string IniFile::NewLineEnding() const {
  for (const Line& line : lines_) {
    if (EndsLine(line.ending)) return line.ending;
  }
  return "\r\n";
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  // A value with a line break would open lines of its own (a section, other keys).
  std::string safeValue(value);
  for (char& c : safeValue) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  value = TrimBlanks(safeValue);
  const std::string newText =
      std::string(key) + (value.empty() ? " =" : " = " + std::string(value));
  bool inSection = false;
  std::ptrdiff_t insertAt = -1;  // after the last key line of the first such section
  bool firstSectionDone = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Parsed p = ParseLine(lines_[i].text);
    if (p.kind == Parsed::kSection) {
      if (inSection) firstSectionDone = true;
      inSection = p.name == section;
      if (inSection && insertAt < 0) insertAt = static_cast<std::ptrdiff_t>(i);
    }
    if (inSection && p.kind == Parsed::kKey) {
      if (p.name == key) {
        if (lines_[i].text != newText && p.value != value) lines_[i].text = newText;
        return;
      }
      if (!firstSectionDone) insertAt = static_cast<std::ptrdiff_t>(i);
    }
  }
  const std::string ending = NewLineEnding();
  if (insertAt < 0) {
    if (!lines_.empty()) lines_.back().ending = Finished(lines_.back().ending, ending);
    lines_.push_back({"[" + std::string(section) + "]", ending});
    lines_.push_back({newText, ending});
    return;
  }
  auto& after = lines_[static_cast<std::size_t>(insertAt)];
  after.ending = Finished(after.ending, ending);
  lines_.insert(lines_.begin() + insertAt + 1, Line{newText, ending});
}

std::string IniFile::Bytes() const {
  std::string out = bom_;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.ending;
  }
  return out;
}

bool IniFile::Save(const std::string& path) const {
  return WriteFileAtomically(path, Bytes());
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(PathFromUtf8(path), ec)) return std::nullopt;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

namespace {

// The file a symbolic link (or a chain of them) finally names, so that a save writes through
// the link instead of replacing it by a plain file.
std::filesystem::path LinkTarget(std::filesystem::path path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

bool WriteAll(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  const fs::path target = LinkTarget(PathFromUtf8(path));
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (fs::is_directory(status)) return false;
  // A file the user made read-only stays as it is, although the rename could replace it.
  if (fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none)
    return false;
  fs::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // A folder that takes no new file may still hold a file that can be written: in place then.
    if (!out) return fs::exists(status) && WriteAll(target, bytes);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace korvex
