#pragma once
// The procedures of the older models on their byte link: the command handshake, the end of a
// job, the clearing of the fault memory and the identification.

#include <cstdint>
#include <string>

#include "drivers/legacy/legacy_identification.h"
#include "drivers/registry.h"

namespace korvex {

inline constexpr uint8_t kLegacyPrefix = 0xAA;
inline constexpr uint8_t kLegacyStopByte = 0xFF;
inline constexpr uint8_t kJobDone = 0xFF;
inline constexpr uint8_t kJobFailed = 0xEE;
inline constexpr int kClearOutcomeCollects = 500;
inline constexpr int kClearCollectPauseMs = 10;

// The command handshake: with the prefix first 0xAA, then the code; true when the ECU repeated
// every byte. A refused prefix sends no code.
bool LegacyCommand(bool commandPrefix, int code);
// The end-of-job byte 0xFF; true when the ECU repeated it.
bool LegacyStop();

// Clears the fault memory with `clearCode` and waits for the job's outcome byte. The caller
// tells the user; a confirmed clearing ends the connection.
FaultClearing LegacyClearFaults(bool commandPrefix, uint8_t clearCode);

// The IdentifyThread: waits for the link and reads the identification addresses of `rule`.
// `linkTellsFailedWakeUp`: the sync wake-up's closed prompt ends a connection that never came
// up, so nothing more is to be done then.
Identification LegacyIdentify(const LegacyIdentRule& rule, const std::string& ecuName,
                              bool linkTellsFailedWakeUp);

}  // namespace korvex
