#pragma once
// Reading a real-time port the way the tester does: only what is waiting, with a deadline.

#include <cstdint>
#include <vector>

#include "base/clock.h"
#include "link/serial_port.h"

namespace korvex::sim::testing {

// Reads until `n` bytes came or `timeoutMs` passed.
inline std::vector<uint8_t> ReadBytes(SerialPort& port, size_t n, int timeoutMs = 2000) {
  std::vector<uint8_t> got;
  const int64_t deadline = NowMs() + timeoutMs;
  while (got.size() < n && NowMs() < deadline) {
    uint8_t b;
    if (port.BytesWaiting() > 0 && port.Read(&b, 1) == 1) {
      got.push_back(b);
    } else {
      SleepMs(1);
    }
  }
  return got;
}

}  // namespace korvex::sim::testing
