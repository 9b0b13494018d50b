#pragma once
// How the KWP2000 link of each model differs: one row per model.

#include <cstdint>
#include <string_view>

#include "link/frame.h"

namespace korvex {

enum class WakeUpChoice {
  BySetting,      // SlowInit = 1: 5-baud, otherwise fast initialisation
  FiveBaudAlways  // fast initialisation is never used
};

enum class FiveBaudTiming {
  Sleeps,   // each level held by a sleep
  BusyWait  // edges at fixed offsets from a start aligned to a clock tick
};

enum class SyncRule {
  WaitingOnly,      // only the bytes already waiting when the stop bit ends
  WaitingThenRead,  // as WaitingOnly, then one more byte within syncTimeoutMs must be 0x55
  ReadUntilLogged   // read as bytes arrive (each logged) until 0x55 or syncTimeoutMs after
                    // the start of the 5-baud byte
};

enum class KeepAliveRule {
  IdleAndMailboxIdle,       // idle and no request pending, tested before taking the lock
  IdleOnly,                 // idle, whatever the mailbox holds
  IdleThenMailboxUnderLock  // idle; under the lock sent only when no request is pending,
                            // and only then restarts the idle time
};

enum class ConnectTimeMoment {
  AfterPause,    // after the 300 ms pause that follows the prompt
  BeforePause,   // before that pause
  FiveBaudStart  // the aligned start of the 5-baud address byte
};

struct LinkProfile {
  std::string_view modelCode;
  WakeUpChoice wakeUp;
  uint8_t fiveBaudAddress;
  FiveBaudTiming fiveBaudTiming;
  SyncRule syncRule;
  int syncTimeoutMs;  // WaitingThenRead: the one read; ReadUntilLogged: from the start
  int keyByteTimeoutMs;
  bool timingAndSession;  // AccessTimingParameters and StartDiagnosticSession after wake-up
  KeepAliveRule keepAlive;
  bool stopWithReturnToNormal;  // 0x20 and a 55 ms pause before StopCommunication
  ConnectTimeMoment connectTime;
  FrameStyle frameStyle;
};

// The row of a model code ("MIUG3", "59M", ...), or nullptr for a model without a KWP2000 link.
const LinkProfile* FindLinkProfile(std::string_view modelCode);

// All rows, for tests and tools.
std::span<const LinkProfile> LinkProfiles();

}  // namespace korvex
