/*
 * Turns raw identification replies into display text in three steps: each reply byte becomes
 * characters by the rule's form, separators go in by address or by block position, and the result
 * is converted to UTF-8. That conversion comes last because it can turn one character into two
 * bytes, which would shift the positions the block split counts.
 */
#include "drivers/legacy/legacy_identification.h"

#include "drivers/measurement.h"

namespace korvex {

namespace {

using enum IdentReply;

// Works on the low eight bits of the reply. With DigitOrChar 7 gives "7" and 0x41 gives "A";
// DashBlankOrChar gives two characters for a control code, so text length need not equal the reply
// count.
std::string ReplyText(IdentReply form, int r) {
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
  // Without this check substr would throw for a start past the end; a range that only ends too
  // late is cut short by substr itself.
  if (from > block.size()) return "";
  return block.substr(from - 1, to - from + 1);
}

std::string SplitBlock(const std::string& block) {
  // The unsigned cast keeps codes above 127 on the letter side, also where char is signed and they
  // would compare as negative.
  if (!block.empty() && static_cast<uint8_t>(block[0]) >= 65) {
    return Part(block, 1, 2) + "." + Part(block, 3, 9) + "." + Part(block, 10, 10) + "\n" +
           Part(block, 11, 18);
  }
  return Part(block, 1, 5) + "." + Part(block, 6, 8) + "." + Part(block, 9, 10) + "\n" +
         Part(block, 11, 18);
}

}  // namespace

std::string LegacyIdentificationText(const LegacyIdentRule& rule, std::span<const int> replies) {
  // Built as single-byte text first: the block is split by character positions.
  std::string text;
  for (size_t i = 0; i < replies.size(); ++i) {
    const int address = rule.first + static_cast<int>(i);
    text += ReplyText(rule.reply, replies[i]);
    // Address separators are skipped here, since extra characters would move the positions
    // SplitBlock uses.
    if (rule.splitByFirstChar) continue;
    for (uint8_t after : rule.pointAfter) {
      if (after != 0 && address == after) text += '.';
    }
    if (rule.lineFeedAfter != 0 && address == rule.lineFeedAfter) text += '\n';
  }
  if (rule.splitByFirstChar) text = SplitBlock(text);
  std::string utf8;
  for (char c : text) AppendLatin1(utf8, static_cast<uint8_t>(c));
  return utf8;
}

}  // namespace korvex
