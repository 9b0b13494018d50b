#pragma once
// File names travel as UTF-8 std::string through the program; these convert at the edge.

#include <filesystem>
#include <string>
#include <string_view>

namespace korvex {

inline std::filesystem::path PathFromUtf8(std::string_view s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace korvex
