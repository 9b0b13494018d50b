#pragma once
// How the legacy byte link of each older model differs: its wake-up and its timing. Each
// driver's row holds its own (drivers/legacy).

#include <cstdint>
#include <span>
#include <string_view>

namespace korvex {

enum class LegacyWakeUp : uint8_t {
  WakeNone,    // answers at 7812 baud from the start
  WakeOnSync,  // at 1200 baud: wait for the ECU's 0x55 and five bytes, then the wake-up code
  WakeDirect,  // at 1200 baud: the wake-up code at once
};

// The times of a legacy link. The defaults are the tester's own; a row sets what differs.
struct LegacyTiming {
  int replyTimeoutMs = 350;       // the reply wait: that many input polls of about 1 ms
  int pauseAfterExchangeMs = 15;  // after every exchange, reply or not
  int servePollMs = 0;            // a request waits for this period's next turn; 0: served at once
  int collectPauseMs = 15;        // after a collect
  int syncIdleMs = 10000;         // the sync wait: 1000 idle polls of 10 ms
  int syncPollMs = 10;            // ...whose countdown steps by these polls
  int afterSyncByteMs = 1000;     // each of the five bytes after the sync, restarted by each
  int beforeWakeCodeMs = 555;
  int wakeCodeSpacingMs = 105;  // from the end of one wake-up code byte's log line to the next
};

struct LegacyLinkProfile {
  std::string_view modelCode;
  LegacyWakeUp wakeUp;
  bool flushOnOpen;  // discard the input waiting right after the port opened
  LegacyTiming timing;
};

}  // namespace korvex
