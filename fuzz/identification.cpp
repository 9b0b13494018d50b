// The identification field readers of every KWP2000 model on any answer of up to 128 data
// bytes: the lines are those of the model's field layout (each field read as single-byte
// characters up to its last byte, the first zero byte or the end of the answer, blanks around
// it removed, LF after it when not empty; the 1A 80 layout ends with the version bytes in hex,
// the 7SM with a last field without LF), the text is UTF-8, and no byte past the answer is read.
//
// Input: the answer's data bytes (byte 0 is the one before the first field).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/kwp/kwp_driver.h"
#include "drivers/models/model_table.h"
#include "fuzz_check.h"

namespace korvex {
namespace {

using fuzz::Require;

constexpr size_t kResponseBytes = 128;

struct Field {
  int first, last;
  bool lineFeed = true;
};

// The layouts by model: the 1A 80 answer of the MIU and 5AM families, the 21 B0 answer of the
// 5DM, and the 7SM's longer one.
const std::vector<Field> kEcuIdentification = {{1, 11}, {12, 22}, {24, 34}, {37, 42}, {48, 57}};
const std::vector<Field> k5dm = {{1, 11}, {12, 22}, {24, 33}, {36, 41}, {53, 61}};
const std::vector<Field> k7sm = {{1, 11}, {12, 22}, {24, 33}, {36, 41}, {53, 61}, {62, 67, false}};

std::string FieldText(const uint8_t* data, int count, const Field& f) {
  std::string bytes;
  for (int i = f.first; i <= f.last && i < count && data[i] != 0; ++i)
    bytes += static_cast<char>(data[i]);
  const size_t start = bytes.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  bytes = bytes.substr(start, bytes.find_last_not_of(' ') - start + 1);
  std::string utf8;
  for (char c : bytes) utf8 += fuzz::Latin1ToUtf8(static_cast<unsigned char>(c));
  return utf8;
}

std::string Hex(uint8_t b) {
  static const char* const kHex = "0123456789ABCDEF";
  return {kHex[b >> 4], kHex[b & 0xF]};
}

std::string Expected(std::string_view model, const uint8_t* data, int count) {
  const bool ecuIdentification = model != "5DM" && model != "7SM";
  const auto& fields = ecuIdentification ? kEcuIdentification : model == "5DM" ? k5dm : k7sm;
  std::string text;
  for (const Field& f : fields) {
    const std::string line = FieldText(data, count, f);
    if (!line.empty()) text += line + (f.lineFeed ? "\n" : "");
  }
  if (ecuIdentification && count > 61)
    text += Hex(data[58]) + Hex(data[59]) + "." + Hex(data[60]) + "." + Hex(data[61]);
  return text;
}

}  // namespace
}  // namespace korvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvex;
  const size_t count = std::min(size, kResponseBytes);
  // An allocation of the answer's own size, so that AddressSanitizer sees a byte past it.
  const auto answer = std::make_unique<uint8_t[]>(count);
  if (count > 0) std::memcpy(answer.get(), data, count);
  for (const ModelRow& row : ModelRows()) {
    if (row.kwp == nullptr) continue;
    const std::string text = row.kwp->identification.lines(answer.get(), static_cast<int>(count));
    Require(fuzz::IsUtf8(text), "the identification is UTF-8");
    Require(text == Expected(row.code, answer.get(), static_cast<int>(count)),
            "the identification follows the model's field layout");
  }
  return 0;
}
