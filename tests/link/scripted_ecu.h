#pragma once
// A small KWP2000 ECU for the far end of the simulated K-line: answers the fast and the
// 5-baud wake-up and every request from a script, and records what the tester put on the line.
// Its KLinePeer calls run on the port's wire thread; the accessors may be called from any
// thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "link/kline_peer.h"

namespace korvex::test {

struct EcuReply {
  std::vector<uint8_t> bytes;  // the answer's service bytes (framed by the ECU), or raw bytes
  bool raw = false;            // put `bytes` on the line as they are
  int delayMs = 2;
};

struct EcuScript {
  std::vector<uint8_t> keyBytes{0xEF, 0x8F};
  bool silent = false;           // never answers a wake-up
  int syncAfterStopBitMs = 120;  // when the 0x55 follows the start of the address's stop bit
  int keyByteGapMs = 5;
  int complementAnswerMs = 25;
  int baud = 10400;
  // The answer to a request (service id first). nullopt: a positive answer repeating the
  // request's parameters; an empty reply: silence.
  std::function<std::optional<EcuReply>(const std::vector<uint8_t>& service)> responder;
};

class ScriptedEcu final : public KLinePeer {
 public:
  struct Edge {
    bool on;
    Clock::time_point when;
  };
  struct Frame {
    std::vector<uint8_t> bytes;  // as on the line, header to checksum
    Clock::time_point first;     // when its first byte had fully arrived
    Clock::time_point when;      // when its last byte arrived
  };

  explicit ScriptedEcu(EcuScript script = {}) : script_(std::move(script)) {}

  void Attach(KLineWire& wire) override { wire_ = &wire; }
  void OnPortOpen(Clock::time_point when) override;
  void OnPortClose(Clock::time_point when) override;
  void OnBreak(bool on, Clock::time_point when) override;
  void OnByte(uint8_t byte, Clock::time_point when) override;
  void OnTick(Clock::time_point now) override;
  Clock::time_point NextTick(Clock::time_point now) const override;
  int BaudRate() const override { return script_.baud; }

  std::vector<Edge> Breaks() const;
  std::vector<Frame> Frames() const;
  std::vector<uint8_t> BytesSeen() const;
  int FiveBaudAddress() const;  // -1 until an address byte was decoded
  bool Awake() const;
  int PortOpens() const;
  int PortCloses() const;
  // How many answers (or runs of raw bytes) it has begun to put on the line.
  int Sends() const;

  // The service bytes of a tester frame (header and checksum removed).
  static std::vector<uint8_t> ServiceOf(const std::vector<uint8_t>& frame);

 private:
  enum class Phase { kIdle, kFastInitSeen, kAddressByte, kWaitComplement, kAwake };
  struct Pending {
    Clock::time_point at;
    std::vector<uint8_t> bytes;
  };

  void Schedule(Clock::time_point at, std::vector<uint8_t> bytes);
  void HandleFrame(const std::vector<uint8_t>& frame, Clock::time_point when);
  void Reply(const std::vector<uint8_t>& frame, const EcuReply& reply, Clock::time_point when);
  bool LowAt(Clock::time_point t) const;
  void DecodeAddressByte();
  Clock::time_point AddressDecodedAt() const;  // middle of the address byte's stop bit

  const EcuScript script_;
  KLineWire* wire_ = nullptr;

  mutable std::mutex lock_;
  Phase phase_ = Phase::kIdle;
  std::vector<Edge> breaks_;
  Clock::time_point lowSince_{};
  Clock::time_point addressStart_{};
  int address_ = -1;
  uint8_t expectedComplement_ = 0;
  std::vector<uint8_t> rx_;
  Clock::time_point lastByte_{};
  Clock::time_point frameStart_{};
  std::vector<Frame> frames_;
  std::vector<uint8_t> bytesSeen_;
  std::vector<Pending> pending_;
  int opens_ = 0;
  int closes_ = 0;
  int sends_ = 0;
};

// Milliseconds of a steady-clock time point on the link's clock (NowMs).
int64_t ToMs(KLinePeer::Clock::time_point t);

}  // namespace korvex::test
