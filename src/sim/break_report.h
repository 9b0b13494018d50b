#pragma once
// What the preload library (break_preload.cpp) tells korvex-ecusim of a tester's break calls:
// one datagram per edge, sent to an abstract Unix socket named after the tester's terminal.
// Plain C types only: the library is loaded into testers of any kind.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace korvex::sim {

struct BreakReport {
  char magic[4];        // kBreakReportMagic
  int32_t on;           // 1: the line is pulled low, 0: released
  int64_t monotonicNs;  // CLOCK_MONOTONIC at the edge
};

inline constexpr char kBreakReportMagic[4] = {'K', 'X', 'B', 'R'};

// The socket's abstract name (without its leading NUL) for the terminal at `ttyPath`; its
// length, or 0 when it does not fit `n`.
inline size_t BreakSocketName(const char* ttyPath, char* out, size_t n) {
  const int length = std::snprintf(out, n, "korvex-ecusim:%s", ttyPath);
  return length > 0 && static_cast<size_t>(length) < n ? static_cast<size_t>(length) : 0;
}

}  // namespace korvex::sim
