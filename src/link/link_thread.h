#pragma once
// The KWP2000 link thread: owns the port for a whole connection, wakes the ECU, serves the
// requests of the clients, keeps the link alive and ends the communication.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/link_connection.h"
#include "link/link_profile.h"
#include "link/serial_port.h"

namespace korvex {

struct LinkConfig {
  std::string portName;  // the port LinkConnection::Start made for it
  int slowInit = 0;      // 1: 5-baud initialisation where the profile lets the setting choose
  LinkHooks hooks;
  // The fast link: where the ECU agreed to the timing asked for at the wake-up, a request goes
  // out as soon as it is posted instead of at the next poll moment.
  bool fastLink = false;
};

inline constexpr int kLinkBaud = 10400;
inline constexpr int kLinkQueueSize = 128;

// The thread procedure, run by LinkConnection::Start with its port. A stop (Disconnect, quit)
// ends it at any point; a port that fails (cable pulled) ends it as PortLost.
LinkOutcome RunKwpLink(LinkConnection& link, SerialPort& port, const LinkProfile& profile,
                       const LinkConfig& config);

// One level of the 5-baud address byte on the transmit line.
struct BreakStep {
  bool on;  // break (line low)
  int ms;
};
// Start bit, eight bits least significant first, stop bit, at `bitMs` a bit; neighbouring bits
// of the same level are merged into one step.
std::vector<BreakStep> FiveBaudPattern(uint8_t address, int bitMs = 200);

// When the link thread takes requests and keeps the link alive, for a profile: polled, or fast
// where the ECU agreed to the timing the link asked for.
ServeSchedule KwpServeSchedule(const LinkProfile& profile, bool fast = false);

// The P3min the wake-up asks the ECU for (AccessTimingParameters), in ms.
int RequestedP3MinMs();

}  // namespace korvex
