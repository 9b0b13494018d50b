#pragma once
// The millisecond clock of the program: monotonic, busy-pollable. Deadlines are values of it.

#include <chrono>
#include <cstdint>
#include <thread>

namespace korvex {

inline int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline void SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace korvex
