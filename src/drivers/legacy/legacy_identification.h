#pragma once
// How the identification replies of an older model become the lines under the ECU name.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace korvex {

// How one identification reply r becomes text.
enum class IdentReply : uint8_t {
  Hidden,           // nothing: the replies only prove that the ECU answers
  DigitOrChar,      // r < 10: the digit "0" + r; else the character with code r
  DashBlankOrChar,  // r < 32: "- "; else the character with code r
  DashOrChar,       // r < 32: "-"; else the character with code r
};

struct LegacyIdentRule {
  uint8_t first = 0;  // addresses first..last, ascending
  uint8_t last = 0;
  IdentReply reply = IdentReply::Hidden;
  std::array<uint8_t, 2> pointAfter{};  // a "." after each of these addresses; 0: none
  uint8_t lineFeedAfter = 0;            // 0: none
  // The characters form one block that is split by its first character: a letter gives
  // 2 . 7 . 1 LF 8, anything else 5 . 3 . 2 LF 8.
  bool splitByFirstChar = false;
};

// The identification lines under the ECU name, from one reply (0..255) per address of the
// rule, in order. Characters above 127 are Latin-1 and come out as UTF-8.
std::string LegacyIdentificationText(const LegacyIdentRule& rule, std::span<const int> replies);

}  // namespace korvex
