#pragma once
// Follows the K-line level during a KWP2000 wake-up and recognises the two patterns: the fast
// initialisation pulse (about 25 ms low) and an address byte sent at 5 baud by holding the
// line low for its 0 bits, least significant bit first.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvex::sim {

struct WakeUpTiming {
  int fastLowMs = 25;
  int fastToleranceMs = 8;
  int bitMs = 200;
  int bitToleranceMs = 50;  // per level run, so the tester's sleeps may overshoot
};

// The timing of detectors made without one of their own (the virtual ECU's). A program whose
// tester runs without real-time priority widens the fast tolerance: a busy machine stretches
// the pulse.
WakeUpTiming DefaultWakeUpTiming();
void SetDefaultWakeUpTiming(const WakeUpTiming& timing);

struct WakeUpPattern {
  enum Kind { Fast, FiveBaud } kind;
  uint8_t address = 0;                       // FiveBaud only
  std::chrono::steady_clock::time_point at;  // Fast: the release; FiveBaud: start of stop bit
};

class WakeUpDetector {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit WakeUpDetector(WakeUpTiming timing = DefaultWakeUpTiming()) : timing_(timing) {}

  // A level change; returns the fast pattern once its pulse ended with the right length.
  std::optional<WakeUpPattern> OnBreak(bool on, TimePoint t);
  // Returns a 5-baud address once its stop bit has lasted half a bit.
  std::optional<WakeUpPattern> Poll(TimePoint now);
  // When Poll will next return an address unless the line changes first; TimePoint::max()
  // while no address is on its way.
  TimePoint NextPoll() const;
  // The last level change ended a pattern that matched neither.
  bool rejected() const { return rejected_; }
  void Reset();

 private:
  int RunBits(TimePoint from, TimePoint to) const;  // -1: not a whole number of bits
  int BitsSoFar() const;
  TimePoint StopBitStart() const;

  WakeUpTiming timing_;
  bool low_ = false;
  bool active_ = false;  // a pattern is being followed
  bool rejected_ = false;
  TimePoint lastEdge_{};
  std::vector<int> runs_;  // bits per completed run, starting with a low run
};

}  // namespace korvex::sim
