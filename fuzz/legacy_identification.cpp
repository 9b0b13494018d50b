// The identification splitter of the older models on any replies: each model's rule gives the
// text of its row of the identification table (addresses, how a reply becomes a character,
// where points and the line feed go, the 15P and 15RC block split by its first character), also
// when the replies stop early; and any rule at all gives UTF-8 text.
//
// Input: the replies, one byte each; for the rule of the input's own, its first seven bytes
// are the rule and the rest its replies.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/legacy/legacy_driver.h"
#include "drivers/legacy/legacy_identification.h"
#include "drivers/models/model_table.h"
#include "fuzz_check.h"

namespace korvex {
namespace {

using fuzz::Require;

// One row of the identification table.
struct TableRow {
  std::string_view model;
  int first, last;
  bool shown;
  int below;                   // replies below this are shown as `belowText`
  std::string_view belowText;  // (P8: "" stands for the digit "0" + r)
  int points[2];
  int lineFeed;
  bool split;  // 15P, 15RC: one block split by its first character
};

const TableRow kTable[] = {
    {"P7", 0x36, 0x3E, false, 0, "", {0, 0}, 0, false},
    {"P8", 0x36, 0x3F, true, 10, "", {0x3A, 0x3D}, 0x3F, false},
    {"16M", 0x17, 0x28, true, 32, "- ", {0x1B, 0x1E}, 0x20, false},
    {"15M", 0x17, 0x28, true, 32, "-", {0x1B, 0x1E}, 0x20, false},
    {"15P", 0x17, 0x28, true, 32, "-", {0, 0}, 0, true},
    {"15RC", 0x17, 0x28, true, 32, "-", {0, 0}, 0, true},
};

const TableRow* RowOf(std::string_view model) {
  for (const TableRow& row : kTable) {
    if (row.model == model) return &row;
  }
  return nullptr;
}

std::string ReplyText(const TableRow& row, int r) {
  if (r >= row.below) return std::string(1, static_cast<char>(r));
  if (row.belowText.empty()) return std::string(1, static_cast<char>('0' + r));
  return std::string(row.belowText);
}

// Characters from..to (counted from 1) of s, as far as s reaches.
std::string Chars(const std::string& s, size_t from, size_t to) {
  if (from > s.size()) return "";
  return s.substr(from - 1, to - from + 1);
}

std::string Utf8(const std::string& latin1) {
  std::string text;
  for (char c : latin1) text += fuzz::Latin1ToUtf8(static_cast<unsigned char>(c));
  return text;
}

std::string Expected(const TableRow& row, std::span<const int> replies) {
  if (!row.shown) return "";
  std::string text;
  for (size_t i = 0; i < replies.size(); ++i) {
    const int address = row.first + static_cast<int>(i);
    text += ReplyText(row, replies[i]);
    if (row.split) continue;
    if (address == row.points[0] || address == row.points[1]) text += '.';
    if (address == row.lineFeed) text += '\n';
  }
  if (row.split) {
    const std::string s = text;
    if (!s.empty() && static_cast<uint8_t>(s[0]) >= 65) {
      text =
          Chars(s, 1, 2) + "." + Chars(s, 3, 9) + "." + Chars(s, 10, 10) + "\n" + Chars(s, 11, 18);
    } else {
      text =
          Chars(s, 1, 5) + "." + Chars(s, 6, 8) + "." + Chars(s, 9, 10) + "\n" + Chars(s, 11, 18);
    }
  }
  return Utf8(text);
}

LegacyIdentRule RuleOf(const uint8_t* b) {
  LegacyIdentRule rule;
  rule.first = b[0];
  rule.last = b[1];
  rule.reply = static_cast<IdentReply>(b[2] % 4);
  rule.pointAfter = {b[3], b[4]};
  rule.lineFeedAfter = b[5];
  rule.splitByFirstChar = (b[6] & 1) != 0;
  return rule;
}

}  // namespace
}  // namespace korvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvex;
  const std::vector<int> replies(data, data + size);
  for (const ModelRow& model : ModelRows()) {
    if (model.legacy == nullptr) continue;
    const LegacyIdentRule& rule = model.legacy->identification;
    const TableRow* row = RowOf(model.code);
    Require(row != nullptr, "every older model has a row in the identification table");
    Require(rule.first == row->first && rule.last == row->last,
            "the model asks for the addresses of its row");
    const size_t n = std::min<size_t>(replies.size(), rule.last - rule.first + 1);
    const std::span<const int> answered(replies.data(), n);
    Require(LegacyIdentificationText(rule, answered) == Expected(*row, answered),
            "the text is that of the model's row");
  }
  if (size >= 7) {
    const std::span<const int> rest(replies.data() + 7, std::min<size_t>(size - 7, 64));
    Require(fuzz::IsUtf8(LegacyIdentificationText(RuleOf(data), rest)),
            "any rule gives UTF-8 text");
  }
  return 0;
}
