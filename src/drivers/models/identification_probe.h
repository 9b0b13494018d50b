#pragma once
// What the ECU detection needs of the drivers: how each model's ECU is woken, and its
// identification read over a link that is up, with the drivers' read-only requests only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/models/model_table.h"
#include "link/link_connection.h"

namespace korvex {

enum class WakeUpKind : uint8_t {
  FastInit,
  FiveBaud,      // the address byte at 5 baud
  LegacyNone,    // the older protocol at 7812 baud, no wake-up
  LegacyDirect,  // the wake code at 1200 baud
  LegacyOnSync,  // the ECU's sync byte at 1200 baud, then the wake code
};

struct WakeUpWay {
  WakeUpKind kind = WakeUpKind::FastInit;
  uint8_t address = 0;  // FiveBaud: the address byte
};

// Whether the driver of `row` may wake its ECU this way (always, or as SlowInit chooses).
bool WakesBy(const ModelRow& row, const WakeUpWay& way);

// Reads identifications over the link that is up. Models that share a request ask it once,
// and the older models' addresses are asked in ascending order until one goes unanswered.
class IdentificationProbe {
 public:
  // The model's identification lines when the ECU answered its identification in full (as
  // much as its driver needs to go online with them), else nothing.
  std::optional<std::string> Read(const ModelRow& row);

 private:
  LinkAnswer KwpAnswer(const uint8_t (&request)[2]);
  int LegacyReply(int address);

  std::vector<std::pair<std::array<uint8_t, 2>, LinkAnswer>> kwpAnswers_;
  std::map<int, int> legacyReplies_;
  int legacyUnanswered_ = 0x100;  // the lowest address that went unanswered
};

}  // namespace korvex
