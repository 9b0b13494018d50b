#pragma once
// A fresh folder per test, removed afterwards. Names are UTF-8 and use the platform's
// separator, as the program's own paths do.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "base/utf8_path.h"

namespace korvex::testing {

inline constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("korvex-test-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(std::string_view name) const { return PathToUtf8(path_ / PathFromUtf8(name)); }
  std::string Write(std::string_view name, std::string_view bytes) const {
    std::ofstream(path_ / PathFromUtf8(name), std::ios::binary).write(bytes.data(), bytes.size());
    return File(name);
  }
  std::string Folder() const { return PathToUtf8(path_) + kSeparator; }

 private:
  std::filesystem::path path_;
};

// The whole of a file; empty when it cannot be read.
inline std::string ReadFile(std::string_view name) {
  std::ifstream in(PathFromUtf8(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace korvex::testing
