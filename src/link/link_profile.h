#pragma once
// How the KWP2000 link of each model differs: one row per model.

#include <cstdint>
#include <span>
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

// The times of a KWP2000 link, with the ISO 14230 name where there is one. The defaults are the
// tester's own; a row sets what differs.
struct LinkTiming {
  int w5IdleMs = 300;          // W5: line idle after the ignition prompt, before the wake-up
  int fastInitLowMs = 25;      // TiniL: the fast initialisation's low
  int fastInitCycleMs = 50;    // TWuP: its low and high together
  int afterFastInitMs = 60;    // after the StartCommunication answer, whatever it was
  int fiveBaudBitMs = 200;     // one bit of the 5-baud address
  int w1SyncMs = 0;            // W1: WaitingThenRead the one read; ReadUntilLogged from the start
  int w2w3KeyByteMs = 30;      // W2, W3: each key byte
  int w4ComplementMs = 30;     // W4: before the complement of key byte 2
  int complementEchoMs = 200;  // its echo: the cable echoes at once; bounded for a dead line
  int addressComplementMs = 100;  // the ECU's complement of the address
  int afterFiveBaudMs = 100;
  int p2AnswerMs = 1000;       // P2 and P1 as waited for: the answer's first byte, and each next
  int p3PickUpMs = 55;         // P3min: end of an answer to the next request (the mailbox poll)
  int p4InterByteMs = 0;       // P4: between the bytes of a request; 0: the frame in one write
  int keepAliveIdleMs = 3000;  // TesterPresent once the link was idle longer (below P3max)
  // The fast link: at the least this long after the end of an answer before the next request,
  // whatever P3min the ECU agreed to, so that a slow ECU can bear it.
  int fastMinPauseMs = 5;
  int returnToNormalPauseMs = 55;  // between ReturnToNormal and StopCommunication
};

struct LinkProfile {
  std::string_view modelCode;
  WakeUpChoice wakeUp;
  uint8_t fiveBaudAddress;
  FiveBaudTiming fiveBaudTiming;
  SyncRule syncRule;
  bool timingAndSession;  // AccessTimingParameters and StartDiagnosticSession after wake-up
  KeepAliveRule keepAlive;
  bool stopWithReturnToNormal;  // 0x20 and a pause before StopCommunication
  ConnectTimeMoment connectTime;
  TxLogPoint txLog;
  LinkTiming timing;
};

// The rows the KWP2000 models share; each driver's row holds its own (drivers/kwp).
namespace link_rows {
inline constexpr LinkTiming kSync300{.w1SyncMs = 300};
inline constexpr LinkTiming kLoggedSync{.w1SyncMs = 3000, .w2w3KeyByteMs = 100};

// MIUG3 and MIU1: 5-baud address 0x01 or fast init, only what is waiting after the stop bit.
constexpr LinkProfile Miu(std::string_view code, KeepAliveRule keepAlive) {
  return {code,
          WakeUpChoice::BySetting,
          0x01,
          FiveBaudTiming::Sleeps,
          SyncRule::WaitingOnly,
          false,
          keepAlive,
          false,
          ConnectTimeMoment::AfterPause,
          TxLogPoint::AfterEcho,
          {}};
}
// 59M, 5AM, 5SM: address 0x33, one more read for the sync, timing and session after waking.
constexpr LinkProfile Family5am(std::string_view code, KeepAliveRule keepAlive) {
  return {code,
          WakeUpChoice::BySetting,
          0x33,
          FiveBaudTiming::Sleeps,
          SyncRule::WaitingThenRead,
          true,
          keepAlive,
          true,
          ConnectTimeMoment::BeforePause,
          TxLogPoint::BeforeWrite,
          kSync300};
}
// 5DM, 7SM: 5-baud always, its edges timed, every byte before the sync logged.
constexpr LinkProfile Family5dm(std::string_view code, KeepAliveRule keepAlive,
                                ConnectTimeMoment connectTime) {
  return {code,
          WakeUpChoice::FiveBaudAlways,
          0x01,
          FiveBaudTiming::BusyWait,
          SyncRule::ReadUntilLogged,
          true,
          keepAlive,
          true,
          connectTime,
          TxLogPoint::BeforeWrite,
          kLoggedSync};
}
}  // namespace link_rows

}  // namespace korvex
