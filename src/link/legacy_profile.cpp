/*
 * Keeps one constant row per older model and turns the ECU's identification replies into display
 * text. LegacyLinkThread takes wake-up and timing from a row; LegacyIdentify reads the addresses
 * of its rule and passes the replies here in order. Separators go in by address, or afterwards by
 * position, and the conversion to UTF-8 comes last.
 */
#include "link/legacy_profile.h"

namespace korvex {

namespace {

using enum LegacyWakeUp;
using enum IdentReply;

// clang-format off
constexpr LegacyIdentRule kP7Ident{0x36, 0x3E, Hidden, {0, 0}, 0, false};
// Ten replies read as 5.3.2 and a line feed: 0x36..0x3A, 0x3B..0x3D, 0x3E..0x3F.
constexpr LegacyIdentRule kP8Ident{0x36, 0x3F, DigitOrChar, {0x3A, 0x3D}, 0x3F, false};
constexpr LegacyIdentRule k16MIdent{0x17, 0x28, DashBlankOrChar, {0x1B, 0x1E}, 0x20, false};
constexpr LegacyIdentRule k15MIdent{0x17, 0x28, DashOrChar, {0x1B, 0x1E}, 0x20, false};
constexpr LegacyIdentRule k15PIdent{0x17, 0x28, DashOrChar, {0, 0}, 0, true};

constexpr LegacyLinkProfile kProfiles[] = {
  // model  wake-up     flush  reply polls  pause ms  prefix  identification
  {"P7",    WakeNone,   true,  500,         50,       false,  kP7Ident},
  {"P8",    WakeNone,   false, 1000,        15,       false,  kP8Ident},
  {"16M",   WakeOnSync, false, 350,         15,       true,   k16MIdent},
  {"15M",   WakeOnSync, false, 350,         15,       true,   k15MIdent},
  {"15P",   WakeDirect, false, 350,         15,       true,   k15PIdent},
  {"15RC",  WakeDirect, false, 350,         15,       true,   k15PIdent},
};
// clang-format on

void AppendLatin1(std::string& text, uint8_t byte) {
  if (byte < 0x80) {
    text += static_cast<char>(byte);
  } else {
    // For example 0xE4 becomes 0xC3 0xA4.
    text += static_cast<char>(0xC0 | (byte >> 6));
    text += static_cast<char>(0x80 | (byte & 0x3F));
  }
}

std::string ReplyText(IdentReply form, int r) {
  // A negative reply must not get here, as -1 would turn into character 255; LegacyIdentify gives
  // up before that.
  const auto byte = static_cast<uint8_t>(r);
  switch (form) {
    case Hidden:
      return "";
    case DigitOrChar:
      return std::string(1, static_cast<char>(byte < 10 ? '0' + byte : byte));
    case DashBlankOrChar:
      return byte < 32 ? "- " : std::string(1, static_cast<char>(byte));
    case DashOrChar:
      return byte < 32 ? "-" : std::string(1, static_cast<char>(byte));
  }
  return "";
}

// Characters from..to (1-based, inclusive) of the block, as far as it reaches.
std::string Part(const std::string& block, size_t from, size_t to) {
  // substr throws when it starts past the end; a `to` past the end is merely cut short.
  if (from > block.size()) return "";
  return block.substr(from - 1, to - from + 1);
}

std::string SplitBlock(const std::string& block) {
  // Compared unsigned, so a first character above 127 splits like a letter: 'A' (65) gives 2.7.1,
  // '0' (48) gives 5.3.2.
  if (!block.empty() && static_cast<uint8_t>(block[0]) >= 65) {
    return Part(block, 1, 2) + "." + Part(block, 3, 9) + "." + Part(block, 10, 10) + "\n" +
           Part(block, 11, 18);
  }
  return Part(block, 1, 5) + "." + Part(block, 6, 8) + "." + Part(block, 9, 10) + "\n" +
         Part(block, 11, 18);
}

}  // namespace

const LegacyLinkProfile* FindLegacyLinkProfile(std::string_view modelCode) {
  for (const LegacyLinkProfile& p : kProfiles) {
    if (p.modelCode == modelCode) return &p;
  }
  return nullptr;
}

std::span<const LegacyLinkProfile> LegacyLinkProfiles() {
  return kProfiles;
}

std::string LegacyIdentificationText(const LegacyIdentRule& rule, std::span<const int> replies) {
  // Built as single-byte text first: the block is split by character positions.
  std::string text;
  for (size_t i = 0; i < replies.size(); ++i) {
    const int address = rule.first + static_cast<int>(i);
    text += ReplyText(rule.reply, replies[i]);
    if (rule.splitByFirstChar) continue;
    // Goes by address, not text length, so the two characters of a "- " do not shift the points.
    for (uint8_t after : rule.pointAfter) {
      if (after != 0 && address == after) text += '.';
    }
    if (rule.lineFeedAfter != 0 && address == rule.lineFeedAfter) text += '\n';
  }
  if (rule.splitByFirstChar) text = SplitBlock(text);
  std::string utf8;
  // Must follow the split: a character above 127 grows to two bytes and would move the positions.
  for (char c : text) AppendLatin1(utf8, static_cast<uint8_t>(c));
  return utf8;
}

}  // namespace korvex
