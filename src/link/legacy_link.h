#pragma once
// The legacy byte link of the older models: one byte out, its echo and one reply byte back at
// 7812 baud, after a wake-up at 1200 baud where the model needs one. The link thread owns the
// port; clients exchange through the mailbox (LegacyTransceive, mailbox.h).

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "link/legacy_profile.h"
#include "link/mailbox.h"
#include "link/serial_port.h"

namespace korvex {

struct LegacyLinkConfig {
  std::string portName;
  // WakeNone and WakeDirect: asks the user to switch the ignition on; returns when confirmed.
  std::function<void()> promptIgnition;
};

inline constexpr int kLegacyBaud = 7812;
inline constexpr int kLegacyWakeBaud = 1200;
inline constexpr int kLegacyQueueSize = 1;

inline constexpr int kSyncIdlePolls = 1000;  // of kSyncPollMs each: about ten seconds
inline constexpr int kSyncPollMs = 10;
inline constexpr int kBytesAfterSync = 5;
inline constexpr int kAfterSyncIdlePolls = 1000;  // of 1 ms, restarted by every byte
inline constexpr int kBeforeWakeCodeMs = 555;
inline constexpr int kWakeCodeSpacingMs = 105;
inline constexpr int kLegacyServePollMs = 5;
inline constexpr int kCollectPauseMs = 15;

inline constexpr uint8_t kLegacySync = 0x55;
inline constexpr uint8_t kLegacyPrefix = 0xAA;
inline constexpr uint8_t kLegacyStopByte = 0xFF;
inline constexpr uint8_t kJobDone = 0xFF;
inline constexpr uint8_t kJobFailed = 0xEE;
inline constexpr std::array<uint8_t, 3> kLegacyWakeCode = {0x0F, 0xAA, 0xCC};

inline constexpr int kClearOutcomeCollects = 500;
inline constexpr int kClearCollectPauseMs = 10;

// The thread procedure: wakes the ECU as the profile says and serves the mailbox until
// stopRequested (or quitRequested). Ends with linkState 0, whatever happened.
void LegacyLinkThread(const LegacyLinkProfile& profile, const LegacyLinkConfig& config);

// The serving loop's parts, for tests that drive them with a port of their own.
struct LegacySession {
  SerialPort& port;
  const LegacyLinkProfile& profile;
  LinkGlobals& globals;
};
// One pass: takes a pending request if the lock is free and serves it.
void ServeLegacyMailbox(LegacySession& session);
// Sends one byte and returns the reply after its echo, or ResultTimeout.
int ExchangeLegacyByte(LegacySession& session, uint8_t byte);

// The command handshake: with the profile's prefix first 0xAA, then the code; true when the
// ECU repeated every byte. A refused prefix sends no code.
bool LegacyCommand(const LegacyLinkProfile& profile, int code);
// The end-of-job byte 0xFF; true when the ECU repeated it.
bool LegacyStop();

// Clears the fault memory with `clearCode` and waits for the job's outcome byte; tells the
// user the outcome and, on success, ends the connection. 1 when the ECU confirmed the clearing.
int LegacyClearFaults(const LegacyLinkProfile& profile, uint8_t clearCode);

// The IdentifyThread: waits for the link, reads the identification addresses and goes online
// with `ecuName` and the identification lines as EcuInfoText. False when the link did not come
// up or an address was not answered (the connection is ended then).
bool LegacyIdentify(const LegacyLinkProfile& profile, const std::string& ecuName);

}  // namespace korvex
