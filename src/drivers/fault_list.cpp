#include "drivers/fault_list.h"

#include "base/hex.h"
#include "base/language.h"
#include "drivers/kwp_exchange.h"
#include "drivers/measurement.h"

namespace korvex {

namespace {

// The low four bits must equal one listed value: status 0x24 gives Fault_5, while 0x03, with two
// bits set, gives no suffix.
std::string FaultSuffix(uint8_t status) {
  switch (status & 0x0F) {
    case 1:
      return " : " + Text("Fault_3");
    case 2:
      return " : " + Text("Fault_4");
    case 4:
      return " : " + Text("Fault_5");
    case 8:
      return " : " + Text("Fault_6");
    default:
      return "";
  }
}

// Bits 6 and 5 of the status: 1 or 3 mean stored, 0 or 2 current.
bool IsStoredFault(uint8_t status) {
  return (status & 0x20) != 0;
}

// Only a key that holds a text names the code; Text() alone would add every code as a key.
std::string FaultText(const std::string& code) {
  return HasText(code) ? Text(code) : "";
}

}  // namespace

FaultLists& TheFaultLists() {
  static FaultLists lists;
  return lists;
}

std::string KwpFaultCode(uint8_t high, uint8_t low) {
  static constexpr char kLetters[] = {'P', 'C', 'B', 'U'};
  std::string code(1, kLetters[high >> 6]);
  code += static_cast<char>('0' + ((high >> 4) & 3));
  code += "0123456789ABCDEF"[high & 0xF];
  code += HexDigits(low);
  return code;
}

void DecodeKwpFaults(const uint8_t* data, int count, FaultLists& lists) {
  lists.Clear();
  if (count < 1) return;
  const int announced = data[0];
  if (announced == 0) {
    lists.current.push_back(Text("Fault_1"));
    lists.stored.push_back(Text("Fault_2"));
    return;
  }
  // Only whole three-byte entries count: 8 data bytes hold the announced number and two entries,
  // and the odd last byte is not read.
  const int received = (count - 1) / 3;
  for (int i = 0; i < announced && i < received; ++i) {
    const uint8_t* entry = data + 1 + 3 * i;
    const std::string code = KwpFaultCode(entry[0], entry[1]);
    const std::string text = FaultText(code);
    std::string line = text.empty() ? code : code + " " + text;
    line += FaultSuffix(entry[2]);
    (IsStoredFault(entry[2]) ? lists.stored : lists.current).push_back(line);
  }
}

void KwpReadFaults(int headerMode) {
  const LinkAnswer answer = KwpExchange({0x18, 0x00, 0xFF, 0x00}, headerMode);
  if (answer.result <= 0) return;
  DecodeKwpFaults(answer.response.data(), answer.Readable(), TheFaultLists());
}

bool KwpClearFaults(int headerMode) {
  // A positive answer may carry no data bytes: a count of 0 is an answer too.
  const bool confirmed = KwpExchange({0x14, 0xFF, 0x00}, headerMode).result >= 0;
  KwpReadFaults(headerMode);
  return confirmed;
}

}  // namespace korvex
