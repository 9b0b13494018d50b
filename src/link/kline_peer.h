#pragma once
// The far end of a simulated K-line: what a virtual ECU implements. The simulated port calls
// it from its own wire thread only, so a peer needs no locking of its own.

#include <chrono>
#include <cstdint>

namespace korvex {

// How a byte reads when sender and receiver disagree on the baud rate.
inline uint8_t GarbledByte(uint8_t b) {
  return static_cast<uint8_t>(b ^ 0xA7);
}

// A byte's time on the wire: start bit, eight data bits, stop bit.
inline std::chrono::nanoseconds WireByteTime(int baud) {
  return std::chrono::nanoseconds(10 * 1'000'000'000LL / (baud > 0 ? baud : 1));
}

// The first moment at which more than `limit` has passed since `since`: where a peer that
// acts once `now - since > limit` asks for its next tick.
inline std::chrono::steady_clock::time_point Past(std::chrono::steady_clock::time_point since,
                                                  std::chrono::steady_clock::duration limit) {
  return since + limit + std::chrono::steady_clock::duration(1);
}

class KLineWire {
 public:
  virtual ~KLineWire() = default;
  // Puts bytes on the line at the peer's baud rate; they take their wire time (10 bits each)
  // and reach the tester garbled if its port is open at another baud rate.
  virtual void Send(const uint8_t* data, int n) = 0;
};

class KLinePeer {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~KLinePeer() = default;

  // The wire to answer on; called once before any other call.
  virtual void Attach(KLineWire& wire) = 0;
  // The tester opened or closed its port.
  virtual void OnPortOpen(Clock::time_point /*when*/) {}
  virtual void OnPortClose(Clock::time_point /*when*/) {}
  // The tester pulled the line low (on) or released it.
  virtual void OnBreak(bool on, Clock::time_point when) = 0;
  // A byte from the tester sent at BaudRate() has fully arrived.
  virtual void OnByte(uint8_t byte, Clock::time_point when) = 0;
  // A byte sent at another baud rate; `end` is when its stop bit ended. A receiver at
  // BaudRate() reads garbage, which is what a peer gets unless it looks at the line itself.
  virtual void OnForeignByte(uint8_t byte, int /*baud*/, Clock::time_point end) {
    OnByte(GarbledByte(byte), end);
  }
  // The tester began to send a byte that will arrive whole later (a pseudo-terminal has it at
  // once; a slow one takes long on the wire).
  virtual void OnByteStarted(Clock::time_point /*when*/) {}
  // Called after every batch of the calls above and at the moment NextTick asked for, so the
  // peer can act on time.
  virtual void OnTick(Clock::time_point now) = 0;
  // When OnTick is next needed: the earliest moment at which something the peer waits for is
  // due (a byte to send, a time-out); Clock::time_point::max() while nothing is. Asked after
  // each OnTick; the calls above end any wait at once. A peer that does not know ticks every
  // millisecond.
  virtual Clock::time_point NextTick(Clock::time_point now) const {
    return now + std::chrono::milliseconds(1);
  }
  // The baud rate the ECU listens and talks at now.
  virtual int BaudRate() const = 0;
};

}  // namespace korvex
