/*
 * Runs the older models' procedures as sequences of single-byte exchanges in which the ECU
 * confirms a byte by repeating it. Jobs open with the command handshake and close with the stop
 * byte; identification instead collects one reply per address and hands them over only when
 * complete.
 */
#include "drivers/legacy/legacy_services.h"

#include <vector>

#include "base/clock.h"
#include "link/link_connection.h"

namespace korvex {

bool LegacyCommand(bool commandPrefix, int code) {
  if (commandPrefix && LegacyTransceive(kLegacyPrefix) != kLegacyPrefix) return false;
  return LegacyTransceive(code) == code;
}

bool LegacyStop() {
  return LegacyTransceive(kLegacyStopByte) == kLegacyStopByte;
}

FaultClearing LegacyClearFaults(bool commandPrefix, uint8_t clearCode) {
  FaultClearing clearing;
  clearing.tellsOutcome = true;
  if (!LegacyCommand(commandPrefix, clearCode)) return clearing;
  // Counts as no outcome yet, so the loop goes on until a final byte arrives, the link is gone or
  // the collects run out; 500 pauses of 10 ms alone make about 5 s.
  int outcome = ResultTimeout;
  for (int i = 0; i < kClearOutcomeCollects; ++i) {
    outcome = LegacyTransceive(kRequestCollect);
    // Without a link no outcome can come any more.
    if (outcome == kJobDone || outcome == kJobFailed || outcome == ResultNoLink) break;
    SleepMs(kClearCollectPauseMs);
  }
  // Sent whatever ended the loop, a failed job or a timeout included; its answer does not change
  // the outcome.
  LegacyStop();
  clearing.confirmed = outcome == kJobDone;
  return clearing;
}

Identification LegacyIdentify(const LegacyIdentRule& rule, const std::string& ecuName,
                              bool linkTellsFailedWakeUp) {
  LinkConnection& link = TheLink();
  if (link.AwaitLinkState() == 0) {
    return {linkTellsFailedWakeUp ? IdentifyOutcome::AlreadyEnding : IdentifyOutcome::NoLink, ""};
  }
  std::vector<int> replies;
  for (int address = rule.first; address <= rule.last; ++address) {
    const int reply = LegacyTransceive(address);
    // One missing reply ends the whole read, because the text is built from each reply's position.
    if (reply < 0) {
      // A stop already under way is someone else's disconnect.
      const bool ours = link.LinkState() != 0 && !link.StopRequested();
      return {ours ? IdentifyOutcome::FailedLinkUp : IdentifyOutcome::AlreadyEnding, ""};
    }
    replies.push_back(reply);
  }
  return {IdentifyOutcome::Online, ecuName + "\n" + LegacyIdentificationText(rule, replies)};
}

}  // namespace korvex
