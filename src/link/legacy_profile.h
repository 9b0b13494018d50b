#pragma once
// How the legacy byte link of each older model differs: its wake-up, its timing, the command
// prefix and how its identification replies become text. One row per model.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvex {

enum class LegacyWakeUp : uint8_t {
  WakeNone,    // answers at 7812 baud from the start
  WakeOnSync,  // at 1200 baud: wait for the ECU's 0x55 and five bytes, then the wake-up code
  WakeDirect,  // at 1200 baud: the wake-up code at once
};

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

struct LegacyLinkProfile {
  std::string_view modelCode;
  LegacyWakeUp wakeUp;
  bool flushOnOpen;          // discard the input waiting right after the port opened
  int replyTimeoutPolls;     // input polls of about 1 ms an exchange waits for its reply
  int pauseAfterExchangeMs;  // after every exchange, reply or not
  bool commandPrefix;        // LegacyCommand sends 0xAA before the command code
  LegacyIdentRule identification;
};

// The row of a model code ("P7", "15RC", ...), or nullptr for a model without a legacy link.
const LegacyLinkProfile* FindLegacyLinkProfile(std::string_view modelCode);
std::span<const LegacyLinkProfile> LegacyLinkProfiles();

// The identification lines under the ECU name, from one reply (0..255) per address of the
// rule, in order. Characters above 127 are Latin-1 and come out as UTF-8.
std::string LegacyIdentificationText(const LegacyIdentRule& rule, std::span<const int> replies);

}  // namespace korvex
