#pragma once
// A K-line on a made-up clock for driving a peer directly: the test plays the tester, moves
// time forward and sees what the ECU put on the wire and when. Like the simulated port, the
// line ticks the peer after each of the tester's calls and then only when the peer asks
// (NextTick); or, for comparison, every millisecond as a peer that does not ask is ticked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/kline_peer.h"

namespace korvex::sim::testing {

class FakeLine : public KLineWire {
 public:
  using Clock = KLinePeer::Clock;

  struct Sent {
    uint8_t byte;
    Clock::time_point at;
  };
  enum class Ticks { WhenAsked, EveryMs };

  explicit FakeLine(std::unique_ptr<KLinePeer> peer, Ticks ticks = Ticks::WhenAsked)
      : peer_(std::move(peer)), ticks_(ticks) {
    peer_->Attach(*this);
  }

  void Send(const uint8_t* data, int n) override {
    for (int i = 0; i < n; ++i) sent_.push_back({data[i], now_});
  }

  KLinePeer& peer() { return *peer_; }
  Clock::time_point now() const { return now_; }
  int64_t NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
  }

  // Moves the clock on by `ms`, ticking the peer on the way.
  void Advance(int ms) { AdvanceTo(now_ + std::chrono::milliseconds(ms)); }
  void Open() {
    peer_->OnPortOpen(now_);
    Told();
  }
  void Break(bool on) {
    peer_->OnBreak(on, now_);
    Told();
  }
  // Low for `lowMs`, then high for `highMs`.
  void Pulse(int lowMs, int highMs) {
    Break(true);
    Advance(lowMs);
    Break(false);
    Advance(highMs);
  }
  // An address byte at 5 baud, each level run lengthened by `overshootMs` as sleeps do.
  void FiveBaud(uint8_t address, int overshootMs = 0) {
    int bits[10] = {0};
    for (int i = 0; i < 8; ++i) bits[1 + i] = (address >> i) & 1;
    bits[9] = 1;
    int i = 0;
    while (i < 10) {
      int run = i;
      while (run < 10 && bits[run] == bits[i]) ++run;
      Break(bits[i] == 0);
      Advance((run - i) * 200 + overshootMs);
      i = run;
    }
  }
  // Bytes from the tester, one per millisecond (a byte takes about 1 ms at 10400 baud).
  void Write(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      Advance(1);
      peer_->OnByte(b, now_);
      Told();
    }
  }
  // A byte sent at another baud rate than the peer's: the clock moves on by its wire time.
  void WriteAt(int baud, uint8_t b) {
    AdvanceTo(now_ + WireByteTime(baud));
    peer_->OnForeignByte(b, baud, now_);
    Told();
  }
  // The whole frame of the service bytes with the addressed header, tester source.
  void Request(std::vector<uint8_t> service, uint8_t source = 0xF1, uint8_t target = 0x10) {
    std::vector<uint8_t> f = {static_cast<uint8_t>(0x80 + service.size()), target, source};
    f.insert(f.end(), service.begin(), service.end());
    uint8_t sum = 0;
    for (uint8_t b : f) sum = static_cast<uint8_t>(sum + b);
    f.push_back(sum);
    Write(f);
  }

  // Everything sent so far, and then forgotten.
  std::vector<uint8_t> Take() {
    std::vector<uint8_t> bytes;
    for (const Sent& s : sent_) bytes.push_back(s.byte);
    sent_.clear();
    return bytes;
  }
  const std::vector<Sent>& sent() const { return sent_; }
  int64_t SentAtMs(size_t i) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(sent_.at(i).at - start_).count();
  }
  // How often the peer was ticked.
  int ticks() const { return tickCount_; }

 private:
  // A peer that keeps asking for the moment it was just ticked at would hold the wire busy.
  static constexpr int kMaxTicksAtOneMoment = 10;

  // The peer is asked for its next tick only right after one, as the simulated port asks it.
  void Tick() {
    peer_->OnTick(now_);
    ++tickCount_;
    nextTick_ = peer_->NextTick(now_);
  }
  // The simulated port ticks the peer right after delivering what the tester did.
  void Told() {
    if (ticks_ == Ticks::WhenAsked) Tick();
  }
  void AdvanceTo(Clock::time_point end) {
    if (ticks_ == Ticks::EveryMs) {
      while (now_ + std::chrono::milliseconds(1) <= end) {
        now_ += std::chrono::milliseconds(1);
        Tick();
      }
      now_ = end;
      return;
    }
    int atOneMoment = 0;
    while (nextTick_ <= end) {
      atOneMoment = nextTick_ <= now_ ? atOneMoment + 1 : 0;
      if (atOneMoment > kMaxTicksAtOneMoment) {
        ADD_FAILURE() << "the peer asks again and again for a tick it has had";
        break;
      }
      now_ = std::max(now_, nextTick_);
      Tick();
    }
    now_ = end;
  }

  std::unique_ptr<KLinePeer> peer_;
  Ticks ticks_;
  int tickCount_ = 0;
  Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
  Clock::time_point now_ = start_;
  Clock::time_point nextTick_ = now_;  // the port's wire thread starts with a tick
  std::vector<Sent> sent_;
};

// The addressed answer frame of `payload` to `target`, checksum included.
inline std::vector<uint8_t> AnswerFrame(std::vector<uint8_t> payload, uint8_t target = 0xF1) {
  std::vector<uint8_t> f = {static_cast<uint8_t>(0x80 + payload.size()), target, 0x10};
  f.insert(f.end(), payload.begin(), payload.end());
  uint8_t sum = 0;
  for (uint8_t b : f) sum = static_cast<uint8_t>(sum + b);
  f.push_back(sum);
  return f;
}

}  // namespace korvex::sim::testing
