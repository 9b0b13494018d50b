#include "link/legacy_profile.h"

namespace korvex {

namespace {

using enum LegacyWakeUp;

// clang-format off
constexpr LegacyLinkProfile kProfiles[] = {
  // model  wake-up     flush  reply ms, pause ms
  {"P7",    WakeNone,   true,  {.replyTimeoutMs = 500,  .pauseAfterExchangeMs = 50}},
  {"P8",    WakeNone,   false, {.replyTimeoutMs = 1000, .pauseAfterExchangeMs = 15}},
  {"16M",   WakeOnSync, false, {.replyTimeoutMs = 350,  .pauseAfterExchangeMs = 15}},
  {"15M",   WakeOnSync, false, {.replyTimeoutMs = 350,  .pauseAfterExchangeMs = 15}},
  {"15P",   WakeDirect, false, {.replyTimeoutMs = 350,  .pauseAfterExchangeMs = 15}},
  {"15RC",  WakeDirect, false, {.replyTimeoutMs = 350,  .pauseAfterExchangeMs = 15}},
};
// clang-format on

}  // namespace

const LegacyLinkProfile* FindLegacyLinkProfile(std::string_view modelCode) {
  for (const LegacyLinkProfile& p : kProfiles) {
    if (p.modelCode == modelCode) return &p;
  }
  return nullptr;
}

std::span<const LegacyLinkProfile> LegacyLinkProfiles() {
  return kProfiles;
}

}  // namespace korvex
