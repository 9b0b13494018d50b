#pragma once
// Waiting for a condition instead of sleeping for a time that a busy machine may overrun.

#include <chrono>
#include <functional>
#include <thread>

namespace korvex::testing {

// Polls `done` every millisecond; whether it came true within `timeoutMs`.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace korvex::testing
