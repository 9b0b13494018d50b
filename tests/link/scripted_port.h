#pragma once
// An in-memory SerialPort for the frame layer: bytes arrive at scripted times, writes are
// recorded and echoed at once. One thread at a time.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/serial_port.h"

namespace korvex::test {

class ScriptedPort final : public SerialPort {
 public:
  ScriptedPort() : start_(NowMs()) {}

  // Bytes that become readable `atMs` after the port was made.
  void Arrive(const std::vector<uint8_t>& bytes, int64_t atMs = 0) {
    for (uint8_t b : bytes) pending_.push_back({b, start_ + atMs});
  }
  // Bytes readable from now on.
  void ArriveNow(const std::vector<uint8_t>& bytes) { Arrive(bytes, NowMs() - start_); }

  // Called after each write with the bytes written (e.g. to queue the ECU's answer).
  std::function<void(const std::vector<uint8_t>&)> onWrite;
  // Called on each change of the break, before it counts as made (a slow driver sleeps here).
  std::function<void(bool on)> onBreak;
  // Each written byte comes back through this (identity by default); nullptr: no echo.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> echo =
      [](const std::vector<uint8_t>& bytes) { return bytes; };
  int writeLimit = -1;   // >= 0: a write takes at most this many bytes
  bool failing = false;  // every call fails, as a pulled cable does

  std::vector<uint8_t> written;
  int writeCalls = 0;
  std::vector<bool> breaks;

  bool Open(const std::string&, int baud, int, int) override {
    open_ = !failing;
    baud_ = baud;
    return open_;
  }
  bool IsOpen() const override { return open_; }
  bool SetBaudRate(int baud) override {
    baud_ = baud;
    return !failing;
  }
  int BytesWaiting() override {
    if (failing) return -1;
    Deliver();
    return static_cast<int>(rx_.size());
  }
  int Read(uint8_t* data, int n) override {
    if (failing) return -1;
    Deliver();
    int count = 0;
    while (count < n && !rx_.empty()) {
      data[count++] = rx_.front();
      rx_.erase(rx_.begin());
    }
    return count;
  }
  int Write(const uint8_t* data, int n) override {
    if (failing) return -1;
    ++writeCalls;
    const int count = writeLimit >= 0 && writeLimit < n ? writeLimit : n;
    const std::vector<uint8_t> bytes(data, data + count);
    written.insert(written.end(), bytes.begin(), bytes.end());
    if (echo) {
      const std::vector<uint8_t> back = echo(bytes);
      rx_.insert(rx_.end(), back.begin(), back.end());
    }
    if (onWrite) onWrite(bytes);
    return count;
  }
  int OutputPending() override { return failing ? -1 : 0; }
  // Sleeps until the scripted bytes have come, as a real port's wait would.
  int WaitForInput(int count, int gapMs, int64_t deadlineMs) override {
    int64_t lastArrival = NowMs();
    for (;;) {
      if (failing) return -1;
      Deliver();
      if (static_cast<int>(rx_.size()) >= count || interrupted_) break;
      int64_t until = deadlineMs > 0 ? deadlineMs : INT64_MAX;
      if (gapMs > 0) until = std::min(until, lastArrival + gapMs);
      if (pending_.empty() || pending_.front().at > until) {
        if (until != INT64_MAX) SleepMs(until - NowMs());
        Deliver();
        break;
      }
      lastArrival = pending_.front().at;
      SleepMs(lastArrival - NowMs());
    }
    return static_cast<int>(rx_.size());
  }
  int WaitForOutputSent(int64_t) override { return failing ? -1 : 0; }
  void Interrupt() override { interrupted_ = true; }
  void ClearInterrupt() override { interrupted_ = false; }
  bool SetBreak(bool on) override {
    if (onBreak) onBreak(on);
    breaks.push_back(on);
    return !failing;
  }
  void Close() override { open_ = false; }
  std::string LastError() const override { return failing ? "input/output error" : ""; }

  int Unread() {
    Deliver();
    return static_cast<int>(rx_.size() + pending_.size());
  }

 private:
  struct Timed {
    uint8_t value;
    int64_t at;
  };
  void Deliver() {
    const int64_t now = NowMs();
    while (!pending_.empty() && pending_.front().at <= now) {
      rx_.push_back(pending_.front().value);
      pending_.erase(pending_.begin());
    }
  }

  int64_t start_;
  bool interrupted_ = false;
  bool open_ = false;
  int baud_ = 0;
  std::vector<uint8_t> rx_;
  std::vector<Timed> pending_;
};

// A frame's checksum: low 8 bits of the sum of its bytes.
inline uint8_t Checksum(const std::vector<uint8_t>& bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum;
}
// The bytes followed by their checksum.
inline std::vector<uint8_t> WithChecksum(std::vector<uint8_t> bytes) {
  bytes.push_back(Checksum(bytes));
  return bytes;
}

}  // namespace korvex::test
