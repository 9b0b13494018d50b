#pragma once
// Reading a real-time port the way the tester does: only what is waiting, with a deadline.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/clock.h"
#include "link/serial_port.h"

namespace korvex::sim::testing {

// Reads until `n` bytes came or `timeoutMs` passed.
inline std::vector<uint8_t> ReadBytes(SerialPort& port, size_t n, int timeoutMs = 2000) {
  std::vector<uint8_t> got;
  const int64_t deadline = NowMs() + timeoutMs;
  while (got.size() < n) {
    const int waiting = port.WaitForInput(static_cast<int>(n - got.size()), 0, deadline);
    if (waiting <= 0) break;
    // Only what was asked for: the rest stays for the next reader.
    std::vector<uint8_t> chunk(std::min(static_cast<size_t>(waiting), n - got.size()));
    const int read = port.Read(chunk.data(), static_cast<int>(chunk.size()));
    if (read <= 0) break;
    got.insert(got.end(), chunk.begin(), chunk.begin() + read);
    if (NowMs() >= deadline) break;
  }
  return got;
}

}  // namespace korvex::sim::testing
