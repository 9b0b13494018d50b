#include "sim/wakeup_detector.h"

#include <cmath>
#include <mutex>
#include <numeric>

namespace korvex::sim {

namespace {

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

constexpr int kFrameBits = 9;  // start bit and eight data bits before the stop bit

std::mutex defaultLock;
WakeUpTiming defaultTiming;  // guarded by defaultLock: set by a test or a port factory

}  // namespace

WakeUpTiming DefaultWakeUpTiming() {
  std::lock_guard guard(defaultLock);
  return defaultTiming;
}

void SetDefaultWakeUpTiming(const WakeUpTiming& timing) {
  std::lock_guard guard(defaultLock);
  defaultTiming = timing;
}

// With 200 ms bits, 390 ms rounds to 2 and is 10 ms off, so it counts; 260 ms rounds to 1 but is
// 60 ms off and gives -1.
int WakeUpDetector::RunBits(TimePoint from, TimePoint to) const {
  double d = Ms(to - from);
  auto bits = static_cast<int>(std::lround(d / timing_.bitMs));
  if (bits < 1 || std::abs(d - bits * timing_.bitMs) > timing_.bitToleranceMs) return -1;
  return bits;
}

int WakeUpDetector::BitsSoFar() const {
  return std::accumulate(runs_.begin(), runs_.end(), 0);
}

void WakeUpDetector::Reset() {
  low_ = false;
  active_ = false;
  rejected_ = false;
  runs_.clear();
}

std::optional<WakeUpPattern> WakeUpDetector::OnBreak(bool on, TimePoint t) {
  if (on == low_) return std::nullopt;
  low_ = on;
  if (on) {
    int highBits = active_ ? RunBits(lastEdge_, t) : -1;
    if (highBits < 1) {
      // A new pattern starts here (also after a high run that fits no bit length).
      rejected_ = active_;
      runs_.clear();
      active_ = true;
    } else {
      runs_.push_back(highBits);
    }
    lastEdge_ = t;
    return std::nullopt;
  }
  if (!active_) return std::nullopt;
  // Has to come before the bit count, where 25 ms would round to 0 bits and be refused.
  if (runs_.empty() && std::abs(Ms(t - lastEdge_) - timing_.fastLowMs) <= timing_.fastToleranceMs) {
    active_ = false;
    return WakeUpPattern{WakeUpPattern::Fast, 0, t};
  }
  int lowBits = RunBits(lastEdge_, t);
  if (lowBits > 0) runs_.push_back(lowBits);
  if (lowBits < 1 || BitsSoFar() > kFrameBits) {
    active_ = false;
    rejected_ = true;
  }
  lastEdge_ = t;
  return std::nullopt;
}

// The high run since the last edge is taken as the rest of the byte: bits set up to the stop
// bit.
WakeUpDetector::TimePoint WakeUpDetector::StopBitStart() const {
  return lastEdge_ + (kFrameBits - BitsSoFar()) * std::chrono::milliseconds(timing_.bitMs);
}

WakeUpDetector::TimePoint WakeUpDetector::NextPoll() const {
  if (!active_ || low_ || runs_.empty()) return TimePoint::max();
  return StopBitStart() + std::chrono::milliseconds(timing_.bitMs / 2);
}

std::optional<WakeUpPattern> WakeUpDetector::Poll(TimePoint now) {
  if (now < NextPoll()) return std::nullopt;
  const int remaining = kFrameBits - BitsSoFar();
  const TimePoint stopStart = StopBitStart();
  std::vector<int> bits;
  for (size_t run = 0; run < runs_.size(); ++run) {
    bits.insert(bits.end(), runs_[run], run % 2 == 0 ? 0 : 1);
  }
  bits.insert(bits.end(), remaining, 1);
  uint8_t address = 0;
  for (int i = 0; i < 8; ++i) address |= static_cast<uint8_t>(bits[1 + i] << i);
  active_ = false;
  rejected_ = false;
  return WakeUpPattern{WakeUpPattern::FiveBaud, address, stopStart};
}

}  // namespace korvex::sim
