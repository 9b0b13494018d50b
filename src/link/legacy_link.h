#pragma once
// The legacy byte link of the older models: one byte out, its echo and one reply byte back at
// 7812 baud, after a wake-up at 1200 baud where the model needs one. The link thread owns the
// port; clients exchange through the connection (LegacyTransceive).

#include <array>
#include <cstdint>
#include <string>

#include "link/legacy_profile.h"
#include "link/link_connection.h"
#include "link/serial_port.h"

namespace korvex {

struct LegacyLinkConfig {
  std::string portName;
  // WakeNone and WakeDirect ask for the ignition; WakeOnSync shows the prompt window.
  LinkHooks hooks;
};

inline constexpr int kLegacyBaud = 7812;
inline constexpr int kLegacyWakeBaud = 1200;
inline constexpr int kLegacyQueueSize = 1;
inline constexpr int kBytesAfterSync = 5;

inline constexpr uint8_t kLegacySync = 0x55;
inline constexpr std::array<uint8_t, 3> kLegacyWakeCode = {0x0F, 0xAA, 0xCC};

// The thread procedure, run by LinkConnection::Start with its port: wakes the ECU as the
// profile says and serves requests until the stop.
LinkOutcome RunLegacyLink(LinkConnection& link, SerialPort& port, const LegacyLinkProfile& profile,
                          const LegacyLinkConfig& config);

}  // namespace korvex
