/*
 * Holds the constant rows that steer RunLinkThread: how it wakes the ECU, waits for the sync,
 * keeps the link alive and says goodbye. Callers look a row up by model code and pass it to the
 * thread. In the ReadUntilLogged rows the 3000 ms include the address byte itself: ten bits of 200
 * ms take 2000, which leaves about 1000 for the sync.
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

// The two styles differ only in when a sent frame is logged.
constexpr FrameStyle kLogAfterEcho{TxLogPoint::AfterEcho, 0};
constexpr FrameStyle kLogBeforeWrite{TxLogPoint::BeforeWrite, 0};

// clang-format off
constexpr std::array<LinkProfile, 7> kProfiles{{
  // model  wake-up          addr  timing    sync             sync ms key ms timing+session
  //        keep-alive                 0x20 first  connectTime    Tx log
  {"MIUG3", BySetting,       0x01, Sleeps,   WaitingOnly,     0,     30,  false,
            IdleAndMailboxIdle,       false,      AfterPause,    kLogAfterEcho},
  {"MIU1",  BySetting,       0x01, Sleeps,   WaitingOnly,     0,     30,  false,
            IdleOnly,                 false,      AfterPause,    kLogAfterEcho},
  {"59M",   BySetting,       0x33, Sleeps,   WaitingThenRead, 300,   30,  true,
            IdleThenMailboxUnderLock, true,       BeforePause,   kLogBeforeWrite},
  {"5AM",   BySetting,       0x33, Sleeps,   WaitingThenRead, 300,   30,  true,
            IdleOnly,                 true,       BeforePause,   kLogBeforeWrite},
  {"5SM",   BySetting,       0x33, Sleeps,   WaitingThenRead, 300,   30,  true,
            IdleOnly,                 true,       BeforePause,   kLogBeforeWrite},
  {"7SM",   FiveBaudAlways,  0x01, BusyWait, ReadUntilLogged, 3000,  100, true,
            IdleAndMailboxIdle,       true,       BeforePause,   kLogBeforeWrite},
  {"5DM",   FiveBaudAlways,  0x01, BusyWait, ReadUntilLogged, 3000,  100, true,
            IdleOnly,                 true,       FiveBaudStart, kLogBeforeWrite},
}};
// clang-format on

}  // namespace

// The row lives in a constant table, so the pointer stays valid while the link thread runs. The
// code must match exactly, including case.
const LinkProfile* FindLinkProfile(std::string_view modelCode) {
  for (const LinkProfile& p : kProfiles) {
    if (p.modelCode == modelCode) return &p;
  }
  return nullptr;
}

std::span<const LinkProfile> LinkProfiles() {
  return kProfiles;
}

}  // namespace korvex
