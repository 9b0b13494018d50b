// The fault-list decoder on any answer to 18 00 FF 00: the lists are those a decoder written
// from the code table gives (letter, digit and three hex digits of each code, its English text,
// the symptom of the status's low four bits, stored or current by its bits 6 and 5), only
// entries received in full are listed, and no byte past the answer is read.
//
// Input: the answer's data bytes (byte 0 the number of codes).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "drivers/fault_list.h"
#include "fuzz_check.h"

namespace korvex {
namespace {

using fuzz::Require;

std::string CodeOf(uint8_t b0, uint8_t b1) {
  static const char* const kLetters = "PCBU";
  static const char* const kHex = "0123456789ABCDEF";
  const int number = ((b0 << 8) | b1) & 0xFFF;
  std::string code{kLetters[(b0 >> 6) & 3], static_cast<char>('0' + ((b0 >> 4) & 3))};
  for (int shift = 8; shift >= 0; shift -= 4) code += kHex[(number >> shift) & 0xF];
  return code;
}

std::string SymptomOf(uint8_t status) {
  switch (status & 0x0F) {
    case 1:
      return " : " + Text("Fault_3");
    case 2:
      return " : " + Text("Fault_4");
    case 4:
      return " : " + Text("Fault_5");
    case 8:
      return " : " + Text("Fault_6");
  }
  return "";
}

FaultLists Expected(const uint8_t* data, int count) {
  FaultLists lists;
  if (count < 1) return lists;
  if (data[0] == 0) {
    lists.current.push_back(Text("Fault_1"));
    lists.stored.push_back(Text("Fault_2"));
    return lists;
  }
  for (int i = 0; i < data[0] && 1 + 3 * i + 2 < count; ++i) {
    const uint8_t* entry = data + 1 + 3 * i;
    const std::string code = CodeOf(entry[0], entry[1]);
    // A code the language names gets its text; one it lacks (or names with nothing) stands alone.
    const std::string name = HasText(code) ? Text(code) : "";
    std::string line = name.empty() ? code : code + " " + name;
    line += SymptomOf(entry[2]);
    const int list = (entry[2] >> 5) & 3;
    (list == 1 || list == 3 ? lists.stored : lists.current).push_back(line);
  }
  return lists;
}

}  // namespace
}  // namespace korvex

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace korvex;
  LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvex;
  // The answer in an allocation of its own size, so that AddressSanitizer sees a byte past it.
  const auto answer = std::make_unique<uint8_t[]>(size);
  if (size > 0) std::memcpy(answer.get(), data, size);
  const int count = static_cast<int>(size);

  FaultLists lists;
  lists.current.push_back("left over from before");
  DecodeKwpFaults(answer.get(), count, lists);
  const FaultLists expected = Expected(answer.get(), count);
  Require(lists.current == expected.current, "the current faults are those of the code table");
  Require(lists.stored == expected.stored, "the stored faults are those of the code table");
  return 0;
}
