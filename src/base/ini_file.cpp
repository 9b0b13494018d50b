#include "base/ini_file.h"

#include "base/hex.h"
#include "base/utf8_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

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
  // Left in the first line, the mark would stand before a "[" and ParseLine would not see the
  // section.
  if (bytes.substr(0, kBom.size()) == kBom) {
    ini.bom_ = std::string(kBom);
    bytes.remove_prefix(kBom.size());
  }
  // "a\r\nb" gives "a" with ending CR LF and "b" with no ending. A final LF adds no empty line
  // after it.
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
    // Blanks inside the brackets stay part of the name, so "[ A ]" and "[A]" are different
    // sections.
    p.name = std::string(t.substr(1, t.size() - 2));
    return p;
  }
  // The first "=" splits the line: "a = b=c" gives key "a" and value "b=c".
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
  // Keys above the first header belong to no section, so they are not found even for an empty
  // section name.
  bool inSection = false;
  for (const Line& line : lines_) {
    const Parsed p = ParseLine(line.text);
    if (p.kind == Parsed::kSection) inSection = p.name == section;
    if (inSection && p.kind == Parsed::kKey && p.name == key) return p.value;
  }
  return std::nullopt;
}

// A key that occurs twice yields two pairs here, whereas Get stops at the first.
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

// Added lines follow the first complete ending in the file; a file without one, such as an empty
// file, gets CR LF.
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
  // Asked before opening, since opening a named pipe could block and a directory has no bytes to
  // read.
  if (!std::filesystem::is_regular_file(PathFromUtf8(path), ec)) return std::nullopt;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // the kernel's own limit before ELOOP
constexpr int kTempNameTries = 100;

std::string SystemError(int error) {
  return std::generic_category().message(error);
}

std::string Quoted(const std::string& name) {
  return "'" + name + "'";
}

fs::path FolderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// --- The system's file calls, the few the safe forms below need ---------------------------

#ifdef _WIN32

bool MayFollow(const fs::path&) {
  return true;
}

// 0 or the error; `fd` is the new file, which did not exist before.
int OpenNewFile(const fs::path& path, int& fd) {
  const errno_t error =
      _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _SH_DENYNO, _S_IREAD | _S_IWRITE);
  return error == 0 ? 0 : error;
}

int OpenInPlace(const fs::path& path, int& fd) {
  const errno_t error =
      _wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                _S_IREAD | _S_IWRITE);
  return error == 0 ? 0 : error;
}

bool CanWriteInPlace(const fs::path& path) {
  return _waccess(path.c_str(), 2) == 0;
}

void KeepOwnerAndMode(int, const fs::path&) {}

int WriteFd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned chunk = size > 1u << 30 ? 1u << 30 : static_cast<unsigned>(size);
    const int n = _write(fd, data, chunk);
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int SyncFd(int fd) {
  return _commit(fd) == 0 ? 0 : errno;
}

int CloseFd(int fd) {
  return _close(fd) == 0 ? 0 : errno;
}

std::FILE* FileOfFd(int fd) {
  return _fdopen(fd, "wb");
}

void SyncFolder(const fs::path&) {}

// An open file cannot be renamed here: a growing file is made under its own name.
constexpr bool kRenameWhileOpen = false;

#else

// The kernel follows a link in a sticky folder that everyone may write only for the link's
// owner or the folder's (protected_symlinks); a link followed by hand must not do more.
bool MayFollow(const fs::path& link) {
  struct stat linkStat {};
  struct stat folderStat {};
  if (lstat(link.c_str(), &linkStat) != 0 || stat(FolderOf(link).c_str(), &folderStat) != 0) {
    return false;
  }
  const bool shared = (folderStat.st_mode & S_ISVTX) && (folderStat.st_mode & S_IWOTH);
  return !shared || linkStat.st_uid == geteuid() || linkStat.st_uid == folderStat.st_uid;
}

int OpenNewFile(const fs::path& path, int& fd) {
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd >= 0 ? 0 : errno;
}

// A regular file only: without O_NONBLOCK a FIFO put there meanwhile would block the open.
int OpenInPlace(const fs::path& path, int& fd) {
  fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int error = fstat(fd, &st) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(st.st_mode)) error = EINVAL;
  if (error == 0 && (fcntl(fd, F_SETFL, 0) != 0 || ftruncate(fd, 0) != 0)) error = errno;
  if (error != 0) {
    close(fd);
    fd = -1;
  }
  return error;
}

bool CanWriteInPlace(const fs::path& path) {
  return access(path.c_str(), W_OK) == 0;
}

// The new file takes the old one's owner (where the system lets us) and mode.
void KeepOwnerAndMode(int fd, const fs::path& old) {
  struct stat st {};
  if (stat(old.c_str(), &st) != 0) return;
  if (st.st_uid != geteuid() || st.st_gid != getegid()) {
    [[maybe_unused]] const int owned = fchown(fd, st.st_uid, st.st_gid);
  }
  fchmod(fd, st.st_mode & 07777);
}

int WriteFd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int SyncFd(int fd) {
  return fsync(fd) == 0 ? 0 : errno;
}

int CloseFd(int fd) {
  return close(fd) == 0 ? 0 : errno;
}

std::FILE* FileOfFd(int fd) {
  return fdopen(fd, "wb");
}

// The rename itself reaches the disk only with its folder.
void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

constexpr bool kRenameWhileOpen = true;

#endif

// --- Where a file goes ----------------------------------------------------------------------

struct Target {
  fs::path path;        // the file to replace: the end of a followed link, or the name itself
  bool exists = false;  // a regular file lies there
  std::string problem;  // not empty: nothing may be written
};

std::string KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a folder";  // never taken for a file
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

Target FindTarget(const std::string& name, LinkRule rule) {
  Target target;
  if (name.empty()) {
    target.problem = "no file name";
    return target;
  }
  fs::path path = PathFromUtf8(name);
  std::error_code ec;
  for (int hops = 0;; ++hops) {
    const fs::file_status status = fs::symlink_status(path, ec);
    const bool link = fs::is_symlink(status);
    if (link && rule == LinkRule::kFollow) {
      if (hops >= kMaxLinks) {
        target.problem = "a loop of symbolic links";
        return target;
      }
      if (!MayFollow(path)) {
        target.problem = "a symbolic link that someone else put into a shared folder";
        return target;
      }
      const fs::path next = fs::read_symlink(path, ec);
      if (ec) {
        target.problem = ec.message();
        return target;
      }
      path = next.is_absolute() ? next : FolderOf(path) / next;
      continue;
    }
    target.path = path;
    if (fs::is_regular_file(status)) {
      target.exists = true;
    } else if (status.type() == fs::file_type::none) {
      target.problem = ec.message();
    } else if (status.type() != fs::file_type::not_found && !link) {
      target.problem = KindOf(status.type()) + ", not a regular file";
    }
    break;
  }
  if (target.problem.empty() && !fs::is_directory(FolderOf(target.path), ec)) {
    target.problem = "its folder does not exist";
  }
  // A file the user made read-only stays as it is, although the rename could replace it.
  if (target.problem.empty() && target.exists) {
    const fs::perms perms = fs::status(target.path, ec).permissions();
    if ((perms & fs::perms::owner_write) == fs::perms::none) {
      target.problem = "the file is read-only";
    }
  }
  return target;
}

// A file of its own beside `target`, under a name nobody could have known before: whatever was
// planted under a predictable name is never opened. 0 or the error.
int CreateBeside(const fs::path& target, fs::path& temp, int& fd) {
  std::random_device random;
  int error = EEXIST;
  for (int i = 0; i < kTempNameTries && error == EEXIST; ++i) {
    const uint32_t tag = random();
    temp = target;
    temp += "." + HexDigits(tag, 8) + ".tmp";
    error = OpenNewFile(temp, fd);
  }
  return error;
}

void Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Into the open file, synced and closed; 0 or the error. The descriptor is closed either way.
int WriteSyncClose(int fd, std::string_view bytes) {
  int error = WriteFd(fd, bytes.data(), bytes.size());
  if (error == 0) error = SyncFd(fd);
  const int closed = CloseFd(fd);
  return error != 0 ? error : closed;
}

}  // namespace

std::string OutputFileProblem(const std::string& path, LinkRule rule) {
  const std::string cannot = "the file " + Quoted(path) + " cannot be written: ";
  const Target target = FindTarget(path, rule);
  if (!target.problem.empty()) return cannot + target.problem;
  fs::path temp;
  int fd = -1;
  const int error = CreateBeside(target.path, temp, fd);
  if (error == 0) {
    CloseFd(fd);
    std::error_code ec;
    fs::remove(temp, ec);
    return "";
  }
  // A folder that takes no new file may still hold a file that can be written in place.
  if (target.exists && CanWriteInPlace(target.path)) return "";
  return cannot + SystemError(error);
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                         LinkRule rule) {
  const Target target = FindTarget(path, rule);
  if (!target.problem.empty()) {
    Fail(error, target.problem);
    return false;
  }
  fs::path temp;
  int fd = -1;
  const int created = CreateBeside(target.path, temp, fd);
  if (created != 0) {
    int inPlace = created;
    if (target.exists && (inPlace = OpenInPlace(target.path, fd)) == 0) {
      inPlace = WriteSyncClose(fd, bytes);
      if (inPlace == 0) return true;
    }
    Fail(error, SystemError(inPlace));
    return false;
  }
  if (target.exists) KeepOwnerAndMode(fd, target.path);
  std::error_code ec;
  int written = WriteSyncClose(fd, bytes);
  if (written == 0) {
    fs::rename(temp, target.path, ec);
    if (ec) written = ec.value();
  }
  if (written != 0) {
    fs::remove(temp, ec);
    Fail(error, SystemError(written));
    return false;
  }
  SyncFolder(FolderOf(target.path));
  return true;
}

std::FILE* CreateFileReplacing(const std::string& path, LinkRule rule, std::string* error) {
  const Target target = FindTarget(path, rule);
  if (!target.problem.empty()) {
    Fail(error, target.problem);
    return nullptr;
  }
  int fd = -1;
  int failure = 0;
  if (kRenameWhileOpen) {
    fs::path temp;
    failure = CreateBeside(target.path, temp, fd);
    if (failure == 0) {
      if (target.exists) KeepOwnerAndMode(fd, target.path);
      std::error_code ec;
      fs::rename(temp, target.path, ec);
      if (ec) {
        CloseFd(fd);
        fd = -1;
        fs::remove(temp, ec);
        failure = ec.value();
      }
    }
    // A folder that takes no new file may still hold a file that can be written in place.
    if (failure != 0 && target.exists && OpenInPlace(target.path, fd) == 0) failure = 0;
  } else {
    failure = target.exists ? OpenInPlace(target.path, fd) : OpenNewFile(target.path, fd);
  }
  std::FILE* file = failure == 0 ? FileOfFd(fd) : nullptr;
  if (!file) {
    if (failure == 0) {
      failure = errno;
      CloseFd(fd);
    }
    Fail(error, SystemError(failure));
  }
  return file;
}

bool FolderTakesNewFile(const std::string& folder, std::string* error) {
  fs::path temp;
  int fd = -1;
  if (const int failure = CreateBeside(PathFromUtf8(folder) / ".korvex", temp, fd); failure != 0) {
    Fail(error, SystemError(failure));
    return false;
  }
  CloseFd(fd);
  std::error_code ec;
  fs::remove(temp, ec);
  return true;
}

bool TruncateOpenFile(std::FILE* file, std::uintmax_t size) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
#else
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

void SyncOpenFile(std::FILE* file) {
  std::fflush(file);
#ifdef _WIN32
  _commit(_fileno(file));
#else
  fsync(fileno(file));
#endif
}

}  // namespace korvex
