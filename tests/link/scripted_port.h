#pragma once
// An in-memory SerialPort for the frame layer and the link thread: bytes arrive at scripted
// times, writes are recorded and echoed at once. The link thread may use it while the test
// scripts it and interrupts it from another thread; the callbacks and `echo` are set before
// that, and the recorded fields are read through the accessors while it runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (uint8_t b : bytes) pending_.push_back({b, start_ + atMs});
    }
    changed_.notify_all();
  }
  // Bytes readable from now on, or `ms` from now.
  void ArriveNow(const std::vector<uint8_t>& bytes) { ArriveIn(bytes, 0); }
  void ArriveIn(const std::vector<uint8_t>& bytes, int ms) { Arrive(bytes, NowMs() + ms - start_); }
  // The cable pulled while another thread uses the port: every call fails from now on.
  void Unplug() {
    {
      // Under the lock, so that a waiter cannot miss it between its check and its wait.
      std::lock_guard<std::mutex> guard(lock_);
      failing = true;
    }
    changed_.notify_all();
  }

  // Called after each write with the bytes written (e.g. to queue the ECU's answer).
  std::function<void(const std::vector<uint8_t>&)> onWrite;
  // Called on each change of the break, before it counts as made (a slow driver sleeps here).
  std::function<void(bool on)> onBreak;
  // Each written byte comes back through this (identity by default); nullptr: no echo.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> echo =
      [](const std::vector<uint8_t>& bytes) { return bytes; };
  int writeLimit = -1;               // >= 0: a write takes at most this many bytes
  std::atomic<bool> failing{false};  // every call fails, as a pulled cable does

  // What was written, one thread at a time; Written() and Breaks() while the link runs.
  std::vector<uint8_t> written;
  int writeCalls = 0;
  std::vector<bool> breaks;

  std::vector<uint8_t> Written() const {
    std::lock_guard<std::mutex> guard(lock_);
    return written;
  }
  std::vector<bool> Breaks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return breaks;
  }
  void ForgetWritten() {
    std::lock_guard<std::mutex> guard(lock_);
    written.clear();
  }

  bool Open(const std::string&, int baud, int, int) override {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = !failing;
    baud_ = baud;
    return open_;
  }
  bool IsOpen() const override {
    std::lock_guard<std::mutex> guard(lock_);
    return open_;
  }
  bool SetBaudRate(int baud) override {
    std::lock_guard<std::mutex> guard(lock_);
    baud_ = baud;
    return !failing;
  }
  int BytesWaiting() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (failing) return -1;
    Deliver();
    return static_cast<int>(rx_.size());
  }
  int Read(uint8_t* data, int n) override {
    std::lock_guard<std::mutex> guard(lock_);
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
    std::vector<uint8_t> bytes;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (failing) return -1;
      ++writeCalls;
      const int count = writeLimit >= 0 && writeLimit < n ? writeLimit : n;
      bytes.assign(data, data + count);
      written.insert(written.end(), bytes.begin(), bytes.end());
      if (echo) {
        const std::vector<uint8_t> back = echo(bytes);
        rx_.insert(rx_.end(), back.begin(), back.end());
      }
    }
    changed_.notify_all();
    // Outside the lock: the callback answers through Arrive.
    if (onWrite) onWrite(bytes);
    return static_cast<int>(bytes.size());
  }
  int OutputPending() override { return failing ? -1 : 0; }
  // Sleeps until the scripted bytes have come, as a real port's wait would.
  int WaitForInput(int count, int gapMs, int64_t deadlineMs) override {
    std::unique_lock<std::mutex> guard(lock_);
    int64_t lastArrival = NowMs();
    for (;;) {
      if (failing) return -1;
      lastArrival = std::max(lastArrival, Deliver());
      if (static_cast<int>(rx_.size()) >= count || interrupted_) break;
      int64_t until = deadlineMs > 0 ? deadlineMs : INT64_MAX;
      if (gapMs > 0) until = std::min(until, lastArrival + gapMs);
      if (NowMs() >= until) break;
      const int64_t wake = pending_.empty() ? until : std::min(until, pending_.front().at);
      if (wake == INT64_MAX) {
        changed_.wait(guard);
      } else {
        changed_.wait_until(guard, TimePoint(wake));
      }
    }
    return static_cast<int>(rx_.size());
  }
  int WaitForOutputSent(int64_t) override { return failing ? -1 : 0; }
  void Interrupt() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      interrupted_ = true;
    }
    changed_.notify_all();
  }
  void ClearInterrupt() override {
    std::lock_guard<std::mutex> guard(lock_);
    interrupted_ = false;
  }
  bool SetBreak(bool on) override {
    if (onBreak) onBreak(on);
    std::lock_guard<std::mutex> guard(lock_);
    breaks.push_back(on);
    return !failing;
  }
  void Close() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_ = false;
    }
    changed_.notify_all();
  }
  std::string LastError() const override { return failing ? "input/output error" : ""; }

  int Unread() {
    std::lock_guard<std::mutex> guard(lock_);
    Deliver();
    return static_cast<int>(rx_.size() + pending_.size());
  }

 private:
  struct Timed {
    uint8_t value;
    int64_t at;
  };
  static std::chrono::steady_clock::time_point TimePoint(int64_t ms) {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
  }
  // Under lock_: moves the bytes that are due into the input; when the last of them arrived.
  int64_t Deliver() {
    const int64_t now = NowMs();
    int64_t newest = INT64_MIN;
    while (!pending_.empty() && pending_.front().at <= now) {
      rx_.push_back(pending_.front().value);
      newest = std::max(newest, pending_.front().at);
      pending_.erase(pending_.begin());
    }
    return newest;
  }

  const int64_t start_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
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
