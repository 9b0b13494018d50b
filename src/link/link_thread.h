#pragma once
// The KWP2000 link thread: owns the port for a whole connection, wakes the ECU, serves the
// mailbox, keeps the link alive and ends the communication.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/link_profile.h"
#include "link/mailbox.h"
#include "link/serial_port.h"

namespace korvex {

// What the caller hands the link: the port and SlowInit of the settings, and how to ask the
// user to switch the ignition on (returns when the user has confirmed).
struct LinkConfig {
  std::string portName;
  int slowInit = 0;  // 1: 5-baud initialisation where the profile lets the setting choose
  std::function<void()> promptIgnition;
};

inline constexpr int kLinkBaud = 10400;
inline constexpr int kLinkQueueSize = 128;
inline constexpr int kMailboxPollMs = 55;
inline constexpr int kKeepAliveIdleMs = 3000;
inline constexpr int kAnswerTimeoutMs = 1000;

// The thread procedure. Ends with linkState 0, whatever happened; stopRequested (or
// quitRequested) ends it at any point. A port that fails (cable pulled) ends it too: portLost
// is set, and the shell's Disconnect is called from this thread once the port is closed.
void RunLinkThread(const LinkProfile& profile, const LinkConfig& config);

// Asks the OS for the highest priority it grants the thread (SCHED_FIFO where permitted,
// THREAD_PRIORITY_TIME_CRITICAL on Windows). False when it stays at normal priority.
bool RaiseThreadPriority(std::thread& thread);
// Whether the calling thread runs at the raised priority (for the debug log).
bool ThisThreadPriorityRaised();

// One level of the 5-baud address byte on the transmit line.
struct BreakStep {
  bool on;  // break (line low)
  int ms;
};
// Start bit, eight bits least significant first, stop bit, at 200 ms a bit; neighbouring bits
// of the same level are merged into one step.
std::vector<BreakStep> FiveBaudPattern(uint8_t address);

// The parts of the main loop, for tests that drive them with a port of their own.
struct LinkSession {
  SerialPort& port;
  const LinkProfile& profile;
  LinkGlobals& globals;
  int64_t lastActivity = 0;
};
void ServeMailbox(LinkSession& session);
void KeepAlive(LinkSession& session);

}  // namespace korvex
