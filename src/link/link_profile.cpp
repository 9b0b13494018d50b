/*
 * Keeps one constant row per KWP2000 model and hands out read-only views of it: a lookup by model
 * code and a span over the whole table. The link thread takes its wake-up, sync, keep-alive and
 * timing choices from such a row. Rows are filled by position, so their values must follow the
 * field order of LinkProfile.
 */
#include "link/link_profile.h"

#include <array>

namespace korvex {

namespace {

using enum WakeUpChoice;
using enum FiveBaudTiming;
using enum SyncRule;
using enum KeepAliveRule;
using enum ConnectTimeMoment;

constexpr TxLogPoint kLogAfterEcho = TxLogPoint::AfterEcho;
constexpr TxLogPoint kLogBeforeWrite = TxLogPoint::BeforeWrite;

// w1SyncMs stays 0 here because WaitingOnly never starts a timed read for the sync.
constexpr LinkTiming kMiuTiming{};
constexpr LinkTiming kSync300Timing{.w1SyncMs = 300};
// Under ReadUntilLogged the 3000 ms count from the start of the address byte: its ten bits of 200
// ms use 2000, leaving about 1000 for the sync.
constexpr LinkTiming kLoggedSyncTiming{.w1SyncMs = 3000, .w2w3KeyByteMs = 100};

// clang-format off
constexpr std::array<LinkProfile, 7> kProfiles{{
  // model  wake-up         addr  timing    sync             timing+session
  //        keep-alive                0x20 first  connectTime    Tx log           times
  {"MIUG3", BySetting,      0x01, Sleeps,   WaitingOnly,     false,
            IdleAndMailboxIdle,       false,      AfterPause,    kLogAfterEcho,   kMiuTiming},
  {"MIU1",  BySetting,      0x01, Sleeps,   WaitingOnly,     false,
            IdleOnly,                 false,      AfterPause,    kLogAfterEcho,   kMiuTiming},
  {"59M",   BySetting,      0x33, Sleeps,   WaitingThenRead, true,
            IdleThenMailboxUnderLock, true,       BeforePause,   kLogBeforeWrite, kSync300Timing},
  {"5AM",   BySetting,      0x33, Sleeps,   WaitingThenRead, true,
            IdleOnly,                 true,       BeforePause,   kLogBeforeWrite, kSync300Timing},
  {"5SM",   BySetting,      0x33, Sleeps,   WaitingThenRead, true,
            IdleOnly,                 true,       BeforePause,   kLogBeforeWrite, kSync300Timing},
  {"7SM",   FiveBaudAlways, 0x01, BusyWait, ReadUntilLogged, true,
            IdleAndMailboxIdle,       true,       BeforePause,   kLogBeforeWrite, kLoggedSyncTiming},
  {"5DM",   FiveBaudAlways, 0x01, BusyWait, ReadUntilLogged, true,
            IdleOnly,                 true,       FiveBaudStart, kLogBeforeWrite, kLoggedSyncTiming},
}};
// clang-format on

}  // namespace

// The match is exact, case included. The pointer refers to static storage, so it stays valid and
// nobody frees it.
const LinkProfile* FindLinkProfile(std::string_view modelCode) {
  for (const LinkProfile& p : kProfiles) {
    if (p.modelCode == modelCode) return &p;
  }
  // An unknown code gives null, so test the result before dereferencing it.
  return nullptr;
}

std::span<const LinkProfile> LinkProfiles() {
  return kProfiles;
}

}  // namespace korvex
