#pragma once
// A K-line on a made-up clock for driving a peer directly: the test plays the tester, moves
// time forward millisecond by millisecond and sees what the ECU put on the wire and when.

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

  explicit FakeLine(std::unique_ptr<KLinePeer> peer) : peer_(std::move(peer)) {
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

  // Moves the clock on, ticking the peer every millisecond.
  void Advance(int ms) {
    for (int i = 0; i < ms; ++i) {
      now_ += std::chrono::milliseconds(1);
      peer_->OnTick(now_);
    }
  }
  void Open() { peer_->OnPortOpen(now_); }
  void Break(bool on) { peer_->OnBreak(on, now_); }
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
    }
  }
  // A byte sent at another baud rate than the peer's: the clock moves on by its wire time.
  void WriteAt(int baud, uint8_t b) {
    const Clock::time_point end = now_ + WireByteTime(baud);
    while (now_ + std::chrono::milliseconds(1) <= end) Advance(1);
    now_ = end;
    peer_->OnForeignByte(b, baud, now_);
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

 private:
  std::unique_ptr<KLinePeer> peer_;
  Clock::time_point start_ = Clock::time_point() + std::chrono::hours(1);
  Clock::time_point now_ = start_;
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
